/*
 * Implements the notice helpers: the clock text, the buffering share, the rounding of a length
 * into an end mark, and the fixed texts shown to the user.
 */
#include "playback/PlayerNotices.h"

#include <cmath>
#include <cstdint>

namespace tw {

QString FormatClock(qint64 seconds)
{
    const qint64 s = seconds < 0 ? 0 : seconds;
    const qint64 hours = s / 3600;
    // For example, 3725 s gives 1 hour and 62 - 60 = 2 minutes, with 5 seconds left over, so the
    // result is "01:02:05".
    const qint64 minutes = s / 60 - hours * 60;
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    return two(hours) + u':' + two(minutes) + u':' + two(s % 60);
}

bool FileLengthAvailable(qint64 fileLength)
{
    // Only the low 32 bits are tested for zero, so a length of 4294967296 also counts as
    // unavailable.
    const auto length = uint32_t(fileLength);
    return fileLength != -1 && length != 0;
}

qint64 BufferedAhead(qint64 downloaded, qint64 decodingPoint, qint64 fileLength)
{
    const qint64 length = FileLengthAvailable(fileLength) ? qint64(uint32_t(fileLength)) : qint64(UINT32_MAX);
    // For example, 500 bytes downloaded past a decoding point of 0 in a 1000-byte file gives
    // 500*100/1000 = 50.
    return ((downloaded - decodingPoint) * 100) / length;
}

qint64 RoundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double floor = std::floor(value);
    const double rest = value - floor;
    double result = floor;
    // 2.5 rounds to 2 and 3.5 rounds to 4; NaN and infinities give 0.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2.0) != 0.0))
        result = floor + 1;
    return qint64(result);
}

// A 181.5 s track rounds to 182 (181 is odd), which gives an end mark of 180.
qint64 EndMark(double lengthSeconds) { return RoundHalfEven(lengthSeconds) - 2; }

QString BufferingCaption(qint64 percent)
{
    return QStringLiteral("Tunewren - Buffering please wait, ") + QString::number(percent) + QStringLiteral(" %");
}

QString FileUnavailableTitle() { return QStringLiteral("File unavaiable"); }

QString FileUnavailableText(qint32 errorCode)
{
    // Nothing is reported anywhere, so the balloon does not claim that the file was.
    return QStringLiteral("Sorry for the inconvenient,\r\nBut it seems that this file is not avaiable anymore.\r\n"
                          "Errorcode: ")
        + QString::number(errorCode);
}

QString NoSoundServerText(int errorCode)
{
    return QStringLiteral("no sound server could be reached (PulseAudio or PipeWire, error %1)").arg(errorCode);
}

} // namespace tw
