// The client as a native Wayland client under weston (headless), no X server at all: this
// process runs the program's windows as the binary does and signs in, searches, plays, takes a
// hand-off from a second start of the real binary, answers the media controls, sends a balloon to
// the notification server, offers the tray menu from the top bar (no tray on this desktop), and
// ends through "Exit TW". The compositor's scene graph shows the windows as this process's own.
// Run under scripts/desktop-session --wayland (see CMakeLists.txt).
#include "HttpFixture.h"
#include "NotificationLog.h"
#include "PlayerMedia.h"
#include "SignInReplies.h"
#include "TrackReplyText.h"
#include "app/SingleInstance.h"
#include "app/TForm3.h"
#include "app/Windows.h"
#include "ui/main/TForm1.h"
#include "ui/main/Player.h"
#include "ui/main/TransportController.h"
#include "ui/main/TrayFallback.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/Tray.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw::test;

namespace {

QByteArray compositorRuntime;  // where weston's socket is

// The compositor's scene graph (weston's debug protocol), as text.
QString sceneGraph()
{
    QProcess debug;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromLocal8Bit(compositorRuntime));
    debug.setProcessEnvironment(env);
    debug.start("weston-debug", {"scene-graph"});
    if (!debug.waitForFinished(3000))
        debug.kill();
    debug.waitForFinished(1000);
    return QString::fromUtf8(debug.readAllStandardOutput());
}

// Runs a program to its end while this thread's events go on (the media controls live here).
int runAlongside(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 15000)
        QTest::qWait(20);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestWaylandDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir media, runtime, appFolder;
    HttpFixture service;
    SingleInstance instance;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("wayland"));
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        const std::string tone = MakeTone(media.path(), "tone", 20, 440);
        QVERIFY(!tone.empty());
        ServeSignIn(service);
        service.serveFile("/tone.mp3", tone);
        service.route("/TWfiles/search.php", [this](const RecordedRequest &r) {
            const std::string title = r.formField("search") == "/single" ? "Track " + r.formField("id") : "Tone";
            return ScriptedReply::text(SearchReplyText(
                "1 results", {{title, "Wren", "0:20", "Demo", "Jazz", service.url("/tone.mp3"), service.url("/art.jpg")}}));
        });
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        compositorRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());  // the compositor is reached already
        QVERIFY(QDir::setCurrent(appFolder.path()));
    }

    void cleanupTestCase() { DestroyAppWindows(); }

    // The binary as a member starts it: its sign-in window is a Wayland window of its own.
    void binaryShowsItsSignInWindow()
    {
        QTemporaryDir binaryRuntime;  // its own: no other instance to hand over to
        QFile::setPermissions(binaryRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess tunewren;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", binaryRuntime.path());
        env.insert("WAYLAND_DISPLAY", QString::fromLocal8Bit(compositorRuntime + "/" + qgetenv("WAYLAND_DISPLAY")));
        tunewren.setProcessEnvironment(env);
        tunewren.setWorkingDirectory(binaryRuntime.path());
        tunewren.start(qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren");
        QVERIFY(tunewren.waitForStarted(5000));
        const QString view = "role xdg_toplevel, PID " + QString::number(tunewren.processId()) + ", ";
        QTRY_VERIFY_WITH_TIMEOUT(sceneGraph().contains(QRegularExpression(view + ".*top-level window 'Tunewren'")), 10000);
        tunewren.terminate();
        QVERIFY(tunewren.waitForFinished(5000));
    }

    void memberUsesTheClientOnWayland()
    {
        // Start and sign-in as the binary does them.
        QVERIFY(instance.TryBecomeFirst());
        QVERIFY(CreateAppWindows([this] {
            instance.Listen([](const QByteArray &d, quint32 n) { return AppWindows().Form1->ReceiveHandOff(d, n); });
        }));
        TForm3 &signIn = *AppWindows().Form3;
        TForm1 &main = *AppWindows().Form1;
        QVERIFY(QTest::qWaitForWindowExposed(&signIn));
        signIn.User->setText("demo");
        signIn.PAss->setText("secret");
        QTest::mouseClick(signIn.Button1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(main.getUsername(), QString("demo"), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // The compositor maps the window as this process's own surface, not through XWayland.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString mainView = "role xdg_toplevel, PID " + pid + ", ";
        QTRY_VERIFY_WITH_TIMEOUT(sceneGraph().contains(QRegularExpression(mainView + ".*top-level window 'Tunewren'")), 5000);

        // No tray here: the top bar offers the tray menu, the same menu object.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(main.trayFallback->Offered());
        QVERIFY(main.btn_Menu->isVisible());
        QTest::mouseClick(main.btn_Menu, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(main.PopupMenu1->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(main.PopupMenu1));
        main.PopupMenu1->hide();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(600, 30), main.PanTop->mapToGlobal(QPoint(600, 30)));
        QApplication::sendEvent(main.PanTop, &rightClick);
        QTRY_VERIFY(main.PopupMenu1->isVisible());
        main.trayMenu->Options1->trigger();  // as the open menu's item does
        main.PopupMenu1->hide();
        QVERIFY(QTest::qWaitForWindowExposed(AppWindows().Form6));

        // Search and play.
        main.search->setFocus();
        main.search->setText("tone");
        // The press alone: this compositor has no keyboard, and Qt's wayland plugin does not take
        // a synthetic key release without one.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(main.search, &enter);
        QTRY_COMPARE_WITH_TIMEOUT(main.listres->topLevelItemCount(), 1, 10000);
        main.listres->topLevelItem(0)->setSelected(true);
        main.player->PlayRow(main.listres);
        QVERIFY(service.waitForRequests(1, std::chrono::seconds(10), "/tone.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(main.player->Playing(), 10000);

        // The media controls pause it.
        QCOMPARE(runAlongside("playerctl", {"--player=tunewren", "pause"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!main.player->Playing(), 5000);

        // A second start of the real binary hands a song over.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QCOMPARE(runAlongside(qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren", {"xxxxxsong:42"}, env), 0);
        QTRY_COMPARE_WITH_TIMEOUT(main.listres->topLevelItem(0)->text(tw::ColTitle), QString("Track 42"), 10000);

        // Balloons reach the notification server.
        PopUpTray("Tunewren on Wayland", "a balloon from weston");
        const auto notes = WaitForNotifications("Tunewren on Wayland");
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].body, QString("a balloon from weston"));

        // Exit with windows open ends the event loop at once.
        QTimer::singleShot(0, main.trayMenu->ExitTW1, &QAction::trigger);
        QElapsedTimer ending;
        ending.start();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        giveUp.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(ending.elapsed() < 2000);
        giveUp.stop();
        QFile saved(TForm1::RecentSearchesPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("tone\r\n"));
    }
};

QTEST_MAIN(TestWaylandDesktop)
#include "tst_wayland_desktop.moc"
