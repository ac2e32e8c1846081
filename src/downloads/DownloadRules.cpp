#include "downloads/DownloadRules.h"

#include <limits>

namespace tw {

QString ProposedFileName(const QString &caption, const QString &title, const QString &sourceUrl)
{
    const qsizetype dot = sourceUrl.lastIndexOf(u'.');
    const qsizetype delimiter = qMax(sourceUrl.lastIndexOf(u'\\'), sourceUrl.lastIndexOf(u':'));
    const QString extension = dot > delimiter ? sourceUrl.mid(dot) : QString();
    return caption + u'-' + title + extension;
}

bool StartsDownload(const QString &chosenPath) { return chosenPath.size() > 4; }

QString DownloadCaption(const QString &targetPath) { return targetPath.mid(targetPath.lastIndexOf(u'/') + 1); }

namespace {
int kib(qint64 bytes)
{
    // A bar's range is an int; a size beyond it stays at the top.
    return int(qBound(qint64(0), bytes / 1024, qint64(std::numeric_limits<int>::max())));
}
} // namespace

int KiBRange(qint64 contentLength) { return contentLength < 0 ? 0 : kib(contentLength); }

int KiBReceived(qint64 bytes) { return kib(bytes); }

QString CompletedTitle() { return QStringLiteral("Download Complete"); }

QString CompletedText(const QString &targetPath)
{
    return QStringLiteral("Your file was succesfully downloaded\r\nFilename: ") + targetPath;
}

QString FailedTitle() { return QStringLiteral("Download failed"); }

QString FailedText(const QString &targetPath, const QString &reason)
{
    return reason + QStringLiteral("\r\nFilename: ") + targetPath;
}

} // namespace tw
