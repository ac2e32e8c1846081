/*
 * Implements the engine on an AudioSession, which owns the output and the table of open streams.
 * init() creates the session, and free() swaps it out and shuts it down. Every other call takes
 * its own reference through session() and holds the session's use lock shared. Each call reports
 * through the thread-local error code that fail() and ok() set. Per-stream calls go through
 * withStream, which finds the handle and locks the output.
 */
#include "playback/audio/AudioEngine.h"
#include "playback/audio/AudioStream.h"
#include "playback/audio/PlaylistFile.h"
#include "playback/audio/PulseOutput.h"

#include <cmath>
#include <map>
#include <set>
#include <shared_mutex>

namespace tw::audio {
namespace {

// Per-thread error code, so errorCode() reports the last call made on the calling thread, whatever
// other threads do.
thread_local int t_error = ErrorOk;

// Playlist hops followed for one open (a playlist naming a playlist is followed once more).
constexpr int MaxPlaylistHops = 2;

// Records code as the calling thread's error and passes value through, so a failure can be
// returned in one expression.
template <typename T>
T fail(int code, T value)
{
    t_error = code;
    return value;
}

// Resets the thread's error to ErrorOk, so a success does not leave an earlier failure visible in
// errorCode().
template <typename T>
T ok(T value)
{
    t_error = ErrorOk;
    return value;
}

} // namespace

// What init() opens and free() closes. Calls hold `use` shared for their duration; free() holds
// it exclusively after making every open in progress return.
class AudioSession
{
public:
    // Reset only at the very end of shutdown(), after every stream has been removed from it.
    std::unique_ptr<PulseOutput> output;
    // Held shared by engine calls for their duration and exclusively by shutdown(), so the output
    // is not torn down under a running call.
    std::shared_mutex use;

    // Registers a stream whose open is in progress so that shutdown() can cancel it. Returns false
    // once closing, and the caller then does not open.
    bool beginOpen(AudioStream *stream)
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        m_opening.insert(stream);
        return true;
    }
    void endOpen(AudioStream *stream)
    {
        std::lock_guard lock(m_mutex);
        m_opening.erase(stream);
    }
    // Refused once closing: shutdown() sets m_closing under the same mutex before swapping the
    // table out, so a late stream cannot slip in after the swap.
    bool add(StreamHandle handle, std::shared_ptr<AudioStream> stream)
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        m_streams.emplace(handle, std::move(stream));
        return true;
    }
    std::shared_ptr<AudioStream> find(StreamHandle handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(handle);
        return it == m_streams.end() ? nullptr : it->second;
    }
    // Removes the stream as it returns it, so only one freeStream() for a handle gets the stream
    // and later calls find nothing.
    std::shared_ptr<AudioStream> take(StreamHandle handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(handle);
        if (it == m_streams.end())
            return nullptr;
        auto stream = std::move(it->second);
        m_streams.erase(it);
        return stream;
    }
    bool closing()
    {
        std::lock_guard lock(m_mutex);
        return m_closing;
    }

    // The order matters. The flag is set and opens are cancelled under the mutex, so a blocked
    // open() returns and drops its shared use. Only then is use taken exclusively, which waits for
    // every running call to finish.
    void shutdown()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            for (AudioStream *s : m_opening)
                s->cancel();
        }
        std::unique_lock exclusive(use);
        std::map<StreamHandle, std::shared_ptr<AudioStream>> streams;
        {
            std::lock_guard lock(m_mutex);
            streams.swap(m_streams);
        }
        {
            PulseOutput::Lock lock(*output);
            for (auto &[handle, stream] : streams) {
                stream->markFreed();
                output->remove(stream.get());
            }
        }
        streams.clear();  // joins the downloads, outside the output's lock
        output.reset();
    }

private:
    std::mutex m_mutex;
    bool m_closing = false;
    std::set<AudioStream *> m_opening;
    std::map<StreamHandle, std::shared_ptr<AudioStream>> m_streams;
};

AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine()
{
    free();
}

AudioEngine &AudioEngine::shared()
{
    static AudioEngine engine;
    return engine;
}

// Returns a counted reference, so a call keeps its session alive even if free() swaps m_session
// out meanwhile.
std::shared_ptr<AudioSession> AudioEngine::session() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_session;
}

