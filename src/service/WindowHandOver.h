#pragma once
// The one way a worker thread reaches the window thread. A worker hands a call to the thread of a
// receiver QObject (the window thread) as a queued call; with Send it then waits until the call
// has run there, so a call that starts or stops the work takes effect before the worker goes on.
// Once the hand-over is ended (End, or its receiver destroyed) nothing handed over runs any more:
// a call not run yet is dropped, a worker waiting in Send or Sleep wakes at once, and a later
// Send returns at once. The window thread never waits for a worker.
//
// Copies share one hand-over; a copy may be used on any thread except where a call says which.
// It never runs a call on the worker's thread, never holds its lock while a call runs, and knows
// nothing of what the calls do.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tw {

struct HandOverState;

class WindowHandOver
{
public:
    // A null receiver gives a hand-over that is ended from the start.
    explicit WindowHandOver(QObject *receiver);

    // Worker thread: runs call on the receiver's thread unless ended before it runs, and waits
    // until it has run or the hand-over has been ended. False once ended (then the worker stops:
    // also when the call itself ended it).
    bool Send(std::function<void()> call) const;
    // Any thread: the same without waiting.
    void Post(std::function<void()> call) const;
    // Worker thread: waits this long; false, and at once, when ended meanwhile.
    bool Sleep(std::chrono::milliseconds time) const;
    bool Ended() const;
    // Runs f under the hand-over's lock unless ended; false then. What f writes can thus never be
    // written after End has returned. f is short and does not use the hand-over.
    bool IfLive(const std::function<void()> &f) const;

    // Receiver's thread: ends it; takes effect at once and never waits for a worker. A call that
    // runs on this thread before End is not undone.
    void End() const;

private:
    std::shared_ptr<HandOverState> m_state;
};

} // namespace tw
