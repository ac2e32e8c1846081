#pragma once
// The store in a PostgreSQL database that several service processes share: members, sessions,
// tracks, playlists, settings and the sign-in throttle's counts. Reads may go to a streaming
// replica; writes always go to the primary.
#include "PgConnection.h"
#include "Store.h"

#include <atomic>
#include <memory>

namespace twserver {

class PgStore : public Store
{
public:
    // Connects and brings the schema up to date (once, whichever process comes first). An empty
    // readAddress reads from the primary too.
    explicit PgStore(const std::string &address, const std::string &readAddress = {});
    ~PgStore() override;

    CatalogueStore &catalogue() override;
    ThrottleCounts &throttleCounts() override;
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

    // Adds generated tracks in one COPY-free batch per call (benchmarks).
    void addTracks(const std::vector<TrackRecord> &tracks, int64_t firstAdded);

    PgPool &primary() { return m_primary; }
    // A connection for reading: the replica when there is one and it has replayed every write
    // this process made, the primary otherwise.
    PgPool::Lease reader();
    // Remembers the primary's position after a write, for reader().
    void wrote(PgConnection &connection);

    static constexpr int SchemaVersion = 1;

private:
    void migrate();

    PgPool m_primary;
    std::unique_ptr<PgPool> m_replica;
    std::atomic<int64_t> m_lastWrite{0};  // the primary's WAL position after this process's last write
    class Catalogue;
    class Throttle;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<Throttle> m_throttle;
};

} // namespace twserver
