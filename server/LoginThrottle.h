#pragma once
// Slows password guessing without locking the member out. Past a few free attempts, failed
// sign-ins for one name from one address, or from one address, space every later attempt of that
// kind out by a delay that doubles with each failure; parallel attempts queue up behind each other.
// Failures for a name from all addresses together slow only the addresses that have failed for
// that name, so the member's own right password from her own address is checked at once.
// The counts live in a ThrottleCounts: in memory for one process, or in the database that
// several processes share.
#include "Store.h"
#include "WorkQueue.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    explicit LoginThrottle(ThrottleCounts &counts) : m_counts(counts) {}

    // How long this attempt waits before its password may be checked (its turn is taken), or
    // nothing when the queue is too long to wait in.
    std::optional<Clock::duration> admit(std::string_view name, std::string_view address);
    void failed(std::string_view name, std::string_view address);
    void succeeded(std::string_view name, std::string_view address);

private:
    ThrottleCounts &m_counts;
};

// The counts of one process.
class MemoryThrottleCounts : public ThrottleCounts
{
public:
    void update(const std::vector<std::string> &keys, const std::function<void(std::vector<Entry> &)> &change) override;
    void forget(const std::string &key) override;

private:
    void prune(int64_t now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace twserver
