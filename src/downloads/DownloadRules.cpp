/*
 * Pure helpers with no shared state: one turns a caption, a title and an address into a file name,
 * and the others turn a target path into a row caption, byte counts into the bar's KiB range and
 * position, and a path with a reason into balloon texts.
 */
#include "downloads/DownloadRules.h"

#include <algorithm>
#include <limits>

namespace tw {

namespace {

// Longest name most Linux file systems take, in bytes.
constexpr qsizetype MaxNameBytes = 255;

QString plainExtension(const QString &sourceUrl)
{
    const qsizetype dot = sourceUrl.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : sourceUrl.mid(dot + 1);
    const bool plain = !extension.isEmpty() && extension.size() <= 5
                       && std::all_of(extension.begin(), extension.end(), [](QChar c) {
                              // The ASCII test keeps out letters of other scripts that
                              // isLetterOrNumber would accept.
                              return c.unicode() < 0x80 && c.isLetterOrNumber();
                          });
    return plain ? u'.' + extension : QStringLiteral(".mp3");
}

// The name cut to fit maxBytes of UTF-8, never inside a character.
QString cutToBytes(const QString &name, qsizetype maxBytes)
{
    // Counts UTF-8 bytes one character at a time, taking a surrogate pair as one step, so the cut
    // never splits a character; for example, 300 "é" of 2 bytes each against 251 bytes keeps 125
    // of them, because the 126th would make 252.
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const qsizetype step = name[end].isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
        const qsizetype size = name.mid(end, step).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += step;
    }
    return name.left(end);
}

} // namespace

QString ProposedFileName(const QString &caption, const QString &title, const QString &sourceUrl)
{
    QString name = caption + u'-' + title;
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    // Dots are stripped after "/" became "_", so caption ".." with title "a/b" gives "..-a_b" and
    // then "-a_b".
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == u'.')
        ++dots;
    name.remove(0, dots);
    if (name.isEmpty())
        name = QStringLiteral("track");
    const QString extension = plainExtension(sourceUrl);
    // The extension's bytes are taken off first, so ".mp3" leaves 251 bytes for the name itself.
    return cutToBytes(name, MaxNameBytes - extension.toUtf8().size()) + extension;
}

bool StartsDownload(const QString &chosenPath) { return chosenPath.size() > 4; }

// With no "/" at all, lastIndexOf gives -1 and mid(0) returns the whole path.
QString DownloadCaption(const QString &targetPath) { return targetPath.mid(targetPath.lastIndexOf(u'/') + 1); }

namespace {
// Whole KiB, rounded down: 1023 bytes give 0 and 1536 give 1.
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
