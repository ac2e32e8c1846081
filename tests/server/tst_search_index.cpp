// The service's search through its full-text index answers exactly what a LIKE over every track
// answers: the same tracks in the same order, for substrings, short words, accents (only ASCII
// letters match in either case), LIKE's wildcards, and a generated catalogue of 20,000 tracks on
// every path the search can take. The index of an older database is built once, in resumable steps.
#include "Catalogue.h"
#include "CatalogueGenerator.h"
#include "Schema.h"
#include "Replies.h"
#include "SearchIndex.h"

#include <QTemporaryDir>
#include <QTest>

using namespace twserver;

namespace {

QStringList titlesOf(const std::vector<TrackRecord> &tracks)
{
    QStringList out;
    for (const auto &t : tracks)
        out << QString::fromStdString(t.title);
    return out;
}

std::vector<int64_t> idsOf(const std::vector<TrackRecord> &tracks)
{
    std::vector<int64_t> out;
    for (const auto &t : tracks)
        out.push_back(t.id);
    return out;
}

// Every field of each track, as a reply shows them.
QStringList recordsOf(const std::vector<TrackRecord> &tracks)
{
    QStringList out;
    for (const auto &t : tracks)
        out << QString::fromStdString(std::to_string(t.id) + "|" + t.artist + "|" + t.title + "|" + t.length + "|"
                                      + t.album + "|" + t.genre + "|" + t.url + "|" + t.albumArt + "|" + t.author);
    return out;
}

std::unique_ptr<Database> openDatabase(const QTemporaryDir &dir)
{
    auto db = std::make_unique<Database>((dir.path() + "/tunewren.db").toStdString());
    CreateSchema(*db);
    return db;
}

// Takes the search index out of a database, as it was before the index came.
void dropIndex(Database &db)
{
    db.exec("DROP TRIGGER track_search_insert; DROP TRIGGER track_search_delete; DROP TRIGGER track_search_update;"
            "DROP TABLE track_search; DROP TABLE track_search_words; DROP INDEX IF EXISTS tracks_in_order;"
            "DELETE FROM settings WHERE key LIKE 'search_index%'");
}

// The first ids of the scan's answers: a page of any limit up to 500 is their beginning.
std::vector<std::vector<int64_t>> scanAnswers(Catalogue &catalogue, const std::vector<std::string> &queries)
{
    std::vector<std::vector<int64_t>> out;
    for (const std::string &q : queries) {
        std::vector<int64_t> ids = idsOf(catalogue.scanSearch(q, 500));
        out.push_back(std::move(ids));
    }
    return out;
}

// Every generated query answers the same through the index as through the scan.
void compareWithScan(Catalogue &catalogue, const std::vector<std::string> &queries,
                     const std::vector<std::vector<int64_t>> &scanned, int limit)
{
    for (size_t i = 0; i < queries.size(); ++i) {
        const auto indexed = idsOf(catalogue.search(queries[i], limit));
        const auto expected = std::vector<int64_t>(scanned[i].begin(),
                                                   scanned[i].begin() + std::min(scanned[i].size(), size_t(limit) + 1));
        if (indexed != expected)
            QFAIL(qPrintable(QString("\"%1\" (limit %2): %3 tracks through the index, %4 by the scan")
                                 .arg(QString::fromStdString(queries[i]))
                                 .arg(limit)
                                 .arg(indexed.size())
                                 .arg(expected.size())));
    }
}

} // namespace

class TestSearchIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir m_generatedDir;
    std::unique_ptr<Database> m_generated;
    std::vector<std::string> m_queries;
    std::vector<std::vector<int64_t>> m_scanned;

