// A blind member's way through the main window: the real tunewren under a real X server with
// accessibility on, read and worked through the real AT-SPI bus as a screen reader does
// (atspi_probe.py, pyatspi), and driven by the keyboard alone (xdotool keys, no pointer), against
// the real tunewren-server with its demo catalogue; the sound is heard at the null sink.
// Run under xvfb-run with the AT-SPI bus on the session bus (scripts/test-env).
#include "Desktop.h"
#include "ServerProcess.h"
#include "SinkRecorder.h"
#include "service/FormBody.h"
#include "service/TrackReplies.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace tw::test;

namespace {

const QByteArray DemoPassword = "demo-pass";
const QString DebianPython = QStringLiteral("/usr/bin/python3");  // the one with Debian's pyatspi

QString probeScript() { return qEnvironmentVariable("TW_SOURCE_DIR") + QStringLiteral("/tests/app/atspi_probe.py"); }

// What a screen reader learns of the main window: the probe's lines, or its complaint.
struct ProbeAnswer {
    bool ok = false;
    QStringList lines;
    QString error;
};

ProbeAnswer probe(const QProcess &client, const QStringList &args)
{
    QProcess p;
    p.start(DebianPython, QStringList{probeScript(), QString::number(client.processId()), "Tunewren"} + args);
    ProbeAnswer answer;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        answer.error = "the probe did not finish";
        return answer;
    }
    answer.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    answer.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    answer.error = QString::fromUtf8(p.readAllStandardError());
    return answer;
}

QList<QJsonObject> objectsOf(const ProbeAnswer &answer)
{
    QList<QJsonObject> objects;
    for (const QString &line : answer.lines)
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}

QJsonObject namedIn(const QList<QJsonObject> &objects, const QString &name)
{
    for (const QJsonObject &o : objects)
        if (o["name"].toString() == name)
            return o;
    return {};
}

// Asks again (bounded) until the answer satisfies the check; the last answer.
ProbeAnswer probeUntil(const QProcess &client, const QStringList &args, const std::function<bool(const ProbeAnswer &)> &done,
                       int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(timeoutMs);
    ProbeAnswer answer = probe(client, args);
    while (!done(answer) && !deadline.hasExpired()) {
        QTest::qWait(250);
        answer = probe(client, args);
    }
    return answer;
}

QString focusedName(const QProcess &client)
{
    const ProbeAnswer a = probe(client, {"focused"});
    return a.lines.isEmpty() ? QString() : QJsonDocument::fromJson(a.lines[0].toUtf8()).object()["name"].toString();
}

void key(const QString &keys) { xdotool({"key", "--delay", "60", keys}); }

// Presses Tab (at most 30 times) until the screen reader hears the control of that name.
bool tabTo(const QProcess &client, const QString &name)
{
    for (int i = 0; i < 30; ++i) {
        if (focusedName(client) == name)
            return true;
        key("Tab");
        QTest::qWait(100);
    }
    return false;
}

// Signs in with the keyboard only: the user box has the focus when the window opens.
QString signInByKeyboard(const QString &user, const QString &password)
{
    const QString window = waitForOnlyWindow(SignInSize, 30000);
    if (window.isEmpty())
        return {};
    xdotool({"windowfocus", "--sync", window});
    QTest::qWait(200);
    type(user);
    key("Tab");
    type(password);
    key("Return");
    return waitForOnlyWindow(MainSize, 30000);
}

// Types a query into the search box (which has the focus) over its "Search" and sends it.
void searchFor(const QString &query)
{
    key("Home");
    key("shift+End");
    type(query);
    key("Return");
}

// Whether something sounds at the null sink within the time, counted from the frame `from`.
bool heardSince(const SinkRecorder &sink, size_t from, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const SoundSpan &span : FindSoundSpans(sink.leftSince(from)))
            if (span.seconds() >= 0.3)
                return true;
        QTest::qWait(200);
    }
    return false;
}

// The left volume of the client's output stream at the sound server (0..65536), -1 when it has none.
int streamVolumeOf(qint64 pid)
{
    QProcess p;
    p.start("pactl", {"list", "sink-inputs"});
    p.waitForFinished(5000);
    const QString all = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString &input : all.split(QRegularExpression("\n(?=Sink Input #)"))) {
        if (!input.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        const QRegularExpressionMatch m = QRegularExpression("Volume: front-left: (\\d+)").match(input);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return -1;
}

// Our bar value v is v * 650 on a 0..65535 scale, which the sound server counts in 0..65536.
int serverVolumeOf(int barValue) { return int((qint64(barValue) * 650 * 65536 + 32767) / 65535); }

QStringList cellsOf(const tw::ReplyTrack &track)
{
    QStringList cells;
    for (const QString &cell : track.cells)
        cells << cell.trimmed();
    return cells;
}

} // namespace

class TestAccessibilityDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<SinkRecorder> m_sink;
    std::unique_ptr<DesktopClient> m_client;

    // The demo member signed in with the keyboard, and "Mira" searched.
    void signInAndSearch()
    {
        m_server = std::make_unique<ServerProcess>(QStringList{"--seed-demo"}, DemoPassword + "\n");
        QVERIFY2(m_server->started(), qPrintable(m_server->failure()));
        m_sink = std::make_unique<SinkRecorder>();
        QVERIFY(m_sink->running());
        m_client = std::make_unique<DesktopClient>(m_server->root());
        QVERIFY(m_client->started());
        // The sign-in window's boxes are named, though the words shown in them go with the focus.
        const ProbeAnswer signIn = probeUntil(m_client->process, {"controls"}, [](const ProbeAnswer &a) {
            return !namedIn(objectsOf(a), "Password").isEmpty();
        });
        for (const char *box : {"User name", "Password"})
            QCOMPARE(namedIn(objectsOf(signIn), box)["role"].toString(), QStringLiteral("text"));
        QCOMPARE(namedIn(objectsOf(signIn), "Login")["role"].toString(), QStringLiteral("push button"));
        const QString main = signInByKeyboard("demo", QString::fromLatin1(DemoPassword));
        QVERIFY2(!main.isEmpty(), m_client->process.readAll().constData());
        QCOMPARE(focusedName(m_client->process), QStringLiteral("Search"));
        searchFor("Mira");
        QVERIFY(probeUntil(m_client->process, {"rows", "Search results", "1"},
                           [](const ProbeAnswer &a) { return a.lines.size() == 1; }).ok);
    }

    // Waits (bounded) until the client's output has the volume of that bar value.
    void expectStreamVolume(int barValue)
    {
        const qint64 pid = m_client->process.processId();
        const QDeadlineTimer turned(5000);
        while (!turned.hasExpired() && streamVolumeOf(pid) != serverVolumeOf(barValue))
            QTest::qWait(100);
        QCOMPARE(streamVolumeOf(pid), serverVolumeOf(barValue));
    }

