#include "Playlists.h"
#include "Catalogue.h"
#include "FieldRules.h"

namespace twserver {
namespace {

const std::string BadName = "A playlist name has 1 to 64 characters and no line breaks";

std::optional<int64_t> playlistId(Database &db, int64_t memberId, std::string_view name)
{
    Statement st(db, "SELECT id FROM playlists WHERE member_id = ?1 AND name = ?2");
    st.bind(1, memberId).bind(2, name);
    if (st.step())
        return st.integer(0);
    return std::nullopt;
}

} // namespace

std::vector<std::string> Playlists::names(std::string_view memberName)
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

std::vector<TrackRecord> Playlists::songs(std::string_view memberName, std::string_view playlist)
{
    auto lock = m_db.lock();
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

Outcome Playlists::create(const Member &member, std::string_view name)
{
    if (!IsValidPlaylistName(name))
        return Outcome::refused(BadName);
    auto lock = m_db.lock();
    Transaction tx(m_db);
    Statement count(m_db, "SELECT COUNT(*) FROM playlists WHERE member_id = ?1");
    count.bind(1, member.id).step();
    if (count.integer(0) >= MaxPlaylists)
        return Outcome::refused("You have " + std::to_string(MaxPlaylists) + " playlists already");
    Statement st(m_db, "INSERT INTO playlists(member_id, name) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    st.bind(1, member.id).bind(2, name).run();
    if (m_db.changes() == 0)
        return Outcome::refused("You have a playlist named " + std::string(name) + " already");
    tx.commit();
    return Outcome::done("Playlist " + std::string(name) + " created");
}

Outcome Playlists::rename(const Member &member, std::string_view from, std::string_view to)
{
    if (!IsValidPlaylistName(to))
        return Outcome::refused(BadName);
    auto lock = m_db.lock();
    Transaction tx(m_db);
    const auto id = playlistId(m_db, member.id, from);
    if (!id)
        return Outcome::refused("You have no playlist named " + OneLine(from));
    const auto clash = playlistId(m_db, member.id, to);
    if (clash && *clash != *id)
        return Outcome::refused("You have a playlist named " + std::string(to) + " already");
    Statement st(m_db, "UPDATE playlists SET name = ?2 WHERE id = ?1");
    st.bind(1, *id).bind(2, to).run();
    tx.commit();
    return Outcome::done("Playlist renamed to " + std::string(to));
}

Outcome Playlists::remove(const Member &member, std::string_view name)
{
    auto lock = m_db.lock();
    Statement st(m_db, "DELETE FROM playlists WHERE member_id = ?1 AND name = ?2");
    st.bind(1, member.id).bind(2, name).run();
    if (m_db.changes() == 0)
        return Outcome::refused("You have no playlist named " + OneLine(name));
    return Outcome::done("Playlist " + std::string(name) + " deleted");
}

Outcome Playlists::add(const Member &member, std::string_view playlist, const TrackRecord &e)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    const auto id = playlistId(m_db, member.id, playlist);
    if (!id)
        return Outcome::refused("You have no playlist named " + OneLine(playlist));
    Statement count(m_db, "SELECT COUNT(*), COALESCE(MAX(position), 0) FROM playlist_items WHERE playlist_id = ?1");
    count.bind(1, *id).step();
    if (count.integer(0) >= MaxEntries)
        return Outcome::refused("The playlist " + std::string(playlist) + " is full");
    const int64_t position = count.integer(1) + 1;
    Statement st(m_db, "INSERT INTO playlist_items(playlist_id, position, track_id, artist, title, length, album, "
                       "genre, url, albumart) VALUES (?1, ?2, (SELECT id FROM tracks WHERE url = ?8 ORDER BY id LIMIT 1), "
                       "?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    st.bind(1, *id).bind(2, position).bind(3, e.artist).bind(4, e.title).bind(5, e.length).bind(6, e.album);
    st.bind(7, e.genre).bind(8, e.url).bind(9, e.albumArt).run();
    tx.commit();
    return Outcome::done("Added to " + std::string(playlist));
}

} // namespace twserver