private slots:
    void initTestCase()
    {
        m_generated = openDatabase(m_generatedDir);
        GenerateCatalogue(*m_generated, 20000, 29);
        m_queries = GenerateQueries(29, 300);
        Catalogue catalogue(*m_generated);
        m_scanned = scanAnswers(catalogue, m_queries);
    }

    void generatedCatalogueHasNoFreePages()
    {
        Statement pages(*m_generated, "SELECT (SELECT freelist_count FROM pragma_freelist_count), "
                                      "(SELECT page_count FROM pragma_page_count)");
        QVERIFY(pages.step());
        QCOMPARE(pages.integer(0), 0);
        QVERIFY(pages.integer(1) > 100);
    }

    void substringsMatchAsTheScanDoes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");  // in the order artist, album, id
        QTest::newRow("inside another word") << "ain" << QStringList{"Café au lait", "Rain", "rain rain"};
        QTest::newRow("two letters, other case") << "AI" << QStringList{"Café au lait", "Rain", "rain rain"};
        QTest::newRow("one letter") << "o"
                                    << QStringList{"100% Pure", "Café au lait", "Rain", "rain rain", "夜"};
        QTest::newRow("a whole field of two letters") << "go" << QStringList{"rain rain"};
        QTest::newRow("a digit") << "2" << QStringList{"Rain"};
        QTest::newRow("a short and a long word") << "u2 rain" << QStringList{"Rain"};
        QTest::newRow("accent, ASCII letters in other case") << "café" << QStringList{"Café au lait"};
        QTest::newRow("accented letter in other case does not match") << "été" << QStringList{};
        QTest::newRow("accented letter as written") << "Été" << QStringList{"Café au lait"};
        QTest::newRow("one accented letter") << "é" << QStringList{"Café au lait"};
        QTest::newRow("one capital accented letter") << "É" << QStringList{"ÉTÉ", "Café au lait"};
        QTest::newRow("percent is a letter") << "%" << QStringList{"100% Pure"};
        QTest::newRow("underscore is a letter") << "_" << QStringList{"100% Pure"};
        QTest::newRow("underscore inside a word") << "a_b" << QStringList{"100% Pure"};
        QTest::newRow("backslash") << "\\" << QStringList{"say\"hi\""};
        QTest::newRow("double quote") << "\"hi" << QStringList{"say\"hi\""};
        QTest::newRow("other script, one character") << "夜" << QStringList{"夜"};
        QTest::newRow("other script, two characters") << "の歌" << QStringList{"夜"};
        QTest::newRow("twelve words") << "u 2 r a i n b o y c k ROCK" << QStringList{"Rain"};
        QTest::newRow("across two fields") << "rainrock" << QStringList{};
        QTest::newRow("every word required") << "rain jazz" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void substringsMatchAsTheScanDoes()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QTemporaryDir dir;
        auto db = openDatabase(dir);
        Catalogue catalogue(*db);
        const std::vector<std::array<const char *, 4>> tracks = {
            {"U2", "Rain", "Boy", "Rock"},
            {"Maintainers", "Café au lait", "Été", "Chanson"},
            {"CAFÉ DEL MAR", "ÉTÉ", "Ibiza", "Ambient"},
            {"a_b", "100% Pure", "x", "Pop"},
            {"abc", "say\"hi\"", "Back\\slash", "Jazz"},
            {"Zed", "rain rain", "Go", "Lo-Fi"},
            {"日本の歌", "夜", "東京", "J-Pop"},
        };
        for (const auto &[artist, title, album, genre] : tracks)
            catalogue.add({0, artist, title, "00:03:00", album, genre, "http://music.example/a.mp3", NoAlbumPath, ""},
                          std::nullopt);
        QVERIFY(SearchIndex::ready(*db));
        const std::string q = query.toStdString();
        QCOMPARE(titlesOf(catalogue.search(q, 500)), titles);
        QCOMPARE(titlesOf(catalogue.scanSearch(q, 500)), titles);
        // A page one short of the answer: limit + 1 rows, the same ones.
        if (titles.size() > 1)
            QCOMPARE(titlesOf(catalogue.search(q, int(titles.size()) - 2)), titles.mid(0, titles.size() - 1));
    }

    // Each tuning sends the generated queries down other paths: sorted candidates, reading in
    // order, the vocabulary for short words and the fall-backs when those run out.
    void generatedCatalogueAnswersAsTheScan_data()
    {
        QTest::addColumn<int>("maxCandidates");
        QTest::addColumn<int>("maxWalk");
        QTest::addColumn<int>("maxVocabularyWords");
        QTest::addColumn<int>("limit");
        QTest::newRow("as served") << 4000 << 20000 << 300 << 500;
        QTest::newRow("small pages") << 4000 << 20000 << 300 << 10;
        QTest::newRow("tight bounds") << 30 << 300 << 4 << 20;
    }
    void generatedCatalogueAnswersAsTheScan()
    {
        QFETCH(int, maxCandidates);
        QFETCH(int, maxWalk);
        QFETCH(int, maxVocabularyWords);
        QFETCH(int, limit);
        QVERIFY(SearchIndex::ready(*m_generated));
        Catalogue catalogue(*m_generated, {maxCandidates, maxWalk, size_t(maxVocabularyWords)});
        QCOMPARE(catalogue.count(), int64_t(20000));
        compareWithScan(catalogue, m_queries, m_scanned, limit);
        // Common words do find pages: the comparison is not between two empty answers.
        QCOMPARE(catalogue.search("love", 500).size(), size_t(501));
        QVERIFY(!catalogue.search("U2", 500).empty());
    }

    // A new artist or album goes between its neighbours in the index's order; added always at the
    // same end, they run out of room and share places, and the answers stay in order.
    void artistsAddedInOrderShareTheirPlaces_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("each before the others") << true;
        QTest::newRow("each after the others") << false;
    }
    void artistsAddedInOrderShareTheirPlaces()
    {
        QFETCH(bool, backwards);
        QTemporaryDir dir;
        auto db = openDatabase(dir);
        Catalogue catalogue(*db);
        for (int i = 0; i < 60; ++i) {
            const int n = backwards ? 59 - i : i;
            const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
            for (const char *album : {"B side", "a side"})
                catalogue.add({0, "Artist " + number, (n % 3 ? "Song " : "Tune ") + number, "00:03:00", album, "Pop",
                               "http://music.example/a.mp3", NoAlbumPath, ""},
                              std::nullopt);
        }
        Statement shared(*db, "SELECT COUNT(*) - COUNT(DISTINCT place) FROM track_groups");
        QVERIFY(shared.step() && shared.integer(0) > 0);
        for (const char *query : {"song", "artist", "side", "s", "tune art"})
            for (int limit : {0, 3, 40, 500}) {
                const auto indexed = idsOf(catalogue.search(query, limit));
                QVERIFY(!indexed.empty());
                QCOMPARE(indexed, idsOf(catalogue.scanSearch(query, limit)));
            }
    }

    // Tracks changed or taken out of the catalogue (by hand: the service only adds) leave the
    // index at their old place, and come back at their new one.
    void changedAndDeletedTracksFollowInTheIndex()
    {
        QTemporaryDir dir;
        auto db = openDatabase(dir);
        GenerateCatalogue(*db, 3000, 11);
        db->exec("UPDATE tracks SET artist = 'Zz Moved Love' WHERE id % 7 = 0;"
                 "UPDATE tracks SET title = 'Renamed' WHERE id % 11 = 0;"
                 "DELETE FROM tracks WHERE id % 13 = 0");
        Catalogue catalogue(*db);
        const auto queries = GenerateQueries(11, 60);
        compareWithScan(catalogue, queries, scanAnswers(catalogue, queries), 500);
        for (const char *query : {"zz moved", "renamed", "love"})
            QCOMPARE(idsOf(catalogue.search(query, 500)), idsOf(catalogue.scanSearch(query, 500)));
        QVERIFY(!catalogue.search("zz moved", 500).empty());
        Statement integrity(*db, "INSERT INTO track_search(track_search, rank) VALUES ('integrity-check', 0)");
        integrity.run();
    }

    // Search reads a copy of the searched tracks laid out in its order: every field comes out as
    // the tracks table has it, also after a track changes, its member goes, or its name holds a
    // NUL or bytes that are not UTF-8 (where the test of a match is LIKE's own).
    void rowsInSearchOrderCarryEveryField()
    {
        QTemporaryDir dir;
        auto db = openDatabase(dir);
        GenerateCatalogue(*db, 3000, 13);
        db->exec("INSERT INTO members(id, name, password_hash, created) VALUES (7, 'ann', 'x', 0), (8, 'bo', 'x', 0);"
                 "UPDATE tracks SET author_id = 7 WHERE id % 3 = 0;"
                 "UPDATE tracks SET author_id = 8 WHERE id % 5 = 0;"
                 "UPDATE tracks SET url = 'http://music.example/moved' || id || '.mp3', length = '09:09',"
                 " albumart = '/covers/x.jpg' WHERE id % 4 = 0;"
                 "UPDATE tracks SET artist = 'Love ' || artist WHERE id % 9 = 0;"
                 "UPDATE tracks SET artist = 'AAA', album = 'AAA', genre = 'AAA',"
                 " title = CAST(X'5A7A0065' AS TEXT) WHERE id = 10;"  // "Zz\0e": LIKE reads "Zz"
                 "UPDATE tracks SET title = CAST(X'4C6F7665FF4C6F7374' AS TEXT) WHERE id = 11;"  // not UTF-8
                 "DELETE FROM members WHERE id = 8");
        Catalogue catalogue(*db);
        for (const char *query : {"love", "lost", "lo", "e", "zz", "love the", "ann", "moved", "a e"})
            QCOMPARE(recordsOf(catalogue.search(query, 500)), recordsOf(catalogue.scanSearch(query, 500)));
        QVERIFY(recordsOf(catalogue.search("love", 500)).join('\n').contains("|ann"));
        // The reply written straight from the rows is the one made from the scan's records, and
        // the stored NUL does not break its lines.
        for (const char *query : {"love", "lo", "zz", "moved"}) {
            SearchReplyWriter page("http://x", 500);
            const size_t found = catalogue.searchInto(query, 500, page);
            auto scanned = catalogue.scanSearch(query, 500);
            QCOMPARE(found, scanned.size());
            scanned.resize(std::min<size_t>(scanned.size(), 500));
            const std::string reply = page.reply("found");
            QCOMPARE(reply, SearchReply("found", scanned, "http://x"));
            QCOMPARE(std::count(reply.begin(), reply.end(), '\n'), std::ptrdiff_t(1 + 9 * scanned.size()));
            QVERIFY(reply.find('\0') == std::string::npos);
        }
    }

    // A database whose index came before the copy of the rows in search order gets both built
    // again at its next start, by the same resumable steps, with the same answers.
    void indexWithoutTheRowsInOrderIsBuiltAgain()
    {
        QTemporaryDir dir;
        {
            auto db = openDatabase(dir);
            GenerateCatalogue(*db, 2000, 5);
            db->exec("DROP TRIGGER track_rows_insert; DROP TRIGGER track_rows_delete; DROP TRIGGER track_rows_update;"
                     "DROP TABLE track_rows");
        }
        auto db = openDatabase(dir);
        QVERIFY(!SearchIndex::ready(*db));
        SearchIndex::build(*db);
        QVERIFY(SearchIndex::ready(*db));
        Statement rows(*db, "SELECT (SELECT COUNT(*) FROM track_rows) - (SELECT COUNT(*) FROM tracks)");
        QVERIFY(rows.step());
        QCOMPARE(rows.integer(0), int64_t(0));
        Catalogue catalogue(*db);
        const auto queries = GenerateQueries(5, 60);
        compareWithScan(catalogue, queries, scanAnswers(catalogue, queries), 500);
    }

    // A database whose index has the first format (trigram positions, tracks at their ids) gets
    // the present one at its next start, with the same answers and the words counted once.
    void indexOfTheFirstFormatIsBuiltAgain()
    {
        QTemporaryDir dir;
        int64_t words = 0;
        {
            auto db = openDatabase(dir);
            GenerateCatalogue(*db, 2000, 5);
            {
                Statement count(*db, "SELECT SUM(tracks) FROM track_search_words");
                QVERIFY(count.step());
                words = count.integer(0);
            }
            db->exec("DROP TABLE track_search;"
                     "CREATE VIRTUAL TABLE track_search USING fts5(artist, title, album, genre, content='',"
                     " tokenize='trigram case_sensitive 0');"
                     "INSERT INTO track_search(rowid, artist, title, album, genre)"
                     " SELECT id, ' ' || artist || ' ', ' ' || title || ' ', ' ' || album || ' ', ' ' || genre || ' '"
                     " FROM tracks");
        }
        auto db = openDatabase(dir);
        QVERIFY(!SearchIndex::ready(*db));
        SearchIndex::build(*db);
        QVERIFY(SearchIndex::ready(*db));
        Statement count(*db, "SELECT SUM(tracks) FROM track_search_words");
        QVERIFY(count.step());
        QCOMPARE(count.integer(0), words);
        Catalogue catalogue(*db);
        const auto queries = GenerateQueries(5, 60);
        compareWithScan(catalogue, queries, scanAnswers(catalogue, queries), 500);
    }

    // An older database gets its index in steps; stopped between two, the next run goes on from
    // there, and until it is ready search answers by scanning.
    void indexOfAnOlderDatabaseBuildsResumably()
    {
        QTemporaryDir dir;
        {
            auto db = openDatabase(dir);
            GenerateCatalogue(*db, 3000, 7);
            dropIndex(*db);
        }
        auto db = openDatabase(dir);
        QVERIFY(!SearchIndex::ready(*db));
        Catalogue catalogue(*db);
        const auto before = catalogue.scanSearch("love", 100000);
        QCOMPARE(idsOf(catalogue.search("love", 100000)), idsOf(before));

        std::vector<int64_t> steps;
        struct Stop {};
        try {
            SearchIndex::build(*db, [&](int64_t done, int64_t total) {
                steps.push_back(done);
                QCOMPARE(total, int64_t(3000));
                if (done == 2000)
                    throw Stop{};
            }, 1000);
        } catch (const Stop &) {
        }
        QCOMPARE(steps, (std::vector<int64_t>{1000, 2000}));
        QVERIFY(!SearchIndex::ready(*db));
        // A track added meanwhile goes through the triggers and is found once the index is ready.
        const int64_t added = catalogue.add({0, "Late", "Latecomer", "00:01:00", "Love", "Pop", "http://music.example/l.mp3",
                                             NoAlbumPath, ""},
                                            std::nullopt);

        db.reset();
        db = openDatabase(dir);
        steps.clear();
        SearchIndex::build(*db, [&](int64_t done, int64_t) { steps.push_back(done); }, 1000);
        QCOMPARE(steps, (std::vector<int64_t>{3000}));
        QVERIFY(SearchIndex::ready(*db));
        Catalogue after(*db);
        const auto queries = GenerateQueries(7, 100);
        compareWithScan(after, queries, scanAnswers(after, queries), 500);
        QCOMPARE(after.search("latecomer", 500).size(), size_t(1));
        QCOMPARE(after.search("latecomer", 500).front().id, added);
        QCOMPARE(after.search("love", 100000).size(), before.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_search_index.moc"
