/*
 * Chooses the next or previous row of the play queues from a QueueState snapshot, drawing shuffle
 * positions from a caller-supplied generator, and builds the now-playing line for the running
 * text.
 */
#include "playback/QueueChoice.h"

namespace tw {

int ShuffleIndex(int rows, const QueueDraw &draw, int drawMax)
{
    for (int i = 0; i < ShuffleThrowAwayDraws; ++i)
        draw();
    // The draws are made even when rows < 1, so the generator advances twelve values on every
    // call.
    const qint64 value = draw();
    if (rows < 1)
        return 0;
    // Scales 0..drawMax into 0..rows-1 in 64 bits: with drawMax 32767 and rows 10, a draw of 32767
    // gives 327670 / 32768 = 9.
    return int(value * rows / (qint64(drawMax) + 1));
}

QueueChoice ChooseNext(const QueueState &s, const QueueDraw &draw, int drawMax)
{
    if (!s.hasActiveList)
        return {};
    const bool hasPlaying = s.playingPosition >= 0;
    if (s.repeat)
        return hasPlaying ? QueueChoice{QueueChoice::PlayingRow, -1} : QueueChoice{};
    int position = 0;
    if (s.shuffle)
        position = ShuffleIndex(s.rows, draw, drawMax);
    else if (hasPlaying)
        position = s.playingPosition + 1;
    if (position < 0 || position >= s.rows)
        return {};
    // Without repeat, landing on the row that plays starts nothing.
    if (hasPlaying && s.playingInActiveList && position == s.playingPosition)
        return {};
    return {QueueChoice::RowAt, position};
}

QueueChoice ChoosePrevious(const QueueState &s)
{
    if (!s.hasActiveList || s.playingPosition < 1)
        return {};
    const int position = s.playingPosition - 1;
    if (position >= s.rows)
        return {};
    return {QueueChoice::RowAt, position};
}

QString NowPlayingLine(const QString &artist, const QString &title)
{
    return QStringLiteral("Now Playing: ") + artist + u'-' + title + QString(51, u' ');
}

} // namespace tw
