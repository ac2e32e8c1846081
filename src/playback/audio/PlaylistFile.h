#pragma once
// Playlist addresses (.m3u, .pls) lead to their first entry.
#include <string>

namespace tw::audio {

// Whether a reply is a playlist rather than audio: by its content type, by its first bytes, or
// by the address's extension when the body is text.
bool LooksLikePlaylist(const std::string &address, const std::string &contentType, const std::string &firstBytes);

// The first entry of an M3U or PLS playlist, made absolute against the playlist's own address;
// empty when it has none.
std::string FirstPlaylistEntry(const std::string &text, const std::string &playlistAddress);

// Whether an address uses http or https (the only schemes we open).
bool IsHttpAddress(const std::string &address);

} // namespace tw::audio
