#pragma once
#include "Records.h"
#include "Store.h"

#include <string>
#include <string_view>
#include <vector>

namespace twserver {

// Members' playlists. Reading is open to anyone; the changes take the member already checked
// by the caller.
class Playlists
{
public:
    explicit Playlists(Store &store) : m_store(store) {}

    std::vector<std::string> names(std::string_view memberName);
    // Entries newest first (see the songs reply).
    std::vector<TrackRecord> songs(std::string_view memberName, std::string_view playlist);

    Outcome create(const Member &member, std::string_view name);
    Outcome rename(const Member &member, std::string_view from, std::string_view to);
    Outcome remove(const Member &member, std::string_view name);
    Outcome add(const Member &member, std::string_view playlist, const TrackRecord &entry);

    static constexpr int MaxPlaylists = 200;
    static constexpr int MaxEntries = 1024;

private:
    Store &m_store;
};

} // namespace twserver
