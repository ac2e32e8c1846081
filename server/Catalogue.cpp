/*
 * Implements the catalogue store over SQLite. A write locks the shared database, inserts and
 * indexes the track in one transaction, and then calls changed() so that cached answers from the
 * old generation miss. Reads take a reader connection. A search splits the query into words,
 * refuses it when searchProblem objects, and passes the words to SearchIndex together with a sink
 * that receives the matching tracks.
 */
#include "Catalogue.h"
#include "Schema.h"
#include "SearchIndex.h"

#include <algorithm>
#include <ctime>
#include <sstream>

namespace twserver {

TrackRecord ReadTrackColumns(const Statement &st, bool withAuthor)
{
    TrackRecord t;
    // Column positions are fixed and must follow the order of TrackColumns; column 8 is read only
    // withAuthor.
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

// COALESCE gives an empty author when author_id is NULL or matches no member.
constexpr const char *TrackColumns =
    "t.id, t.artist, t.title, t.length, t.album, t.genre, t.url, t.albumart, COALESCE(m.name, '')";
constexpr const char *TrackFrom = " FROM tracks t LEFT JOIN members m ON m.id = t.author_id ";

TrackRecord readTrack(const Statement &st) { return ReadTrackColumns(st, true); }

} // namespace

std::vector<std::string> SearchWords(std::string_view query)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(query)};
    // Stream extraction splits on any whitespace, so "  rock  blue " gives two words and a blank
    // query gives none.
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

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
    // Taken straight after the insert, before the index statements run on the same connection.
    const int64_t id = m_db.lastInsertId();
    SearchIndex::addWords(m_db, t);
    tx.commit();
    // Bumped only after the commit. A reader that saw the old generation and then read the new
    // rows caches its answer under a generation that already misses. Bumping before the commit
    // could instead cache old rows under the new generation.
    changed();
    return id;
}

std::string Catalogue::searchProblem(std::string_view query)
{
    const std::vector<std::string> terms = SearchWords(query);
    const bool tooLong = std::any_of(terms.begin(), terms.end(),
                                     [](const std::string &w) { return w.size() > MaxSearchWordLength; });
    // Word length counts bytes, so an accented word reaches the 64 limit with fewer letters; a
    // blank query is not a problem here.
    if (terms.size() <= MaxSearchWords && !tooLong)
        return {};
    return "Search for at most " + std::to_string(MaxSearchWords) + " words of at most "
           + std::to_string(MaxSearchWordLength) + " characters";
}

std::vector<TrackRecord> Catalogue::search(std::string_view query, int limit)
{
    TrackList list;
    searchInto(query, limit, list);
    return std::move(list.tracks);
}

size_t Catalogue::searchInto(std::string_view query, int limit, TrackSink &sink)
{
    const std::vector<std::string> terms = SearchWords(query);
    // A blank query returns nothing before any reader connection is taken.
    if (terms.empty() || !searchProblem(query).empty())
        return 0;
    ReadConnection reader = m_db.read();
    return SearchIndex::search(reader.db(), terms, limit, m_tuning, sink);
}

std::vector<TrackRecord> Catalogue::scanSearch(std::string_view query, int limit)
{
    const std::vector<std::string> terms = SearchWords(query);
    if (terms.empty() || !searchProblem(query).empty())
        return {};
    ReadConnection reader = m_db.read();
    return SearchIndex::scan(reader.db(), terms, limit);
}

std::vector<TrackRecord> Catalogue::newest(int limit)
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    // Tracks added in the same second come with the highest id first.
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
    // When several tracks share a URL, the oldest id is returned.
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
    // COUNT(*) always yields exactly one row, so the result of step is not needed.
    st.step();
    return st.integer(0);
}

std::vector<Catalogue::Cover> Catalogue::covers(std::string_view artist, std::string_view album, int limit)
{
    ReadConnection reader = m_db.read();
    Database &db = reader.db();
    // Only .jpg art other than NoAlbumPath is returned, one row per picture. Exact album matches
    // come first (letter case ignored), then exact artist matches, then pictures by their earliest
    // track.
    Statement st(db, "SELECT artist, album, albumart FROM tracks "
                       "WHERE albumart LIKE '%.jpg' AND albumart <> ?5 "
                       "AND artist LIKE ?1 ESCAPE '\\' AND album LIKE ?2 ESCAPE '\\' "
                       "GROUP BY albumart "
                       "ORDER BY (album = ?4 COLLATE NOCASE) DESC, (artist = ?3 COLLATE NOCASE) DESC, MIN(id) "
                       "LIMIT ?6");
    // ?1 and ?2 are LIKE patterns in which a backslash escapes a wildcard; ?3 and ?4 are the plain
    // strings used for the exact-match ordering.
    st.bind(1, ContainsPattern(artist)).bind(2, ContainsPattern(album)).bind(3, artist).bind(4, album);
    st.bind(5, NoAlbumPath).bind(6, int64_t(limit));
    std::vector<Cover> out;
    while (st.step())
        out.push_back({st.text(0), st.text(1), st.text(2)});
    return out;
}

} // namespace twserver
