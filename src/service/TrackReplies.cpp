/*
 * Turns the line lists of track replies into ReplyTrack values. readGroup reads one group of lines
 * from a start offset and picks the cells and addresses by the given layout; the two readers step
 * over the groups.
 */
#include "service/TrackReplies.h"

namespace tw {
namespace {

// Offsets inside a group; a search group has one more ignored line before the addresses.
struct GroupLayout {
    int title, artist, length, album, genre, url, albumArt;
};
constexpr GroupLayout searchGroup{0, 1, 2, 4, 5, 7, 8};
constexpr GroupLayout songsGroup{0, 1, 2, 4, 5, 6, 7};

ReplyTrack readGroup(const QStringList &lines, qsizetype start, const GroupLayout &g)
{
    ReplyTrack t;
    t.cells.reserve(TrackColumns);
    t.cells << lines[start + g.artist] << lines[start + g.title] << lines[start + g.length]
            << lines[start + g.album] << lines[start + g.genre];
    t.track.AlbumArt = lines[start + g.albumArt];
    t.track.Url = lines[start + g.url];
    return t;
}

} // namespace

std::vector<ReplyTrack> ReadSearchReply(const QStringList &lines)
{
    std::vector<ReplyTrack> tracks;
    const qsizetype n = lines.size();
    if (n > 9)
        tracks.reserve(size_t((n - 1) / 9));
    for (qsizetype start = 1; start + 8 <= n - 1; start += 9)
        tracks.push_back(readGroup(lines, start, searchGroup));
    return tracks;
}

std::vector<ReplyTrack> ReadSongsReply(const QStringList &lines)
{
    std::vector<ReplyTrack> tracks;
    for (qsizetype s = lines.size() - 8; s >= 0; s -= 8) {
        if (lines[s] == u"-")
            continue;
        tracks.push_back(readGroup(lines, s, songsGroup));
    }
    return tracks;
}

} // namespace tw
