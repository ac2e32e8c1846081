#pragma once
// A request made on the window thread waits for its reply without freezing the window: the
// transfer runs on a thread of its own while this thread goes on painting, running its timers and
// taking the notices of other threads. User input waits until the reply is in, so the caller
// still acts on the reply before anything the user does next. Once a request has waited
// RequestCancelGrace, Esc or closing a window ends it (the transfer stops and the request fails as
// it does on a broken connection), and other input is ignored until the reply is in.
#include <atomic>
#include <chrono>
#include <functional>

namespace tw {

// Set when the transfer must give up at once (the program is ending, or the member cancelled).
using StopFlag = std::atomic<bool>;

inline constexpr std::chrono::milliseconds RequestCancelGrace{3000};

// Runs transfer to its end and returns after it. On the window thread it runs on a helper thread
// while this one keeps its events going; anywhere else it runs in place.
void RunRequest(const std::function<void(const StopFlag &stop)> &transfer);

// True while a request made on the calling thread waits for its reply.
bool RequestWaiting();

} // namespace tw
