#pragma once
// The small rules of a download: the proposed file name, the row's caption, the bar's range and
// position, and the balloons' texts.
#include <QString>

namespace tw {

// Caption, "-", first sub-item and the extension of the address, as one file name for the folder
// the save dialog shows: artist and title come from members, so "/", "\" and control characters
// become "_", leading dots go (no hidden file, no ".."), an empty name becomes "track", and the
// whole is at most 255 bytes. The extension is the address's own only when plain (after its last
// ".", letters and digits, at most 5), otherwise ".mp3".
QString ProposedFileName(const QString &caption, const QString &title, const QString &sourceUrl);

// A chosen path starts a download only when it is longer than 4 characters.
bool StartsDownload(const QString &chosenPath);

// The file-name part of a target path: what follows its last "/".
QString DownloadCaption(const QString &targetPath);

// The bar's range from the Content-Length (negative: none given), and its position, in whole KiB.
int KiBRange(qint64 contentLength);
int KiBReceived(qint64 bytes);

QString CompletedTitle();
QString CompletedText(const QString &targetPath);
QString FailedTitle();
QString FailedText(const QString &targetPath, const QString &reason);

} // namespace tw
