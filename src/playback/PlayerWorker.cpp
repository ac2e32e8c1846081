#include "playback/PlayerWorker.h"

#include "playback/NowPlayingTexts.h"
#include "playback/audio/AudioEngine.h"

#include <thread>

namespace tw {

using audio::StreamHandle;

PlayerWorker::PlayerWorker(std::shared_ptr<PlayerLink> link, WindowHandOver handOver,
                           std::function<void(const PlayerNotice &)> deliver, audio::AudioEngine &engine,
                           PlayerTrack track)
    : m_link(std::move(link)), m_handOver(std::move(handOver)), m_deliver(std::move(deliver)), m_engine(engine),
      m_track(std::move(track))
{
}

void PlayerWorker::Launch()
{
    {
        std::lock_guard lock(m_link->mutex);
        ++m_link->workersRunning;
    }
    std::thread([self = shared_from_this()] {
        self->Run();
        std::lock_guard lock(self->m_link->mutex);
        --self->m_link->workersRunning;
        self->m_link->changed.notify_all();
    }).detach();
}

bool PlayerWorker::Send(const PlayerNotice &notice)
{
    return m_handOver.Send([deliver = m_deliver, notice] { deliver(notice); });
}

qint64 PlayerWorker::Buffered(StreamHandle stream, qint64 fileLength)
{
    return BufferedAhead(m_engine.filePosition(stream, audio::FilePosDownload),
                         m_engine.filePosition(stream, audio::FilePosCurrent), fileLength);
}

bool PlayerWorker::EndedByFailure(StreamHandle stream)
{
    const int error = m_engine.streamFailure(stream);
    if (error == audio::ErrorOk)
        return false;
    if (Send(NoticeError, {}, error))
        Send(NoticeFinished, {}, 0);
    return true;
}

void PlayerWorker::Run()
{
    // 1. The previous track falls silent.
    StreamHandle previous = 0;
    if (!m_handOver.IfLive([&] { previous = m_link->stream; }))
        return;
    m_engine.freeStream(previous);

    // 2. Open the stream; only a live worker makes it PlayerStream.
    const StreamHandle stream = m_engine.openUrl(m_track.address.toStdString(), 0, audio::StreamStatus);
    const int error = stream ? 0 : m_engine.errorCode();
    if (!m_handOver.IfLive([&] { m_link->stream = stream; })) {
        m_engine.freeStream(stream);
        return;
    }

    // 3. It cannot be opened.
    if (!stream) {
        if (Send(NoticeError, {}, error))
            Send(NoticeFinished, {}, 0);
        return;
    }

    // 4, 5.
    if (!Send(NoticeIrc, MircCommandText(m_track.artist, m_track.title, m_track.serviceRoot), 0)
        || !Send(NoticeProgressShown, {}, 1))
        return;

    // 6. Buffering wait, on a short poll so that a stream that is there already starts at once;
    // the caption is sent only when its share changes.
    qint64 share = 0;
    qint64 fileLength = -1;
    qint64 shown = -1;
    for (;;) {
        // A download that failed leaves the wait: what there is plays, then the failure ends it.
        if (m_engine.streamFailure(stream) != audio::ErrorOk)
            break;
        fileLength = m_engine.filePosition(stream, audio::FilePosEnd);
        if (!FileLengthAvailable(fileLength))
            break;
        share = Buffered(stream, fileLength);
        if (share != shown) {
            if (!Send(NoticeCaption, BufferingCaption(share), 0))
                return;
            shown = share;
        }
        if (share >= StartShare)
            break;
        if (!Sleep(BufferingPoll))
            return;
    }

    // 7, 8.
    if (!Send(NoticeCaption, QStringLiteral("Tunewren"), 0) || Ended())
        return;
    m_engine.play(stream, false);

    // 9.
    const qint64 endMark = EndMark(m_engine.bytesToSeconds(stream, m_engine.length(stream, audio::PosByte)));
    if (!Send(NoticeRange, {}, qint32(endMark)))
        return;

    // 10. Play loop; the test uses the position of the pass just done. What would change nothing
    // is not sent: a tick of a halted track at the second of the last one (while playing every
    // pass ticks, as the window's media controls learn of seeks from the ticks), the progress at
    // the share it shows, the progress bar hidden again, and the end check before the end mark,
    // where the seek bar cannot be full.
    qint64 seconds = 0;
    qint64 ticked = -1;
    qint64 progressShown = -1;
    bool progressHidden = false;
    do {
        if (EndedByFailure(stream))
            return;
        seconds = RoundHalfEven(m_engine.bytesToSeconds(stream, m_engine.position(stream, audio::PosByte)));
        if (seconds != ticked || m_engine.isPlaying(stream)) {
            if (!Send(NoticeTick, FormatClock(seconds), qint32(seconds)))
                return;
            ticked = seconds;
        }
        if (share >= FullShare) {
            if (!progressHidden && !Send(NoticeProgressShown, {}, 0))
                return;
            progressHidden = true;
            if (seconds >= endMark && !Send(NoticeEndCheck, {}, 1))
                return;
        } else {
            share = Buffered(stream, fileLength);
            if (share != progressShown && !Send(NoticeProgress, {}, qint32(share)))
                return;
            progressShown = share;
        }
        if (!Sleep(PlayingPoll))
            return;
    } while (seconds < endMark);

    // 11.
    Send(NoticeFinished, {}, 0);
}

} // namespace tw
