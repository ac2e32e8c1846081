#pragma once
// Our audio engine: streams MP3 files from http/https addresses to the sound server.
// One output on the default sink is opened by init() and kept until free(); every stream is
// opened on an address, downloads in the background, and is decoded and played on the output's
// own thread. Every call is safe from any thread; errorCode() answers for the calling thread.
#include "playback/audio/AudioTypes.h"
#include "playback/audio/DownloadBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tw::audio {

class AudioSession;

class AudioEngine
{
public:
    AudioEngine();
    ~AudioEngine();  // frees what is still open
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    // The program's engine.
    static AudioEngine &shared();

    // Opens the output: device -1 (default) or 1, 44100 Hz; flags must be 0. False with no sound server.
    bool init(int device, uint32_t frequency, uint32_t flags);
    uint32_t version() const { return EngineVersion; }
    bool setConfig(int option, uint32_t value);
    // ConfigNetProxy only, and only nullptr: connections are always direct.
    bool setConfigPtr(int option, const void *value);
    uint32_t config(int option) const;
    // The device in use: 1 after init, -1 (ErrorInit) before.
    int device() const;
    bool setDevice(int device);

    // Opens a stream on an http or https address, from offset 0; flags 0 or StreamStatus.
    // Blocks until MPEG audio is recognised; 0 on failure (see errorCode()).
    StreamHandle openUrl(const std::string &address, uint64_t offset, uint32_t flags, StatusCallback status = {});
    // The error of the calling thread's last call (ErrorOk after a success).
    int errorCode() const;
    // Stops and releases a stream and its download; a stale or zero handle does no harm.
    bool freeStream(StreamHandle stream);
    // FilePosCurrent, FilePosDownload or FilePosEnd, in file bytes; -1 when not available.
    int64_t filePosition(StreamHandle stream, int mode);

    // Starts or resumes output where it halted (restart: from the beginning).
    bool play(StreamHandle stream, bool restart);
    // Halts output promptly and holds the position.
    bool stop(StreamHandle stream);
    // Whether the stream has been started and not halted since (false for a stale handle).
    bool isPlaying(StreamHandle stream);
    // Length and playing position in decoded bytes (PosByte); -1 when not available.
    int64_t length(StreamHandle stream, int mode);
    int64_t position(StreamHandle stream, int mode);
    // Conversions for a stream; negative on failure.
    double bytesToSeconds(StreamHandle stream, int64_t bytes);
    int64_t secondsToBytes(StreamHandle stream, double seconds);
    // Moves the playing position (in decoded bytes): at once inside the downloaded part, else by
    // fetching from there (ranges) or waiting for the download.
    bool setPosition(StreamHandle stream, int64_t bytes, int mode);

    // Why a stream cannot go on: ErrorOk while it can; otherwise the error code of its download,
    // which failed for good (retries spent, or cut where the server allows no ranges), once the
    // stream has played what there was (at once for a stream that was never played).
    int streamFailure(StreamHandle stream);
    // What streams opened from now on may keep in memory and on disk.
    void setStreamLimits(const StreamLimits &limits);
    // What a stream's kept bytes take now, in memory and on disk; false for a stale handle.
    bool streamStorage(StreamHandle stream, int64_t &memory, int64_t &disk);

    // Whether the sound server is there now. When it goes away (a restart), the engine reaches it
    // again by itself, and at the next play; what was playing goes on once it is back.
    bool soundServerReachable();
    // Called once when the sound server went away and cannot be reached again (at a play, or
    // after a few seconds while something plays), again only after it was back. Runs on an engine
    // thread and must not call the engine.
    bool setSoundServerLostHandler(std::function<void()> handler);

    // Stops everything and closes the output.
    bool free();

    // Volume of our output stream at the sound server (the per-application volume), 0..65535
    // per channel. False when there is no output.
    bool setOutputVolume(uint16_t left, uint16_t right);
    bool outputVolume(uint16_t &left, uint16_t &right);

private:
    std::shared_ptr<AudioSession> session() const;

    mutable std::mutex m_sessionMutex;
    std::shared_ptr<AudioSession> m_session;
    std::atomic<uint32_t> m_playlists{0};
    std::atomic<uint32_t> m_prebuf{0};
    std::atomic<uint32_t> m_nextHandle{1};
    mutable std::mutex m_limitsMutex;
    StreamLimits m_limits;
};

} // namespace tw::audio
