#include "service/WindowHandOver.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tw {

// The receiver is null once ended. The lock is recursive because Qt may drop a queued call (and
// so run its Delivery's destructor) inside the post, which happens under the lock.
struct HandOverState {
    std::recursive_mutex mutex;
    std::condition_variable_any changed;  // a call has run or was dropped, or the hand-over ended
    QObject *receiver = nullptr;
    QMetaObject::Connection watch;  // the receiver's destroyed signal

    bool Live()
    {
        std::lock_guard lock(mutex);
        return receiver != nullptr;
    }
    // The receiver stays valid until this returns: it is destroyed on its own thread, where the
    // hand-over is ended too.
    void End()
    {
        QMetaObject::Connection ended;
        {
            std::lock_guard lock(mutex);
            if (!receiver)
                return;
            receiver = nullptr;
            ended = std::exchange(watch, {});
        }
        QObject::disconnect(ended);
        changed.notify_all();
    }
};

namespace {

// One handed-over call, owned by the queued call alone. It tells the waiting worker when the
// call has run, or when Qt drops it unrun (its receiver destroyed).
class Delivery
{
public:
    Delivery(std::shared_ptr<HandOverState> state, std::function<void()> call, std::shared_ptr<bool> done)
        : m_state(std::move(state)), m_call(std::move(call)), m_done(std::move(done))
    {
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;
    ~Delivery() { Finish(); }

    // On the receiver's thread, where End is called: a live hand-over stays live up to the call.
    void Run()
    {
        if (m_state->Live())
            m_call();
        Finish();
    }

private:
    void Finish()
    {
        if (!m_done)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            *m_done = true;
        }
        m_done.reset();
        m_state->changed.notify_all();
    }

    std::shared_ptr<HandOverState> m_state;
    std::function<void()> m_call;
    std::shared_ptr<bool> m_done;  // none for a call nobody waits for
};

// With the lock held and the receiver live.
void postLocked(const std::shared_ptr<HandOverState> &state, std::function<void()> call,
                std::shared_ptr<bool> done)
{
    auto delivery = std::make_shared<Delivery>(state, std::move(call), std::move(done));
    QMetaObject::invokeMethod(state->receiver, [delivery] { delivery->Run(); }, Qt::QueuedConnection);
}

} // namespace

WindowHandOver::WindowHandOver(QObject *receiver) : m_state(std::make_shared<HandOverState>())
{
    if (!receiver)
        return;
    m_state->receiver = receiver;
    m_state->watch = QObject::connect(receiver, &QObject::destroyed,
                                      [weak = std::weak_ptr<HandOverState>(m_state)] {
                                          if (const auto state = weak.lock())
                                              state->End();
                                      });
}

bool WindowHandOver::Send(std::function<void()> call) const
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->receiver)
        return false;
    auto done = std::make_shared<bool>(false);
    postLocked(m_state, std::move(call), done);
    m_state->changed.wait(lock, [&] { return *done || !m_state->receiver; });
    return m_state->receiver != nullptr;
}

void WindowHandOver::Post(std::function<void()> call) const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->receiver)
        postLocked(m_state, std::move(call), nullptr);
}

bool WindowHandOver::Sleep(std::chrono::milliseconds time) const
{
    std::unique_lock lock(m_state->mutex);
    return !m_state->changed.wait_for(lock, time, [&] { return !m_state->receiver; });
}

bool WindowHandOver::Ended() const { return !m_state->Live(); }

bool WindowHandOver::IfLive(const std::function<void()> &f) const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->receiver)
        return false;
    f();
    return true;
}

void WindowHandOver::End() const { m_state->End(); }

} // namespace tw
