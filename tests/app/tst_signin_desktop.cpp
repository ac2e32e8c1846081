// A member signs in as a person does: the real tunewren under a real X server, talking to the real
// tunewren-server with its demo catalogue, driven by xdotool (pointer and keyboard). The main
// window must come up showing the member's playlists; then a search row dragged onto a playlist
// name must land in that playlist on the service. Saves <build>/screenshots/signed-in.png.
// Run under xvfb-run (see CMakeLists.txt).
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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

const QByteArray DemoPassword = "demo-pass";
const QSize SignInSize(364, 169);
const QSize MainSize(977, 625);
// The names are drawn exactly as the copy in this process draws them; one letter more or less
// changes about 0.25 % of the area.
constexpr double NamesTolerance = 0.0005;

QString clientBinary() { return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tunewren"); }

// Runs xdotool and returns what it printed; empty on failure or after 10 s.
QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct XWindow {
    QString id;
    QSize size;
};

// The visible top-level windows titled "Tunewren".
QList<XWindow> tunewrenWindows()
{
    QList<XWindow> windows;
    const QString ids = xdotool({"search", "--onlyvisible", "--name", "^Tunewren$"});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        const QString shell = xdotool({"getwindowgeometry", "--shell", id});
        int width = 0, height = 0;
        for (const QString &line : shell.split(u'\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        windows << XWindow{id, QSize(width, height)};
    }
    return windows;
}

// Waits (bounded) until exactly one visible Tunewren window of that size shows, and returns it.
QString waitForOnlyWindow(const QSize &size, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<XWindow> windows = tunewrenWindows();
        if (windows.size() == 1 && windows[0].size == size)
            return windows[0].id;
        QTest::qWait(200);
    }
    return {};
}

void clickAt(const QString &window, QPoint at)
{
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(100);
    xdotool({"click", "1"});
    QTest::qWait(150);
}

void type(const QString &text) { xdotool({"type", "--delay", "25", text}); }

QImage shot(const QString &window) { return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage(); }

// Share of pixels of two pictures of one size that differ clearly.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > 24 || qAbs(p.green() - q.green()) > 24 || qAbs(p.blue() - q.blue()) > 24)
                ++differing;
        }
    return double(differing) / double(a.width() * a.height());
}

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
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server (run under xvfb-run)");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing (scripts/install-deps)");
        QVERIFY2(QFile::exists(clientBinary()), qPrintable(clientBinary()));
    }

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

        // Where things are in the main window, from a copy of it in this process (never mapped).
        TForm1 reference;
        reference.setAttribute(Qt::WA_DontShowOnScreen);
        reference.resize(MainSize);
        for (const QString &name : names)
            reference.Playlist->addItem(new PlaylistRow(name, reference.ImageList1[1]));
        reference.ShowSearchReply(found);
        reference.show();
        QTest::qWait(50);
        const auto inWindow = [&reference](QWidget *w, QRect r) { return QRect(w->mapTo(&reference, r.topLeft()), r.size()); };
        QRect namesArea;
        for (int i = 0; i < reference.Playlist->count(); ++i)
            namesArea |= inWindow(reference.Playlist->viewport(),
                                  reference.Playlist->visualItemRect(reference.Playlist->item(i)));
        const QRect targetRow = inWindow(reference.Playlist->viewport(),
                                         reference.Playlist->visualItemRect(reference.Playlist->findItems(target, Qt::MatchExactly).first()));
        const QRect firstResult =
            inWindow(reference.listres->viewport(), reference.listres->visualItemRect(reference.listres->topLevelItem(0)));
        const QPoint searchBox = inWindow(reference.search, reference.search->rect()).center();
        const QImage expectedNames = reference.grab(namesArea).toImage().convertToFormat(QImage::Format_RGB32);
        reference.hide();

        QTemporaryDir runtime, appFolder;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // DISPLAY, PULSE_SERVER, the bus
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("TUNEWREN_SERVICE_ROOT", server.root());
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess client;
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(appFolder.path());
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(clientBinary(), {});
        QVERIFY(client.waitForStarted(10000));
        const auto stopClient = qScopeGuard([&client] {
            client.terminate();
            if (!client.waitForFinished(5000))
                client.kill();
            client.waitForFinished(5000);
        });

        // The sign-in window alone; the boxes at their places.
        const QString signIn = waitForOnlyWindow(SignInSize, 30000);
        QVERIFY2(!signIn.isEmpty(), client.readAll().constData());
        xdotool({"windowfocus", "--sync", signIn});
        clickAt(signIn, QPoint(160 + 194 / 2, 36 + 21 / 2));
        type("demo");
        clickAt(signIn, QPoint(160 + 194 / 2, 75 + 21 / 2));
        type(QString::fromLatin1(DemoPassword));
        xdotool({"key", "Return"});

        // The main window replaces it, with the member's playlist names as a person sees them.
        const QString main = waitForOnlyWindow(MainSize, 30000);
        QVERIFY2(!main.isEmpty(), client.readAll().constData());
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
        QCOMPARE(client.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestSignInDesktop)
#include "tst_signin_desktop.moc"
