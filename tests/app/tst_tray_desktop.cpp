// The tray menu stays reachable on every desktop: the real tunewren under a real X server with a
// window manager, with an XEmbed tray host (trayer) and without, the host coming and going while
// the client runs. With a tray the menu is the tray icon's and the top bar shows no menu button;
// without one the top bar offers the same menu from its button and on a right-click. Saves
// <build>/screenshots/no-tray.png. Run under scripts/desktop-session (see CMakeLists.txt).
#include "Desktop.h"
#include "HttpFixture.h"
#include "NotificationLog.h"
#include "PlayerMedia.h"
#include "SignInReplies.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"

#include <QDir>
#include <QTest>

using namespace tw::test;

namespace {

// The menu button's place as drawn: with the button, and the bare strip.
struct ButtonLooks {
    QImage with, without;
};

ButtonLooks buttonLooks()
{
    ReferenceWindow reference({});
    ImageBox *button = reference.form.btn_Menu;
    button->show();
    ButtonLooks looks;
    looks.with = reference.form.grab(MenuButtonRect).toImage().convertToFormat(QImage::Format_RGB32);
    button->hide();
    looks.without = reference.form.grab(MenuButtonRect).toImage().convertToFormat(QImage::Format_RGB32);
    return looks;
}

// Waits (bounded) until the main window shows the menu button, or shows none.
bool buttonShown(const QString &main, const ButtonLooks &looks, bool shown)
{
    const QImage &expected = shown ? looks.with : looks.without;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QImage seen = shot(main).copy(MenuButtonRect).convertToFormat(QImage::Format_RGB32);
        if (differingShare(seen, expected) < 0.05 && differingShare(seen, shown ? looks.without : looks.with) > 0.2)
            return true;
        QTest::qWait(200);
    }
    return false;
}

// A process's visible windows without a title of their own (named after the program): its
// tray icon, its balloons.
QStringList untitledWindowsOf(qint64 pid)
{
    QStringList untitled;
    const QString ids = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts))
        if (xdotool({"getwindowname", id}) == u"tunewren")
            untitled << id;
    return untitled;
}

} // namespace

class TestTrayDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireDesktop(); }

    void trayMenuWithATrayAndWithout()
    {
        HttpFixture service;
        ReplyHold hold;
        ServeSignIn(service);
        service.route("/stall.mp3", hold.handler(ScriptedReply::text("never")));
        const ButtonLooks looks = buttonLooks();
        QVERIFY(differingShare(looks.with, looks.without) > 0.2);

        // A tray from the start: the icon offers the menu, the top bar does not.
        TrayHost tray;
        QVERIFY2(tray.start(), "no tray host");
        DesktopClient client(QString::fromStdString(service.root()));
        QVERIFY(client.started());
        const QString main = client.signIn("demo", "secret");
        QVERIFY2(!main.isEmpty(), client.process.readAll().constData());
        QVERIFY2(buttonShown(main, looks, false), "a menu button beside a tray");
        const QString host = tray.window();
        QVERIFY(!host.isEmpty());
        QTest::qWait(500);  // the icon docks
        xdotool({"mousemove", "--window", host, "12", "12"});
        QTest::qWait(100);
        xdotool({"click", "3"});
        chooseTrayItem(TrayItem::Options);
        QVERIFY2(!waitForOnlyWindow(QSize(), 10000, "^Tunewren Options$").isEmpty(), "the tray icon's menu");

        // Balloons show at the tray icon, not as desktop notifications (the intake's first one).
        const QString aboutAdding = "About adding a new track";
        const qsizetype noted = WaitForNotifications(aboutAdding, 1, 0).size();
        const qsizetype untitled = untitledWindowsOf(client.process.processId()).size();
        QVERIFY(client.handOff("xxxxxURL:" + QString::fromStdString(service.url("/stall.mp3"))));
        QVERIFY(!waitForOnlyWindow(QSize(), 10000, "^Add a new track$").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(untitledWindowsOf(client.process.processId()).size() > untitled, 5000);
        QCOMPARE(WaitForNotifications(aboutAdding, int(noted) + 1, 1000).size(), noted);

        // The tray goes: the top bar offers the menu, on a right-click and from its button.
        QVERIFY(tray.stop());
        QVERIFY2(buttonShown(main, looks, true), "no menu button without a tray");
        QDir().mkpath(qEnvironmentVariable("TW_BINARY_DIR") + "/screenshots");
        shot(main).save(qEnvironmentVariable("TW_BINARY_DIR") + "/screenshots/no-tray.png");
        xdotool({"windowactivate", "--sync", main});
        clickAt(main, QPoint(700, 40), 3);
        chooseTraySubItem(TrayItem::Help, 3);  // ..About
        QVERIFY2(!waitForOnlyWindow(QSize(), 10000, "^About$").isEmpty(), "the top bar's right-click");
        xdotool({"windowactivate", "--sync", main});
        clickAt(main, MenuButtonRect.center());
        chooseTraySubItem(TrayItem::Add, 2);  // Song: asks for the address
        const QString prompt = waitForOnlyWindow(QSize(), 10000, "^Add new track$");
        QVERIFY2(!prompt.isEmpty(), "the menu button");
        xdotool({"windowfocus", "--sync", prompt});
        xdotool({"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed("^Add new track$").isEmpty(), 5000);

        // It comes back: the button goes again.
        QVERIFY(tray.start());
        QVERIFY2(buttonShown(main, looks, false), "the menu button stayed beside a tray");
        QCOMPARE(client.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestTrayDesktop)
#include "tst_tray_desktop.moc"
