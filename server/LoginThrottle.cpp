#include "LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace twserver {
namespace {

using Ms = std::chrono::milliseconds;

constexpr size_t MaxEntries = 100000;
constexpr int64_t ForgetMs = std::chrono::duration_cast<Ms>(LoginThrottle::Forget).count();

int64_t nowMs()
{
    return std::chrono::duration_cast<Ms>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

int64_t delayAfter(int failuresPastFree)
{
    if (failuresPastFree <= 0)
        return 0;
    const int doublings = std::min(failuresPastFree - 1, 16);
    return std::min<int64_t>(Ms(LoginThrottle::FirstDelay).count() * (int64_t(1) << doublings),
                             Ms(LoginThrottle::MaxDelay).count());
}

// The keys an attempt of this name from this address counts for, with their free attempts.
// The name's own count holds an attempt back only when the pair has failed too.
struct Keys {
    std::vector<std::string> texts;
    std::vector<int> free;
};

Keys keysFor(std::string_view name, std::string_view address)
{
    return {{pairKey(name, address), addressKey(address), nameKey(name)}, {LoginThrottle::FreePerName,
                                                                            LoginThrottle::FreePerAddress,
                                                                            LoginThrottle::FreePerName}};
}

void forgetOld(std::vector<ThrottleCounts::Entry> &entries, int64_t now)
{
    for (auto &e : entries)
        if (e.failures > 0 && now - e.lastFailure > ForgetMs)
            e = ThrottleCounts::Entry();
}

} // namespace

std::optional<Clock::duration> LoginThrottle::admit(std::string_view name, std::string_view address)
{
    const int64_t now = nowMs();
    const Keys keys = keysFor(name, address);
    std::optional<Clock::duration> wait;
    m_counts.update(keys.texts, [&](std::vector<ThrottleCounts::Entry> &entries) {
        forgetOld(entries, now);
        const size_t counted = entries[0].failures > 0 ? 3 : 2;
        int64_t turn = now;
        for (size_t i = 0; i < counted; ++i)
            if (entries[i].failures >= keys.free[i])
                turn = std::max(turn, entries[i].nextTurn);
        if (turn - now > Ms(MaxWait).count())
            return;
        for (size_t i = 0; i < counted; ++i)
            if (entries[i].failures >= keys.free[i])
                entries[i].nextTurn = turn + delayAfter(entries[i].failures - keys.free[i] + 1);
        wait = std::chrono::duration_cast<Clock::duration>(Ms(turn - now));
    });
    return wait;
}

void LoginThrottle::failed(std::string_view name, std::string_view address)
{
    const int64_t now = nowMs();
    const Keys keys = keysFor(name, address);
    // Every failure counts for the name, wherever it comes from.
    m_counts.update(keys.texts, [&](std::vector<ThrottleCounts::Entry> &entries) {
        forgetOld(entries, now);
        for (size_t i = 0; i < entries.size(); ++i) {
            auto &e = entries[i];
            ++e.failures;
            e.lastFailure = now;
            e.nextTurn = std::max(e.nextTurn, now + delayAfter(e.failures - keys.free[i]));
        }
    });
}

void LoginThrottle::succeeded(std::string_view name, std::string_view address)
{
    // The name's count stays: others may still be guessing it from elsewhere.
    m_counts.forget(pairKey(name, address));
}

void MemoryThrottleCounts::update(const std::vector<std::string> &keys,
                                  const std::function<void(std::vector<Entry> &)> &change)
{
    std::lock_guard lock(m_mutex);
    prune(nowMs());
    std::vector<Entry> entries;
    for (const std::string &key : keys) {
        const auto it = m_entries.find(key);
        entries.push_back(it == m_entries.end() ? Entry() : it->second);
    }
    change(entries);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (entries[i].failures == 0 && entries[i].nextTurn == 0)
            m_entries.erase(keys[i]);
        else
            m_entries[keys[i]] = entries[i];
    }
}

void MemoryThrottleCounts::forget(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

void MemoryThrottleCounts::prune(int64_t now)
{
    if (m_entries.size() < MaxEntries)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->second.lastFailure > ForgetMs || it->second.failures == 0 ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() >= MaxEntries)
        m_entries.clear();  // a flood of names: forget rather than grow
}

} // namespace twserver
