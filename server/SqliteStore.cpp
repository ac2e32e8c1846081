/*
 * Implements the store over one SQLite database. Every method except setting and setSetting holds
 * the database lock for its whole run. Methods with more than one statement also open a
 * Transaction and commit it only at the end, so a method that returns early leaves its transaction
 * uncommitted. Playlist changes look up the playlist's row id with the helper below, inside the
 * same lock and transaction as the change. After atomically commits, the catalogue is told it
 * changed.
 */
#include "SqliteStore.h"
#include "Schema.h"

namespace twserver {
namespace {

// Finds a member's playlist by name, matching with the column's own comparison. Empty when there
// is none. Callers already hold the database lock.
std::optional<int64_t> playlistId(Database &db, int64_t memberId, std::string_view name)
{
    Statement st(db, "SELECT id FROM playlists WHERE member_id = ?1 AND name = ?2");
    st.bind(1, memberId).bind(2, name);
    if (st.step())
        return st.integer(0);
    return std::nullopt;
}

} // namespace

void SqliteStore::atomically(const std::function<void()> &work)
{
    // The lock is held through work, the commit and changed(), so no statement from elsewhere on
    // this database runs between them. If work throws, the commit and changed() are both skipped.
    auto lock = m_db.lock();
    Transaction tx(m_db);
    work();
    tx.commit();
    m_catalogue.changed();  // a track added inside is only seen from here on
}

std::optional<std::string> SqliteStore::setting(std::string_view key) { return GetSetting(m_db, key); }

void SqliteStore::setSetting(std::string_view key, std::string_view value) { SetSetting(m_db, key, value); }

bool SqliteStore::addMember(std::string_view name, std::string_view passwordHash, int64_t created)
{
    auto lock = m_db.lock();
    // A name that is already taken hits the conflict clause and inserts nothing, so changes()
    // stays at 0 and the method answers false.
    Statement st(m_db, "INSERT INTO members(name, password_hash, created) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT(name) DO NOTHING");
    st.bind(1, name).bind(2, passwordHash).bind(3, created).run();
    return m_db.changes() > 0;
}

bool SqliteStore::setPasswordHash(std::string_view name, std::string_view passwordHash)
{
    auto lock = m_db.lock();
    // The new hash and the deletion of the member's sessions commit together. When no member has
    // the name, the method returns before the commit and no session is touched.
    Transaction tx(m_db);
    Statement st(m_db, "UPDATE members SET password_hash = ?2 WHERE name = ?1");
    st.bind(1, name).bind(2, passwordHash).run();
    if (m_db.changes() == 0)
        return false;
    // Matches by member name rather than id, so the same name binding serves both statements.
    Statement end(m_db, "DELETE FROM sessions WHERE member_id = (SELECT id FROM members WHERE name = ?1)");
    end.bind(1, name).run();
    tx.commit();
    return true;
}

std::optional<StoredMember> SqliteStore::member(std::string_view name)
{
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT id, name, password_hash FROM members WHERE name = ?1");
    st.bind(1, name);
    if (st.step())
        return StoredMember{{st.integer(0), st.text(1)}, st.text(2)};
    return std::nullopt;
}

void SqliteStore::addSession(std::string_view digest, int64_t memberId, int64_t expires, int64_t now, int64_t keep)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    // Expired sessions of every member are cleared first, so they neither count toward keep nor
    // stay behind.
    Statement gone(m_db, "DELETE FROM sessions WHERE expires <= ?1");
    gone.bind(1, now).run();
    Statement st(m_db, "INSERT INTO sessions(token_hash, member_id, expires) VALUES (?1, ?2, ?3)");
    st.bind(1, digest).bind(2, memberId).bind(3, expires).run();
    // Keeps the member's keep sessions with the latest expiry, with ties going to the newest row.
    // Example: keep 2, with existing expiries 100 and 200 and a new session expiring 300, removes
    // the one at 100. A keep of 0 removes every session of the member, the new one too.
    Statement oldest(m_db, "DELETE FROM sessions WHERE member_id = ?1 AND token_hash NOT IN "
                           "(SELECT token_hash FROM sessions WHERE member_id = ?1 ORDER BY expires DESC, rowid DESC LIMIT ?2)");
    oldest.bind(1, memberId).bind(2, keep).run();
    tx.commit();
}

std::optional<Member> SqliteStore::sessionMember(std::string_view digest, int64_t now)
{
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT m.id, m.name FROM sessions s JOIN members m ON m.id = s.member_id "
                       "WHERE s.token_hash = ?1 AND s.expires > ?2");
    st.bind(1, digest).bind(2, now);
    if (st.step())
        return Member{st.integer(0), st.text(1)};
    return std::nullopt;
}

