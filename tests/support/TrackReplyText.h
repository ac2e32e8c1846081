#pragma once
// Builds the text of track replies for tests and benchmarks, with CR LF line ends.
#include <string>
#include <vector>

namespace tw::test {

struct TestTrack {
    std::string title, artist, length, album, genre, url, art;
};

inline TestTrack NumberedTrack(int k)
{
    const std::string n = std::to_string(k);
    return {"Title " + n, "Artist " + n, "3:" + std::to_string(10 + k % 50), "Album " + n, "Genre " + n,
            "http://music.example/" + n + ".mp3", "http://music.example/" + n + ".jpg"};
}

inline std::vector<TestTrack> NumberedTracks(int count, int first = 0)
{
    std::vector<TestTrack> tracks;
    for (int k = first; k < first + count; ++k)
        tracks.push_back(NumberedTrack(k));
    return tracks;
}

// 9 lines: title, artist, length, (ignored), album, genre, (ignored), MP3 address, album-art address.
inline std::string SearchGroup(const TestTrack &t)
{
    return t.title + "\r\n" + t.artist + "\r\n" + t.length + "\r\n4096\r\n" + t.album + "\r\n" + t.genre
        + "\r\n17\r\n" + t.url + "\r\n" + t.art + "\r\n";
}

// 8 lines: a search group without the second ignored line.
inline std::string SongsGroup(const TestTrack &t)
{
    return t.title + "\r\n" + t.artist + "\r\n" + t.length + "\r\n4096\r\n" + t.album + "\r\n" + t.genre + "\r\n"
        + t.url + "\r\n" + t.art + "\r\n";
}

inline std::string SearchReplyText(const std::string &summary, const std::vector<TestTrack> &tracks)
{
    std::string text = summary + "\r\n";
    for (const TestTrack &t : tracks)
        text += SearchGroup(t);
    return text;
}

inline std::string SongsReplyText(const std::vector<TestTrack> &tracks)
{
    std::string text;
    for (const TestTrack &t : tracks)
        text += SongsGroup(t);
    return text;
}

} // namespace tw::test
