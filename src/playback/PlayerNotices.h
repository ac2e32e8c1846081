#pragma once
// What the player worker tells the window thread, and the small computations behind the
// notices' texts and values.
#include <QString>

namespace tw {

// What the worker hands to the window thread, one at a time; PlayerEngine turns each into its
// typed signal.
enum PlayerNoticeKind {
    NoticeError,          // the stream cannot be opened; value: the engine's error code
    NoticeCaption,        // text: the window caption
    NoticeTick,           // text: the clock; value: the position in whole seconds
    NoticeIrc,            // text: the mIRC command
    NoticeProgressShown,  // value: 1 shown, 0 hidden
    NoticeRange,          // value: the end mark
    NoticeEndCheck,
    NoticeFinished,
    NoticeProgress,       // value: the buffering share in percent
};

struct PlayerNotice {
    PlayerNoticeKind kind = NoticeFinished;
    QString text;     // empty where the notice needs none
    qint32 value = 0; // 0 where the notice needs none
};

// Elapsed time as HH:MM:SS; hours of 10 or more keep all their digits. Negative counts as 0.
QString FormatClock(qint64 seconds);

// The file length as the buffering share uses it: taken as an unsigned 32-bit number, where -1
// and 0 mean "not available".
bool FileLengthAvailable(qint64 fileLength);

// Share of the file downloaded beyond the decoding point, in whole percent of the file length
// (signed 64-bit, truncating). A length that is not available counts as the largest 32-bit length.
qint64 BufferedAhead(qint64 downloaded, qint64 decodingPoint, qint64 fileLength);

// Nearest whole number, halves to the even neighbour.
qint64 RoundHalfEven(double value);

// The last tick of a track: its length in seconds, rounded, less the 2 seconds that the next-track
// timer lets it play out. A length that is not available (negative) gives a negative mark.
qint64 EndMark(double lengthSeconds);

// The caption while the worker waits for its buffer.
QString BufferingCaption(qint64 percent);

// The balloon of a track that cannot be opened.
QString FileUnavailableTitle();
QString FileUnavailableText(qint32 errorCode);

// Why there is no sound: said at a start without a sound server, and in a balloon when it goes away.
QString NoSoundServerText(int errorCode);

} // namespace tw
