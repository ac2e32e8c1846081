/*
 * Decides whether an address is HTTP and whether a fetched resource is an M3U or PLS playlist,
 * then finds that playlist's first entry as an absolute address. A playlist is recognised by its
 * content type, by a leading marker in its text, or by a playlist file name combined with bytes
 * that look like text.
 */
#include "playback/audio/PlaylistFile.h"
#include "playback/audio/TextBits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace tw::audio {
namespace {

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string resolve(const std::string &entry, const std::string &base)
{
    if (entry.find("://") != std::string::npos)
        return entry;
    const size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos)
        return entry;
    const size_t pathStart = base.find('/', schemeEnd + 3);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (!entry.empty() && entry[0] == '/')
        return origin + entry;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return origin + path.substr(0, path.rfind('/') + 1) + entry;
}

} // namespace

bool IsHttpAddress(const std::string &address)
{
    const std::string l = lower(address.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

bool LooksLikePlaylist(const std::string &address, const std::string &contentType, const std::string &firstBytes)
{
    static const char *const types[] = {"audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
                                        "application/vnd.apple.mpegurl", "audio/x-scpls", "application/pls+xml"};
    if (std::find(std::begin(types), std::end(types), contentType) != std::end(types))
        return true;
    std::string head = firstBytes;
    // A UTF-8 byte order mark is dropped before the markers are compared.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0)
        head.erase(0, 3);
    const std::string lowHead = lower(head.substr(0, 10));
    if (lowHead.rfind("#extm3u", 0) == 0 || lowHead.rfind("[playlist]", 0) == 0)
        return true;
    std::string path = lower(address.substr(0, address.find_first_of("?#")));
    const bool playlistName = endsWith(path, ".m3u") || endsWith(path, ".m3u8") || endsWith(path, ".pls");
    // Without a marker, a playlist name alone is not enough: the bytes must not start with an ID3
    // tag and must contain no NUL or 0xFF byte, as binary audio does.
    const bool text = !head.empty() && head.rfind("ID3", 0) != 0
                      && std::none_of(head.begin(), head.end(), [](char c) { return c == '\0' || (unsigned char)c == 0xFF; });
    return playlistName && text;
}

std::string FirstPlaylistEntry(const std::string &text, const std::string &playlistAddress)
{
    std::istringstream in(text);
    std::string line;
    bool pls = false;
    long bestIndex = -1;
    std::string best;
    bool first = true;
    while (std::getline(in, line)) {
        // The byte order mark can only occur at the start of the first line.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        first = false;
        line = trim(line);
        if (line.empty())
            continue;
        if (lower(line) == "[playlist]") {
            pls = true;
            continue;
        }
        // Lines before a "[playlist]" line are handled as M3U.
        if (pls) {
            // PLS: FileN=address; the lowest N is the first entry.
            const std::string key = lower(line.substr(0, 4));
            const size_t eq = line.find('=');
            if (key != "file" || eq == std::string::npos)
                continue;
            // The number is read right after "File": "File2=x" gives 2. A missing number reads as
            // 0. On equal numbers the earlier line is kept.
            const long index = std::strtol(line.c_str() + 4, nullptr, 10);
            if (bestIndex < 0 || index < bestIndex) {
                bestIndex = index;
                best = trim(line.substr(eq + 1));
            }
        } else if (line[0] != '#') {
            // The first line that is not a comment ends the search at once.
            return resolve(line, playlistAddress);
        }
    }
    // Empty when no entry was found.
    return best.empty() ? std::string() : resolve(best, playlistAddress);
}

} // namespace tw::audio
