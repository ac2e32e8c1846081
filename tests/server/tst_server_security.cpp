// What the service refuses or keeps apart: SQL metacharacters stay data, one member cannot
// change another's playlists or add tracks in another's name, wrong passwords fail, no password
// reaches the database file, and file paths stay inside their folders.
#include "ServerProcess.h"
#include "ServiceSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Alice's password mixes cases and symbols, so the upper-case and prefix rows below differ from
// it; both passwords are also searched for in the database bytes.
const QString AlicePassword = QStringLiteral("alice-Pa55word!");
const QString BobPassword = QStringLiteral("bob correct horse");

// Collects the title column of each row; a row too short to have one yields an empty string.
QStringList titles(const std::vector<ReplyTrack> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.cells.value(ColTitle);
    return out;
}

QByteArray formBody(const FormFields &fields) { return EncodeFormBody(fields); }

// The session cookie a sign-in sets, as "name=value".
QByteArray sessionCookieOf(const RawReply &reply)
{
    // Header names are matched without regard to case. mid(11) skips "set-cookie:", and the text
    // before the first ';' drops the attributes. The result is empty when no cookie is set, which
    // the failed-login test relies on.
    for (const QByteArray &line : reply.headers.split('\n'))
        if (line.toLower().startsWith("set-cookie:"))
            return line.mid(11).trimmed().split(';').first();
    return {};
}

} // namespace

