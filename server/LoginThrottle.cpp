#include "LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace twserver {
namespace {

constexpr size_t MaxEntries = 100000;

// Names sign in whatever their letter case.
std::string nameKey(std::string_view name)
{
    std::string key = "n:";
    for (char c : name)
        key += char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string addressKey(std::string_view address) { return "a:" + std::string(address); }

std::string pairKey(std::string_view name, std::string_view address)
{
    return "p:" + std::string(address) + "\n" + nameKey(name).substr(2);
}

Clock::duration delayAfter(int failuresPastFree)
{
    if (failuresPastFree <= 0)
        return Clock::duration::zero();
    const int doublings = std::min(failuresPastFree - 1, 16);
    return std::min<Clock::duration>(LoginThrottle::FirstDelay * (1 << doublings), LoginThrottle::MaxDelay);
}

} // namespace

LoginThrottle::Entry &LoginThrottle::entry(const std::string &key, Clock::time_point now)
{
    Entry &e = m_entries[key];
    if (e.failures > 0 && now - e.lastFailure > Forget)
        e = Entry();
    return e;
}

void LoginThrottle::prune(Clock::time_point now)
{
    if (m_entries.size() < MaxEntries)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->second.lastFailure > Forget || it->second.failures == 0 ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() >= MaxEntries)
        m_entries.clear();  // a flood of names: forget rather than grow
}

std::vector<LoginThrottle::Key> LoginThrottle::keysFor(std::string_view name, std::string_view address,
                                                       Clock::time_point now)
{
    std::vector<Key> keys = {{pairKey(name, address), FreePerName}, {addressKey(address), FreePerAddress}};
    if (entry(keys.front().text, now).failures > 0)
        keys.push_back({nameKey(name), FreePerName});
    return keys;
}

std::optional<Clock::duration> LoginThrottle::admit(std::string_view name, std::string_view address)
{
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    prune(now);
    const std::vector<Key> keys = keysFor(name, address, now);
    Clock::time_point turn = now;
    for (const auto &[key, free] : keys) {
        const Entry &e = entry(key, now);
        if (e.failures >= free)
            turn = std::max(turn, e.nextTurn);
    }
    if (turn - now > MaxWait)
        return std::nullopt;
    for (const auto &[key, free] : keys) {
        Entry &e = entry(key, now);
        if (e.failures >= free)
            e.nextTurn = turn + delayAfter(e.failures - free + 1);
    }
    return turn - now;
}

void LoginThrottle::failed(std::string_view name, std::string_view address)
{
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    // Every failure counts for the name, wherever it comes from.
    const std::pair<std::string, int> keys[] = {
        {pairKey(name, address), FreePerName}, {addressKey(address), FreePerAddress}, {nameKey(name), FreePerName}};
    for (const auto &[key, free] : keys) {
        Entry &e = entry(key, now);
        ++e.failures;
        e.lastFailure = now;
        e.nextTurn = std::max(e.nextTurn, now + delayAfter(e.failures - free));
    }
}

void LoginThrottle::succeeded(std::string_view name, std::string_view address)
{
    // The name's count stays: others may still be guessing it from elsewhere.
    std::lock_guard lock(m_mutex);
    m_entries.erase(pairKey(name, address));
}

} // namespace twserver
