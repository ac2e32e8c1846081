#include "Catalogue.h"
#include "Schema.h"

#include "SearchIndex.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <variant>

namespace twserver {

TrackRecord ReadTrackColumns(const Statement &st, bool withAuthor)
{
    TrackRecord t;
    t.id = st.integer(0);
    t.artist = st.text(1);
    t.title = st.text(2);
    t.length = st.text(3);
    t.album = st.text(4);
    t.genre = st.text(5);
    t.url = st.text(6);
    t.albumArt = st.text(7);
    if (withAuthor)
        t.author = st.text(8);
    return t;
}

namespace {

constexpr const char *TrackColumns =
    "t.id, t.artist, t.title, t.length, t.album, t.genre, t.url, t.albumart, COALESCE(m.name, '')";
constexpr const char *TrackFrom = " FROM tracks t LEFT JOIN members m ON m.id = t.author_id ";

TrackRecord readTrack(const Statement &st) { return ReadTrackColumns(st, true); }

std::vector<std::string> words(std::string_view query)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(query)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

int64_t Catalogue::add(const TrackRecord &t, std::optional<int64_t> authorId)
{
    auto lock = m_db.lock();
    Transaction tx(m_db);
    Statement st(m_db, "INSERT INTO tracks(artist, title, length, album, genre, url, albumart, author_id, added) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    st.bind(1, t.artist).bind(2, t.title).bind(3, t.length).bind(4, t.album).bind(5, t.genre);
    st.bind(6, t.url).bind(7, t.albumArt);
    if (authorId)
        st.bind(8, *authorId);
    else
        st.bindNull(8);
    st.bind(9, int64_t(std::time(nullptr))).run();
    const int64_t id = m_db.lastInsertId();
    SearchIndex::addWords(m_db, t);
    tx.commit();
    return id;
}

std::string Catalogue::searchProblem(std::string_view query)
{
    const std::vector<std::string> terms = words(query);
    const bool tooLong = std::any_of(terms.begin(), terms.end(),
                                     [](const std::string &w) { return w.size() > MaxSearchWordLength; });
    if (terms.size() <= MaxSearchWords && !tooLong)
        return {};
    return "Search for at most " + std::to_string(MaxSearchWords) + " words of at most "
           + std::to_string(MaxSearchWordLength) + " characters";
}

namespace {

// The condition that every word holds: the exact test of a match, for the scan and for the
// index's candidates alike. Word i is bound as ?(i + 1).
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

constexpr const char *SearchOrder = " ORDER BY t.artist COLLATE NOCASE, t.album COLLATE NOCASE, t.id";

// Runs a search statement whose words are ?1..?n and whose other values follow them.
std::vector<TrackRecord> runSearch(Database &db, const std::string &sql, const std::vector<std::string> &terms,
                                   const std::vector<std::variant<int64_t, std::string>> &more)
{
    Statement st(db, sql);
    int at = 1;
    for (const std::string &term : terms)
        st.bind(at++, ContainsPattern(term));
    for (const auto &value : more) {
        if (std::holds_alternative<int64_t>(value))
            st.bind(at++, std::get<int64_t>(value));
        else
            st.bind(at++, std::get<std::string>(value));
    }
    std::vector<TrackRecord> out;
    while (st.step())
        out.push_back(readTrack(st));
    return out;
}

std::string join(const std::vector<std::string> &parts, const char *between)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

} // namespace

std::vector<TrackRecord> Catalogue::search(std::string_view query, int limit)
{
    const std::vector<std::string> terms = words(query);
    if (terms.empty() || !searchProblem(query).empty())
        return {};
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    if (!SearchIndex::ready(db) || !std::all_of(terms.begin(), terms.end(), SearchIndex::indexable))
        return scan(db, terms, limit);

    const int64_t wanted = int64_t(limit) + 1;
    const size_t n = terms.size();
    const std::string columns = std::string("SELECT ") + TrackColumns;
    const std::string members = " LEFT JOIN members m ON m.id = t.author_id ";

    // The tracks the full-text query names, checked word by word and sorted.
    const auto candidates = [&](const std::string &match) {
        return runSearch(db,
                         columns + " FROM (SELECT rowid AS id FROM track_search WHERE track_search MATCH ?"
                             + std::to_string(n + 1) + ") h CROSS JOIN tracks t ON t.id = h.id" + members + "WHERE "
                             + wordConditions(n) + SearchOrder + " LIMIT ?" + std::to_string(n + 2),
                         terms, {match, wanted});
    };
    // Many matches: the first tracks in the wanted order hold a page of them, so reading those
    // (from the index alone, the track's row only for a match) beats sorting every match.
    // Nothing when the tracks up to about the maxWalk-th do not settle the page.
    const auto walk = [&]() -> std::optional<std::vector<TrackRecord>> {
        Statement edge(db, "SELECT artist FROM tracks INDEXED BY tracks_in_order "
                           "ORDER BY artist COLLATE NOCASE, album COLLATE NOCASE, id LIMIT 1 OFFSET ?1");
        edge.bind(1, m_tuning.maxWalk - 1);
        const bool bounded = edge.step();
        std::vector<TrackRecord> found =
            bounded ? runSearch(db,
                                columns + " FROM tracks t INDEXED BY tracks_in_order" + members + "WHERE "
                                    + wordConditions(n) + " AND t.artist COLLATE NOCASE <= ?" + std::to_string(n + 1)
                                    + SearchOrder + " LIMIT ?" + std::to_string(n + 2),
                                terms, {edge.text(0), wanted})
                    : runSearch(db,
                                columns + " FROM tracks t INDEXED BY tracks_in_order" + members + "WHERE "
                                    + wordConditions(n) + SearchOrder + " LIMIT ?" + std::to_string(n + 1),
                                terms, {wanted});
        if (int64_t(found.size()) == wanted || !bounded)
            return found;
        return std::nullopt;
    };

    // What each word may add to the full-text query, and about how many tracks hold it: a word of
    // three characters or more as a phrase, counted in the index up to a bound; a shorter one as
    // the vocabulary words that hold it, found by a walk over the vocabulary, not the catalogue.
    const int64_t countUpTo = m_tuning.maxCandidates * 4;
    struct Narrowing {
        std::string match;  // empty: the word is left to the LIKE check
        int64_t tracks;
        bool phrase;
    };
    std::vector<Narrowing> narrowing;
    for (const std::string &term : terms) {
        if (SearchIndex::characters(term) >= 3) {
            const std::string match = SearchIndex::phrase(term);
            Statement count(db, "SELECT COUNT(*) FROM (SELECT 1 FROM track_search WHERE track_search MATCH ?1 LIMIT ?2)");
            count.bind(1, match).bind(2, countUpTo);
            count.step();
            narrowing.push_back({match, count.integer(0), true});
            continue;
        }
        const SearchIndex::Vocabulary v = SearchIndex::wordsHolding(db, term, m_tuning.maxVocabularyWords);
        const bool named = v.named && std::all_of(v.words.begin(), v.words.end(), SearchIndex::indexable);
        narrowing.push_back({named ? "(" + matchOfVocabulary(v.words) + ")" : std::string(), v.tracks, false});
    }
    const int64_t fewest = std::min_element(narrowing.begin(), narrowing.end(), [](const Narrowing &a, const Narrowing &b) {
                               return a.tracks < b.tracks;
                           })->tracks;
    if (fewest == 0)
        return {};
    // Only words that hold few tracks go into the query: a common one costs more to look up than
    // its LIKE check on the candidates.
    std::vector<std::string> selective;
    for (const Narrowing &word : narrowing)
        if (!word.match.empty() && word.tracks < countUpTo)
            selective.push_back(word.match);
    // Few matches are sorted at once. With more, reading the catalogue in order finds a page
    // sooner, unless they are so rare that it would read past maxWalk tracks for one.
    if (fewest > m_tuning.maxCandidates || selective.empty()) {
        Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM tracks");
        last.step();
        if (fewest >= countUpTo || wanted * last.integer(0) / fewest <= m_tuning.maxWalk || selective.empty())
            if (auto page = walk())
                return *page;
    }
    // Only common words, and no page among the first tracks: their phrases intersected still
    // beat reading every track (a common short word's many vocabulary words do not).
    if (selective.empty())
        for (const Narrowing &word : narrowing)
            if (word.phrase)
                selective.push_back(word.match);
    if (selective.empty())
        return scan(db, terms, limit);
    return candidates(join(selective, " AND "));
}

std::string Catalogue::matchOfVocabulary(const std::vector<std::string> &vocabularyWords)
{
    std::vector<std::string> phrases;
    for (const std::string &w : vocabularyWords)
        phrases.push_back(SearchIndex::characters(w) >= 3 ? SearchIndex::phrase(w) : SearchIndex::wholeWordPhrase(w));
    return join(phrases, " OR ");
}

std::vector<TrackRecord> Catalogue::scanSearch(std::string_view query, int limit)
{
    const std::vector<std::string> terms = words(query);
    if (terms.empty() || !searchProblem(query).empty())
        return {};
    ReadConnection reader = m_db.read();
    return scan(reader.db(), terms, limit);
}

// Every word a LIKE over the whole catalogue: what the index must answer, and the way for
// databases whose index is still being built.
std::vector<TrackRecord> Catalogue::scan(Database &db, const std::vector<std::string> &terms, int limit)
{
    // One fixed condition per word; the words themselves only ever travel as bound values.
    return runSearch(db,
                     std::string("SELECT ") + TrackColumns + TrackFrom + "WHERE " + wordConditions(terms.size())
                         + SearchOrder + " LIMIT ?" + std::to_string(terms.size() + 1),
                     terms, {int64_t(limit) + 1});
}

std::vector<TrackRecord> Catalogue::newest(int limit)
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    Statement st(db, std::string("SELECT ") + TrackColumns + TrackFrom + "ORDER BY t.added DESC, t.id DESC LIMIT ?1");
    st.bind(1, int64_t(limit));
    std::vector<TrackRecord> out;
    while (st.step())
        out.push_back(readTrack(st));
    return out;
}

std::optional<TrackRecord> Catalogue::byId(int64_t id)
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    Statement st(db, std::string("SELECT ") + TrackColumns + TrackFrom + "WHERE t.id = ?1");
    st.bind(1, id);
    if (st.step())
        return readTrack(st);
    return std::nullopt;
}

std::optional<int64_t> Catalogue::idOfUrl(std::string_view url)
{
    auto lock = m_db.lock();
    Statement st(m_db, "SELECT id FROM tracks WHERE url = ?1 ORDER BY id LIMIT 1");
    st.bind(1, url);
    if (st.step())
        return st.integer(0);
    return std::nullopt;
}

int64_t Catalogue::count()
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    Statement st(db, "SELECT COUNT(*) FROM tracks");
    st.step();
    return st.integer(0);
}

std::vector<Catalogue::Cover> Catalogue::covers(std::string_view artist, std::string_view album, int limit)
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    Statement st(db, "SELECT artist, album, albumart FROM tracks "
                       "WHERE albumart LIKE '%.jpg' AND albumart <> ?5 "
                       "AND artist LIKE ?1 ESCAPE '\\' AND album LIKE ?2 ESCAPE '\\' "
                       "GROUP BY albumart "
                       "ORDER BY (album = ?4 COLLATE NOCASE) DESC, (artist = ?3 COLLATE NOCASE) DESC, MIN(id) "
                       "LIMIT ?6");
    st.bind(1, ContainsPattern(artist)).bind(2, ContainsPattern(album)).bind(3, artist).bind(4, album);
    st.bind(5, NoAlbumPath).bind(6, int64_t(limit));
    std::vector<Cover> out;
    while (st.step())
        out.push_back({st.text(0), st.text(1), st.text(2)});
    return out;
}

} // namespace twserver
