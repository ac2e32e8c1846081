#pragma once
#include <cstdint>
#include <string>

namespace twserver {

// One track as the catalogue and the playlists keep it. Addresses are either absolute or
// "/..." paths of this service, completed with its public root when they go out.
struct TrackRecord {
    int64_t id = 0;           // catalogue id; 0 for a playlist entry that is not in the catalogue
    std::string artist;
    std::string title;
    std::string length;       // as the client wrote it, usually hh:mm:ss
    std::string album;
    std::string genre;
    std::string url;          // the MP3 file
    std::string albumArt;     // a JPEG address, or the service's no-album picture
    std::string author;       // the member who added it (catalogue only)
};

struct Member {
    int64_t id = 0;
    std::string name;
};

// What a script answers when it changes something: ok or a reason a person can read.
struct Outcome {
    bool ok = false;
    std::string message;
    static Outcome done(std::string m) { return {true, std::move(m)}; }
    static Outcome refused(std::string m) { return {false, std::move(m)}; }
};

// The picture a track without its own cover points to.
inline constexpr const char *NoAlbumPath = "/images/noalbum.jpg";

} // namespace twserver