private slots:
    void initTestCase()
    {
        RequireDesktop();
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.a11y.Bus"),
                 "no AT-SPI bus on the session bus (scripts/test-env starts it)");
        QProcess check;
        check.start(DebianPython, {"-c", "import pyatspi"});
        QVERIFY2(check.waitForFinished(20000) && check.exitCode() == 0, "python3-pyatspi is missing (scripts/install-deps)");
        // The client started by DesktopClient inherits this: accessibility on, as under a screen reader.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    void cleanup()
    {
        m_client.reset();
        m_sink.reset();
        m_server.reset();
    }

    // Walks the accessible tree of the signed-in main window, reads a track list, presses Play
    // and sets the volume through AT-SPI, and listens to what the now-playing line announces.
    void screenReaderReadsAndWorksTheMainWindow()
    {
        signInAndSearch();
        if (QTest::currentTestFailed())
            return;
        const DesktopClient &client = *m_client;
        const SinkRecorder &sink = *m_sink;
        const RawReply reply = RawPost(m_server->root() + "/TWfiles/search.php", tw::EncodeFormBody({{"search", "Mira"}}));
        const std::vector<tw::ReplyTrack> found = tw::ReadSearchReply(tw::SplitReplyLines(reply.body));
        QVERIFY2(found.size() >= 2, "the demo catalogue has tracks by Mira Solace");

        // A track list's rows read as artist, title, duration, album, genre.
        const ProbeAnswer rows = probeUntil(client.process, {"rows", "Search results", "2"},
                                            [](const ProbeAnswer &a) { return a.lines.size() == 2; });
        QVERIFY2(rows.lines.size() == 2, qPrintable(rows.error));
        for (int r = 0; r < 2; ++r) {
            QStringList heard;
            for (const QJsonValue &cell : QJsonDocument::fromJson(rows.lines[r].toUtf8()).array())
                heard << cell.toString().trimmed();
            QCOMPARE(heard, cellsOf(found[size_t(r)]));
        }

        // Every control has a name and its role; buttons press, toggles tell their state, bars
        // are sliders with their range.
        const ProbeAnswer walk = probe(client.process, {"controls"});
        QVERIFY2(walk.ok, qPrintable(walk.error));
        const QList<QJsonObject> objects = objectsOf(walk);
        struct Control {
            const char *name, *role, *action;
        };
        const Control controls[] = {
            {"Search", "text", nullptr},
            {"Add a track", "push button", "press"},
            {"Downloads", "push button", "press"},
            {"Newest tracks", "push button", "press"},
            {"A member's playlists", "push button", "press"},
            {"Artist of the week", "push button", "press"},
            {"New playlist", "push button", "press"},
            {"Playlists", "list", nullptr},
            {"Search results", "tree", nullptr},  // Qt's report lists: rows of cells through the table interface
            {"Previous track", "push button", "press"},
            {"Play", "push button", "press"},
            {"Next track", "push button", "press"},
            {"Volume", "slider", "increase"},
            {"Position", "slider", "increase"},
            {"Shuffle", "check box", "toggle"},
            {"Repeat", "check box", "toggle"},
        };
        for (const Control &c : controls) {
            const QJsonObject o = namedIn(objects, c.name);
            QVERIFY2(!o.isEmpty(), qPrintable(QStringLiteral("no control named \"%1\"\n%2").arg(c.name, walk.lines.join('\n'))));
            QCOMPARE(o["role"].toString(), QString::fromLatin1(c.role));
            QVERIFY2(o["focusable"].toBool(), c.name);
            if (c.action) {
                QStringList actions;
                for (const QJsonValue &a : o["actions"].toArray())
                    actions << a.toString().toLower();
                QVERIFY2(actions.contains(c.action), qPrintable(QString(c.name) + ": " + actions.join(", ")));
            }
        }
        QCOMPARE(namedIn(objects, "Volume")["value"].toArray()[2].toDouble(), 100.0);
        QVERIFY(!namedIn(objects, "Shuffle")["checked"].toBool());
        // Nothing a member can reach or work is left without a name.
        for (const QJsonObject &o : objects) {
            const bool works = o["focusable"].toBool() || !o["actions"].toArray().isEmpty();
            QVERIFY2(!works || !o["name"].toString().isEmpty(), QJsonDocument(o).toJson().constData());
        }

        // The toggle's state follows a press.
        QVERIFY(probe(client.process, {"do", "Shuffle", "toggle"}).ok);
        QVERIFY(probeUntil(client.process, {"controls"}, [](const ProbeAnswer &a) {
                    return namedIn(objectsOf(a), "Shuffle")["checked"].toBool();
                }).ok);
        QVERIFY(probe(client.process, {"do", "Shuffle", "toggle"}).ok);

        // "Play" through its action starts the selected row: heard, and the button is "Pause" now.
        // The first row, chosen as a screen-reader member does: Tab into the list.
        QVERIFY2(tabTo(client.process, "Search results"), qPrintable(focusedName(client.process)));
        const size_t before = sink.frames();
        const ProbeAnswer play = probe(client.process, {"do", "Play", "press"});
        QVERIFY2(play.ok, qPrintable(play.error));
        QVERIFY2(heardSince(sink, before, 15000), "nothing heard after pressing Play");
        const ProbeAnswer pause = probeUntil(client.process, {"controls"}, [](const ProbeAnswer &a) {
            return !namedIn(objectsOf(a), "Pause").isEmpty();
        });
        QVERIFY2(!namedIn(objectsOf(pause), "Pause").isEmpty(), "the play button is not called Pause while playing");
        QVERIFY(namedIn(objectsOf(pause), "Play").isEmpty());

        // The volume slider's value set through AT-SPI is the output's volume.
        QVERIFY(probe(client.process, {"set", "Volume", "30"}).ok);
        expectStreamVolume(30);
        const qint64 pid = client.process.processId();

        // The now-playing line is heard once for each track, never for a step of its running text
        // (a step every 180 ms): listen 2.5 s, moving to the next track in between.
        QProcess listener;
        listener.start(DebianPython, {probeScript(), QString::number(pid), "Tunewren", "names", "2.5"});
        QVERIFY(listener.waitForReadyRead(10000));
        QCOMPARE(listener.readLine().trimmed(), QByteArray("ready"));
        QVERIFY(probe(client.process, {"do", "Next track", "press"}).ok);
        QVERIFY(listener.waitForFinished(15000));
        QStringList nowPlaying;
        for (const QString &line : QString::fromUtf8(listener.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
            if (event["description"].toString() == "Now playing")
                nowPlaying << event["name"].toString();
        }
        const tw::ReplyTrack &second = found[1];
        QCOMPARE(nowPlaying, QStringList{QStringLiteral("Now Playing: %1-%2")
                                             .arg(second.cells[tw::ColArtist], second.cells[tw::ColTitle])
                                             .trimmed()});
    }

    // Sign in, search, play, pause, the next track, the volume and a download with the keyboard
    // alone; what has the focus is checked as a screen reader hears it.
    void keyboardAlone()
    {
        signInAndSearch();
        if (QTest::currentTestFailed())
            return;
        DesktopClient &client = *m_client;
        const SinkRecorder &sink = *m_sink;

        // Into the results (on their first row), Space plays it.
        QVERIFY2(tabTo(client.process, "Search results"), qPrintable(focusedName(client.process)));
        size_t mark = sink.frames();
        key("space");
        QVERIFY2(heardSince(sink, mark, 15000), "Space on the first row played nothing");
        QVERIFY(probeUntil(client.process, {"controls"}, [](const ProbeAnswer &a) {
                    return !namedIn(objectsOf(a), "Pause").isEmpty();
                }).ok);

        // Space again halts it: silence.
        key("space");
        QTest::qWait(700);
        mark = sink.frames();
        QTest::qWait(1000);
        QVERIFY2(FindSoundSpans(sink.leftSince(mark)).empty(), "still playing after the second Space");

        // To "Next track" and Enter: the next row plays.
        QVERIFY2(tabTo(client.process, "Next track"), qPrintable(focusedName(client.process)));
        mark = sink.frames();
        key("Return");
        QVERIFY2(heardSince(sink, mark, 15000), "Enter on Next track played nothing");

        // The volume bar moves with the arrows and the output with it.
        QVERIFY2(tabTo(client.process, "Volume"), qPrintable(focusedName(client.process)));
        key("End");
        key("Left");
        const ProbeAnswer volume = probeUntil(client.process, {"focused"}, [](const ProbeAnswer &a) {
            return !a.lines.isEmpty()
                   && QJsonDocument::fromJson(a.lines[0].toUtf8()).object()["value"].toArray()[0].toDouble() == 95.0;
        });
        QVERIFY2(volume.ok && !volume.lines.isEmpty(), qPrintable(volume.error));
        QCOMPARE(QJsonDocument::fromJson(volume.lines[0].toUtf8()).object()["value"].toArray()[0].toDouble(), 95.0);
        expectStreamVolume(95);

        // A download: back in the list, its popup menu from the Menu key, "Download", the save
        // dialog (left with Escape).
        QVERIFY2(tabTo(client.process, "Search results"), qPrintable(focusedName(client.process)));
        key("Menu");
        QTest::qWait(300);
        key("Down");
        key("Return");
        const QString dialog = waitForOnlyWindow(QSize(), 15000, QStringLiteral("^Save As$"));
        QVERIFY2(!dialog.isEmpty(), "no save dialog from the keyboard");
        key("Escape");
        QCOMPARE(client.process.state(), QProcess::Running);

        // No tray here: the top bar's menu button opens the tray's menu, whose last item is
        // "Exit TW" and the one above it "Options"; the window manager closes Options (Alt+F4).
        auto chooseFromMenu = [&](int upFromTheEnd) {
            QVERIFY2(tabTo(client.process, "Menu"), qPrintable(focusedName(client.process)));
            key("Return");
            QTest::qWait(300);
            for (int i = 0; i < upFromTheEnd; ++i)
                key("Up");
            key("Return");
        };
        chooseFromMenu(2);
        QVERIFY2(!waitForOnlyWindow(QSize(), 15000, QStringLiteral("^Tunewren Options$")).isEmpty(),
                 "no Options window from the keyboard");
        key("alt+F4");
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Tunewren Options$")).isEmpty(), 10000);
        chooseFromMenu(1);
        QVERIFY2(client.process.waitForFinished(5000), "Exit TW from the keyboard left the client running");
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);
    }
};

QTEST_MAIN(TestAccessibilityDesktop)
#include "tst_accessibility_desktop.moc"
