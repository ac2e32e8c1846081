// A member signs in as a person does: the real tunewren under a real X server, talking to the real
// tunewren-server with its demo catalogue, driven by xdotool (pointer and keyboard). The main
// window must come up showing the member's playlists; then a search row dragged onto a playlist
// name must land in that playlist on the service. Saves <build>/screenshots/signed-in.png.
// Run under xvfb-run (see CMakeLists.txt).
#include "Desktop.h"
#include "ServerProcess.h"
#include "service/FormBody.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

const QByteArray DemoPassword = "demo-pass";
// The names are drawn exactly as the copy in this process draws them; one letter more or less
// changes about 0.25 % of the area.
constexpr double NamesTolerance = 0.0005;

QStringList post(const ServerProcess &server, const QString &script, const tw::FormFields &fields)
{
    const RawReply reply = RawPost(server.root() + "/TWfiles/" + script, tw::EncodeFormBody(fields));
    return reply.ok ? tw::SplitReplyLines(reply.body) : QStringList{};
}

QStringList songsOf(const ServerProcess &server, const QString &playlist)
{
    return post(server, "myPlaylist.php", {{"username", "demo"}, {"mode", "getsongs"}, {"playlist", playlist}});
}

} // namespace

class TestSignInDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireDesktop(); }

    void memberSignsInAndFillsAPlaylist()
    {
        ServerProcess server({"--seed-demo"}, DemoPassword + "\n");
        QVERIFY2(server.started(), qPrintable(server.failure()));
        const QStringList names =
            post(server, "myPlaylist.php", {{"username", "demo"}, {"mode", "getplaylists"}, {"playlist", "none"}});
        QVERIFY2(names.size() >= 2, qPrintable(names.join(", ")));
        const QStringList found = post(server, "search.php", {{"search", "Mira"}});
        QVERIFY2(found.size() >= 10, "the demo catalogue has tracks by Mira Solace");
        const QString target = names.contains("Morning Mix") ? QStringLiteral("Morning Mix") : names.first();
        const int songsBefore = int(songsOf(server, target).size());

        // Where things are in the main window.
        QRect namesArea, targetRow, firstResult;
        QPoint searchBox;
        QImage expectedNames;
        {
            ReferenceWindow reference(found, names);
            QListWidget *playlist = reference.form.Playlist;
            for (int i = 0; i < playlist->count(); ++i)
                namesArea |= reference.inWindow(playlist->viewport(), playlist->visualItemRect(playlist->item(i)));
            targetRow = reference.inWindow(playlist->viewport(),
                                           playlist->visualItemRect(playlist->findItems(target, Qt::MatchExactly).first()));
            firstResult = reference.firstResult();
            searchBox = reference.searchBox();
            expectedNames = reference.form.grab(namesArea).toImage().convertToFormat(QImage::Format_RGB32);
        }

        // The sign-in window alone, then the main window in its place.
        DesktopClient client(server.root());
        QVERIFY(client.started());
        const QString main = client.signIn("demo", QString::fromLatin1(DemoPassword));
        QVERIFY2(!main.isEmpty(), client.process.readAll().constData());

        // The member's playlist names as a person sees them.
        double difference = 1.0;
        QImage seen;
        const QDeadlineTimer painted(15000);
        while (!painted.hasExpired()) {
            seen = shot(main);
            difference = differingShare(seen.copy(namesArea).convertToFormat(QImage::Format_RGB32), expectedNames);
            if (difference < NamesTolerance)
                break;
            QTest::qWait(200);
        }
        QDir().mkpath(qEnvironmentVariable("TW_BINARY_DIR") + "/screenshots");
        seen.save(qEnvironmentVariable("TW_BINARY_DIR") + "/screenshots/signed-in.png");
        QVERIFY2(difference < NamesTolerance, qPrintable(QString("playlist names differ in %1 % of their pixels").arg(difference * 100)));
        const QImage emptyRow = seen.copy(firstResult);  // listPlayList in front, empty

        // Search, then drag the first result onto the playlist's name.
        xdotool({"windowfocus", "--sync", main});
        clickAt(main, searchBox);
        type("Mira");
        xdotool({"key", "Return"});
        const QDeadlineTimer listed(15000);
        while (!listed.hasExpired() && differingShare(shot(main).copy(firstResult), emptyRow) < 0.02)
            QTest::qWait(200);
        QVERIFY2(differingShare(shot(main).copy(firstResult), emptyRow) >= 0.02, "no search results shown");

        const QPoint from = firstResult.center() + QPoint(100 - firstResult.width() / 2, 0);
        const QPoint to = targetRow.center() + QPoint(-targetRow.width() / 4, 0);
        xdotool({"mousemove", "--window", main, QString::number(from.x()), QString::number(from.y())});
        QTest::qWait(150);
        xdotool({"mousedown", "1"});
        QTest::qWait(150);
        for (int step = 1; step <= 12; ++step) {
            const QPoint p = from + (to - from) * step / 12;
            xdotool({"mousemove", "--window", main, QString::number(p.x()), QString::number(p.y())});
            QTest::qWait(40);
        }
        QTest::qWait(300);
        xdotool({"mousemove", "--window", main, QString::number(to.x() + 2), QString::number(to.y())});
        QTest::qWait(300);
        xdotool({"mouseup", "1"});

        // The service now holds the track in that playlist, newest first.
        QStringList songs;
        const QDeadlineTimer added(20000);
        while (!added.hasExpired() && (songs = songsOf(server, target)).size() < songsBefore + 8)
            QTest::qWait(200);
        QCOMPARE(songs.size(), songsBefore + 8);
        QCOMPARE(songs.value(0), found.value(1));  // title
        QCOMPARE(songs.value(1), found.value(2));  // artist
        QCOMPARE(client.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestSignInDesktop)
#include "tst_signin_desktop.moc"
