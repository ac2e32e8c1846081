/*
 * Writes the client's replies, one value per line. Every value goes through line(), which appends
 * it as one line plus a newline, so each field fills exactly one line and an empty field still
 * gives an empty line. A stored address that begins with "/" gets the public root put in front of
 * it, either into a new string (AbsoluteAddress) or straight into the output (addressLine).
 * SearchReply reuses SearchReplyWriter, which buffers the track lines and adds the summary line
 * only in reply(), once the total is known.
 */
#include "Replies.h"
#include "FieldRules.h"

#include <charconv>

namespace twserver {
namespace {

void line(std::string &out, std::string_view value)
{
    AppendOneLine(out, value);  // stored values hold no line breaks; this keeps the layout whatever
    out += '\n';
}

// A stored address made absolute (see AbsoluteAddress), as one line.
void addressLine(std::string &out, const std::string &publicRoot, std::string_view stored)
{
    // Same rule as AbsoluteAddress, but it appends root and path in place, without a temporary
    // string for each address.
    if (!stored.empty() && stored.front() == '/')
        AppendOneLine(out, publicRoot);
    line(out, stored);
}

} // namespace

std::string AbsoluteAddress(const std::string &publicRoot, const std::string &stored)
{
    // With root R, the stored "/images/x.jpg" gives R + "/images/x.jpg"; an empty or absolute
    // address comes back as it is.
    if (!stored.empty() && stored.front() == '/')
        return publicRoot + stored;
    return stored;
}

std::string LinesReply(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        line(out, l);
    return out;
}

std::string SearchReply(const std::string &summary, const std::vector<TrackRecord> &tracks,
                        const std::string &publicRoot)
{
    // shown is the number of tracks, so every track is written and none is only counted.
    SearchReplyWriter writer(publicRoot, tracks.size());
    for (const TrackRecord &t : tracks)
        writer.add(ViewOf(t));
    return writer.reply(summary);
}

SearchReplyWriter::SearchReplyWriter(const std::string &publicRoot, size_t shown)
    : m_publicRoot(publicRoot), m_shown(shown)
{
}

void SearchReplyWriter::add(const TrackView &t)
{
    // The count grows for every track, written or not. With shown 500, the 501st call leaves the
    // buffer alone, but count() becomes 501, so the caller can tell there were more.
    if (m_count++ >= m_shown)
        return;
    // Reserved on the first written track: 64 KiB for a page of several tracks, 1 KiB for a single
    // track.
    if (m_tracks.empty())
        m_tracks.reserve(m_shown > 1 ? 64 * 1024 : 1024);
    line(m_tracks, t.title);
    line(m_tracks, t.artist);
    line(m_tracks, t.length);
    char id[24];
    // to_chars writes the id without allocating; 24 bytes hold any int64_t with its sign.
    const auto end = std::to_chars(id, id + sizeof id, t.id).ptr;
    line(m_tracks, std::string_view(id, size_t(end - id)));
    line(m_tracks, t.album);
    line(m_tracks, t.genre);
    line(m_tracks, t.author);
    addressLine(m_tracks, m_publicRoot, t.url);
    addressLine(m_tracks, m_publicRoot, t.albumArt);
}

// Resets both the count and the buffer, so a search that starts over begins from zero.
void SearchReplyWriter::clear()
{
    m_count = 0;
    m_tracks.clear();
}

std::string SearchReplyWriter::reply(std::string_view summary) const
{
    std::string out;
    // The extra byte is for the summary line's newline.
    out.reserve(summary.size() + 1 + m_tracks.size());
    line(out, summary);
    out += m_tracks;
    return out;
}

// Eight lines per track, without the author line that a search reply has; the order is kept as
// given, so callers must pass the tracks newest first.
std::string SongsReply(const std::vector<TrackRecord> &newestFirst, const std::string &publicRoot)
{
    std::string out;
    for (const TrackRecord &t : newestFirst) {
        line(out, t.title);
        line(out, t.artist);
        line(out, t.length);
        line(out, std::to_string(t.id));
        line(out, t.album);
        line(out, t.genre);
        line(out, AbsoluteAddress(publicRoot, t.url));
        line(out, AbsoluteAddress(publicRoot, t.albumArt));
    }
    return out;
}

} // namespace twserver
