#pragma once
// The small rules of a download: the proposed file name, the row's caption, the bar's range and
// position, and the balloons' texts.
#include <QString>

namespace tw {

// Caption, "-", first sub-item, then the extension of the address: from its last "." on, or
// nothing when no "." follows its last "\" or ":" (so a "." in the host name counts).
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
