/*
 * Implements the store on one SQLite database for a single process. Store calls go to the database
 * through m_db. The catalogue is a Catalogue over the same database. The sign-in throttle's counts
 * live in process memory, so a restart or a second process starts its own counts afresh.
 */
#pragma once
// The store in one SQLite file, for a service of one process on one machine. The sign-in
// throttle's counts stay in that process's memory.
#include "Catalogue.h"
#include "Database.h"
#include "LoginThrottle.h"
#include "Store.h"

namespace twserver {

class SqliteStore : public Store
{
public:
    // The database's schema must be in place (CreateSchema).
    explicit SqliteStore(Database &db) : m_db(db), m_catalogue(db) {}

    // The database itself, for code that needs more than the Store interface offers.
    Database &database() { return m_db; }
    CatalogueStore &catalogue() override { return m_catalogue; }
    ThrottleCounts &throttleCounts() override { return m_throttle; }
    void atomically(const std::function<void()> &work) override;

    std::optional<std::string> setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;

    bool addMember(std::string_view name, std::string_view passwordHash, int64_t created) override;
    bool setPasswordHash(std::string_view name, std::string_view passwordHash) override;
    std::optional<StoredMember> member(std::string_view name) override;
    void addSession(std::string_view digest, int64_t memberId, int64_t expires, int64_t now, int64_t keep) override;
    std::optional<Member> sessionMember(std::string_view digest, int64_t now) override;
    bool removeSession(std::string_view digest) override;

    std::vector<std::string> playlistNames(std::string_view memberName) override;
    std::vector<TrackRecord> playlistSongs(std::string_view memberName, std::string_view playlist) override;
    StoreAnswer createPlaylist(int64_t memberId, std::string_view name, int maxPlaylists) override;
    StoreAnswer renamePlaylist(int64_t memberId, std::string_view from, std::string_view to) override;
    StoreAnswer removePlaylist(int64_t memberId, std::string_view name) override;
    StoreAnswer addToPlaylist(int64_t memberId, std::string_view playlist, const TrackRecord &entry,
                              int maxEntries) override;

private:
    Database &m_db;
    // Built from the same database as m_db. atomically calls its changed() after each commit.
    Catalogue m_catalogue;
    // Counts kept in memory rather than in the database, so they are never shared across processes
    // or restarts.
    MemoryThrottleCounts m_throttle;
};

} // namespace twserver
