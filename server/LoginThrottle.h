#pragma once
// Slows password guessing. Past a few free attempts, failed sign-ins for one name, or from one
// address, space every later attempt out by a delay that doubles with each failure; parallel
// attempts queue up behind each other instead of all getting through at once.
#include "WorkQueue.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace twserver {

class LoginThrottle
{
public:
    static constexpr int FreePerName = 5;
    static constexpr int FreePerAddress = 20;
    static constexpr auto FirstDelay = std::chrono::milliseconds(250);
    static constexpr auto MaxDelay = std::chrono::seconds(30);
    static constexpr auto MaxWait = std::chrono::seconds(60);    // longer queues are turned away
    static constexpr auto Forget = std::chrono::minutes(15);     // failures this old no longer count

    // How long this attempt waits before its password may be checked (its turn is taken), or
    // nothing when the queue is too long to wait in.
    std::optional<Clock::duration> admit(std::string_view name, std::string_view address);
    void failed(std::string_view name, std::string_view address);
    void succeeded(std::string_view name);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;
    };
    Entry &entry(const std::string &key, Clock::time_point now);
    void prune(Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace twserver