bool AudioEngine::init(int device, uint32_t frequency, uint32_t flags)
{
    if (device != DefaultDevice && device != SoundServerDevice)
        return fail(ErrorDevice, false);
    if (frequency != OutputRate || flags != 0)
        return fail(ErrorIllegalParam, false);
    std::lock_guard lock(m_sessionMutex);
    if (m_session)
        return fail(ErrorAlready, false);
    auto session = std::make_shared<AudioSession>();
    // The output is opened while m_sessionMutex is held, so two concurrent init() calls cannot
    // both create one.
    session->output = PulseOutput::open(OutputRate);
    if (!session->output)
        return fail(ErrorDriver, false);
    m_session = std::move(session);
    return ok(true);
}

bool AudioEngine::free()
{
    std::shared_ptr<AudioSession> session;
    {
        std::lock_guard lock(m_sessionMutex);
        // Taking the session out first makes new calls see none (ErrorInit) during shutdown; a
        // second free() finds nothing and fails.
        session.swap(m_session);
    }
    if (!session)
        return fail(ErrorInit, false);
    session->shutdown();
    return ok(true);
}

bool AudioEngine::setConfig(int option, uint32_t value)
{
    switch (option) {
    case ConfigNetPlaylist:
        m_playlists = value;
        return ok(true);
    case ConfigNetPrebuf:
        m_prebuf = value;
        return ok(true);
    default:
        return fail(ErrorIllegalType, false);
    }
}

bool AudioEngine::setConfigPtr(int option, const void *value)
{
    if (option != ConfigNetProxy)
        return fail(ErrorIllegalType, false);
    return value == nullptr ? ok(true) : fail(ErrorIllegalParam, false);
}

uint32_t AudioEngine::config(int option) const
{
    switch (option) {
    case ConfigNetPlaylist:
        return ok(m_playlists.load());
    case ConfigNetPrebuf:
        return ok(m_prebuf.load());
    default:
        return fail(ErrorIllegalType, uint32_t(-1));
    }
}

int AudioEngine::device() const
{
    // A live session reports SoundServerDevice whether init() was given DefaultDevice or
    // SoundServerDevice.
    return session() ? ok(SoundServerDevice) : fail(ErrorInit, -1);
}

bool AudioEngine::setDevice(int device)
{
    if (!session())
        return fail(ErrorInit, false);
    return device == SoundServerDevice ? ok(true) : fail(ErrorDevice, false);
}

int AudioEngine::errorCode() const
{
    return t_error;
}

StreamHandle AudioEngine::openUrl(const std::string &address, uint64_t offset, uint32_t flags, StatusCallback status)
{
    auto s = session();
    if (!s)
        return fail(ErrorInit, StreamHandle(0));
    if (offset != 0 || (flags & ~StreamStatus) != 0)
        return fail(ErrorIllegalParam, StreamHandle(0));
    // Held shared through the whole blocking open, so shutdown() waits for it after cancelling it.
    std::shared_lock use(s->use);
    if (!(flags & StreamStatus))
        status = nullptr;
    std::string current = address;
    // Each playlist hop replaces current with the entry and opens again. followPlaylists is true
    // only for hops 0 and 1, so from hop 2 on the stream is opened without following.
    for (int hop = 0;; ++hop) {
        if (!IsHttpAddress(current))
            return fail(ErrorFileOpen, StreamHandle(0));
        StreamLimits limits;
        {
            std::lock_guard lock(m_limitsMutex);
            // Copied under their mutex, so a concurrent setStreamLimits() affects only later
            // opens.
            limits = m_limits;
        }
        auto stream = std::make_shared<AudioStream>(current, status, limits);
        if (!s->beginOpen(stream.get()))
            return fail(ErrorInit, StreamHandle(0));
        AudioStream::OpenOptions options;
        options.followPlaylists = m_playlists != 0 && hop < MaxPlaylistHops;
        options.prebufPercent = int(std::min<uint32_t>(m_prebuf, 100));
        std::string entry;
        const int rc = stream->open(options, entry);
        // Unregistered on every outcome before rc is examined, so shutdown() cancels only opens
        // still in progress.
        s->endOpen(stream.get());
        if (rc == AudioStream::IsPlaylist) {
            current = entry;
            continue;
        }
        // A shutdown during the open may have cancelled it; that is reported as ErrorInit rather
        // than as the rc of the cancelled open.
        if (s->closing())
            return fail(ErrorInit, StreamHandle(0));
        if (rc != ErrorOk)
            return fail(rc, StreamHandle(0));
        // Handles count up from 1; when the counter wraps, the value 0 is skipped, since 0 means
        // failure.
        StreamHandle handle = m_nextHandle++;
        if (handle == 0)
            handle = m_nextHandle++;
        stream->attach(s->output.get());
        // add() refuses if shutdown started after the closing check above.
        if (!s->add(handle, stream))
            return fail(ErrorInit, StreamHandle(0));
        return ok(handle);
    }
}