bool SqliteStore::removeSession(std::string_view digest)
{
    auto lock = m_db.lock();
    Statement st(m_db, "DELETE FROM sessions WHERE token_hash = ?1");
    st.bind(1, digest).run();
    return m_db.changes() > 0;
}

std::vector<std::string> SqliteStore::playlistNames(std::string_view memberName)
{
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT p.name FROM playlists p JOIN members m ON m.id = p.member_id "
                       "WHERE m.name = ?1 ORDER BY p.name COLLATE NOCASE");
    st.bind(1, memberName);
    std::vector<std::string> out;
    while (st.step())
        out.push_back(st.text(0));
    return out;
}

std::vector<TrackRecord> SqliteStore::playlistSongs(std::string_view memberName, std::string_view playlist)
{
    auto lock = m_db.lock();
    // Entries whose address matched no catalogue track hold a NULL track_id and come back with id
    // 0. The highest position comes first, so the last one added is listed first.
    Statement st(m_db, "SELECT COALESCE(i.track_id, 0), i.artist, i.title, i.length, i.album, i.genre, i.url, i.albumart "
                       "FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
                       "JOIN members m ON m.id = p.member_id "
                       "WHERE m.name = ?1 AND p.name = ?2 ORDER BY i.position DESC");
    st.bind(1, memberName).bind(2, playlist);
    std::vector<TrackRecord> out;
    while (st.step())
        out.push_back(ReadTrackColumns(st, false));
    return out;
}

StoreAnswer SqliteStore::createPlaylist(int64_t memberId, std::string_view name, int maxPlaylists)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    // The count and the insert run under one lock and transaction, so two requests can't both pass
    // a limit that has one place left.
    Statement count(m_db, "SELECT COUNT(*) FROM playlists WHERE member_id = ?1");
    count.bind(1, memberId).step();
    if (count.integer(0) >= maxPlaylists)
        return StoreAnswer::Full;
    Statement st(m_db, "INSERT INTO playlists(member_id, name) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    st.bind(1, memberId).bind(2, name).run();
    // A clash with an existing name of this member leaves changes() at 0, reported as Taken before
    // the commit.
    if (m_db.changes() == 0)
        return StoreAnswer::Taken;
    tx.commit();
    return StoreAnswer::Done;
}

StoreAnswer SqliteStore::renamePlaylist(int64_t memberId, std::string_view from, std::string_view to)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    const auto id = playlistId(m_db, memberId, from);
    if (!id)
        return StoreAnswer::Missing;
    // Only another playlist counts as a clash. Renaming a playlist to the name it already has
    // finds its own id and goes through.
    const auto clash = playlistId(m_db, memberId, to);
    if (clash && *clash != *id)
        return StoreAnswer::Taken;
    Statement st(m_db, "UPDATE playlists SET name = ?2 WHERE id = ?1");
    st.bind(1, *id).bind(2, to).run();
    tx.commit();
    return StoreAnswer::Done;
}

StoreAnswer SqliteStore::removePlaylist(int64_t memberId, std::string_view name)
{
    auto lock = m_db.lock();
    Statement st(m_db, "DELETE FROM playlists WHERE member_id = ?1 AND name = ?2");
    st.bind(1, memberId).bind(2, name).run();
    return m_db.changes() == 0 ? StoreAnswer::Missing : StoreAnswer::Done;
}

StoreAnswer SqliteStore::addToPlaylist(int64_t memberId, std::string_view playlist, const TrackRecord &e,
                                       int maxEntries)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    const auto id = playlistId(m_db, memberId, playlist);
    if (!id)
        return StoreAnswer::Missing;
    // An empty playlist gives a count of 0 and a maximum of 0, so its first entry gets position 1.
    // Each later entry gets the current maximum plus 1.
    Statement count(m_db, "SELECT COUNT(*), COALESCE(MAX(position), 0) FROM playlist_items WHERE playlist_id = ?1");
    count.bind(1, *id).step();
    if (count.integer(0) >= maxEntries)
        return StoreAnswer::Full;
    const int64_t position = count.integer(1) + 1;
    // ?8, the address, is bound once and used twice: once as the stored url and once to pick the
    // catalogue track of that address with the lowest id, or NULL when there is none.
    Statement st(m_db, "INSERT INTO playlist_items(playlist_id, position, track_id, artist, title, length, album, "
                       "genre, url, albumart) VALUES (?1, ?2, (SELECT id FROM tracks WHERE url = ?8 ORDER BY id LIMIT 1), "
                       "?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    st.bind(1, *id).bind(2, position).bind(3, e.artist).bind(4, e.title).bind(5, e.length).bind(6, e.album);
    st.bind(7, e.genre).bind(8, e.url).bind(9, e.albumArt).run();
    tx.commit();
    return StoreAnswer::Done;
}

} // namespace twserver
