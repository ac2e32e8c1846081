/*
 * Runs posted jobs on a fixed set of worker threads, each job no earlier than its time point,
 * always taking the earliest due job from one time-ordered multimap under a single mutex. post
 * wakes one worker; finish refuses new posts, wakes every worker and joins them, and workers drain
 * what is left before returning.
 */
#include "WorkQueue.h"

namespace twserver {

WorkQueue::WorkQueue(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkQueue::~WorkQueue() { finish(); }

bool WorkQueue::post(std::function<void()> job, Clock::time_point notBefore)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return false;
        m_jobs.emplace(notBefore, std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkQueue::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        if (t.joinable())
            t.join();
}

void WorkQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            if (m_finishing)
                return;
            m_wake.wait(lock);
            continue;
        }
        const auto first = m_jobs.begin();
        // While finishing, due times are ignored; otherwise the worker sleeps until the earliest
        // time or a post, then rechecks because the first job may have changed.
        if (!m_finishing && first->first > Clock::now()) {
            const Clock::time_point due = first->first;  // a copy: another worker may take the job meanwhile
            m_wake.wait_until(lock, due);
            continue;
        }
        std::function<void()> job = std::move(first->second);
        m_jobs.erase(first);
        // Unlocked while the job runs so post and other workers are not held up.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace twserver
