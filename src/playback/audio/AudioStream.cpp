#include "playback/audio/AudioStream.h"
#include "playback/audio/PlaylistFile.h"

#include <algorithm>
#include <chrono>

namespace tw::audio {
namespace {

using namespace std::chrono_literals;

// An open gives up when the server sends nothing new for this long.
constexpr auto OpenStallLimit = 10s;
// No MPEG frame within this much audio data: it is not MPEG audio.
constexpr int64_t RecogniseLimit = 1024 * 1024;
constexpr size_t FeedChunk = 16 * 1024;
constexpr size_t PlaylistLimit = 64 * 1024;
// A seek target estimated this far inside the contiguous downloaded part is reached exactly.
constexpr int64_t ExactSeekMargin = 16 * 1024;
// Audio to hold before output goes on after running dry.
constexpr double RebufferSeconds = 0.5;
constexpr int64_t MinRebufferBytes = 4096;
// The network buffer that the pre-buffer option is a percentage of.
constexpr int NetBufferSeconds = 5;

// Waits until `size` bytes from offset are held, or no more will come; answers what is held.
std::string readAtLeast(HttpDownload &download, int64_t offset, size_t size, bool &timedOut)
{
    timedOut = false;
    for (;;) {
        const uint64_t seen = download.changeCount();
        const int64_t end = download.contiguousEnd(offset);
        if (end - offset >= int64_t(size) || download.supply(end) == HttpDownload::Supply::Exhausted) {
            std::string bytes(size_t(std::min<int64_t>(end - offset, int64_t(size))), '\0');
            bytes.resize(download.read(offset, bytes.data(), bytes.size()));
            return bytes;
        }
        if (!download.waitForChange(seen, OpenStallLimit)) {
            timedOut = true;
            return {};
        }
    }
}

} // namespace

AudioStream::AudioStream(std::string address, StatusCallback status, StreamLimits limits)
    : m_address(std::move(address)),
      m_download(std::make_unique<HttpDownload>(m_address, std::move(status), std::move(limits))),
      m_decoder(long(OutputRate)),
      m_feedBuffer(FeedChunk)
{
    m_download->setListener(this);
}

AudioStream::~AudioStream()
{
    m_download.reset();  // joins the download thread before anything it may call goes away
}

int AudioStream::waitForHead()
{
    for (;;) {
        const uint64_t seen = m_download->changeCount();
        if (m_download->cancelled() || m_download->openFailed())
            return ErrorFileOpen;
        if (m_download->headReceived())
            return ErrorOk;
        if (!m_download->waitForChange(seen, OpenStallLimit))
            return ErrorTimeout;
    }
}

int AudioStream::readPlaylist(std::string &entry)
{
    bool timedOut = false;
    const std::string text = readAtLeast(*m_download, 0, PlaylistLimit, timedOut);
    if (timedOut)
        return ErrorTimeout;
    entry = FirstPlaylistEntry(text, m_address);
    return entry.empty() ? ErrorFileForm : IsPlaylist;
}

int AudioStream::findAudioStart()
{
    bool timedOut = false;
    const std::string head = readAtLeast(*m_download, 0, 10, timedOut);
    if (timedOut)
        return ErrorTimeout;
    m_audioStart = 0;
    // A leading ID3v2 tag is stepped over here, so that the decoder's offsets (and the Xing
    // table, which counts audio bytes only) line up with the audio.
    if (head.size() == 10 && head.compare(0, 3, "ID3") == 0 && (unsigned char)head[3] != 0xFF) {
        int64_t size = 0;
        bool syncSafe = true;
        for (int i = 6; i < 10; ++i) {
            const auto b = (unsigned char)head[size_t(i)];
            syncSafe = syncSafe && b < 0x80;
            size = (size << 7) | b;
        }
        if (syncSafe)
            m_audioStart = 10 + size + (((unsigned char)head[5] & 0x10) ? 10 : 0);
    }
    return ErrorOk;
}

int AudioStream::recogniseMpeg()
{
    m_feedOffset = m_audioStart;
    for (;;) {
        switch (m_decoder.probe()) {
        case Mp3Decoder::Status::Ok:
            return ErrorOk;
        case Mp3Decoder::Status::NeedMore:
            break;
        default:
            return ErrorFileForm;
        }
        if (m_feedOffset - m_audioStart > RecogniseLimit)
            return ErrorFileForm;
        for (;;) {
            const uint64_t seen = m_download->changeCount();
            if (m_download->cancelled())
                return ErrorFileOpen;
            const size_t got = m_download->read(m_feedOffset, m_feedBuffer.data(), m_feedBuffer.size());
            if (got > 0) {
                m_decoder.feed(m_feedBuffer.data(), got);
                m_feedOffset += int64_t(got);
                break;
            }
            const auto supply = m_download->supply(m_feedOffset);
            if (supply == HttpDownload::Supply::Exhausted) {
                if (m_download->cancelled())
                    return ErrorFileOpen;
                const int failure = m_download->failure();
                return failure != ErrorOk ? failure : ErrorFileForm;
            }
            if (supply == HttpDownload::Supply::Pending && !m_download->waitForChange(seen, OpenStallLimit))
                return ErrorTimeout;
        }
    }
}

void AudioStream::prebuffer(int percent)
{
    const int64_t want = int64_t(m_decoder.bitrateKbps()) * 1000 / 8 * NetBufferSeconds * percent / 100;
    for (;;) {
        const uint64_t seen = m_download->changeCount();
        const int64_t end = m_download->contiguousEnd(m_feedOffset);
        if (end - m_feedOffset >= want || m_download->supply(end) == HttpDownload::Supply::Exhausted)
            return;
        if (!m_download->waitForChange(seen, OpenStallLimit))
            return;
    }
}

int AudioStream::open(const OpenOptions &options, std::string &playlistEntry)
{
    if (int rc = waitForHead(); rc != ErrorOk)
        return rc;
    const ReplyHead head = m_download->head();
    if (options.followPlaylists) {
        bool timedOut = false;
        const std::string first = readAtLeast(*m_download, 0, 512, timedOut);
        if (timedOut)
            return ErrorTimeout;
        if (LooksLikePlaylist(m_address, head.contentType, first))
            return readPlaylist(playlistEntry);
    }
    if (int rc = findAudioStart(); rc != ErrorOk)
        return rc;
    if (const int64_t length = m_download->fileLength(); length > m_audioStart)
        m_decoder.setAudioSize(length - m_audioStart);
    if (int rc = recogniseMpeg(); rc != ErrorOk)
        return rc;
    m_length = m_decoder.lengthSamples();
    m_decoderOrigin = m_audioStart;
    noteDecodePoint();
    if (options.prebufPercent > 0)
        prebuffer(std::min(options.prebufPercent, 100));
    return ErrorOk;
}

void AudioStream::noteDecodePoint()
{
    // What the decoder has parsed, not what it was handed: a stream that was never played stands
    // near its start, however much of the file is already fed.
    const int64_t parsed = m_decoder.inputPosition();
    m_decodePoint = parsed < 0 ? m_feedOffset.load() : std::min(m_feedOffset.load(), m_decoderOrigin + parsed);
}

void AudioStream::onSupplyChanged()
{
    if (PulseOutput *out = m_output.load())
        out->kick();
}

bool AudioStream::feedMore()
{
    const int64_t at = m_feedOffset;
    size_t got = m_download->read(at, m_feedBuffer.data(), m_feedBuffer.size());
    if (got == 0) {
        switch (m_download->supply(at)) {
        case HttpDownload::Supply::Held:
            got = m_download->read(at, m_feedBuffer.data(), m_feedBuffer.size());
            break;
        case HttpDownload::Supply::Pending:
            return false;  // the download wakes the output when it arrives
        case HttpDownload::Supply::Exhausted:
            m_exhausted = true;
            return false;
        }
    }
    m_decoder.feed(m_feedBuffer.data(), got);
    m_feedOffset = at + int64_t(got);
    return got > 0;
}

bool AudioStream::bufferedEnough()
{
    const int64_t kbps = std::max<long>(m_decoder.bitrateKbps(), 32);
    const int64_t want = std::max<int64_t>(MinRebufferBytes, int64_t(kbps * 1000 / 8 * RebufferSeconds));
    for (;;) {
        const int64_t end = m_download->contiguousEnd(m_feedOffset);
        if (end - m_feedOffset >= want)
            return true;
        // Asks for what follows (and to be woken when it comes); a download that can give no more
        // plays out what there is. Bytes that came since `end` was read asked for no wake-up, as
        // no one waited for them: look again, or the output would wait for a wake-up never sent.
        switch (m_download->supply(end)) {
        case HttpDownload::Supply::Held:
            continue;
        case HttpDownload::Supply::Pending:
            return false;
        case HttpDownload::Supply::Exhausted:
            return true;
        }
    }
}

size_t AudioStream::render(char *out, size_t size)
{
    // After running dry (a slow server, a seek ahead of the download) output waits for a little
    // more than a trickle, so that it goes on smoothly rather than in stutters.
    if (m_rebuffering) {
        if (!bufferedEnough())
            return 0;
        m_rebuffering = false;
    }
    size_t produced = 0;
    int errorsInARow = 0;
    while (produced < size && !m_exhausted) {
        Mp3Decoder::Status status;
        produced += m_decoder.read(out + produced, size - produced, status);
        if (status == Mp3Decoder::Status::Ok)
            continue;
        if (status == Mp3Decoder::Status::NeedMore) {
            if (!feedMore()) {
                m_rebuffering = !m_exhausted;
                break;
            }
            continue;
        }
        if (status == Mp3Decoder::Status::Done || ++errorsInARow > 3) {
            m_exhausted = true;
            break;
        }
        // Damaged data: a fresh decoder picks up at the next frame.
        if (m_length < 0 && !m_decoderReset)
            m_length = m_decoder.lengthSamples();
        m_decoder.reset();
        m_decoderReset = true;
        m_decoderOrigin = m_feedOffset;
    }
    produced -= produced % 4;
    noteDecodePoint();
    m_decodedPos += int64_t(produced);
    return produced;
}

int64_t AudioStream::lengthBytes()
{
    // After a reset the decoder no longer knows the Info frame: keep the length it gave before.
    if (!m_decoderReset) {
        // Keeps the last good answer while the decoder waits for data after a move.
        if (const int64_t samples = m_decoder.lengthSamples(); samples > 0)
            m_length = samples;
    }
    return m_length < 0 ? -1 : m_length * 4;
}

int64_t AudioStream::positionBytes(int64_t queuedAtServer) const
{
    const int64_t queued = std::clamp<int64_t>(queuedAtServer, 0, writtenSinceFlush);
    return std::max<int64_t>(0, m_decodedPos - queued);
}

int64_t AudioStream::estimatedInputOffset(int64_t sample)
{
    const int64_t fileLength = m_download->fileLength();
    if (fileLength > m_audioStart && m_length > 0)
        return int64_t(double(sample) / double(m_length) * double(fileLength - m_audioStart));
    return int64_t(double(sample) / OutputRate * double(m_decoder.bitrateKbps()) * 1000 / 8);
}

void AudioStream::primeDecoder()
{
    // A decoder that has just been moved waits for its first frame and cannot move again yet.
    for (int i = 0; i < 64 && m_decoder.probe() == Mp3Decoder::Status::NeedMore; ++i)
        if (!feedMore())
            break;
}

int AudioStream::seekBytes(int64_t bytes)
{
    const int64_t sample = bytes / 4;
    const int64_t length = lengthBytes();
    if (length >= 0 && bytes > length)
        return ErrorPosition;
    // Bytes given up (kept no longer, and no ranges to fetch them again) are out of reach: the
    // stream stays where it is.
    int64_t target = m_audioStart + estimatedInputOffset(sample);
    if (const int64_t fileLength = m_download->fileLength(); fileLength > 0)
        target = std::min(target, fileLength - 1);
    if (!m_download->reachable(target))
        return ErrorPosition;
    primeDecoder();
    // Inside the downloaded part the frames are walked for an exact landing; the offset is
    // guessed (Xing table or mean frame size) only for targets whose bytes are not here yet.
    const bool here = m_download->complete()
                      || m_audioStart + estimatedInputOffset(sample) + ExactSeekMargin
                             <= m_download->contiguousEnd(m_audioStart);
    int64_t input = 0;
    int64_t landed = m_decoder.seek(sample, !here, input);
    if (landed < 0) {
        // The decoder cannot place it: a fresh one picks up at the estimated offset.
        m_decoder.reset();
        m_decoderReset = true;
        input = estimatedInputOffset(sample);
        landed = sample;
        m_decoderOrigin = m_audioStart + input;
        input = 0;
    }
    m_feedOffset = m_decoderOrigin + input;
    m_decodePoint = m_feedOffset.load();
    m_decodedPos = landed * 4;
    m_exhausted = false;
    m_rebuffering = true;
    m_download->supply(m_feedOffset);  // starts fetching there now, not at the next render
    return ErrorOk;
}

int AudioStream::failure() const
{
    const int code = m_download->failure();
    return code != ErrorOk && (m_exhausted || !m_started) ? code : ErrorOk;
}

int64_t AudioStream::filePosition(int mode) const
{
    const int64_t current = m_decodePoint;
    switch (mode) {
    case FilePosCurrent:
        return current;
    case FilePosDownload:
        return std::max(current, m_download->contiguousEnd(current));
    case FilePosEnd:
        return m_download->fileLength();
    default:
        return -1;
    }
}

} // namespace tw::audio
