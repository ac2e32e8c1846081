#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A track's fields where they lie (a database row), valid only during the call that hands it on.
struct TrackView {
    int64_t id = 0;
    std::string_view artist, title, length, album, genre, url, albumArt, author;
};

// Takes a search's tracks one at a time, in answer order.
class TrackSink
{
public:
    virtual ~TrackSink() = default;
    virtual void add(const TrackView &track) = 0;
    // Forget what was added: the search starts over.
    virtual void clear() = 0;
};

// A sink that keeps the tracks as records.
class TrackList : public TrackSink
{
public:
    void add(const TrackView &t) override
    {
        tracks.push_back({t.id, std::string(t.artist), std::string(t.title), std::string(t.length),
                          std::string(t.album), std::string(t.genre), std::string(t.url), std::string(t.albumArt),
                          std::string(t.author)});
    }
    void clear() override { tracks.clear(); }
    std::vector<TrackRecord> tracks;
};

inline TrackView ViewOf(const TrackRecord &t)
{
    return {t.id, t.artist, t.title, t.length, t.album, t.genre, t.url, t.albumArt, t.author};
}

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
