/*
 * Implements PlayerEngine, which holds the live PlayerWorker and a PlayerLink shared with every
 * worker; the link supplies the current stream handle and the count of running worker threads.
 * StartPlayer replaces the worker and StopPlayer ends it. The transport, volume and time calls act
 * on the audio engine, using whatever stream the link holds. emitNotice turns each worker notice
 * into its signal.
 */
#include "playback/PlayerEngine.h"

#include "playback/audio/AudioEngine.h"
#include "playback/audio/WaveVolume.h"
#include "playback/PlayerWorker.h"
#include "service/Settings.h"

namespace tw {

namespace {
// Ended workers leave the audio engine within a call or two; this bounds the wait at teardown
// for one that is stuck in a network call.
constexpr std::chrono::milliseconds WindDownWait{2000};
} // namespace

// The link is created once and handed to every worker, so the destructor's wait and WorkersRunning
// see the workers of all starts.
PlayerEngine::PlayerEngine(audio::AudioEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine), m_link(std::make_shared<PlayerLink>())
{
}

void PlayerEngine::emitNotice(const PlayerNotice &notice)
{
    // There is one case per notice kind. For NoticeProgressShown, 0 means hidden and any other
    // value means shown.
    switch (notice.kind) {
    case NoticeError:
        emit failed(notice.value);
        break;
    case NoticeCaption:
        emit captionChanged(notice.text);
        break;
    case NoticeTick:
        emit ticked(notice.value, notice.text);
        break;
    case NoticeIrc:
        emit mircAnnounced(notice.text);
        break;
    case NoticeProgressShown:
        emit bufferingShown(notice.value != 0);
        break;
    case NoticeRange:
        emit rangeChanged(notice.value);
        break;
    case NoticeEndCheck:
        emit endCheckDue();
        break;
    case NoticeFinished:
        emit finished();
        break;
    case NoticeProgress:
        emit bufferingProgress(notice.value);
        break;
    }
}

PlayerEngine::~PlayerEngine()
{
    StopPlayer();
    std::unique_lock lock(m_link->mutex);
    // The predicate guards against spurious wakeups. After WindDownWait the destructor returns
    // even if a worker is still counted.
    m_link->changed.wait_for(lock, WindDownWait, [this] { return m_link->workersRunning == 0; });
}

void PlayerEngine::StartPlayer(const QString &address, const QString &artist, const QString &title)
{
    // The old worker is ended before the new one is made, so at most one worker is live.
    StopPlayer();
    // One hand-over per worker, so that ending it ends this worker alone. Its calls run on this
    // thread, where StopPlayer ends it: an ended worker's notice never comes out.
    m_worker = std::make_shared<PlayerWorker>(
        m_link, WindowHandOver(this), [this](const PlayerNotice &notice) { emitNotice(notice); }, m_engine,
        PlayerTrack{address, artist, title, ServiceRoot()});
    m_worker->Launch();
}

void PlayerEngine::StopPlayer()
{
    if (m_worker) {
        m_worker->End();
        m_worker.reset();
    }
}

void PlayerEngine::Halt() { m_engine.stop(PlayerStream()); }

void PlayerEngine::Resume() { m_engine.play(PlayerStream(), false); }

void PlayerEngine::SeekTo(int seconds)
{
    const audio::StreamHandle stream = PlayerStream();
    // Positions are set in bytes, so the seconds are converted for this stream's format first.
    m_engine.setPosition(stream, m_engine.secondsToBytes(stream, seconds), audio::PosByte);
}

void PlayerEngine::SetVolume(quint16 level) { audio::SetWaveVolume(m_engine, level, level); }

int PlayerEngine::Volume() const { return audio::GetWaveVolume(m_engine); }

audio::StreamHandle PlayerEngine::PlayerStream() const { return m_link->stream; }

double PlayerEngine::LengthSeconds(audio::StreamHandle stream) const
{
    // A null stream or a length of zero or less gives -1 without a conversion.
    const int64_t bytes = stream ? m_engine.length(stream, audio::PosByte) : -1;
    return bytes > 0 ? m_engine.bytesToSeconds(stream, bytes) : -1;
}

double PlayerEngine::PositionSeconds(audio::StreamHandle stream) const
{
    // Position 0 is a valid place, so only a negative answer counts as unknown.
    const int64_t at = stream ? m_engine.position(stream, audio::PosByte) : -1;
    return at >= 0 ? m_engine.bytesToSeconds(stream, at) : -1;
}

int PlayerEngine::WorkersRunning() const
{
    // Workers change the count from their own threads, so it is read under the link's mutex.
    std::lock_guard lock(m_link->mutex);
    return m_link->workersRunning;
}

} // namespace tw
