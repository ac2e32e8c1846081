#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace tw {

// The searches entered in the search box, oldest first. A search entered again is appended again;
// nothing is ever removed.
class RecentSearches
{
public:
    static constexpr const char *FileName = "recentSearchs.txt";

    const QStringList &Entries() const { return m_entries; }
    void Append(const QString &search) { m_entries << search; }

    // Replaces the list with the lines of the file (CR LF, CR or LF; empty lines are entries).
    // A missing or unreadable file gives an empty list.
    void Load(const QString &path);
    // Writes the whole list, each line ended by CR LF, replacing the file. On failure returns
    // false with the system's reason in *error and leaves any old file as it was.
    bool Save(const QString &path, QString *error = nullptr) const;

    // Takes over the file an earlier version kept at oldPath, once: its entries go before those
    // already at path, path is written, and only then is the old file removed. False (the old
    // file left as it was) when path cannot be written; true when there was nothing to take.
    static bool MoveFrom(const QString &oldPath, const QString &path, QString *error = nullptr);

    // The entries (in stored order) that start with prefix, case counting.
    QStringList StartingWith(const QString &prefix) const;

private:
    QStringList m_entries;
};

// Fewer than 2 characters: not sent.
bool IsQueryTooShort(const QString &query);

// Suggestions while typing, from the box's text before the key changes it: nothing to do
// (nullopt) under 3 characters, otherwise the matching entries, possibly none.
std::optional<QStringList> SuggestionsWhileTyping(const QString &textBeforeKey, const RecentSearches &recent);

// The web search for a query the catalogue did not have: scheme and host of engineRoot, then the
// fixed path and keys, the query with " mp3" percent-encoded.
QString WebSearchAddress(const QString &engineRoot, const QString &lastQuery);

} // namespace tw
