#pragma once
// One stream opened on an address: its download, its decoder and where it stands.
#include "playback/audio/AudioTypes.h"
#include "playback/audio/HttpDownload.h"
#include "playback/audio/Mp3Decoder.h"
#include "playback/audio/PulseOutput.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tw::audio {

class AudioStream final : public PulseOutput::Source, private HttpDownload::Listener
{
public:
    struct OpenOptions {
        bool followPlaylists = true;
        int prebufPercent = 0;
    };
    // What open() found, beside the error codes of AudioTypes.h.
    static constexpr int IsPlaylist = -100;

    AudioStream(std::string address, StatusCallback status, StreamLimits limits = {});
    ~AudioStream();

    // Connects and reads until MPEG audio is recognised (or the address proves to be a playlist:
    // IsPlaylist, with its first entry in playlistEntry). Blocks the calling thread.
    int open(const OpenOptions &options, std::string &playlistEntry);
    // Makes a blocked open() return at once.
    void cancel() { m_download->cancel(); }
    // From now on the output renders this stream and is woken when data it waited for arrives.
    void attach(PulseOutput *output) { m_output.store(output); }

    // --- with the output locked
    bool freed() const { return m_freed; }
    void markFreed() { m_freed = true; }
    size_t render(char *out, size_t size) override;
    bool exhausted() const override { return m_exhausted; }
    int64_t lengthBytes();
    // Playing position: what was decoded less what the server has not played yet.
    int64_t positionBytes(int64_t queuedAtServer) const;
    // Moves to a decoded-byte position; an error code of AudioTypes.h.
    int seekBytes(int64_t bytes);
    // Output has been asked to play this stream.
    void markStarted() { m_started = true; }
    // Why this stream cannot go on (an error code of AudioTypes.h; ErrorOk while it can): its
    // download has failed, and it has played what there was, or was never played.
    int failure() const;

    // --- from any thread
    int64_t filePosition(int mode) const;
    int64_t memoryUsed() const { return m_download->memoryUsed(); }
    int64_t diskUsed() const { return m_download->diskUsed(); }

private:
    void onSupplyChanged() override;
    // Feeds the decoder the next bytes at the decoding point; false when there are none now.
    bool feedMore();
    bool bufferedEnough();
    int waitForHead();
    int readPlaylist(std::string &entry);
    int findAudioStart();
    int recogniseMpeg();
    void prebuffer(int percent);
    void primeDecoder();
    int64_t estimatedInputOffset(int64_t sample);

    const std::string m_address;
    std::unique_ptr<HttpDownload> m_download;
    Mp3Decoder m_decoder;
    std::atomic<PulseOutput *> m_output{nullptr};
    void noteDecodePoint();

    std::atomic<int64_t> m_feedOffset{0};   // next file byte for the decoder
    std::atomic<int64_t> m_decodePoint{0};  // file byte up to which the decoder has consumed its input
    int64_t m_audioStart = 0;               // first byte after a leading ID3v2 tag
    int64_t m_decoderOrigin = 0;            // file offset of the decoder's input offset 0
    int64_t m_decodedPos = 0;              // decoded bytes up to the decoding point
    int64_t m_length = -1;                 // last length the decoder gave, in samples
    bool m_decoderReset = false;
    bool m_exhausted = false;
    bool m_rebuffering = false;
    bool m_freed = false;
    bool m_started = false;
    std::vector<char> m_feedBuffer;
};

} // namespace tw::audio
