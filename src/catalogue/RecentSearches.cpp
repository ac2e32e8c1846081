/*
 * Keeps the search-box history in memory and in a file, merges an older file into the current one,
 * and derives typing suggestions and a fallback web-search address. Loading splits lines with the
 * reply-body rule, and saving ends each entry with CR LF.
 */
#include "catalogue/RecentSearches.h"

#include "service/FormBody.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace tw {

void RecentSearches::Load(const QString &path)
{
    m_entries.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Same line rule as a reply body.
    m_entries = SplitReplyLines(file.readAll());
}

bool RecentSearches::Save(const QString &path, QString *error) const
{
    QByteArray bytes;
    for (const QString &entry : m_entries)
        bytes.append(entry.toUtf8()).append("\r\n");
    // The folder is made first so the file can be created. QSaveFile writes to a temporary file
    // and replaces the target only on commit, which is why a failed save leaves the old file
    // intact.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool RecentSearches::MoveFrom(const QString &oldPath, const QString &path, QString *error)
{
    const QFileInfo old(oldPath);
    // Comparing canonical paths stops a file from being merged into itself and then removed.
    if (!old.isFile() || !old.isReadable() || old.canonicalFilePath() == QFileInfo(path).canonicalFilePath())
        return true;
    RecentSearches earlier, current;
    earlier.Load(oldPath);
    current.Load(path);
    earlier.m_entries += current.m_entries;
    if (!earlier.Save(path, error))
        return false;
    QFile::remove(oldPath);
    return true;
}

QStringList RecentSearches::StartingWith(const QString &prefix) const
{
    QStringList matches;
    for (const QString &entry : m_entries) {
        if (entry.startsWith(prefix, Qt::CaseSensitive))
            matches << entry;
    }
    return matches;
}

bool IsQueryTooShort(const QString &query) { return query.size() < 2; }

std::optional<QStringList> SuggestionsWhileTyping(const QString &textBeforeKey, const RecentSearches &recent)
{
    // IsQueryTooShort cuts off at 2 but suggestions need 3. With "ab" typed nothing is looked up,
    // while "abc" lists entries that begin exactly with "abc".
    if (textBeforeKey.size() < 3)
        return std::nullopt;
    return recent.StartingWith(textBeforeKey);
}

QString WebSearchAddress(const QString &engineRoot, const QString &lastQuery)
{
    const QUrl root(engineRoot);
    const QString origin = root.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                         | QUrl::RemoveUserInfo)
                               .toString(QUrl::FullyEncoded);
    return origin + QStringLiteral("/search?hl=en&site=&q=")
        + QString::fromLatin1(EncodeFormValue(lastQuery + QStringLiteral(" mp3"))) + QStringLiteral("&btnG=Search");
}

} // namespace tw
