// The service on PostgreSQL past one process: several processes on one database, schema
// changes made once however many start together, reads from a streaming replica that never
// hide a member's own writes, and the database's password kept out of sight.
#include "ServerProcess.h"
#include "ServiceSession.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace tw;
using namespace tw::test;

class TestServerPostgres : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!TestsOnPostgres())
            QSKIP("PostgreSQL only (TW_TEST_STORE=postgresql)");
    }

    void twoProcessesServeOneCommunity()
    {
        ServerProcess first;
        QVERIFY2(first.started(), qPrintable(first.failure()));
        ServerProcess second({}, {}, false, first.database());
        QVERIFY2(second.started(), qPrintable(second.failure()));

        // Signed in through one, the session holds at the other (one host, as behind a proxy).
        UseService(first.root());
        QVERIFY(Register("shared", "shared password"));
        QVERIFY(SignIn("shared", "shared password"));
        UseService(second.root());
        QCOMPARE(PlaylistChange("shared", "createplaylist", "Both").lines().value(0), QString("Playlist Both created"));
        QVERIFY(AddNewSong({"Two Ways", "Either Door", "Hallway", "Rock", "00:01:00", "http://music.example/door.mp3", ""},
                           "shared")
                    .ok);
        const auto found = Search("either door");
        QCOMPARE(found.size(), size_t(1));
        QVERIFY(AddToPlaylist("shared", "Both", found.front()).ok);

        // What one wrote, the other reads at once.
        UseService(first.root());
        QCOMPARE(PlaylistNames("shared"), QStringList{"Both"});
        const auto songs = PlaylistSongs("shared", "Both");
        QCOMPARE(songs.size(), size_t(1));
        QCOMPARE(songs.front().cells.value(ColTitle), QString("Either Door"));
        QCOMPARE(Search("hallway").size(), size_t(1));

        // Signing out through the first ends the session at the second too.
        const RawReply login = RawPost(first.root() + "/TWfiles/login.php", "username=shared&password=shared+password");
        const int at = login.headers.indexOf("twsession=");
        const QByteArray cookie = login.headers.mid(at, login.headers.indexOf(';', at) - at);
        const QByteArray create = "username=shared&mode=createplaylist&playlist=";
        QCOMPARE(RawPost(second.root() + "/TWfiles/myPlaylist.php", create + "Before", cookie).status, 200L);
        QCOMPARE(RawPost(first.root() + "/TWfiles/logout.php", "", cookie).body, QByteArray("Logout ok\n"));
        QCOMPARE(RawPost(second.root() + "/TWfiles/myPlaylist.php", create + "After", cookie).status, 403L);

        // Failed sign-ins count together, whichever process took them.
        for (ServerProcess *server : {&first, &second, &first, &second})
            QCOMPARE(RawPost(server->root() + "/TWfiles/login.php", "username=shared&password=wrong").body,
                     QByteArray("Login failed\n"));
        QCOMPARE(first.database()->value("SELECT failures FROM login_throttle WHERE key = 'n:shared'"), QString("4"));
    }

    // Connections the database ended while they sat in the pool (a restart, an idle timeout)
    // cost no request an error.
    void endedConnectionsAreMadeAgain()
    {
        ServerProcess server;
        QVERIFY2(server.started(), qPrintable(server.failure()));
        UseService(server.root());
        QVERIFY(Register("steady", "steady password"));
        QVERIFY(SignIn("steady", "steady password"));
        QCOMPARE(PlaylistChange("steady", "createplaylist", "Kept").lines().value(0), QString("Playlist Kept created"));
        // The service's connections end; each call waits until its backend is gone.
        QCOMPARE(server.database()->value("SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                                          "WHERE datname = current_database() AND pid <> pg_backend_pid() "
                                          "AND backend_type = 'client backend'"),
                 QString("t"));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(PlaylistNames("steady"), QStringList{"Kept"});
            QCOMPARE(Search("nothing like this").size(), size_t(0));
        }
    }

    // Every process brings the schema up to date as it starts; started together, one does it
    // and the others wait for it.
    void processesStartingTogetherMigrateOnce()
    {
        auto database = std::make_shared<TestDatabase>();
        QVERIFY2(database->failure().isEmpty(), qPrintable(database->failure()));
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(ServerBinary(), {"--data", dir.path() + "/data", "--database", database->address(), "--add-member",
                                      QString("starter%1").arg(i)});
            p->write("starter password\n");
            p->closeWriteChannel();
            processes.push_back(std::move(p));
        }
        for (auto &p : processes) {
            QVERIFY(p->waitForFinished(30000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(database->value("SELECT COUNT(*) || ' ' || MAX(version) FROM schema_version"), QString("1 1"));
        QCOMPARE(database->value("SELECT COUNT(*) FROM members WHERE name LIKE 'starter%'"), QString("4"));
    }

    // Catalogue reads go to the replica, but never one that has not replayed this process's
    // writes yet: with the replica's replay paused, a new track is found all the same.
    void replicaReadsKeepOwnWrites()
    {
        auto database = std::make_shared<TestDatabase>();
        QVERIFY2(!database->replicaAddress().isEmpty(), "no streaming replica in the test environment");
        ServerProcess server({"--read-database", database->replicaAddress()}, {}, false, database);
        QVERIFY2(server.started(), qPrintable(server.failure()));
        UseService(server.root());
        QVERIFY(Register("writer", "writer password"));
        QVERIFY(SignIn("writer", "writer password"));
        QVERIFY(AddNewSong({"Replayed", "First Light", "Copies", "Rock", "00:01:00", "http://music.example/r1.mp3", ""},
                           "writer")
                    .ok);
        QTRY_COMPARE_WITH_TIMEOUT(database->value("SELECT COUNT(*) FROM tracks", true), QString("1"), 10000);
        QCOMPARE(Search("first light").size(), size_t(1));
        const QByteArray others = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                  "AND pid <> pg_backend_pid()";
        QVERIFY2(database->value(others, true).toInt() >= 1, "the service reads nothing from the replica");

        QVERIFY2(database->run("SELECT pg_wal_replay_pause()", true), qPrintable(database->failure()));
        QVERIFY(AddNewSong({"Replayed", "Second Light", "Copies", "Rock", "00:01:00", "http://music.example/r2.mp3", ""},
                           "writer")
                    .ok);
        QCOMPARE(Search("second light").size(), size_t(1));
        QCOMPARE(Search("replayed").size(), size_t(2));
        QCOMPARE(database->value("SELECT COUNT(*) FROM tracks", true), QString("1"));  // the replica is behind indeed
        QVERIFY(database->run("SELECT pg_wal_replay_resume()", true));
    }

    // A database that folds case or checks encodings its own way would answer otherwise than
    // the SQLite file: refused with how to make one.
    void databaseOfAnotherLocaleIsRefused()
    {
        auto database = std::make_shared<TestDatabase>();
        QVERIFY2(database->failure().isEmpty(), qPrintable(database->failure()));
        const QString name = database->address().section('/', 3).section('?', 0, 0);
        const QString address = QString(database->address()).replace("/" + name + "?", "/" + name + "_utf8?");
        QVERIFY2(database->run("CREATE DATABASE " + name.toUtf8() + "_utf8 TEMPLATE template0 ENCODING 'UTF8' "
                               "LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'"),
                 qPrintable(database->failure()));
        QTemporaryDir dir;
        QProcess p;
        p.start(ServerBinary(), {"--data", dir.path() + "/data", "--database", address, "--listen", "127.0.0.1:0"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'"));
        database->run("DROP DATABASE " + name.toUtf8() + "_utf8");
    }

    // The address's password shows nowhere: not in the serving line, errors or the process list.
    void databasePasswordStaysHidden()
    {
        auto database = std::make_shared<TestDatabase>();
        QVERIFY2(database->failure().isEmpty(), qPrintable(database->failure()));
        // The test server trusts local connections, so any password signs in.
        const QString withPassword =
            QString(database->address()).replace("postgresql://tunewren@", "postgresql://tunewren:s3cretpass@");
        QTemporaryDir dir;
        QProcess p;
        p.start(ServerBinary(), {"--data", dir.path() + "/data", "--database", withPassword, "--listen", "127.0.0.1:0"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(p.bytesAvailable() > 0 || p.waitForReadyRead(100), 30000);
        const QByteArray serving = p.readAllStandardOutput();
        QVERIFY2(serving.contains("serving") && serving.contains("***"), serving.constData());
        QVERIFY(!serving.contains("s3cretpass"));
        QFile commandLine(QString("/proc/%1/cmdline").arg(p.processId()));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        QVERIFY(!commandLine.readAll().contains("s3cretpass"));
        p.terminate();
        QVERIFY(p.waitForFinished());

        QProcess refused;
        refused.start(ServerBinary(), {"--data", dir.path() + "/data", "--database",
                                       QString(withPassword).replace(QRegularExpression("/tw_[0-9_]+\\?"), "/absent?"),
                                       "--listen", "127.0.0.1:0"});
        QVERIFY(refused.waitForFinished(30000));
        QCOMPARE(refused.exitCode(), 1);
        const QByteArray error = refused.readAllStandardError();
        QVERIFY2(error.contains("absent") && !error.contains("s3cretpass"), error.constData());
    }
};

QTEST_GUILESS_MAIN(TestServerPostgres)
#include "tst_server_postgres.moc"
