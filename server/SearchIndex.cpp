#include "SearchIndex.h"
#include "Schema.h"

#include <algorithm>
#include <limits>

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

// The triggers index every column padded with a space at each end, so that a vocabulary word
// shorter than three characters can be looked up as " word ".
constexpr const char *Schema = R"SQL(
CREATE VIRTUAL TABLE IF NOT EXISTS track_search USING fts5(
  artist, title, album, genre, content='', tokenize='trigram case_sensitive 0');
CREATE TABLE IF NOT EXISTS track_search_words (
  word TEXT PRIMARY KEY,
  tracks INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS track_search_insert AFTER INSERT ON tracks BEGIN
  INSERT INTO track_search(rowid, artist, title, album, genre)
  VALUES (new.id, ' ' || new.artist || ' ', ' ' || new.title || ' ', ' ' || new.album || ' ', ' ' || new.genre || ' ');
END;
CREATE TRIGGER IF NOT EXISTS track_search_delete AFTER DELETE ON tracks
WHEN old.id <= (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_built_to')
  OR old.id > (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_target') BEGIN
  INSERT INTO track_search(track_search, rowid, artist, title, album, genre)
  VALUES ('delete', old.id, ' ' || old.artist || ' ', ' ' || old.title || ' ', ' ' || old.album || ' ', ' ' || old.genre || ' ');
END;
CREATE TRIGGER IF NOT EXISTS track_search_update AFTER UPDATE OF id, artist, title, album, genre ON tracks
WHEN old.id <= (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_built_to')
  OR old.id > (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'search_index_target') BEGIN
  INSERT INTO track_search(track_search, rowid, artist, title, album, genre)
  VALUES ('delete', old.id, ' ' || old.artist || ' ', ' ' || old.title || ' ', ' ' || old.album || ' ', ' ' || old.genre || ' ');
  INSERT INTO track_search(rowid, artist, title, album, genre)
  VALUES (new.id, ' ' || new.artist || ' ', ' ' || new.title || ' ', ' ' || new.album || ' ', ' ' || new.genre || ' ');
END;
)SQL";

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
    // The tracks in the order search answers in, with the other searched columns, so that reading
    // them in order needs a track's row only when it matches.
    db.exec("CREATE INDEX IF NOT EXISTS tracks_in_order "
            "ON tracks(artist COLLATE NOCASE, album COLLATE NOCASE, id, title, genre)");
    if (GetSetting(db, StateKey))
        return;
    Transaction tx(db);
    db.exec(Schema);
    Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM tracks");
    last.step();
    const int64_t target = last.integer(0);
    SetSetting(db, TargetKey, std::to_string(target));
    SetSetting(db, BuiltToKey, "0");
    SetSetting(db, StateKey, target == 0 ? "ready" : "building");
    tx.commit();
}

bool SearchIndex::ready(Database &db) { return GetSetting(db, StateKey).value_or("") == "ready"; }

void SearchIndex::build(Database &db, const std::function<void(int64_t, int64_t)> &progress, int64_t batchTracks)
{
    auto lock = db.lock();
    if (ready(db))
        return;
    const int64_t target = settingNumber(db, TargetKey);
    for (int64_t done = settingNumber(db, BuiltToKey); done < target;) {
        const int64_t upTo = std::min(target, done + batchTracks);
        Transaction tx(db);
        Statement index(db, "INSERT INTO track_search(rowid, artist, title, album, genre) "
                            "SELECT id, ' ' || artist || ' ', ' ' || title || ' ', ' ' || album || ' ', ' ' || genre || ' ' "
                            "FROM tracks WHERE id > ?1 AND id <= ?2");
        index.bind(1, done).bind(2, upTo).run();
        std::map<std::string, int64_t> counts;
        Statement rows(db, "SELECT artist, title, album, genre FROM tracks WHERE id > ?1 AND id <= ?2");
        rows.bind(1, done).bind(2, upTo);
        while (rows.step()) {
            TrackRecord t;
            t.artist = rows.text(0);
            t.title = rows.text(1);
            t.album = rows.text(2);
            t.genre = rows.text(3);
            countWords(t, counts);
        }
        addWords(db, counts);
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

void SearchIndex::countWords(const TrackRecord &t, std::map<std::string, int64_t> &counts)
{
    std::vector<std::string> words;
    for (const std::string *field : {&t.artist, &t.title, &t.album, &t.genre}) {
        const std::string lower = asciiLower(*field);
        for (size_t at = 0; at < lower.size();) {
            const size_t end = std::min(lower.find(' ', at), lower.size());
            if (end > at)
                words.push_back(lower.substr(at, end - at));
            at = end + 1;
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const std::string &w : words)
        ++counts[w];
}

void SearchIndex::addWords(Database &db, const std::map<std::string, int64_t> &counts)
{
    auto lock = db.lock();
    Statement st(db, "INSERT INTO track_search_words(word, tracks) VALUES (?1, ?2) "
                     "ON CONFLICT(word) DO UPDATE SET tracks = tracks + excluded.tracks");
    for (const auto &[word, n] : counts) {
        st.bind(1, word).bind(2, n).run();
        st.reset();
    }
}

void SearchIndex::addWords(Database &db, const TrackRecord &track)
{
    std::map<std::string, int64_t> counts;
    countWords(track, counts);
    addWords(db, counts);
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

std::string SearchIndex::phrase(std::string_view word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string SearchIndex::wholeWordPhrase(std::string_view word) { return phrase(" " + std::string(word) + " "); }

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
