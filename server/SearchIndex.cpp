#include "SearchIndex.h"
#include "Catalogue.h"
#include "Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

namespace twserver {

namespace {

constexpr const char *StateKey = "search_index";           // "building" or "ready"
constexpr const char *BuiltToKey = "search_index_built_to";  // tracks up to this id are indexed
constexpr const char *TargetKey = "search_index_target";     // the last track that predates the index

int64_t settingNumber(Database &db, const char *key)
{
    const auto value = GetSetting(db, key);
    return value ? std::stoll(*value) : 0;
}

// Where a track stands in the index: the place of its artist and album, then its id, so that the
// index hands out its matches in the order search answers in (artist, album, id). Places are
// spread over PlaceEnd; a new artist and album takes the middle between its neighbours', or
// shares the one before when there is no room left between them, which keeps the order (ties
// are sorted when read). Every artist and album of the tracks has its place, also while the
// index is being built.
constexpr int64_t IdBits = 26;
constexpr int64_t IdEnd = int64_t(1) << IdBits;
constexpr int64_t PlaceEnd = int64_t(1) << (62 - IdBits);

#define TW_PLACE(row) "(SELECT place FROM track_groups WHERE artist = " row ".artist AND album = " row ".album) * 67108864 + " row ".id"
#define TW_FIELDS(row) "' ' || " row ".artist || ' ', ' ' || " row ".title || ' ', ' ' || " row ".album || ' ', ' ' || " row ".genre || ' '"
#define TW_ROW(row) row ".artist, " row ".title, " row ".length, " row ".album, " row ".genre, " row ".url, " \
    row ".albumart, " row ".author_id"
#define TW_NEW_GROUP                                                                                                  \
    "INSERT INTO track_groups(artist, album, place) "                                                                 \
    "SELECT new.artist, new.album, CASE WHEN n - p > 1 THEN (p + n) / 2 ELSE p END FROM (SELECT "                     \
    "COALESCE((SELECT place FROM track_groups WHERE (artist, album) < (new.artist, new.album) "                       \
    "ORDER BY artist DESC, album DESC LIMIT 1), 0) AS p, "                                                            \
    "COALESCE((SELECT place FROM track_groups WHERE (artist, album) > (new.artist, new.album) "                       \
    "ORDER BY artist, album LIMIT 1), 68719476736) AS n) "                                                            \
    "WHERE NOT EXISTS (SELECT 1 FROM track_groups WHERE artist = new.artist AND album = new.album);"
#define TW_INDEXED(row) row ".id <= (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_built_to') " \
    "OR " row ".id > (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_target')"

// The triggers index every column padded with a space at each end, so that a vocabulary word
// shorter than three characters can be looked up through the trigrams " wo" and "wo ". The index
// keeps only which tracks hold a trigram (detail=none): where in them is left to the LIKE check,
// which keeps the index a fifth of the size. track_search_trigrams counts the tracks that hold each
// trigram of ASCII characters, to pick a search word's rarest.
constexpr const char *Schema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS track_search USING fts5("
    "  artist, title, album, genre, content='', detail=none, columnsize=0, tokenize='trigram case_sensitive 0');"
    "CREATE TABLE IF NOT EXISTS track_search_trigrams ("
    "  trigram TEXT PRIMARY KEY,"
    "  tracks INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS track_search_words ("
    "  word TEXT PRIMARY KEY,"
    "  tracks INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS track_groups ("
    "  artist TEXT NOT NULL COLLATE NOCASE,"
    "  album TEXT NOT NULL COLLATE NOCASE,"
    "  place INTEGER NOT NULL,"
    "  PRIMARY KEY (artist, album)"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS track_groups_by_place ON track_groups(place);"
    // The searched tracks' rows again, keyed by their place in the index: the rows of a page lie
    // side by side instead of one database page each, so a search reads a few dozen pages.
    "CREATE TABLE IF NOT EXISTS track_rows ("
    "  r INTEGER PRIMARY KEY,"
    "  artist TEXT NOT NULL, title TEXT NOT NULL, length TEXT NOT NULL, album TEXT NOT NULL, genre TEXT NOT NULL,"
    "  url TEXT NOT NULL, albumart TEXT NOT NULL, author_id INTEGER"
    ");"
    "CREATE TRIGGER IF NOT EXISTS track_rows_insert AFTER INSERT ON tracks WHEN " TW_INDEXED("new") " BEGIN"
    "  INSERT INTO track_rows VALUES (" TW_PLACE("new") ", " TW_ROW("new") ");"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS track_rows_delete AFTER DELETE ON tracks WHEN " TW_INDEXED("old") " BEGIN"
    "  DELETE FROM track_rows WHERE r = " TW_PLACE("old") ";"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS track_rows_update AFTER UPDATE ON tracks WHEN " TW_INDEXED("old") " BEGIN"
    "  DELETE FROM track_rows WHERE r = " TW_PLACE("old") ";"
    "  INSERT INTO track_rows VALUES (" TW_PLACE("new") ", " TW_ROW("new") ");"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS track_groups_insert BEFORE INSERT ON tracks BEGIN " TW_NEW_GROUP " END;"
    "CREATE TRIGGER IF NOT EXISTS track_groups_update BEFORE UPDATE OF artist, album ON tracks BEGIN " TW_NEW_GROUP
    " END;"
    "CREATE TRIGGER IF NOT EXISTS track_search_insert AFTER INSERT ON tracks WHEN " TW_INDEXED("new") " BEGIN"
    "  INSERT INTO track_search(rowid, artist, title, album, genre) VALUES (" TW_PLACE("new") ", " TW_FIELDS("new") ");"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS track_search_delete AFTER DELETE ON tracks WHEN " TW_INDEXED("old") " BEGIN"
    "  INSERT INTO track_search(track_search, rowid, artist, title, album, genre)"
    "  VALUES ('delete', " TW_PLACE("old") ", " TW_FIELDS("old") ");"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS track_search_update AFTER UPDATE OF id, artist, title, album, genre ON tracks"
    " WHEN " TW_INDEXED("old") " BEGIN"
    "  INSERT INTO track_search(track_search, rowid, artist, title, album, genre)"
    "  VALUES ('delete', " TW_PLACE("old") ", " TW_FIELDS("old") ");"
    "  INSERT INTO track_search(rowid, artist, title, album, genre) VALUES (" TW_PLACE("new") ", " TW_FIELDS("new") ");"
    // Changed fields go into the vocabulary whole: a short search word in them is then found in
    // a "word" that holds it, and the trigram around it is in the field as well.
    "  INSERT INTO track_search_words(word, tracks) SELECT lower(value), 1 FROM (SELECT new.artist AS value"
    "  UNION ALL SELECT new.title UNION ALL SELECT new.album UNION ALL SELECT new.genre) WHERE value <> ''"
    "  ON CONFLICT(word) DO UPDATE SET tracks = tracks + 1;"
    "END;";

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool validUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

void SearchIndex::create(Database &db)
{
    auto lock = db.lock();
    // The rows in search order took over from this index (a sixth of the database at a million
    // tracks); only the scan, while the index is being built, read it.
    db.exec("DROP INDEX IF EXISTS tracks_in_order");
    Transaction tx(db);
    bool firstFormat = false;
    {
        Statement format(db, "SELECT sql FROM sqlite_master WHERE name = 'track_search'");
        firstFormat = format.step() && format.text(0).find("detail=none") == std::string::npos;
    }
    if (!firstFormat && GetSetting(db, StateKey)) {
        // An index from before the rows in search order: built again with them, as above.
        Statement rows(db, "SELECT 1 FROM sqlite_master WHERE name = 'track_rows'");
        firstFormat = !rows.step();
    }
    if (firstFormat) {
        // An index of the first format, with every trigram's positions: built again in the
        // present one, by the same resumable steps as for a database without an index.
        db.exec("DROP TRIGGER IF EXISTS track_search_insert; DROP TRIGGER IF EXISTS track_search_delete;"
                "DROP TRIGGER IF EXISTS track_search_update;"
                "DROP TABLE IF EXISTS track_search; DELETE FROM track_search_words;"
                "DELETE FROM settings WHERE key LIKE 'search_index%'");
    }
    if (GetSetting(db, StateKey)) {
        tx.commit();
        return;
    }
    db.exec(Schema);
    Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM tracks");
    last.step();
    const int64_t target = last.integer(0);
    SetSetting(db, TargetKey, std::to_string(target));
    SetSetting(db, BuiltToKey, "0");
    SetSetting(db, StateKey, target == 0 ? "ready" : "building");
    tx.commit();
}

void SearchIndex::deferIndexing(Database &db, int64_t upcomingTracks)
{
    auto lock = db.lock();
    build(db);  // the tracks there are first, so that all of them up to the new ones are indexed
    Transaction tx(db);
    Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM tracks");
    last.step();
    SetSetting(db, BuiltToKey, std::to_string(last.integer(0)));
    SetSetting(db, TargetKey, std::to_string(last.integer(0) + upcomingTracks));
    SetSetting(db, StateKey, "building");
    tx.commit();
}

bool SearchIndex::ready(Database &db) { return GetSetting(db, StateKey).value_or("") == "ready"; }

void SearchIndex::build(Database &db, const std::function<void(int64_t, int64_t)> &progress, int64_t batchTracks)
{
    auto lock = db.lock();
    if (ready(db))
        return;
    const int64_t target = settingNumber(db, TargetKey);
    if (settingNumber(db, BuiltToKey) == 0) {
        Statement later(db, "SELECT EXISTS (SELECT 1 FROM tracks WHERE id > ?1)");
        later.bind(1, target).step();
        if (!later.integer(0)) {
            // Nothing is indexed or counted yet: the artists and albums get places spread evenly in
            // their order.
            Transaction tx(db);
            db.exec("DELETE FROM track_groups; DELETE FROM track_search_words; DELETE FROM track_search_trigrams;"
                    "DELETE FROM track_rows");
            Statement places(db, "INSERT INTO track_groups(artist, album, place) "
                                 "SELECT artist, album, ROW_NUMBER() OVER (ORDER BY artist COLLATE NOCASE, album COLLATE NOCASE) "
                                 "* (?1 / (COUNT(*) OVER () + 1)) FROM tracks "
                                 "GROUP BY artist COLLATE NOCASE, album COLLATE NOCASE");
            places.bind(1, PlaceEnd).run();
            tx.commit();
        }
    }
    for (int64_t done = settingNumber(db, BuiltToKey); done < target;) {
        const int64_t upTo = std::min(target, done + batchTracks);
        Transaction tx(db);
        Statement index(db, "INSERT INTO track_search(rowid, artist, title, album, genre) "
                            "SELECT g.place * " + std::to_string(IdEnd) + " + t.id, " TW_FIELDS("t")
                            " FROM tracks t JOIN track_groups g ON g.artist = t.artist AND g.album = t.album "
                            "WHERE t.id > ?1 AND t.id <= ?2 ORDER BY 1");  // in order, or the index flushes at each
        index.bind(1, done).bind(2, upTo).run();
        Statement layOut(db, "INSERT OR REPLACE INTO track_rows SELECT g.place * " + std::to_string(IdEnd) + " + t.id, "
                           TW_ROW("t") " FROM tracks t JOIN track_groups g ON g.artist = t.artist AND g.album = t.album "
                           "WHERE t.id > ?1 AND t.id <= ?2 ORDER BY 1");
        layOut.bind(1, done).bind(2, upTo).run();
        Counts counts;
        Statement rows(db, "SELECT artist, title, album, genre FROM tracks WHERE id > ?1 AND id <= ?2");
        rows.bind(1, done).bind(2, upTo);
        while (rows.step()) {
            TrackRecord t;
            t.artist = rows.text(0);
            t.title = rows.text(1);
            t.album = rows.text(2);
            t.genre = rows.text(3);
            count(t, counts);
        }
        add(db, counts);
        SetSetting(db, BuiltToKey, std::to_string(upTo));
        tx.commit();
        done = upTo;
        if (progress)
            progress(done, target);
    }
    // One segment reads fastest; an interruption here only repeats this step.
    db.exec("INSERT INTO track_search(track_search) VALUES ('optimize')");
    SetSetting(db, StateKey, "ready");
}

void SearchIndex::count(const TrackRecord &t, Counts &counts)
{
    std::vector<std::string> words, trigrams;
    for (const std::string *field : {&t.artist, &t.title, &t.album, &t.genre}) {
        const std::string lower = asciiLower(*field);
        for (size_t at = 0; at < lower.size();) {
            const size_t end = std::min(lower.find(' ', at), lower.size());
            if (end > at)
                words.push_back(lower.substr(at, end - at));
            at = end + 1;
        }
        for (size_t at = 0; at + 3 <= lower.size(); ++at)
            if (isAscii(std::string_view(lower).substr(at, 3)))
                trigrams.push_back(lower.substr(at, 3));
    }
    for (auto *list : {&words, &trigrams}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    for (const std::string &w : words)
        ++counts.words[w];
    for (const std::string &t : trigrams)
        ++counts.trigrams[t];
}

void SearchIndex::add(Database &db, const Counts &counts)
{
    auto lock = db.lock();
    Statement word(db, "INSERT INTO track_search_words(word, tracks) VALUES (?1, ?2) "
                       "ON CONFLICT(word) DO UPDATE SET tracks = tracks + excluded.tracks");
    for (const auto &[w, n] : counts.words) {
        word.bind(1, w).bind(2, n).run();
        word.reset();
    }
    Statement trigram(db, "INSERT INTO track_search_trigrams(trigram, tracks) VALUES (?1, ?2) "
                          "ON CONFLICT(trigram) DO UPDATE SET tracks = tracks + excluded.tracks");
    for (const auto &[t, n] : counts.trigrams) {
        trigram.bind(1, t).bind(2, n).run();
        trigram.reset();
    }
}

void SearchIndex::addWords(Database &db, const TrackRecord &track)
{
    Counts counts;
    count(track, counts);
    add(db, counts);
}

size_t SearchIndex::characters(std::string_view word)
{
    return size_t(std::count_if(word.begin(), word.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool SearchIndex::indexable(std::string_view word)
{
    return !word.empty() && validUtf8(word)
           && std::none_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

SearchIndex::Vocabulary SearchIndex::wordsHolding(Database &reader, std::string_view word, size_t maxWords)
{
    Vocabulary found;
    Statement st(reader, "SELECT word, tracks FROM track_search_words WHERE word LIKE ?1 ESCAPE '\\'");
    st.bind(1, ContainsPattern(word));
    while (st.step()) {
        if (found.words.size() <= maxWords)
            found.words.push_back(st.text(0));
        found.tracks += st.integer(1);
    }
    found.named = found.words.size() <= maxWords;
    if (!found.named)
        found.words.clear();
    return found;
}

} // namespace twserver

namespace twserver {

namespace {

constexpr const char *TrackColumns =
    "SELECT t.id, t.artist, t.title, t.length, t.album, t.genre, t.url, t.albumart, COALESCE(m.name, '')";
constexpr const char *TrackFrom = " FROM tracks t LEFT JOIN members m ON m.id = t.author_id ";
constexpr const char *SearchOrder = " ORDER BY t.artist COLLATE NOCASE, t.album COLLATE NOCASE, t.id";

// The condition that every word holds: the exact test of a match, for the scan and for the
// index's candidates alike. Word i is bound as ?(i + 1); the words only ever travel as values.
std::string wordConditions(size_t count)
{
    std::string sql;
    for (size_t i = 0; i < count; ++i) {
        const std::string p = "?" + std::to_string(i + 1);
        if (i)
            sql += " AND ";
        sql += "(t.artist LIKE " + p + " ESCAPE '\\' OR t.title LIKE " + p + " ESCAPE '\\' OR t.album LIKE " + p
               + " ESCAPE '\\' OR t.genre LIKE " + p + " ESCAPE '\\')";
    }
    return sql;
}

// A statement whose words are ?1..?n, bound.
Statement &bindWords(Statement &st, const std::vector<std::string> &words)
{
    int at = 1;
    for (const std::string &w : words)
        st.bind(at++, ContainsPattern(w));
    return st;
}

std::string_view columnText(sqlite3_stmt *st, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(st, column))) : std::string_view("");
}

// The track of a row of TrackColumns, where it lies.
TrackView viewOf(const Statement &st)
{
    sqlite3_stmt *row = st.handle();
    return {sqlite3_column_int64(row, 0), columnText(row, 1), columnText(row, 2), columnText(row, 3),
            columnText(row, 4),           columnText(row, 5), columnText(row, 6), columnText(row, 7),
            columnText(row, 8)};
}

size_t readTracks(Statement &st, TrackSink &sink)
{
    size_t n = 0;
    for (; st.step(); ++n)
        sink.add(viewOf(st));
    return n;
}

// Where each character of a UTF-8 word begins, and its end.
std::vector<size_t> characterStarts(std::string_view word)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < word.size(); ++i)
        if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(word.size());
    return starts;
}

// A full-text query string that is exactly this text, as one trigram token.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string join(const std::vector<std::string> &parts, const char *between)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

// The words' test without SQL, on a track's four searched fields: ASCII letters in either case,
// every other byte as it is, which for valid UTF-8 is exactly LIKE's test. A field that is not
// valid UTF-8, or holds a NUL (where LIKE stops reading), is left to LIKE's own code.
class QuickMatch
{
public:
    explicit QuickMatch(const std::vector<std::string> &words)
    {
        for (const std::string &w : words) {
            m_words.push_back(asciiLower(w));
            m_patterns.push_back(ContainsPattern(w));
        }
    }
    // Nothing when LIKE must decide.
    std::optional<bool> decide(const std::string_view (&fields)[4])
    {
        m_text.clear();
        for (std::string_view f : fields) {
            if ((!isAscii(f) && !validUtf8(f)) || f.find('\0') != std::string_view::npos)
                return std::nullopt;
            for (char c : f)
                m_text += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            m_text += '\0';  // no word holds it, so none matches across two fields
        }
        return std::all_of(m_words.begin(), m_words.end(), [&](const std::string &w) {
            return memmem(m_text.data(), m_text.size(), w.data(), w.size()) != nullptr;
        });
    }
    // Exactly the LIKE check of every word; the fields end in a NUL, as SQLite's texts do.
    bool matches(const std::string_view (&fields)[4])
    {
        if (const auto decided = decide(fields))
            return *decided;
        return std::all_of(m_patterns.begin(), m_patterns.end(), [&](const std::string &p) {
            return std::any_of(std::begin(fields), std::end(fields),
                               [&](std::string_view f) { return sqlite3_strlike(p.c_str(), f.data(), '\\') == 0; });
        });
    }

private:
    std::vector<std::string> m_words;
    std::vector<std::string> m_patterns;
    std::string m_text;
};

// The index reads every track of each trigram list it intersects (until a page is full), while
// a candidate that the LIKE check turns down costs a row: a list goes into the query when it is
// at most Slack times as long as the shortest, up to MaxTrigramsOfWord of a word's.
constexpr int64_t Slack = 16;
constexpr size_t MaxTrigramsOfWord = 3;
constexpr size_t MaxTrigramsOfShortWord = 32;

// What one search word may add to the full-text query.
struct Narrowing {
    std::vector<std::pair<int64_t, std::string>> trigrams;  // of a long word, fewest tracks first
    std::string match;                                      // of a short one; empty: left to LIKE
    int64_t tracks = 0;                                     // at most this many tracks hold it
};

// SQLite's NOCASE: bytes with ASCII letters folded, up to a NUL they share, then the shorter first.
int compareNoCase(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return int(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    };
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] != 0 && fold(a[i]) == fold(b[i]))
        ++i;
    const int r = i < n ? fold(a[i]) - fold(b[i]) : 0;
    return r ? r : (a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
}

bool inSearchOrder(const TrackView &a, const TrackView &b)
{
    if (const int r = compareNoCase(a.artist, b.artist))
        return r < 0;
    if (const int r = compareNoCase(a.album, b.album))
        return r < 0;
    return a.id < b.id;
}

bool inSearchOrder(const TrackRecord &a, const TrackRecord &b) { return inSearchOrder(ViewOf(a), ViewOf(b)); }

bool placeShared(Database &db, int64_t place)
{
    Statement shared(db, "SELECT COUNT(*) FROM (SELECT 1 FROM track_groups WHERE place = ?1 LIMIT 2)");
    shared.bind(1, place).step();
    return shared.integer(0) >= 2;
}

// The check of the candidates a search statement reads, by the function tw_candidate(artist,
// title, album, genre) in its WHERE: a candidate that fails costs no more of its row. Set by the
// thread that steps the statement (a reader belongs to one thread at a time).
struct Candidates {
    QuickMatch *check = nullptr;
    int64_t read = 0;
    int64_t maxRead = 0;
    bool tooMany = false;  // then the function lets the row through and the reading stops
};
thread_local Candidates *t_candidates = nullptr;

void candidateFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    Candidates *c = t_candidates;
    if (!c || ++c->read > c->maxRead) {
        if (c)
            c->tooMany = true;
        sqlite3_result_int(context, 1);
        return;
    }
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[i]));
        fields[i] = text ? std::string_view(text, size_t(sqlite3_value_bytes(values[i]))) : std::string_view("");
    }
    sqlite3_result_int(context, c->check->matches(fields) ? 1 : 0);
}

