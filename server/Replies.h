#pragma once
// The plain-text replies the client reads: one value per line, every line ended by "\n" (so an
// empty value at the end is still a line).
#include "Records.h"

#include <string>
#include <vector>

namespace twserver {

// A stored "/..." address of this service made absolute; other addresses pass unchanged.
std::string AbsoluteAddress(const std::string &publicRoot, const std::string &stored);

std::string LinesReply(const std::vector<std::string> &lines);

// Summary line, then per track: title, artist, length, id, album, genre, author, file, picture.
std::string SearchReply(const std::string &summary, const std::vector<TrackRecord> &tracks,
                        const std::string &publicRoot);

// The same reply written as the tracks are read, straight from their fields: the first `shown`
// tracks go in, the rest are only counted.
class SearchReplyWriter : public TrackSink
{
public:
    SearchReplyWriter(const std::string &publicRoot, size_t shown);
    void add(const TrackView &track) override;
    void clear() override;
    size_t count() const { return m_count; }
    // The whole reply, summary line first.
    std::string reply(std::string_view summary) const;

private:
    const std::string &m_publicRoot;
    size_t m_shown;
    size_t m_count = 0;
    std::string m_tracks;
};

// Per track: title, artist, length, id, album, genre, file, picture. The client reads the groups
// from the last to the first, so they go out newest first.
std::string SongsReply(const std::vector<TrackRecord> &newestFirst, const std::string &publicRoot);

} // namespace twserver