// One server serves every test. It is started in initTestCase, and the tests run in declaration
// order, so m_catalogueSize carries over from one test to the next.
class TestServerSecurity : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    // The track count the catalogue should have now; each test that adds a track raises it by one.
    int m_catalogueSize = 0;

    // Counted through the search reply for "/new"; initTestCase checks that this count is 1 after
    // its single track.
    int catalogueSize() { return int(Search("/new").size()); }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>();
        QVERIFY2(m_server->started(), qPrintable(m_server->failure()));
        UseService(m_server->root());
        QVERIFY(Register("alice", AlicePassword));
        QVERIFY(Register("bob", BobPassword));
        QVERIFY(SignIn("bob", BobPassword));
        QVERIFY(PlaylistChange("bob", "createplaylist", "Bob's Best").ok);
        // Bob's single track and playlist are the data the later tests check stays unchanged.
        QVERIFY(AddNewSong({"Plain Artist", "Plain Title", "Plain Album", "Rock", "00:01:00",
                            "http://music.example/plain.mp3", ""},
                           "bob")
                    .ok);
        QVERIFY(AddToPlaylist("bob", "Bob's Best", Search("Plain Title").at(0)).ok);
        // The count is taken while bob is still signed in, just before the switch to alice.
        m_catalogueSize = catalogueSize();
        QCOMPARE(m_catalogueSize, 1);
        // From here on the client's cookies belong to alice.
        QVERIFY(SignIn("alice", AlicePassword));
    }

    // Each value is used below as every text field of a track and as a playlist name.
    void sqlMetacharactersStayData_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("tautology") << "' OR '1'='1";
        QTest::newRow("drop table") << "x'); DROP TABLE tracks; --";
        QTest::newRow("double quote and semicolon") << "\"; DELETE FROM members; --";
        QTest::newRow("like wildcards") << "100% _";
        QTest::newRow("backslash") << "back\\slash";
        QTest::newRow("comment") << "/* open";
    }
    void sqlMetacharactersStayData()
    {
        QFETCH(QString, value);

        // A search for the text finds nothing until a track holds it, then only that track.
        QCOMPARE(Search(value).size(), size_t(0));
        // qHash gives each data row its own URL within a run.
        const QString url = "http://music.example/" + QString::number(qHash(value)) + ".mp3";
        // The same value goes into artist, title, album, genre and length, so the five cells read
        // back must all equal it.
        QVERIFY(AddNewSong({value, value, value, value, value, url, ""}, "alice").ok);
        const auto found = Search(value);
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().cells, (QStringList{value, value, value, value, value}));
        QCOMPARE(found.front().track.Url, url);

        // The same text as a playlist name and in every field of an entry.
        QVERIFY(PlaylistChange("alice", "createplaylist", value).ok);
        QVERIFY(PlaylistNames("alice").contains(value));
        QVERIFY(AddToPlaylist("alice", value, found.front()).ok);
        const auto songs = PlaylistSongs("alice", value);
        QCOMPARE(songs.size(), size_t(1));
        QCOMPARE(songs.front().cells, found.front().cells);

        // Nothing else changed.
        QCOMPARE(catalogueSize(), ++m_catalogueSize);
        QCOMPARE(PlaylistNames("bob"), QStringList{"Bob's Best"});
        QCOMPARE(titles(PlaylistSongs("bob", "Bob's Best")), QStringList{"Plain Title"});
    }

    void lineBreaksCannotForgeReplyLines()
    {
        const int before = catalogueSize();
        // A title that would end its line and start a track of its own.
        const QString forged = "Real\nForged Title\nForged Artist";
        const auto reply = AddNewSong({"Artist", forged, "Album", "Rock", "00:01:00", "http://music.example/f.mp3", ""}, "alice");
        QVERIFY(reply.lines().value(0).contains("no line breaks"));
        QCOMPARE(catalogueSize(), before);
        // If the name were stored as given, a playlist list split into lines would show a playlist
        // named "Two".
        QVERIFY(PlaylistChange("alice", "createplaylist", "Two\r\nLines").lines().value(0).contains("no line breaks"));
        QVERIFY(!PlaylistNames("alice").contains("Two"));
        // Addresses that are no web addresses are refused too: other members' clients fetch them.
        for (const QString bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/y.mp3"})
            QVERIFY(AddNewSong({"A", "B", "C", "Rock", "00:01:00", bad, ""}, "alice").lines().value(0).contains("http"));
        // Neither the forged title nor any of the refused addresses added a track.
        QCOMPARE(catalogueSize(), before);
    }

    // The length limit counts characters, so text beyond ASCII, as tags hold it, has as much room.
    void trackTextBeyondAscii()
    {
        // 200 characters of 3 bytes each make 600 bytes of UTF-8, which is accepted because the
        // limit counts characters.
        const QString wide = QString(200, QChar(0x65E5));  // 600 bytes of UTF-8
        const QString title = QString::fromUtf8("Café ß 日本");
        QCOMPARE(AddNewSong({wide, title, "Album", "Rock", "00:01:00", "http://music.example/w.mp3", ""}, "alice")
                     .lines().value(0), QString("Track added"));
        QCOMPARE(catalogueSize(), ++m_catalogueSize);
        const auto added = Search(title);
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(added.front().cells[ColArtist], wide);
        QCOMPARE(added.front().cells[ColTitle], title);
        // One more character makes 201, which is refused.
        QVERIFY(AddNewSong({wide + QChar(0xDF), "T", "Album", "Rock", "00:01:00", "http://music.example/w.mp3", ""},
                           "alice").lines().value(0).contains("at most 200 characters"));
        QCOMPARE(catalogueSize(), m_catalogueSize);
    }

    void membersCannotChangeOthersData()
    {
        // Signs in again so the helpers carry alice's cookies whatever earlier tests did.
        QVERIFY(SignIn("alice", AlicePassword));
        const ReplyTrack row = Search("Plain Title").at(0);
        // Every request names bob while carrying alice's session; each of the five must come back
        // 403.
        const QList<PostClient::Reply> attempts = {
            PlaylistChange("bob", "createplaylist", "From Alice"),
            PlaylistChange("bob", "renameplaylist", "Bob's Best", "Renamed by Alice"),
            PlaylistChange("bob", "removeplaylist", "Bob's Best"),
            AddToPlaylist("bob", "Bob's Best", row),
            AddNewSong({"In", "Bob's", "Name", "Rock", "00:01:00", "http://music.example/bob.mp3", ""}, "bob"),
        };
        for (const auto &reply : attempts) {
            QVERIFY(!reply.ok);
            QCOMPARE(reply.status, 403L);
        }
        QCOMPARE(PlaylistNames("bob"), QStringList{"Bob's Best"});
        QCOMPARE(titles(PlaylistSongs("bob", "Bob's Best")), QStringList{"Plain Title"});
        // The refused track in bob's name was never stored.
        QCOMPARE(Search("Bob's Name").size(), size_t(0));
        // Reading them stays open to anyone.
        QCOMPARE(PlaylistSongs("bob", "Bob's Best").size(), size_t(1));
    }

    void changesNeedAValidSession_data()
    {
        // No cookie, a well-formed but unknown session, and an empty session value; every change
        // request must get 403.
        QTest::addColumn<QByteArray>("cookie");
        QTest::newRow("no cookie") << QByteArray();
        QTest::newRow("made-up session") << QByteArray("twsession=" + QByteArray(64, 'a'));
        QTest::newRow("empty session") << QByteArray("twsession=");
    }
    void changesNeedAValidSession()
    {
        QFETCH(QByteArray, cookie);
        const QString script = ScriptUrl("myPlaylist.php");
        // RawPost sends only the given cookie, so the helpers' signed-in session plays no part
        // here.
        const RawReply create = RawPost(script, formBody({{"username", "bob"}, {"mode", "createplaylist"}, {"playlist", "Sneaky"}}), cookie);
        QCOMPARE(create.status, 403L);
        const RawReply add = RawPost(ScriptUrl("addnewsong.php"),
                                     formBody({{"artist", "a"}, {"title", "Sneaky"}, {"album", "c"}, {"genre", "d"},
                                               {"time", "00:00:01"}, {"URL", "http://x.example/s.mp3"}, {"albumart", ""},
                                               {"author", "bob"}}),
                                     cookie);
        QCOMPARE(add.status, 403L);
        QCOMPARE(PlaylistNames("bob"), QStringList{"Bob's Best"});
        QCOMPARE(Search("Sneaky").size(), size_t(0));
    }

    void sessionCookieIsBoundToItsMember()
    {
        // Bob signs in through a raw request, so the helpers keep alice's session.
        const RawReply login = RawPost(ScriptUrl("login.php"), formBody({{"username", "bob"}, {"password", BobPassword}}));
        QCOMPARE(login.body, QByteArray("Login ok\nbob\n"));
        const QByteArray cookie = sessionCookieOf(login);
        QVERIFY(cookie.startsWith("twsession="));
        QVERIFY(login.headers.contains("HttpOnly"));
        // Bob's session works for bob and for nobody else.
        QCOMPARE(RawPost(ScriptUrl("myPlaylist.php"), formBody({{"username", "bob"}, {"mode", "createplaylist"}, {"playlist", "Mine"}}), cookie).status, 200L);
        QCOMPARE(RawPost(ScriptUrl("myPlaylist.php"), formBody({{"username", "alice"}, {"mode", "createplaylist"}, {"playlist", "Not mine"}}), cookie).status, 403L);
        QVERIFY(PlaylistNames("bob").contains("Mine"));
        QVERIFY(!PlaylistNames("alice").contains("Not mine"));
        // A new password ends the sessions opened with the old one.
        QCOMPARE(m_server->runCommand({"--set-password", "bob"}, "a brand new one\n"), 0);
        QCOMPARE(RawPost(ScriptUrl("myPlaylist.php"), formBody({{"username", "bob"}, {"mode", "createplaylist"}, {"playlist", "After"}}), cookie).status, 403L);
        // Bob's original password is restored for the later tests, but the cookie stays ended.
        QCOMPARE(m_server->runCommand({"--set-password", "bob"}, (BobPassword + "\n").toUtf8()), 0);
    }

    // Every row must get status 200 with the body "Login failed" and no cookie, so a failed login
    // is told apart by its body rather than its status.
    void wrongPasswordsFail_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong") << "alice" << "guess";
        QTest::newRow("empty") << "alice" << "";
        QTest::newRow("prefix") << "alice" << AlicePassword.left(AlicePassword.size() - 1);
        QTest::newRow("trailing space") << "alice" << AlicePassword + " ";
        QTest::newRow("other case") << "alice" << AlicePassword.toUpper();
        QTest::newRow("another member's") << "alice" << BobPassword;
        QTest::newRow("unknown member") << "carol" << AlicePassword;
        QTest::newRow("very long") << "alice" << QString(5000, 'x');
        QTest::newRow("tautology as name") << "' OR '1'='1" << "' OR '1'='1";
        QTest::newRow("comment after name") << "alice'--" << "anything";
    }
    void wrongPasswordsFail()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        const RawReply login = RawPost(ScriptUrl("login.php"), formBody({{"username", user}, {"password", password}}));
        QCOMPARE(login.status, 200L);
        QCOMPARE(login.body, QByteArray("Login failed\n"));
        QVERIFY(sessionCookieOf(login).isEmpty());
    }

    void noPasswordInTheDatabase()
    {
        // The PostgreSQL store keeps no file to scan.
        if (TestsOnPostgres())
            QSKIP("about the SQLite file");
        const QStringList passwords = {AlicePassword, BobPassword};
        QDirIterator files(m_server->dataDir(), QDir::Files, QDirIterator::Subdirectories);
        int databaseFiles = 0;
        bool sawHash = false;
        while (files.hasNext()) {
            QFile f(files.next());
            // Matching by contains, not equality, also scans any file whose name extends the
            // database file's name.
            if (!f.fileName().contains("tunewren.db"))
                continue;
            ++databaseFiles;
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            for (const QString &p : passwords)
                QVERIFY2(!bytes.contains(p.toUtf8()), qPrintable(f.fileName()));
            // At least one argon2id-encoded string must appear, showing the passwords were stored
            // in that form.
            sawHash = sawHash || bytes.contains("$argon2id$");
        }
        QVERIFY(databaseFiles >= 1);
        QVERIFY(sawHash);
    }

    void pathsStayInsideTheirFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dot dot") << "/images/../tunewren.db";
        QTest::newRow("encoded dot dot") << "/images/%2e%2e/tunewren.db";
        QTest::newRow("encoded slash") << "/images/..%2ftunewren.db";
        QTest::newRow("fully encoded") << "/images/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd";
        QTest::newRow("media to images") << "/media/../images/noalbum.jpg";
        QTest::newRow("backslash") << "/images/..%5ctunewren.db";
        QTest::newRow("absolute") << "/images//etc/passwd";
        QTest::newRow("hidden file") << "/images/.secret";
        QTest::newRow("the folder itself") << "/images/";
        QTest::newRow("link out of the folder") << "/images/outside.jpg";
        QTest::newRow("nul byte") << "/images/noalbum.jpg%00.txt";
    }
    void pathsStayInsideTheirFolders()
    {
        QFETCH(QString, path);
        const QString images = m_server->dataDir() + "/data/images";
        // The old link is removed first because QFile::link fails when the link name already
        // exists, and this runs once for every data row.
        QFile::remove(images + "/outside.jpg");
        // A symbolic link inside images points at the database, so following links out of the
        // folder would serve the database.
        QVERIFY(QFile::link(m_server->dataDir() + "/data/tunewren.db", images + "/outside.jpg"));
        QFile secret(images + "/.secret");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("hidden");
        secret.close();

        const RawReply reply = RawGet(m_server->root() + path);
        QVERIFY(reply.ok);
        // Only 404 or 400 is accepted; the body checks below catch content leaked under any
        // status.
        QVERIFY2(reply.status == 404 || reply.status == 400, qPrintable(QString::number(reply.status)));
        // "SQLite format 3" begins every SQLite database file, and "root:" appears in /etc/passwd.
        QVERIFY(!reply.body.contains("SQLite format 3"));
        QVERIFY(!reply.body.contains("root:"));
        QVERIFY(!reply.body.contains("hidden"));
        // The refusals must not come from a folder that serves nothing.
        QCOMPARE(RawGet(m_server->root() + "/images/noalbum.jpg").status, 200L);  // the folder still serves
    }
};

QTEST_GUILESS_MAIN(TestServerSecurity)
#include "tst_server_security.moc"
