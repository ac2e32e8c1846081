#pragma once
// A few threads that run jobs, each job not before its time. The HTTP layer hands every request
// to them, so its event thread never waits on the database or a password hash.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace twserver {

using Clock = std::chrono::steady_clock;

class WorkQueue
{
public:
    explicit WorkQueue(unsigned threads);
    ~WorkQueue();  // runs what is still queued (at once, whatever its time), then joins

    // False once finish() has begun: the job will not run.
    bool post(std::function<void()> job, Clock::time_point notBefore = Clock::time_point());
    void finish();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

} // namespace twserver
