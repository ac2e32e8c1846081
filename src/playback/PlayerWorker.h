#pragma once
// The worker of one start of the player, and what it shares with the engine.
#include "playback/PlayerNotices.h"
#include "playback/audio/AudioTypes.h"
#include "service/WindowHandOver.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tw::audio {
class AudioEngine;
}

namespace tw {

// Shared by the engine and its workers: PlayerStream, and the count of workers whose threads
// have not finished (the engine waits, bounded, for it to reach 0 when it goes).
struct PlayerLink {
    std::mutex mutex;
    std::condition_variable changed;  // a worker finished
    std::atomic<audio::StreamHandle> stream{0};  // PlayerStream
    int workersRunning = 0;
};

// The texts of one start, copied by StartPlayer.
struct PlayerTrack {
    QString address;
    QString artist;
    QString title;
    QString serviceRoot;
};

class PlayerWorker : public std::enable_shared_from_this<PlayerWorker>
{
public:
    // Each notice goes through `handOver` (to the engine) as a call of `deliver` there.
    PlayerWorker(std::shared_ptr<PlayerLink> link, WindowHandOver handOver,
                 std::function<void(const PlayerNotice &)> deliver, audio::AudioEngine &engine, PlayerTrack track);

    // Runs the worker on a detached thread of its own.
    void Launch();
    // On the engine's thread: takes effect at once; never waits for the worker. An ended worker
    // sends nothing more and never writes PlayerStream.
    void End() { m_handOver.End(); }

    // Polls of the buffering wait (short: it decides when the sound starts) and of the play loop.
    static constexpr std::chrono::milliseconds BufferingPoll{20};
    static constexpr std::chrono::milliseconds PlayingPoll{1000};
    // The buffer share at which the sound starts, and at which the progress bar goes away.
    static constexpr qint64 StartShare = 5;
    static constexpr qint64 FullShare = 50;

private:
    void Run();
    // Hands a notice over and waits until the window has handled it; false once ended.
    bool Send(const PlayerNotice &notice);
    bool Send(PlayerNoticeKind kind, const QString &text, qint32 value) { return Send(PlayerNotice{kind, text, value}); }
    bool Sleep(std::chrono::milliseconds time) { return m_handOver.Sleep(time); }
    bool Ended() { return m_handOver.Ended(); }
    qint64 Buffered(audio::StreamHandle stream, qint64 fileLength);
    // A stream whose download failed for good ends the way one that cannot be opened does; true then.
    bool EndedByFailure(audio::StreamHandle stream);

    std::shared_ptr<PlayerLink> m_link;
    const WindowHandOver m_handOver;
    const std::function<void(const PlayerNotice &)> m_deliver;
    audio::AudioEngine &m_engine;
    const PlayerTrack m_track;
};

} // namespace tw
