/*
 * Wraps one libmpg123 handle in feed mode: the caller pushes file bytes with feed, waits for probe
 * to report Ok, then pulls 16-bit stereo PCM with read. The audio size passed to setAudioSize is
 * stored so that reset, which deletes the handle and builds a new one through open, can give it to
 * the new handle. A seek only moves the decoder; the caller must then feed bytes starting at the
 * input offset it answers.
 */
#include "playback/audio/Mp3Decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

namespace tw::audio {

Mp3Decoder::Mp3Decoder(long rate) : m_rate(rate)
{
    // Library setup runs once per process and is shared by every decoder.
    static std::once_flag libraryInit;
    std::call_once(libraryInit, [] { mpg123_init(); });
    open();
}

Mp3Decoder::~Mp3Decoder()
{
    mpg123_delete(m_mh);
}

void Mp3Decoder::open()
{
    m_mh = mpg123_new(nullptr, nullptr);
    // ADD_FLAGS keeps the defaults (gapless decoding among them).
    mpg123_param(m_mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // Fuzzy seeking stays off by default; seek turns it on for a single call only.
    mpg123_param(m_mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    // A denser frame index than the default, so that a seek into the decoded part has few frames to walk.
    mpg123_param(m_mh, MPG123_INDEX_SIZE, 8192, 0);
    // All output formats are cleared first, so the one allowed next is the only one mpg123 may
    // deliver.
    mpg123_format_none(m_mh);
    mpg123_format(m_mh, m_rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(m_mh);
    // -1 means no size was given yet; after a reset, a size given earlier is handed to the new
    // handle.
    if (m_audioSize >= 0)
        mpg123_set_filesize(m_mh, off_t(m_audioSize));
}

void Mp3Decoder::reset()
{
    mpg123_delete(m_mh);
    open();
}

void Mp3Decoder::feed(const char *data, size_t size)
{
    mpg123_feed(m_mh, reinterpret_cast<const unsigned char *>(data), size);
}

Mp3Decoder::Status Mp3Decoder::probe()
{
    long rate = 0;
    int channels = 0, encoding = 0;
    const int rc = mpg123_getformat(m_mh, &rate, &channels, &encoding);
    if (rc == MPG123_OK)
        return Status::Ok;
    return rc == MPG123_NEED_MORE ? Status::NeedMore : Status::Error;
}

size_t Mp3Decoder::read(char *out, size_t size, Status &status)
{
    size_t done = 0;
    const int rc = mpg123_read(m_mh, reinterpret_cast<unsigned char *>(out), size, &done);
    switch (rc) {
    case MPG123_OK:
    // A format change counts as Ok; the bytes decoded so far are still returned in done.
    case MPG123_NEW_FORMAT:
        status = Status::Ok;
        break;
    case MPG123_NEED_MORE:
        status = Status::NeedMore;
        break;
    case MPG123_DONE:
        status = Status::Done;
        break;
    default:
        status = Status::Error;
        break;
    }
    return done;
}

void Mp3Decoder::setAudioSize(int64_t bytes)
{
    m_audioSize = bytes;
    mpg123_set_filesize(m_mh, off_t(bytes));
}

int64_t Mp3Decoder::lengthSamples()
{
    const off_t length = mpg123_length(m_mh);
    // A length of zero or less is reported as unknown.
    return length > 0 ? int64_t(length) : -1;
}

int64_t Mp3Decoder::seek(int64_t sample, bool fuzzy, int64_t &inputOffset)
{
    mpg123_param(m_mh, fuzzy ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    off_t input = 0;
    const off_t landed = mpg123_feedseek(m_mh, off_t(sample), SEEK_SET, &input);
    mpg123_param(m_mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    // On failure inputOffset is left as it was.
    if (landed < 0)
        return -1;
    inputOffset = int64_t(input);
    return int64_t(landed);
}

int64_t Mp3Decoder::inputPosition()
{
    const off_t position = mpg123_tell_stream(m_mh);
    return position < 0 ? -1 : int64_t(position);
}

long Mp3Decoder::bitrateKbps()
{
    mpg123_frameinfo info{};
    // 0 when no frame has been parsed yet.
    if (mpg123_info(m_mh, &info) != MPG123_OK)
        return 0;
    return info.bitrate;
}

} // namespace tw::audio
