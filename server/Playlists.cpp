/*
 * Turns members' playlist requests into Outcomes a person can read. A name is checked against the
 * field rules first, then the Store makes the change, and its StoreAnswer picks the message. Reads
 * go straight to the Store with no member check. Each change takes a Member the caller has already
 * checked, so only its id is used here. The MaxPlaylists and MaxEntries limits are passed to the
 * store with each call.
 */
#include "Playlists.h"
#include "FieldRules.h"

namespace twserver {
namespace {

// Refusal text for create and rename when IsValidPlaylistName rejects the name; it has to describe
// whatever that rule checks.
const std::string BadName = "A playlist name has 1 to 64 characters and no line breaks";

// The name goes through OneLine so that it stays on one line of the reply.
std::string noSuchPlaylist(std::string_view name) { return "You have no playlist named " + OneLine(name); }
std::string taken(std::string_view name) { return "You have a playlist named " + std::string(name) + " already"; }

} // namespace

std::vector<std::string> Playlists::names(std::string_view memberName) { return m_store.playlistNames(memberName); }

std::vector<TrackRecord> Playlists::songs(std::string_view memberName, std::string_view playlist)
{
    return m_store.playlistSongs(memberName, playlist);
}

Outcome Playlists::create(const Member &member, std::string_view name)
{
    if (!IsValidPlaylistName(name))
        return Outcome::refused(BadName);
    // Any answer other than Done or Full is reported as a name clash.
    switch (m_store.createPlaylist(member.id, name, MaxPlaylists)) {
    case StoreAnswer::Done: return Outcome::done("Playlist " + std::string(name) + " created");
    case StoreAnswer::Full: return Outcome::refused("You have " + std::to_string(MaxPlaylists) + " playlists already");
    default: return Outcome::refused(taken(name));
    }
}

Outcome Playlists::rename(const Member &member, std::string_view from, std::string_view to)
{
    if (!IsValidPlaylistName(to))
        return Outcome::refused(BadName);
    // Only the new name is validated here; any answer other than Done or Taken is reported as the
    // old name not existing.
    switch (m_store.renamePlaylist(member.id, from, to)) {
    case StoreAnswer::Done: return Outcome::done("Playlist renamed to " + std::string(to));
    case StoreAnswer::Taken: return Outcome::refused(taken(to));
    default: return Outcome::refused(noSuchPlaylist(from));
    }
}

Outcome Playlists::remove(const Member &member, std::string_view name)
{
    // Every answer but Done is reported as no such playlist.
    if (m_store.removePlaylist(member.id, name) != StoreAnswer::Done)
        return Outcome::refused(noSuchPlaylist(name));
    return Outcome::done("Playlist " + std::string(name) + " deleted");
}

Outcome Playlists::add(const Member &member, std::string_view playlist, const TrackRecord &e)
{
    // The entry arrives already checked and converted by the caller; any answer besides Done or
    // Full is reported as the playlist not being found.
    switch (m_store.addToPlaylist(member.id, playlist, e, MaxEntries)) {
    case StoreAnswer::Done: return Outcome::done("Added to " + std::string(playlist));
    case StoreAnswer::Full: return Outcome::refused("The playlist " + std::string(playlist) + " is full");
    default: return Outcome::refused(noSuchPlaylist(playlist));
    }
}

} // namespace twserver
