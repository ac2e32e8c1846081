/*
 * Encodes mono 16-bit samples to constant-bitrate MP3 with LAME and writes them behind an ID3v2.3
 * tag built by hand. Id3v23Tag packs the non-empty text fields into frames followed by zero
 * padding. WriteMp3 encodes in chunks into one buffer sized up front, flushes, puts the Info frame
 * into the first frame's place, then writes tag and audio to the file.
 */
#include "Mp3File.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <lame.h>

namespace twserver {
namespace {

// Big-endian: most significant byte first.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Frame: 4-byte id, 4-byte size, two flag bytes, encoding byte, text without terminator; "Jazz"
// gives size 5 and 15 bytes. Empty text writes no frame.
void textFrame(std::vector<uint8_t> &out, const char id[5], const std::string &text)
{
    if (text.empty())
        return;
    out.insert(out.end(), id, id + 4);
    put32(out, uint32_t(text.size() + 1));  // v2.3 frame sizes are plain big-endian
    out.push_back(0);
    out.push_back(0);                       // flags
    out.push_back(0);                       // ISO-8859-1
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::vector<uint8_t> Id3v23Tag(const Id3Fields &f)
{
    std::vector<uint8_t> frames;
    textFrame(frames, "TIT2", f.title);
    textFrame(frames, "TPE1", f.artist);
    textFrame(frames, "TALB", f.album);
    textFrame(frames, "TCON", f.genre);
    textFrame(frames, "TYER", f.year);
    textFrame(frames, "TRCK", f.track);
    frames.resize(frames.size() + 256, 0);  // padding
    const auto size = uint32_t(frames.size());
    // "ID3", version 3.0, no flags.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    // Tag size: syncsafe, 7 bits per byte.
    tag.push_back(uint8_t((size >> 21) & 0x7F));
    tag.push_back(uint8_t((size >> 14) & 0x7F));
    tag.push_back(uint8_t((size >> 7) & 0x7F));
    tag.push_back(uint8_t(size & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

void WriteMp3(const std::filesystem::path &file, const std::vector<int16_t> &samples, int sampleRate, int kbps,
              const Id3Fields &tag)
{
    // lame_close runs on every exit, throws included.
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> gf(lame_init(), lame_close);
    if (!gf)
        throw std::runtime_error("lame_init failed");
    lame_set_num_channels(gf.get(), 1);
    lame_set_mode(gf.get(), MONO);
    lame_set_in_samplerate(gf.get(), sampleRate);
    lame_set_out_samplerate(gf.get(), sampleRate);
    lame_set_brate(gf.get(), kbps);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_quality(gf.get(), 7);
    // Makes the encoder reserve the first frame, later filled from lame_get_lametag_frame.
    lame_set_bWriteVbrTag(gf.get(), 1);
    if (lame_init_params(gf.get()) < 0)
        throw std::runtime_error("lame_init_params failed");

    // Sized once with headroom beyond the samples, since each encode call writes at
    // audio.data()+used and the buffer never grows.
    std::vector<uint8_t> audio(samples.size() * 5 / 4 + 7200 + 16384);
    size_t used = 0;
    constexpr size_t chunk = 8192;
    for (size_t at = 0; at < samples.size(); at += chunk) {
        // At most 8192 samples, fewer in the last chunk; the right channel is nullptr because the
        // input is mono.
        const int n = int(std::min(chunk, samples.size() - at));
        const int wrote = lame_encode_buffer(gf.get(), samples.data() + at, nullptr, n, audio.data() + used,
                                             int(audio.size() - used));
        if (wrote < 0)
            throw std::runtime_error("lame_encode_buffer failed");
        used += size_t(wrote);
    }
    // Writes the frames still held inside the encoder.
    const int tail = lame_encode_flush(gf.get(), audio.data() + used, int(audio.size() - used));
    if (tail < 0)
        throw std::runtime_error("lame_encode_flush failed");
    used += size_t(tail);
    audio.resize(used);

    // The encoder began with an empty frame; the Info frame (frame count, encoder delay) goes
    // in its place.
    uint8_t info[2880];
    const size_t infoSize = lame_get_lametag_frame(gf.get(), info, sizeof info);
    // Copied only when the Info frame fits within the encoded audio.
    if (infoSize > 0 && infoSize <= audio.size())
        std::copy(info, info + infoSize, audio.begin());

    const std::vector<uint8_t> id3 = Id3v23Tag(tag);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(id3.data()), std::streamsize(id3.size()));
    out.write(reinterpret_cast<const char *>(audio.data()), std::streamsize(audio.size()));
    // The stream keeps any error from opening or writing, so this one check covers them all.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace twserver
