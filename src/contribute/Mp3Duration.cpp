#include "contribute/Mp3Duration.h"

#include "contribute/AddTrackRules.h"
#include "playback/PlayerNotices.h"
#include "playback/audio/AudioEngine.h"

namespace tw {

Mp3DurationMeter::~Mp3DurationMeter() { m_engine.freeStream(m_stream); }

Mp3DurationMeter &Mp3DurationMeter::shared()
{
    // Never destroyed: an ended intake may still be inside a measurement when the program ends.
    static auto *meter = new Mp3DurationMeter(audio::AudioEngine::shared());
    return *meter;
}

QString Mp3DurationMeter::GetMp3Duration(const QString &address, const Waiter &wait)
{
    const QString none = FormatDuration(0);
    {
        std::lock_guard lock(m_mutex);
        m_engine.freeStream(m_stream);
        m_stream = 0;
    }
    const audio::StreamHandle stream = m_engine.openUrl(address.toStdString(), 0, audio::StreamStatus);
    if (!stream)
        return none;
    {
        std::lock_guard lock(m_mutex);
        // Another measurement may have begun meanwhile (a new intake): the later one is kept.
        m_engine.freeStream(m_stream);
        m_stream = stream;
    }
    const auto stopped = [&] {
        std::lock_guard lock(m_mutex);
        if (m_stream == stream) {
            m_engine.freeStream(stream);
            m_stream = 0;
        }
        return none;
    };

    // Buffering wait, on a short poll so that a stream that is there already is measured at once:
    // a length that is not known (-1) or is zero has no share to wait for.
    for (;;) {
        const qint64 total = m_engine.filePosition(stream, audio::FilePosEnd);
        if (total <= 0)
            break;
        const qint64 buffered = (m_engine.filePosition(stream, audio::FilePosDownload)
                                 - m_engine.filePosition(stream, audio::FilePosCurrent))
            * 100 / total;
        if (buffered >= EnoughBuffered)
            break;
        if (!wait(BufferingPoll))
            return stopped();
    }

    const qint64 lengthBytes = m_engine.length(stream, audio::PosByte);
    if (lengthBytes < 0)
        return none;
    const qint64 positionBytes = std::max<qint64>(m_engine.position(stream, audio::PosByte), 0);
    const double seconds = m_engine.bytesToSeconds(stream, lengthBytes) - m_engine.bytesToSeconds(stream, positionBytes);
    return FormatDuration(qint32(std::clamp<qint64>(RoundHalfEven(seconds), 0, INT32_MAX)));
}

} // namespace tw