namespace {

// Runs f(stream, output) with the stream alive, the output locked and the engine in use; the
// stream reference is dropped only after the lock, since dropping the last one joins its download.
template <typename T, typename F>
T withStream(const std::shared_ptr<AudioSession> &s, StreamHandle handle, T failValue, F &&f)
{
    if (!s)
        return fail(ErrorInit, failValue);
    std::shared_lock use(s->use);
    if (s->closing())
        return fail(ErrorInit, failValue);
    std::shared_ptr<AudioStream> stream = s->find(handle);
    if (!stream)
        return fail(ErrorHandle, failValue);
    PulseOutput::Lock lock(*s->output);
    // A stream freed by another thread between find() and taking the output lock is treated as a
    // stale handle.
    if (stream->freed())
        return fail(ErrorHandle, failValue);
    return f(*stream, *s->output);
}

// Runs f(output) with the engine in use (the output unlocked).
template <typename T, typename F>
T withOutput(const std::shared_ptr<AudioSession> &s, T failValue, F &&f)
{
    if (!s)
        return fail(ErrorInit, failValue);
    std::shared_lock use(s->use);
    if (s->closing())
        return fail(ErrorInit, failValue);
    return f(*s->output);
}

} // namespace

bool AudioEngine::freeStream(StreamHandle handle)
{
    auto s = session();
    if (!s)
        return fail(ErrorInit, false);
    std::shared_lock use(s->use);
    if (s->closing())
        return fail(ErrorInit, false);
    std::shared_ptr<AudioStream> stream = s->take(handle);
    if (!stream)
        return fail(ErrorHandle, false);
    {
        PulseOutput::Lock lock(*s->output);
        stream->markFreed();
        s->output->remove(stream.get());
    }
    // Released after the output lock is dropped, so joining the download does not hold that lock.
    stream.reset();  // ends the download and joins it
    return ok(true);
}

int64_t AudioEngine::filePosition(StreamHandle handle, int mode)
{
    auto s = session();
    if (!s)
        return fail(ErrorInit, int64_t(-1));
    if (mode != FilePosCurrent && mode != FilePosDownload && mode != FilePosEnd)
        return fail(ErrorIllegalType, int64_t(-1));
    std::shared_lock use(s->use);
    if (s->closing())
        return fail(ErrorInit, int64_t(-1));
    std::shared_ptr<AudioStream> stream = s->find(handle);
    if (!stream)
        return fail(ErrorHandle, int64_t(-1));
    // Read without the output lock; only the use lock and the stream reference are held.
    const int64_t value = stream->filePosition(mode);
    // Any negative value from the stream becomes -1 with ErrorNotAvailable.
    return value < 0 ? fail(ErrorNotAvailable, int64_t(-1)) : ok(value);
}

bool AudioEngine::play(StreamHandle handle, bool restart)
{
    return withStream(session(), handle, false, [&](AudioStream &stream, PulseOutput &out) {
        // A restart rewinds to byte 0 and flushes what the output had queued from the old
        // position.
        if (restart) {
            if (int rc = stream.seekBytes(0); rc != ErrorOk)
                return fail(rc, false);
            out.flush();
        }
        // Without the sound server the stream still counts as playing: it sounds once the server is back.
        const bool reached = out.reachServer();
        stream.markStarted();
        out.start(&stream);
        // markStarted and start run even without the server, so false can come back while the
        // stream counts as playing.
        return reached ? ok(true) : fail(ErrorDriver, false);
    });
}

bool AudioEngine::stop(StreamHandle handle)
{
    return withStream(session(), handle, false, [&](AudioStream &stream, PulseOutput &out) {
        out.halt(&stream);
        return ok(true);
    });
}

bool AudioEngine::isPlaying(StreamHandle handle)
{
    return withStream(session(), handle, false,
                      [&](AudioStream &stream, PulseOutput &out) { return ok(out.isPlaying(&stream)); });
}

