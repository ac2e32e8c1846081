#pragma once
// What the player worker tells the main window: the notice numbers and their record, and the
// small computations behind the notices' texts and values.
#include <QString>

namespace tw {

// Notice numbers: window messages above WM_USER (0x400).
enum PlayerNoticeNumber : int {
    NoticeError = 0x400 + 101,          // 1125: no record; first parameter 1, second the error code
    NoticeCaption = 0x400 + 201,        // 1225
    NoticeTick = 0x400 + 203,           // 1227
    NoticeIrc = 0x400 + 204,            // 1228
    NoticeProgressShown = 0x400 + 205,  // 1229
    NoticeRange = 0x400 + 206,          // 1230
    NoticeEndCheck = 0x400 + 207,       // 1231
    NoticeFinished = 0x400 + 208,       // 1232
    NoticeProgress = 0x400 + 211,       // 1235
};

// Second parameter of every notice that carries a record.
inline constexpr qint32 NoticeMarker = 1234;

struct TMsgData {
    QString Text;      // empty where the notice needs none
    qint32 Value = 0;  // 0 where the notice needs none
};

// One notice as the window receives it: its number and its two parameters. The record is part of
// the notice, so it stays valid for as long as the window handles it.
struct PlayerNotice {
    int Msg = 0;
    TMsgData Data;       // the record: read it only when HasRecord()
    qint32 WParam = 0;   // 1 with NoticeError
    qint32 LParam = 0;   // NoticeMarker with a record; the engine's error code with NoticeError

    static PlayerNotice WithRecord(int msg, const QString &text, qint32 value)
    {
        return {msg, {text, value}, 0, NoticeMarker};
    }
    static PlayerNotice Error(qint32 code) { return {NoticeError, {}, 1, code}; }

    // A number that carries a record and the marker that says this one does.
    bool HasRecord() const;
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
