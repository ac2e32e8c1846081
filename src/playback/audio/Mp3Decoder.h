#pragma once
// libmpg123 in feed mode, set to give 16-bit stereo at the output rate whatever the file holds.
#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace tw::audio {

class Mp3Decoder
{
public:
    enum class Status { Ok, NeedMore, Done, Error };

    explicit Mp3Decoder(long rate);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder &) = delete;
    Mp3Decoder &operator=(const Mp3Decoder &) = delete;

    // Starts over with a fresh decoder (after a decoding error); length estimates then come
    // from the stream's bitrate.
    void reset();
    void feed(const char *data, size_t size);
    // Parses until the first frame's format is known: Ok, NeedMore, or Error (not MPEG audio).
    Status probe();
    // Decodes up to size bytes. The bytes come with any status: NeedMore often carries some.
    size_t read(char *out, size_t size, Status &status);
    // Size of the audio part of the file (after a leading tag), for length estimates and seeks.
    void setAudioSize(int64_t bytes);
    // Length in output samples: exact with an Info/Xing frame, estimated otherwise; -1 unknown.
    int64_t lengthSamples();
    // Prepares a seek to an output sample. Answers the sample reached (-1 on failure) and the
    // input offset the next fed bytes must come from. Fuzzy guesses the offset (from the Xing
    // table or the mean frame size) where the frames in between have not been seen.
    int64_t seek(int64_t sample, bool fuzzy, int64_t &inputOffset);
    long bitrateKbps();
    // How far the parser has consumed its input (input offset), -1 when unknown.
    int64_t inputPosition();

private:
    void open();

    const long m_rate;
    mpg123_handle_struct *m_mh = nullptr;
    int64_t m_audioSize = -1;
};

} // namespace tw::audio
