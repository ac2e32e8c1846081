// "Exit TW" ends the real tunewren in every state, under a real X server with a window manager
// and no tray: the member reaches it from the main window's menu button (or a right-click on the
// top bar), or the desktop's media controls ask for it. Whatever is open or running, the process
// ends within two seconds with status 0, the recent searches saved, and a download still running
// leaves no partial file. Run under scripts/desktop-session (see CMakeLists.txt).
#include "Desktop.h"
#include "HttpFixture.h"
#include "NotificationLog.h"
#include "PlayerMedia.h"
#include "SignInReplies.h"
#include "TrackReplyText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

// Time allowed from the final key press, or from just before the bus call, to the process's end;
// the wait further down adds 3000 ms so a slow exit is still reported with its measured time.
constexpr int ExitLimitMs = 2000;
const QString AboutAdding = QStringLiteral("About adding a new track");  // the intake's first balloon

// Takes the first file of that name anywhere below the folder; it yields an empty string when
// there is none or it cannot be read, so the later contains check fails and prints that empty
// text.
QString recentSearchesUnder(const QString &folder)
{
    QDirIterator files(folder, {"recentSearchs.txt"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return {};
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How many files the process holds open in that folder.
int filesOpenIn(qint64 pid, const QString &folder)
{
    int open = 0;
    // On Linux each entry here is a symbolic link to the file the process holds open.
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    // QDir::System is needed to list links whose targets do not resolve as ordinary files.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget().startsWith(folder + "/"))
            ++open;
    return open;
}

// Two clicks 80 ms apart make the double-click; the first pause lets the pointer move land, the
// last gives the program time to react.
void doubleClickAt(const QString &window, QPoint at)
{
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(100);
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    QTest::qWait(150);
}

} // namespace

// One HTTP fixture serves every row; each row starts its own client, puts it in one state, exits
// by one route and checks the ending.
class TestExitDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    std::unique_ptr<HttpFixture> service;
    std::unique_ptr<ReplyHold> hold;  // after the fixture: lets go first
    QStringList searchReply;
    // Row rectangles and the search box point, in main-window coordinates, taken once from a
    // reference window.
    QRect firstResult, secondResult;
    QPoint searchBox;

    // An empty result means sign-in failed, and then nothing is activated.
    QString openMainWindow(DesktopClient &client)
    {
        const QString main = client.signIn("demo", "secret");
        if (!main.isEmpty())
            xdotool({"windowactivate", "--sync", main});
        return main;
    }

    // Activates the main window first, because an earlier step may have left another window in
    // front.
    void search(const QString &main, const QString &text)
    {
        xdotool({"windowactivate", "--sync", main});
        clickAt(main, searchBox);
        type(text);
        xdotool({"key", "Return"});
    }

    // Counts only this row's requests, since each row clears the fixture's record first.
    bool waitForRequest(const std::string &path)
    {
        return service->waitForRequests(1, std::chrono::seconds(15), path);
    }

private slots:
    void initTestCase()
    {
        RequireDesktop();
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        service = std::make_unique<HttpFixture>();
        hold = std::make_unique<ReplyHold>();
        const std::string tone = MakeTone(media.path(), "tone", 30, 440);
        QVERIFY(!tone.empty());
        std::string slow(3 << 20, 'x');  // about a minute at this pace
        ServeSignIn(*service);
        service->serveFile("/tone.mp3", tone);
        // At 16384 bytes every 300 ms, 3 MiB takes 192 pieces, about 58 s, so the download is
        // still running when Exit is chosen.
        service->serveFile("/slow.mp3", slow, "audio/mpeg", false, 16384, std::chrono::milliseconds(300));
        // Nothing in the rows releases this hold, so a fetch of this address stays pending until
        // the program ends.
        service->route("/stall.mp3", hold->handler(ScriptedReply::text("never")));
        const std::string found = SearchReplyText(
            "2 results", {{"Tone", "Wren", "0:30", "Demo", "Jazz", service->url("/tone.mp3"), service->url("/art.jpg")},
                          {"Slow", "Wren", "3:00", "Demo", "Jazz", service->url("/slow.mp3"), service->url("/art.jpg")}});
        const auto stalled = hold->handler(ScriptedReply::text(found));
        // Only a search for "stall" gets the held reply; any other search gets the two results at
        // once.
        service->route("/TWfiles/search.php", [found, stalled](const RecordedRequest &r) {
            return r.formField("search") == "stall" ? stalled(r) : ScriptedReply::text(found);
        });
        // The pieces after splitting on CRLF are the reply lines; the last piece, after the final
        // separator, is dropped.
        searchReply = QString::fromStdString(found).split("\r\n");
        searchReply.removeLast();
        const ReferenceWindow reference(searchReply);
        firstResult = reference.firstResult();
        // The second row's rectangle is mapped from the list's viewport to the window, as
        // firstResult is.
        secondResult = reference.inWindow(reference.form.listres->viewport(),
                                          reference.form.listres->visualItemRect(reference.form.listres->topLevelItem(1)));
        searchBox = reference.searchBox();
    }

    void cleanupTestCase()
    {
        // The hold lets go before the fixture stops, so no held handler is left waiting.
        hold.reset();
        service.reset();
    }

    void exitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("exitBy");  // menu: the menu button; top bar: a right-click; bus: media controls
        QTest::newRow("signed in, nothing open") << "idle" << "top bar";
        QTest::newRow("Options, Downloads and About open") << "windows" << "menu";
        QTest::newRow("a track playing") << "playing" << "menu";
        QTest::newRow("a download running") << "download" << "menu";
        QTest::newRow("the add-track intake running") << "intake" << "menu";
        QTest::newRow("a search waiting for its reply") << "request" << "bus";
    }
    void exitEndsTheProgram()
    {
        QFETCH(QString, state);
        QFETCH(QString, exitBy);
        // Without this, requests from earlier rows would satisfy waitForRequest at once.
        service->clearRequests();
        DesktopClient client(QString::fromStdString(service->root()));
        QVERIFY(client.started());
        const QString main = openMainWindow(client);
        QVERIFY2(!main.isEmpty(), client.process.readAll().constData());
        // Only the download row writes here, but every row ends by checking that the folder is
        // empty.
        QTemporaryDir chosenFolder;

        if (state == "windows") {
            clickAt(main, MenuButtonRect.center());
            chooseTrayItem(TrayItem::Options);
            QVERIFY(!waitForOnlyWindow(QSize(), 10000, "^Tunewren Options$").isEmpty());
            xdotool({"windowactivate", "--sync", main});
            clickAt(main, searchBox);
            // Pressed with the search box focused, ctrl+d opens the Downloads window.
            xdotool({"key", "ctrl+d"});
            QVERIFY(!waitForOnlyWindow(QSize(), 10000, "^Downloads$").isEmpty());
            xdotool({"windowactivate", "--sync", main});
            clickAt(main, MenuButtonRect.center());
            chooseTraySubItem(TrayItem::Help, 3);  // ..About
            QVERIFY(!waitForOnlyWindow(QSize(), 10000, "^About$").isEmpty());
        } else if (state == "playing") {
            search(main, "tone");
            QVERIFY(waitForRequest("/TWfiles/search.php"));
            QTest::qWait(500);
            // Clicks 100 px in from the row's left edge: for a row 600 px wide, center.x + 100 -
            // 300 is left + 100.
            doubleClickAt(main, firstResult.center() + QPoint(100 - firstResult.width() / 2, 0));
            QVERIFY(waitForRequest("/tone.mp3"));
            QTest::qWait(1500);  // sounding
        } else if (state == "download") {
            search(main, "slow");
            QVERIFY(waitForRequest("/TWfiles/search.php"));
            QTest::qWait(500);
            // "Slow" is the second result, so its row is the one used.
            const QPoint row = secondResult.center() + QPoint(100 - secondResult.width() / 2, 0);
            clickAt(main, row);
            clickAt(main, row, 3);
            QTest::qWait(300);
            xdotool({"key", "Down"});
            xdotool({"key", "Return"});
            const QString dialog = waitForOnlyWindow(QSize(), 15000, "^Save As$");
            QVERIFY2(!dialog.isEmpty(), "no save dialog");
            xdotool({"windowfocus", "--sync", dialog});
            // Home then shift+End selects the whole proposed name, so the typed path replaces it.
            xdotool({"key", "Home"});
            xdotool({"key", "shift+End"});
            type(chosenFolder.path() + "/slow.mp3");
            xdotool({"key", "Return"});
            QVERIFY(waitForRequest("/slow.mp3"));
            // The part written so far is a file without a name yet, open in that folder.
            const QDeadlineTimer writing(10000);
            // Polls until the client holds a file open in the chosen folder, so Exit comes while
            // bytes are being written.
            while (!writing.hasExpired() && !filesOpenIn(client.process.processId(), chosenFolder.path()))
                QTest::qWait(100);
            QVERIFY2(filesOpenIn(client.process.processId(), chosenFolder.path()), "the download writes nothing");
        } else if (state == "intake") {
            // Notes how many such balloons are already logged, so the later wait needs one more.
            const qsizetype noted = WaitForNotifications(AboutAdding, 1, 0).size();
            // The hand-off names the held address, so the intake's fetch never completes.
            QVERIFY(client.handOff("xxxxxURL:" + QString::fromStdString(service->url("/stall.mp3"))));
            QVERIFY(!waitForOnlyWindow(QSize(), 10000, "^Add a new track$").isEmpty());
            // No tray here: its balloon reached the desktop's notification server.
            QVERIFY(WaitForNotifications(AboutAdding, int(noted) + 1).size() > noted);
            QVERIFY(waitForRequest("/stall.mp3"));
        } else if (state == "request") {
            search(main, "stall");
            QVERIFY(waitForRequest("/TWfiles/search.php"));
            // The search request is held by the fixture, so the client is still waiting when Exit
            // comes.
            QTest::qWait(300);
        }
        // Setting up the state must not have ended the process.
        QCOMPARE(client.process.state(), QProcess::Running);

        QElapsedTimer sinceExit;
        if (exitBy == "bus") {
            // The MPRIS Quit call on the session bus; the timer starts before the call, so the
            // time includes its delivery.
            QDBusMessage quit = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.tunewren", "/org/mpris/MediaPlayer2",
                                                               "org.mpris.MediaPlayer2", "Quit");
            sinceExit.start();
            // A reply message within 5 s is required; an error reply or a timeout fails the row.
            QCOMPARE(QDBusConnection::sessionBus().call(quit, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
        } else {
            xdotool({"windowactivate", "--sync", main});
            if (exitBy == "menu")
                clickAt(main, MenuButtonRect.center());
            else
                clickAt(main, QPoint(700, 40), 3);
            QTest::qWait(300);
            // One Down per step of ExitTW's value in TrayItem, so the enum's order must match the
            // menu's.
            for (int i = 0; i < int(TrayItem::ExitTW); ++i)
                xdotool({"key", "Down"});
            sinceExit.start();
            xdotool({"key", "Return"});
        }
        // 2000 + 3000 = 5000 ms, long enough to measure a late exit instead of only failing on it.
        QVERIFY2(client.process.waitForFinished(ExitLimitMs + 3000), "still running");
        const qint64 took = sinceExit.elapsed();
        QVERIFY2(took < ExitLimitMs, qPrintable(QString("ended after %1 ms").arg(took)));
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);

        const QString saved = recentSearchesUnder(client.appFolder.path());
        // Only these rows have a search that got its reply before Exit; their saved text must hold
        // that search and its CRLF.
        if (state == "playing" || state == "download")
            QVERIFY2(saved.contains(state == "playing" ? "tone\r\n" : "slow\r\n"), qPrintable(saved));
        // A download cut short leaves nothing behind, not even its part file.
        QCOMPARE(QDir(chosenFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TestExitDesktop)
#include "tst_exit_desktop.moc"
