#pragma once
// The worker of one start of the player, and what it shares with the engine.
#include "playback/PlayerNotices.h"
#include "playback/audio/AudioTypes.h"

#include <QObject>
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

class PlayerWorker;

// Shared by the engine and its workers. Ending a worker, taking PlayerStream and handing over a
// notice all happen under `mutex`, so an ended worker can neither write the stream nor post.
struct PlayerLink {
    std::mutex mutex;
    std::condition_variable changed;      // a notice handled, a worker ended or finished
    std::atomic<audio::StreamHandle> stream{0};  // PlayerStream
    QObject *receiver = nullptr;          // the engine, on the window thread; none once it is gone
    // Runs on the receiver's thread: hands the notice to the window unless the worker was ended.
    std::function<void(const std::shared_ptr<PlayerWorker> &, const PlayerNotice &)> deliver;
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
    PlayerWorker(std::shared_ptr<PlayerLink> link, audio::AudioEngine &engine, PlayerTrack track);

    // Runs the worker on a detached thread of its own.
    void Launch();
    // Takes effect at once; never waits for the worker. Caller must not hold the link's mutex.
    void End();
    // With the link's mutex held.
    bool EndedLocked() const { return m_ended; }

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
    // Sleeps, waking at once when ended; false once ended.
    bool Sleep(std::chrono::milliseconds time);
    bool Ended();
    qint64 Buffered(audio::StreamHandle stream, qint64 fileLength);
    // A stream whose download failed for good ends the way one that cannot be opened does; true then.
    bool EndedByFailure(audio::StreamHandle stream);

    std::shared_ptr<PlayerLink> m_link;
    audio::AudioEngine &m_engine;
    const PlayerTrack m_track;
    bool m_ended = false;  // guarded by the link's mutex
};

} // namespace tw
