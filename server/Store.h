#pragma once
// What the service keeps, whichever database keeps it: an embedded SQLite file for one machine,
// or a PostgreSQL server that several service processes share. Chosen once at start.
#include "Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twserver {

// The words of a search query, split at white space: every store searches for these.
std::vector<std::string> SearchWords(std::string_view query);

// The shared catalogue of tracks.
class CatalogueStore
{
public:
    virtual ~CatalogueStore() = default;

    virtual int64_t add(const TrackRecord &track, std::optional<int64_t> authorId) = 0;
    // Tracks where every word of the query appears in the artist, title, album or genre (letter
    // case ignored for ASCII only), ordered by artist, album and id with ASCII case ignored. Up to
    // limit + 1 rows, so a caller can tell there were more.
    virtual std::vector<TrackRecord> search(std::string_view query, int limit) = 0;
    // The same answer handed to the sink track by track; returns how many tracks.
    virtual size_t searchInto(std::string_view query, int limit, TrackSink &sink)
    {
        const std::vector<TrackRecord> tracks = search(query, limit);
        for (const TrackRecord &t : tracks)
            sink.add(ViewOf(t));
        return tracks.size();
    }
    virtual std::vector<TrackRecord> newest(int limit) = 0;
    virtual std::optional<TrackRecord> byId(int64_t id) = 0;
    virtual std::optional<int64_t> idOfUrl(std::string_view url) = 0;
    virtual int64_t count() = 0;

    struct Cover {
        std::string artist;
        std::string album;
        std::string picture;
    };
    // Distinct JPEG covers whose artist and album contain the given texts (an empty text
    // matches all); exact matches first.
    virtual std::vector<Cover> covers(std::string_view artist, std::string_view album, int limit) = 0;

    // A number that changes with every change to the catalogue, read before a search so that its
    // answer can be kept until the catalogue changes. None when other processes change it too.
    virtual std::optional<uint64_t> generation() { return std::nullopt; }
};

// The sign-in throttle's counts, per key (see LoginThrottle). Times are milliseconds of the wall
// clock, which every process of the service shares.
class ThrottleCounts
{
public:
    struct Entry {
        int failures = 0;
        int64_t lastFailure = 0;
        int64_t nextTurn = 0;
    };
    virtual ~ThrottleCounts() = default;
    // Reads the keys' entries, lets change edit them and keeps the result, with no other change
    // to them in between, in this process or another.
    virtual void update(const std::vector<std::string> &keys,
                        const std::function<void(std::vector<Entry> &)> &change) = 0;
    virtual void forget(const std::string &key) = 0;
};

struct StoredMember {
    Member member;
    std::string passwordHash;
};

// How a change to a playlist went.
enum class StoreAnswer { Done, Missing, Taken, Full };

class Store
{
public:
    virtual ~Store() = default;

    virtual CatalogueStore &catalogue() = 0;
    virtual ThrottleCounts &throttleCounts() = 0;
    // Runs work as one transaction: the calls it makes on this store join it.
    virtual void atomically(const std::function<void()> &work) = 0;

    // Small named values of the service (the artist of the week, whether the demo was seeded).
    virtual std::optional<std::string> setting(std::string_view key) = 0;
    virtual void setSetting(std::string_view key, std::string_view value) = 0;

    // Member names are unique whatever their ASCII letter case. False when the name is taken.
    virtual bool addMember(std::string_view name, std::string_view passwordHash, int64_t created) = 0;
    // Also ends every session of the member. False when there is no such member.
    virtual bool setPasswordHash(std::string_view name, std::string_view passwordHash) = 0;
    virtual std::optional<StoredMember> member(std::string_view name) = 0;

    // Sessions are kept by the digest of their token. Adding one drops expired sessions and the
    // member's oldest beyond keep.
    virtual void addSession(std::string_view digest, int64_t memberId, int64_t expires, int64_t now, int64_t keep) = 0;
    virtual std::optional<Member> sessionMember(std::string_view digest, int64_t now) = 0;
    virtual bool removeSession(std::string_view digest) = 0;

    // Playlist names compare with ASCII case ignored; names are listed in that order and songs
    // newest first.
    virtual std::vector<std::string> playlistNames(std::string_view memberName) = 0;
    virtual std::vector<TrackRecord> playlistSongs(std::string_view memberName, std::string_view playlist) = 0;
    virtual StoreAnswer createPlaylist(int64_t memberId, std::string_view name, int maxPlaylists) = 0;
    virtual StoreAnswer renamePlaylist(int64_t memberId, std::string_view from, std::string_view to) = 0;
    virtual StoreAnswer removePlaylist(int64_t memberId, std::string_view name) = 0;
    // The entry points at the catalogue's first track of the same address, if any.
    virtual StoreAnswer addToPlaylist(int64_t memberId, std::string_view playlist, const TrackRecord &entry,
                                      int maxEntries) = 0;
};

} // namespace twserver
