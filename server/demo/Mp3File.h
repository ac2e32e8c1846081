#pragma once
// MP3 files for the demo catalogue: LAME in-process, an Info frame for the exact duration, and
// an ID3v2.3 tag in front.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace twserver {

struct Id3Fields {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string year;
    std::string track;
};

// ID3v2.3 tag with text frames in ISO-8859-1 (the demo texts are plain ASCII), with padding.
std::vector<uint8_t> Id3v23Tag(const Id3Fields &fields);

// Encodes mono 16-bit samples at sampleRate to a constant-bitrate MP3 and writes tag + audio.
// Throws std::runtime_error on failure.
void WriteMp3(const std::filesystem::path &file, const std::vector<int16_t> &samples, int sampleRate,
              int kbps, const Id3Fields &tag);

} // namespace twserver
