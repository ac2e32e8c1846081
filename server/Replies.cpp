#include "Replies.h"
#include "FieldRules.h"

namespace twserver {
namespace {

void line(std::string &out, const std::string &value)
{
    out += OneLine(value);  // stored values hold no line breaks; this keeps the layout whatever
    out += '\n';
}

} // namespace

std::string AbsoluteAddress(const std::string &publicRoot, const std::string &stored)
{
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
    std::string out;
    line(out, summary);
    for (const TrackRecord &t : tracks) {
        line(out, t.title);
        line(out, t.artist);
        line(out, t.length);
        line(out, std::to_string(t.id));
        line(out, t.album);
        line(out, t.genre);
        line(out, t.author);
        line(out, AbsoluteAddress(publicRoot, t.url));
        line(out, AbsoluteAddress(publicRoot, t.albumArt));
    }
    return out;
}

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