int64_t AudioEngine::length(StreamHandle handle, int mode)
{
    return withStream(session(), handle, int64_t(-1), [&](AudioStream &stream, PulseOutput &) {
        if (mode != PosByte)
            return fail(ErrorIllegalType, int64_t(-1));
        const int64_t bytes = stream.lengthBytes();
        return bytes < 0 ? fail(ErrorNotAvailable, int64_t(-1)) : ok(bytes);
    });
}

int64_t AudioEngine::position(StreamHandle handle, int mode)
{
    return withStream(session(), handle, int64_t(-1), [&](AudioStream &stream, PulseOutput &out) {
        if (mode != PosByte)
            return fail(ErrorIllegalType, int64_t(-1));
        // Derived from the stream together with the bytes the output still has queued.
        return ok(stream.positionBytes(out.queuedBytes()));
    });
}

double AudioEngine::bytesToSeconds(StreamHandle handle, int64_t bytes)
{
    auto s = session();
    if (!s)
        return fail(ErrorInit, -1.0);
    // Only the handle's existence is checked; neither the use lock nor the output lock is taken.
    if (!s->find(handle))
        return fail(ErrorHandle, -1.0);
    if (bytes < 0)
        return fail(ErrorIllegalParam, -1.0);
    return ok(double(bytes) / BytesPerSecond);
}

int64_t AudioEngine::secondsToBytes(StreamHandle handle, double seconds)
{
    auto s = session();
    if (!s)
        return fail(ErrorInit, int64_t(-1));
    if (!s->find(handle))
        return fail(ErrorHandle, int64_t(-1));
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return fail(ErrorIllegalParam, int64_t(-1));
    // Rounds seconds * OutputRate to a whole count, then multiplies by 4: 1.5 s at 44100 gives
    // 66150 * 4 = 264600. A NaN fails the >= 0 test.
    return ok(int64_t(std::llround(seconds * OutputRate)) * 4);
}

bool AudioEngine::setPosition(StreamHandle handle, int64_t bytes, int mode)
{
    return withStream(session(), handle, false, [&](AudioStream &stream, PulseOutput &out) {
        if (mode != PosByte)
            return fail(ErrorIllegalType, false);
        if (bytes < 0)
            return fail(ErrorIllegalParam, false);
        // Sampled before seeking, so the flush decision reflects what was queued for the old
        // position.
        const bool hadQueued = stream.writtenSinceFlush > 0;
        if (int rc = stream.seekBytes(bytes); rc != ErrorOk)
            return fail(rc, false);
        // What was queued at the server belongs to the old position.
        if (hadQueued)
            out.flush();
        if (out.isPlaying(&stream))
            out.refresh();
        return ok(true);
    });
}

int AudioEngine::streamFailure(StreamHandle handle)
{
    // With no session or a stale handle, the value returned is ErrorOk; the error itself shows
    // only in errorCode().
    return withStream(session(), handle, int(ErrorOk), [&](AudioStream &stream, PulseOutput &) {
        return ok(stream.failure());
    });
}

bool AudioEngine::soundServerReachable()
{
    return withOutput(session(), false, [](PulseOutput &out) { return ok(out.serverReachable()); });
}

bool AudioEngine::setSoundServerLostHandler(std::function<void()> handler)
{
    return withOutput(session(), false, [&](PulseOutput &out) {
        // The handler is moved in only while a session is open; otherwise it is dropped along with
        // the call.
        out.setLostHandler(std::move(handler));
        return ok(true);
    });
}

void AudioEngine::setStreamLimits(const StreamLimits &limits)
{
    std::lock_guard lock(m_limitsMutex);
    m_limits = limits;
}

bool AudioEngine::streamStorage(StreamHandle handle, int64_t &memory, int64_t &disk)
{
    return withStream(session(), handle, false, [&](AudioStream &stream, PulseOutput &) {
        // Both out-parameters are written only on success; on failure they keep their prior
        // values.
        memory = stream.memoryUsed();
        disk = stream.diskUsed();
        return ok(true);
    });
}

bool AudioEngine::setOutputVolume(uint16_t left, uint16_t right)
{
    return withOutput(session(), false, [&](PulseOutput &out) {
        return out.setVolume(left, right) ? ok(true) : fail(ErrorNotAvailable, false);
    });
}

bool AudioEngine::outputVolume(uint16_t &left, uint16_t &right)
{
    return withOutput(session(), false, [&](PulseOutput &out) {
        return out.volume(left, right) ? ok(true) : fail(ErrorNotAvailable, false);
    });
}

} // namespace tw::audio
