#pragma once
// The rules of adding a track that need no window: addresses, names, durations, the genre list
// and what Submit checks and sends.
#include "service/FormBody.h"
#include "service/PostClient.h"

#include <QString>
#include <QStringList>

namespace tw {

// The text after the last "/"; the whole text when it holds none.
QString LastUrlSegment(const QString &text);

// The extension of an address: from the last "." of its last segment to the end; empty when the
// segment has no "." or a "\" or ":" follows its last ".".
QString UrlExtension(const QString &address);

// ".mp3" or ".MP3", and "http://" or "https://" somewhere in the text (not only at its start).
bool IsMp3Address(const QString &address);
// ".jpg", ".JPG", ".jpeg" or ".JPEG".
bool IsJpegAddress(const QString &address);

// The name of the file that receives the head of the MP3: its last segment and ".~temp", made
// safe so that it always names a file directly inside the working folder.
QString HeadFileName(const QString &address);

// Whole seconds as hh:mm:ss; hours are not bounded (100 hours give 100:00:00).
QString FormatDuration(qint32 seconds);

// The fixed genre names in the order the list shows them: alphabetical, case and hyphens ignored.
QStringList GenreNames();
bool GenreLessThan(const QString &a, const QString &b);

// What the entry panel holds when Submit is pressed.
struct NewTrackEntry {
    QString artist, title, album, genre, trackLength, url, albumArt;
};

// The message Submit shows instead of sending; empty when the entry may be sent.
QString SubmitProblem(const NewTrackEntry &entry);
// The eight fields of addnewsong.php, in their order.
FormFields SubmitFields(const NewTrackEntry &entry, const QString &author);
// What to tell the member when the service's reply to Submit does not say the track was added;
// empty when it does. The service's own words where it gave any, else the client's reason.
QString SubmitRefusal(const PostClient::Reply &reply);

// Texts of the add-track window and its intake.
namespace addtrack {
inline const QString WarningCaption = QStringLiteral("Warning");
// The first line of the service's reply when it has added a track.
inline const QString TrackAddedLine = QStringLiteral("Track added");
QString NotAddedText();
QString NoAnswerText();
QString NotMp3Text();
QString MissingTagText();
QString AboutAddingTitle();
QString AboutAddingText();
QString NoConnectionText();
QString BadAlbumArtText();
QString MissingInfoText();
} // namespace addtrack

} // namespace tw
