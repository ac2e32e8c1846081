#pragma once
// The player engine: plays one track at a time from its MP3 address. Each start runs a
// PlayerWorker on a thread of its own, which opens the stream, waits for its buffer, starts the
// sound and reports once a second. Its notices are handed to the engine's thread (the window
// thread) one at a time, each waited for by the worker, and come out as the signals below, emitted
// on that thread while the worker waits: a slot that starts or stops the player takes effect before
// the worker goes on.
#include "playback/audio/AudioTypes.h"
#include "playback/PlayerNotices.h"

#include <QObject>

#include <memory>

namespace tw::audio {
class AudioEngine;
}

namespace tw {

struct PlayerLink;
class PlayerWorker;

class PlayerEngine : public QObject
{
    Q_OBJECT
public:
    explicit PlayerEngine(audio::AudioEngine &engine, QObject *parent = nullptr);
    // Ends the worker; waits a bounded time for ended workers to leave the audio engine, which may
    // be torn down right after the window.
    ~PlayerEngine() override;

    // Ends the running worker and starts a new one with its own copies of the texts. Returns at once.
    void StartPlayer(const QString &address, const QString &artist, const QString &title);
    // Ends the running worker without waiting for it. An ended worker sends nothing more, never
    // writes PlayerStream and releases a stream it opens after being ended.
    void StopPlayer();

    // The player's commands on the stream being played, halted or played out (none before the
    // first start). Halt keeps the place; Resume plays on from it; SeekTo moves a halted stream too,
    // and it stays halted.
    void Halt();
    void Resume();
    void SeekTo(int seconds);
    // The volume of our output stream, as the volume bar shows it: set in 0..65000 for both
    // channels, read back as 0..100.
    void SetVolume(quint16 level);
    int Volume() const;

    // The stream being played, halted or played out; 0 before the first start.
    audio::StreamHandle PlayerStream() const;
    // A stream's length and place in seconds; negative when not known (or no stream).
    double LengthSeconds(audio::StreamHandle stream) const;
    double PositionSeconds(audio::StreamHandle stream) const;
    audio::AudioEngine &Engine() const { return m_engine; }
    // Workers whose threads have not finished yet (the live one and ended ones winding down).
    int WorkersRunning() const;

signals:
    // Only the live worker's notices arrive; an ended worker's never do.
    void failed(int errorCode);             // the stream cannot be opened (then finished)
    void mircAnnounced(const QString &command);
    void bufferingShown(bool shown);
    void bufferingProgress(int percent);
    void captionChanged(const QString &caption);
    void rangeChanged(int endMark);          // a negative mark: the length is not known
    void ticked(int seconds, const QString &clock);
    void endCheckDue();                      // fully buffered: time to look whether the end is near
    void finished();

private:
    void emitNotice(const PlayerNotice &notice);

    audio::AudioEngine &m_engine;
    std::shared_ptr<PlayerLink> m_link;
    std::shared_ptr<PlayerWorker> m_worker;  // the live one, or none
};

} // namespace tw