// A statement that uses tw_candidate, defining it on the connection the first time.
std::unique_ptr<Statement> candidateStatement(Database &db, const std::string &sql)
{
    try {
        return std::make_unique<Statement>(db, sql);
    } catch (const DatabaseError &) {
        if (sqlite3_create_function_v2(db.handle(), "tw_candidate", 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                       candidateFunction, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            db.fail("define tw_candidate");
        return std::make_unique<Statement>(db, sql);
    }
}

// The index's matches in its order (or, without a match, every track), each checked as LIKE
// would, until `wanted` tracks match and the place of the last one is done: only one artist and
// album has it, or all of its tracks are read (ties between places shared by several are then
// sorted). Nothing when more than maxRead candidates would have to be read.
std::optional<size_t> matchesInOrder(Database &db, const std::vector<std::string> &words, const std::string *match,
                                     int64_t wanted, int64_t maxRead, TrackSink &sink)
{
    // One statement, so that a candidate costs its row and its check and no more. Candidates are
    // checked by tw_candidate rather than by LIKE: the same test, in less time.
    const auto statement = candidateStatement(
        db, "SELECT t.r & " + std::to_string(IdEnd - 1) + ", t.artist, t.title, t.length, t.album, t.genre, "
                "t.url, t.albumart, COALESCE(m.name, ''), t.r FROM "
                + std::string(match ? "(SELECT rowid AS r FROM track_search WHERE track_search MATCH ?1) h "
                                      "CROSS JOIN track_rows t ON t.r = h.r "
                                    : "track_rows t ")
                + "LEFT JOIN members m ON m.id = t.author_id WHERE tw_candidate(t.artist, t.title, t.album, t.genre) "
                  "ORDER BY " + (match ? "h.r" : "t.r"));
    Statement &hits = *statement;
    if (match)
        hits.bind(1, *match);
    QuickMatch check(words);
    Candidates candidates{&check, 0, maxRead, false};
    t_candidates = &candidates;
    struct Done {
        ~Done() { t_candidates = nullptr; }
    } done;
    bool tooMany = false;
    const auto nextMatch = [&] {
        const bool row = hits.step();
        tooMany = candidates.tooMany;
        return row && !tooMany;
    };
    // Tracks go to the sink as they are read while they come in answer order, which they do
    // unless a place is shared; then the search starts over, keeping records to sort.
    int64_t found = 0;
    std::string lastArtist, lastAlbum;
    int64_t lastId = 0;
    bool inOrder = true;
    while (nextMatch()) {
        const TrackView track = viewOf(hits);
        if (found > 0 && !inSearchOrder(TrackView{lastId, lastArtist, {}, {}, lastAlbum}, track)) {
            inOrder = false;
            break;
        }
        sink.add(track);
        if (++found == wanted) {
            inOrder = !placeShared(db, hits.integer(9) >> IdBits);
            break;
        }
        lastArtist.assign(track.artist);
        lastAlbum.assign(track.album);
        lastId = track.id;
    }
    if (tooMany) {
        sink.clear();
        return std::nullopt;
    }
    if (inOrder)
        return size_t(found);

    sink.clear();
    hits.reset();
    candidates.read = 0;
    TrackList list;
    std::vector<TrackRecord> &all = list.tracks;
    int64_t finishing = -1;  // the place whose other tracks are still read
    while (nextMatch()) {
        const int64_t place = hits.integer(9) >> IdBits;
        if (finishing >= 0 && place != finishing)
            break;
        list.add(viewOf(hits));
        if (finishing < 0 && int64_t(all.size()) == wanted) {
            if (!placeShared(db, place))
                break;
            finishing = place;
        }
    }
    if (tooMany)
        return std::nullopt;
    std::sort(all.begin(), all.end(), [](const TrackRecord &a, const TrackRecord &b) { return inSearchOrder(a, b); });
    if (int64_t(all.size()) > wanted)
        all.resize(size_t(wanted));
    for (const TrackRecord &t : all)
        sink.add(ViewOf(t));
    return all.size();
}

// Tracks that hold a trigram, from the index's own counts (ASCII) or counted up to a bound.
int64_t tracksHolding(Database &db, const std::string &trigram, int64_t countUpTo)
{
    if (isAscii(trigram)) {
        Statement st(db, "SELECT tracks FROM track_search_trigrams WHERE trigram = ?1");
        st.bind(1, asciiLower(trigram));
        return st.step() ? st.integer(0) : 0;
    }
    Statement st(db, "SELECT COUNT(*) FROM (SELECT 1 FROM track_search WHERE track_search MATCH ?1 LIMIT ?2)");
    st.bind(1, quoted(trigram)).bind(2, countUpTo);
    st.step();
    return st.integer(0);
}

// A word of three characters or more: every track that holds it holds each of its trigrams.
// Their counts, fewest first.
std::vector<std::pair<int64_t, std::string>> trigramsOf(Database &db, std::string_view word, int64_t countUpTo)
{
    const std::vector<size_t> starts = characterStarts(word);
    std::vector<std::pair<int64_t, std::string>> trigrams;
    for (size_t i = 0; i + 3 < starts.size(); ++i) {
        std::string t(word.substr(starts[i], starts[i + 3] - starts[i]));
        if (std::none_of(trigrams.begin(), trigrams.end(), [&](const auto &known) { return known.second == t; }))
            trigrams.emplace_back(tracksHolding(db, t, countUpTo), std::move(t));
    }
    std::sort(trigrams.begin(), trigrams.end());
    return trigrams;
}

// A word of one or two characters: the tracks that hold it hold one of the vocabulary words that
// hold it, and so, padded with a space at each end as the index has them, the trigram around
// its first place in that word.
std::string matchOfVocabulary(const std::vector<std::string> &vocabularyWords, std::string_view word)
{
    std::set<std::string> trigrams;
    for (const std::string &w : vocabularyWords) {
        const std::string padded = " " + w + " ";
        const size_t at = padded.find(asciiLower(word));
        if (at == std::string::npos)
            return {};  // not held as written (never for ASCII case): leave the word to LIKE
        const std::vector<size_t> starts = characterStarts(padded);
        const size_t k = size_t(std::find(starts.begin(), starts.end(), at) - starts.begin());
        if (k == 0 || k + 2 >= starts.size())
            return {};
        trigrams.insert(quoted(padded.substr(starts[k - 1], starts[k + 2] - starts[k - 1])));
    }
    if (trigrams.size() > MaxTrigramsOfShortWord)
        return {};  // too many to merge: the LIKE check is cheaper
    return "(" + join({trigrams.begin(), trigrams.end()}, " OR ") + ")";
}

} // namespace

size_t SearchIndex::scan(Database &db, const std::vector<std::string> &words, int limit, TrackSink &sink)
{
    Statement st(db, std::string(TrackColumns) + TrackFrom + "WHERE " + wordConditions(words.size()) + SearchOrder
                         + " LIMIT ?" + std::to_string(words.size() + 1));
    bindWords(st, words).bind(int(words.size()) + 1, int64_t(limit) + 1);
    return readTracks(st, sink);
}

std::vector<TrackRecord> SearchIndex::scan(Database &db, const std::vector<std::string> &words, int limit)
{
    TrackList list;
    scan(db, words, limit, list);
    return std::move(list.tracks);
}

std::vector<TrackRecord> SearchIndex::search(Database &db, const std::vector<std::string> &words, int limit,
                                             const SearchTuning &tuning)
{
    TrackList list;
    search(db, words, limit, tuning, list);
    return std::move(list.tracks);
}

size_t SearchIndex::search(Database &db, const std::vector<std::string> &words, int limit,
                           const SearchTuning &tuning, TrackSink &sink)
{
    if (!ready(db) || !std::all_of(words.begin(), words.end(), indexable))
        return scan(db, words, limit, sink);
    const int64_t wanted = int64_t(limit) + 1;
    Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM tracks");
    last.step();
    if (last.integer(0) >= IdEnd)
        return scan(db, words, limit, sink);

    // Each word narrows the full-text query: a word of three characters or more by its rarest
    // trigrams, a shorter one by the trigrams of the vocabulary words that hold it (a walk over
    // the vocabulary, not the catalogue), which also tells when no track holds it.
    std::vector<Narrowing> narrowing;
    int64_t fewest = std::numeric_limits<int64_t>::max();
    for (const std::string &word : words) {
        Narrowing w;
        if (characters(word) >= 3) {
            w.trigrams = trigramsOf(db, word, tuning.maxCandidates * 4);
            w.tracks = w.trigrams.front().first;
        } else {
            const Vocabulary v = wordsHolding(db, word, tuning.maxVocabularyWords);
            if (v.tracks == 0)
                return 0;
            const bool named = v.named && std::all_of(v.words.begin(), v.words.end(), indexable);
            w.match = named ? matchOfVocabulary(v.words, word) : std::string();
            w.tracks = v.tracks;
        }
        if (!w.trigrams.empty() || !w.match.empty())
            fewest = std::min(fewest, w.tracks);
        narrowing.push_back(std::move(w));
    }
    std::vector<std::string> query;
    for (const Narrowing &w : narrowing) {
        for (size_t i = 0; i < std::min(MaxTrigramsOfWord, w.trigrams.size()); ++i)
            if (w.trigrams[i].first <= std::max<int64_t>(fewest, 1) * Slack)
                query.push_back(quoted(w.trigrams[i].second));
        if (!w.match.empty() && w.tracks <= std::max<int64_t>(fewest, 1) * Slack)
            query.push_back(w.match);
    }
    if (!query.empty()) {
        const std::string match = join(query, " AND ");
        return *matchesInOrder(db, words, &match, wanted, std::numeric_limits<int64_t>::max(), sink);
    }
    // Only short words in many vocabulary words: they are in so many tracks that the first ones
    // in order hold a page, else the scan.
    if (const auto found = matchesInOrder(db, words, nullptr, wanted, tuning.maxWalk, sink))
        return *found;
    return scan(db, words, limit, sink);
}

} // namespace twserver
