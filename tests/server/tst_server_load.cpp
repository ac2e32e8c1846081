// Fifty clients at once, each with its own connection, searching and adding to playlists: no
// request fails, no entry is lost or doubled, every playlist keeps its order, and the database
// passes its integrity check afterwards.
#include "ServerProcess.h"
#include "ServiceSession.h"

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>

#include <sqlite3.h>

using namespace tw;
using namespace tw::test;

// Two tests, each starting its own server: fifty concurrent clients whose requests are counted and
// checked once all threads have joined, and a kill -9 in the middle of concurrent writes followed
// by a restart on the same data folder.
class TestServerLoad : public QObject
{
    Q_OBJECT

    static constexpr int Clients = 50;
    // Each client runs 8 rounds and adds to two playlists per round, so Shared ends with 50 × 8 =
    // 400 entries and each client's own playlist with 8.
    static constexpr int Rounds = 8;
    // Odd t gets Rock and even t gets Jazz, so 6 of the 12 tracks are Rock; that is the count the
    // "load rock" search expects.
    static constexpr int CatalogueTracks = 12;

private slots:
    // Setup runs on the test thread through the session helpers. The fifty threads then post on
    // their own, and the checks only start after every thread has joined.
    void fiftyClientsLoseNothing()
    {
        ServerProcess server;
        QVERIFY2(server.started(), qPrintable(server.failure()));
        UseService(server.root());
        QVERIFY(Register("loader", "load test password"));
        QVERIFY(SignIn("loader", "load test password"));
        for (int t = 0; t < CatalogueTracks; ++t)
            QVERIFY(AddNewSong({"Load Artist", QString("Load Track %1").arg(t), "Load Album", t % 2 ? "Rock" : "Jazz",
                                "00:01:00", QString("http://music.example/load-%1.mp3").arg(t), ""},
                               "loader")
                        .ok);
        // Shared exists before any thread starts, so every client's add to it targets a playlist
        // that is already there.
        QVERIFY(PlaylistChange("loader", "createplaylist", "Shared").ok);

        // Problems inside the threads are counted in atomics instead of being asserted there; both
        // counts are compared to zero on the test thread after the join.
        std::atomic<int> failures{0};
        std::atomic<int> wrongSearches{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < Clients; ++c) {
            // c is captured by value and the counters by reference; the references stay valid
            // because every thread is joined before the function returns.
            clients.emplace_back([c, &failures, &wrongSearches] {
                // Each client is a window of its own, with its own connection.
                PostClient web(PostClient::Redirects::Follow);
                // Counts every reply that is not ok and still returns it, so callers can also
                // check its text; a request can therefore add to failures twice.
                auto post = [&](const FormFields &fields, const char *script = "myPlaylist.php") {
                    const auto reply = web.post(ScriptUrl(script), fields);
                    if (!reply.ok)
                        ++failures;
                    return reply;
                };
                const QString own = QString("Client %1").arg(c);
                if (post({{"username", "loader"}, {"mode", "createplaylist"}, {"playlist", own}}).lines().value(0)
                    != "Playlist " + own + " created")
                    ++failures;
                for (int r = 0; r < Rounds; ++r) {
                    // Even rounds search "load" and expect all 12 tracks; odd rounds search "load
                    // rock" and expect 12 / 2 = 6.
                    const auto rows = ReadSearchReply(post({{"search", r % 2 ? "load rock" : "load"}}, "search.php").lines());
                    if (int(rows.size()) != (r % 2 ? CatalogueTracks / 2 : CatalogueTracks))
                        ++wrongSearches;
                    // Spreads the clients over the rows: client 7 in round 3 gets 6 rows and picks
                    // (7 + 3) % 6 = 4.
                    const ReplyTrack &row = rows.at(size_t((c + r) % rows.size()));
                    // "c7 r3" is unique to one client and one round, so a lost or doubled entry in
                    // Shared makes the title set differ from 400.
                    const QString title = QString("c%1 r%2").arg(c).arg(r);
                    // Shared is written by all fifty threads at once, while the client's own
                    // playlist is written only by this thread, so its order must match the round
                    // order.
                    for (const QString &playlist : {QString("Shared"), own}) {
                        const auto added = post({{"username", "loader"}, {"mode", "addtoplaylist"}, {"playlist", playlist},
                                                 {"artist", row.cells[ColArtist]}, {"title", title},
                                                 {"length", row.cells[ColLength]}, {"size", "0"},
                                                 {"album", row.cells[ColAlbum]}, {"genre", row.cells[ColGenre]},
                                                 {"albumart", row.track.AlbumArt}, {"URL", row.track.Url}});
                        // Beyond the transport status, the first line of the body must confirm the
                        // add for that exact playlist.
                        if (added.lines().value(0) != "Added to " + playlist)
                            ++failures;
                    }
                }
            });
        }
        for (auto &t : clients)
            t.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(wrongSearches.load(), 0);

        // Every entry is there once; each client's own playlist is in the order it added.
        const auto shared = PlaylistSongs("loader", "Shared");
        // 50 × 8 = 400 rows. Together with the set check below, which would shrink on a duplicate
        // title, this shows no entry was lost or doubled.
        QCOMPARE(int(shared.size()), Clients * Rounds);
        QSet<QString> sharedTitles;
        for (const auto &row : shared)
            sharedTitles << row.cells[ColTitle];
        QCOMPARE(int(sharedTitles.size()), Clients * Rounds);
        const QStringList names = PlaylistNames("loader");
        // 50 client playlists plus Shared.
        QCOMPARE(names.size(), Clients + 1);
        for (int c = 0; c < Clients; ++c) {
            const auto songs = PlaylistSongs("loader", QString("Client %1").arg(c));
            QCOMPARE(int(songs.size()), Rounds);
            for (int r = 0; r < Rounds; ++r) {
                QCOMPARE(songs[size_t(r)].cells[ColTitle], QString("c%1 r%2").arg(c).arg(r));
                // Each entry copied its URL from a catalogue row, so every URL keeps the catalogue
                // prefix.
                QVERIFY(songs[size_t(r)].track.Url.startsWith("http://music.example/load-"));
            }
        }
        // The playlist adds created no catalogue tracks.
        QCOMPARE(int(Search("load").size()), CatalogueTracks);

        // The server is stopped before the file is opened read-only. On PostgreSQL there is no
        // file to check.
        server.stop();
        if (TestsOnPostgres())
            return;
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2((server.dataDir() + "/data/tunewren.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                                 nullptr),
                 SQLITE_OK);
        sqlite3_stmt *check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        // The text is copied into a QString before sqlite3_finalize, because the pointer from
        // sqlite3_column_text is invalid after that call.
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        sqlite3_close(db);
        // integrity_check returns a single row reading "ok" when it finds no problems.
        QCOMPARE(verdict, QString("ok"));
    }

    // Writes acknowledged before a kill -9 are all there after a restart on the same folder, the
    // search index's included.
    void acknowledgedWritesSurviveKill9()
    {
        // Held by pointer so that the killed process's dataDir() and database() stay reachable for
        // the restart.
        auto server = std::make_unique<ServerProcess>();
        QVERIFY2(server->started(), qPrintable(server->failure()));
        const QString dataDir = server->dataDir() + "/data";
        const QString script = server->root() + "/TWfiles/";
        QCOMPARE(RawPost(server->root() + "/register", "username=writer&password=writer+password&password2=writer+password").status, 200L);
        const RawReply login = RawPost(script + "login.php", "username=writer&password=writer+password");
        QVERIFY(login.body.startsWith("Login ok"));
        const int at = login.headers.indexOf("twsession=");
        // Takes the header text from "twsession=" up to the next ';', which gives
        // "twsession=<value>" ready to send back as the cookie.
        const QByteArray cookie = login.headers.mid(at, login.headers.indexOf(';', at) - at);
        QVERIFY(RawPost(script + "myPlaylist.php", "username=writer&mode=createplaylist&playlist=Kept", cookie).body.startsWith("Playlist"));

        QMutex mutex;
        QSet<QString> acknowledged;
        std::atomic<bool> running{true};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w)
            writers.emplace_back([&, w] {
                // Each writer loops until running is cleared or a request fails.
                for (int n = 0; running; ++n) {
                    const QString title = QString("w%1 n%2").arg(w).arg(n);
                    const RawReply added = RawPost(script + "myPlaylist.php",
                                                   "username=writer&mode=addtoplaylist&playlist=Kept&artist=A&title="
                                                       + title.toUtf8().replace(' ', '+')
                                                       + "&length=00:01:00&album=B&genre=Rock&URL=http://music.example/a.mp3",
                                                   cookie);
                    // A transport failure is expected once the server is killed, and it ends the
                    // thread.
                    if (!added.ok)
                        return;
                    // Only acknowledged titles are recorded. A request in flight at the kill may
                    // still be stored, so the check after the restart is containment, not
                    // equality.
                    if (added.body.startsWith("Added to Kept")) {
                        QMutexLocker lock(&mutex);
                        // One mutex guards both sets, which are shared by all twelve writer
                        // threads.
                        acknowledged << title;
                    }
                }
            });
        // New tracks go into the search index in the same transaction as the catalogue.
        QSet<QString> addedTracks;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                for (int n = 0; running; ++n) {
                    // The titles contain no spaces, so they can go into the form body and the URL
                    // without encoding, and each one is a single search term.
                    const QString title = QString("kepttrack%1x%2y").arg(w).arg(n);
                    const RawReply added = RawPost(script + "addnewsong.php",
                                                   "author=writer&artist=Kill+Nine&title=" + title.toUtf8()
                                                       + "&album=B&genre=Rock&time=00:01:00&URL=http://music.example/"
                                                       + title.toUtf8() + ".mp3&albumart=",
                                                   cookie);
                    if (!added.ok)
                        return;
                    if (added.body.startsWith("Track added")) {
                        QMutexLocker lock(&mutex);
                        addedTracks << title;
                    }
                }
            });
        QTest::qWait(1000);
        // The kill comes before running is cleared, so the writers are still mid-loop when the
        // process dies.
        server->kill9();
        running = false;
        for (auto &t : writers)
            t.join();
        // These minimums make sure enough writes were acknowledged for the survival check to mean
        // something.
        QVERIFY(acknowledged.size() > 20);
        QVERIFY(addedTracks.size() > 5);

        // The restarted process points at the killed one's data folder and is given the killed
        // process's database.
        ServerProcess again({"--data", dataDir}, {}, false, server->database());
        QVERIFY2(again.started(), qPrintable(again.failure()));
        UseService(again.root());
        QSet<QString> kept;
        for (const auto &row : PlaylistSongs("writer", "Kept"))
            kept << row.cells[ColTitle];
        qInfo("%lld acknowledged, %lld kept", qlonglong(acknowledged.size()), qlonglong(kept.size()));
        // Every acknowledged title survived; extra titles from unacknowledged requests are
        // allowed.
        QVERIFY(kept.contains(acknowledged));
        for (const QString &title : std::as_const(addedTracks))
            QCOMPARE(Search(title).size(), size_t(1));
        // Counting by artist and by title prefix covers unacknowledged tracks as well, so the
        // catalogue and the search index must agree on every committed track.
        QCOMPARE(Search("Kill Nine").size(), Search("kepttrack").size());

        // The full-text index agrees with itself after the kill.
        again.stop();
        if (TestsOnPostgres())
            return;
        sqlite3 *db = nullptr;
        // Opened read-write, because the FTS5 integrity check is issued as an INSERT into the
        // table's own hidden column.
        QCOMPARE(sqlite3_open((dataDir + "/tunewren.db").toUtf8().constData(), &db), SQLITE_OK);
        const int checked = sqlite3_exec(db, "INSERT INTO track_search(track_search) VALUES ('integrity-check')", nullptr,
                                         nullptr, nullptr);
        // The handle is closed before the comparison, so a failing QCOMPARE does not leave it
        // open.
        sqlite3_close(db);
        QCOMPARE(checked, SQLITE_OK);
    }
};

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_server_load.moc"
