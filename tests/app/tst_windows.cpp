// The small windows and the tray: Options start states, the Album Preview size rule, the About
// window, and balloons reaching the desktop's notification server when there is no tray.
#include "NotificationLog.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TAboutBox.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"
#include "ui/windows/Tray.h"
#include "ui/windows/WindowRegistry.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void optionsStartAtTheirDefaults()
    {
        // Two windows stand for two runs: nothing is carried over.
        for (int run = 0; run < 2; ++run) {
            TForm6 options;
            QCOMPARE(options.windowTitle(), QString("Tunewren Options"));
            QVERIFY(options.chkMsn->isChecked());
            QVERIFY(!options.chkMirc->isChecked());
            QVERIFY(options.chkNoSOng->isChecked());
            QCOMPARE(options.chkNoSOng->text(), QString("Notify me when a song is not playable"));
            options.chkMsn->setChecked(false);
            options.chkMirc->setChecked(true);
            options.show();
            options.close();  // hides, keeps the choices for the rest of the run
            QVERIFY(!options.isVisible());
            QVERIFY(!options.chkMsn->isChecked());
        }
    }

    void optionsReachThePlayerAsValues()
    {
        // No Options window (yet): the start values.
        QCOMPARE(AppWindows().Form6, nullptr);
        tw::PlayerOptions values = TForm6::Current();
        QVERIFY(values.showInMsn && !values.announceInMirc && values.notifyUnplayable);

        TForm6 options;
        AppWindows().Form6 = &options;
        options.chkMsn->setChecked(false);
        options.chkMirc->setChecked(true);
        options.chkNoSOng->setChecked(false);
        values = TForm6::Current();
        AppWindows().Form6 = nullptr;
        QVERIFY(!values.showInMsn && values.announceInMirc && !values.notifyUnplayable);
    }

    void albumPreviewFollowsThePicture()
    {
        // The client area is the picture, from the first opening on; the window manager's frame
        // comes on top of it.
        TForm7 preview;
        for (const QSize picture : {QSize(300, 300), QSize(640, 120), QSize(80, 500)}) {
            QPixmap pixmap(picture);
            pixmap.fill(Qt::red);
            preview.ShowPicture(pixmap);
            QVERIFY(preview.isVisible());
            QCOMPARE(preview.geometry().size(), picture);
            QCOMPARE(preview.Image1->geometry(), QRect(QPoint(0, 0), picture));
            QVERIFY(preview.frameGeometry().width() >= picture.width());
            QVERIFY(preview.frameGeometry().height() >= picture.height());

            // A click on the picture hides the window and keeps the copy; the close box empties it.
            QTest::mouseClick(preview.Image1, Qt::LeftButton);
            QVERIFY(!preview.isVisible());
            QVERIFY(!preview.Image1->pixmap().isNull());
        }
        preview.show();
        preview.close();
        QVERIFY(preview.Image1->pixmap().isNull());
    }

    void aboutShowsOnceAndHidesOnOk()
    {
        TAboutBox about;
        QVERIFY(about.findChild<QLabel *>("Version")->text() == "1.0.7");
        about.show();
        about.show();
        QCOMPARE(QApplication::topLevelWidgets().count(&about), 1);
        QTest::mouseClick(about.OKButton, Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }

    void trayMenuIsAsGiven()
    {
        TrayIcon tray;
        QVERIFY(!tray.TRay->isVisible());  // hidden until sign-in
        QStringList top;
        for (QAction *a : tray.PopupMenu1->actions())
            if (!a->isSeparator())
                top << a->text();
        QCOMPARE(top, (QStringList{"Show/Hide", "Homepage", "Help", "Add", "Controls", "Options", "Exit TW"}));
        QCOMPARE(tray.Help1->menu()->actions().size(), 3);
        QCOMPARE(tray.About1->text(), QString("..About"));
        QSignalSpy showHide(&tray, &TrayIcon::showHideRequested);
        QSignalSpy exit(&tray, &TrayIcon::exitRequested);
        tray.ShowHide1->trigger();
        emit tray.TRay->activated(QSystemTrayIcon::DoubleClick);
        emit tray.TRay->activated(QSystemTrayIcon::Trigger);
        tray.ExitTW1->trigger();
        QCOMPARE(showHide.size(), 2);
        QCOMPARE(exit.size(), 1);
    }

    // Through the test environment's notification server (dunst) on the private session bus.
    void balloonsReachTheDesktopWithoutATray()
    {
        QVERIFY2(!tw::test::NotificationLogPath().isEmpty(), "run with scripts/test-env (notification server)");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        PopUpTray("Download Complete", "Your file was succesfully downloaded\r\nFilename: /tmp/windows-test.mp3");
        QCOMPARE(popped.size(), 1);
        QCOMPARE(popped.at(0).at(0).toString(), QString("Download Complete"));
        const QString body = "Your file was succesfully downloaded\nFilename: /tmp/windows-test.mp3";
        QList<tw::test::Notification> notes;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            notes.clear();
            for (const auto &note : tw::test::WaitForNotifications("Download Complete", 1, 0))
                if (note.body == body)
                    notes << note;
            return notes.size() == 1;
        }(), 5000);
        QCOMPARE(notes.at(0).app, QString("Tunewren"));
        // A name from the network is not markup to the notification server.
        PopUpTray("Download failed", "<img src=\"/dev/zero\"> & windows-test");
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const auto &note : tw::test::WaitForNotifications("Download failed", 1, 0))
                if (note.body == "&lt;img src=\"/dev/zero\"&gt; &amp; windows-test")
                    return true;
            return false;
        }(), 5000);
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
