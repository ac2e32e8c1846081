#pragma once
// Reader of the ID3v2 tag at the head of an MP3 file. Plain C++ (no Qt), so the fuzz target
// builds with the compiler alone.
//
// Narrow: tags of versions 2.2, 2.3 and 2.4, the known frames only, at most 250 bytes of a frame.
// Text is decoded by each frame's encoding byte and comes out as UTF-8. Unsynchronisation is
// undone where set; version 2.4's frame flags are honoured for where the value lies, other
// header and frame flags are ignored (an extended header is not skipped).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The frame identifiers that are collected, in slot order.
inline constexpr std::array<std::string_view, 14> KnownFrames = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM",
    "TCOM", "TENC", "TCOP", "TLAN", "WXXX", "TDRC", "TLEN", // TLEN is collected but feeds no field
};

// Work record of one load: the 10 header bytes as they stand, the file's length and the
// collected frame values (one slot per KnownFrames entry, empty until a frame fills it).
struct TagInfo
{
    std::array<char, 3> fileIdentifier{};
    std::uint8_t majorVersion = 0;
    std::uint8_t revision = 0;
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 4> sizeBytes{};
    std::int32_t fileSize = 0;
    std::array<std::string, KnownFrames.size()> frameTexts;
};

class TID3v2
{
public:
    TID3v2() { Clear(); }

    void Clear();

    // False only when the file cannot be opened or holds fewer than 10 bytes (every field then
    // stays cleared). A file without a tag gives true with exists false. Never throws.
    bool LoadFromFile(const std::string &path);

    bool exists;
    std::uint8_t version;
    std::int32_t size; // whole tag with its header; 0 when it would exceed the file
    std::string title;
    std::string artist;
    std::string album;
    std::uint8_t track;
    std::string year;
    std::string genre;
    std::string comment;
    std::string composer;
    std::string encoder;
    std::string rightsMessage;
    std::string language;
    std::string link;
    std::string recordingTime;
};

// The reader's trimming: leading and trailing bytes 0x00 to 0x20 go, bytes 0x80 and above stay.
std::string TrimTagText(std::string_view text);
