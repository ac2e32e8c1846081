// The main window's life: creation with the audio engine, close to the tray (or minimise where
// there is none), Exit saving the recent searches, Ctrl shortcuts, resize rules, volume refresh;
// and the real binary refusing to start without a sound server.
#include "app/MainWindowLifecycle.h"
#include "app/Windows.h"
#include "HttpFixture.h"
#include "PlayerMedia.h"
#include "SoundServer.h"
#include "playback/audio/AudioEngine.h"
#include "playback/audio/WaveVolume.h"
#include "service/Settings.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/TForm4.h"
#include "ui/windows/Tray.h"
#include "InputBox.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;

class TestLifecycle : public QObject
{
    Q_OBJECT
    QTemporaryDir appFolder;  // the working folder
    QTemporaryDir dataHome, cacheHome;
    QTemporaryDir soundDir;
    // A sound server of this test's own, so that it can go away and come back.
    tw::test::PrivateSoundServer sound{soundDir.path()};
    MainWindowLifecycle *life = nullptr;
    TForm1 *form = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(appFolder.path()));
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        // An earlier version's file in the working folder, and one already in the data folder.
        QFile recent(appFolder.path() + "/recentSearchs.txt");
        QVERIFY(recent.open(QIODevice::WriteOnly));
        recent.write("queen\r\nabba\r\n");
        recent.close();
        QVERIFY(QDir().mkpath(dataHome.path() + "/tunewren"));
        QFile kept(dataHome.path() + "/tunewren/recentSearchs.txt");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("muse\r\n");
        kept.close();
        QVERIFY(sound.start());
        qputenv("PULSE_SERVER", sound.address());
        form = new TForm1;
        AppWindows().Form1 = form;
        AppWindows().Form2 = new TForm2;
        AppWindows().Form4 = new TForm4;
        life = MainWindowLifecycle::Start(*form);
        QVERIFY2(life, "the engine needs the test's sound server");
    }
    void cleanupTestCase() { DestroyAppWindows(); }

    void creationSetsUp()
    {
        QVERIFY(!form->isVisible());
        // The client's folders are the desktop's, whatever folder it starts from; the working
        // folder's file was taken over once, its entries first.
        QCOMPARE(tw::AppFolder(), dataHome.path() + "/tunewren/");
        QCOMPARE(tw::ImagesFolder(), cacheHome.path() + "/tunewren/Images/");
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"queen", "abba", "muse"}));
        QVERIFY(!QFile::exists(appFolder.path() + "/recentSearchs.txt"));
        TForm1 again;
        QCOMPARE(again.RecentSearches.Entries(), (QStringList{"queen", "abba", "muse"}));
        QVERIFY(form->Timer2->isActive());
        QCOMPARE(form->Timer2->interval(), 5000);
    }

    void resizeRules()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QSize frame = form->frameGeometry().size() - form->size();
        form->resize(QSize(1000, 700) - frame);
        QTRY_COMPARE(form->frameGeometry().size(), QSize(1000, 700));
        QCOMPARE(form->Playlist->height(), 670);
        QCOMPARE(form->postime->width(), 670);
        QCOMPARE(form->repet->x(), 942);
        QCOMPARE(form->shuffle->x(), 902);
        // At the smallest size the two buttons stay inside the window.
        form->resize(form->minimumSize());
        QVERIFY(form->shuffle->geometry().right() < form->width());
        QVERIFY(form->repet->geometry().right() < form->width() + 1);
        QVERIFY(form->postime->width() > 0);
    }

    void closeKeepsTheWindowAlive()
    {
        QCOMPARE(MainWindowLifecycle::CloseActionFor(true), MainWindowLifecycle::CloseAction::HideToTray);
        QCOMPARE(MainWindowLifecycle::CloseActionFor(false), MainWindowLifecycle::CloseAction::Minimize);
        // This desktop has no tray: the close box minimises, Show/Hide brings it back.
        form->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(!form->close());
        QTRY_VERIFY(form->isMinimized());
        QVERIFY(form->isVisible());
        form->trayMenu->ShowHide1->trigger();
        QTRY_VERIFY(!form->isMinimized());
    }

    void shortcutsFromTheSearchBox()
    {
        form->showNormal();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->search->setFocus();
        form->search->setText("abc");
        TForm4 *downloads = AppWindows().Form4;
        QVERIFY(!downloads->isVisible());
        QTest::keyClick(form->search, Qt::Key_D);  // without Ctrl: an ordinary key
        QVERIFY(!downloads->isVisible());
        QTest::keyClick(form->search, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(downloads->isVisible());
        downloads->hide();

        // Ctrl+A asks for an address, and the search box still gets the key (it selects all).
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->search->setFocus();
        QString caption;
        QTimer::singleShot(50, [&caption] {
            if (auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                caption = box->windowTitle() + "|" + box->labelText();
                box->reject();
            }
        });
        QTest::keyClick(form->search, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form->search->selectedText(), form->search->text());
        QTRY_COMPARE(caption, QString("Add new track|Please type in or paste your mp3 link here"));
        QVERIFY(!AppWindows().Form2->isVisible());  // cancelled: nothing to add

        // The add button and the tray's "Add" > "Song" ask the same.
        for (const std::function<void()> &start : std::initializer_list<std::function<void()>>{
                 [this] { QTest::mouseClick(form->Btn_Add, Qt::LeftButton); },
                 [this] { form->trayMenu->Song1->trigger(); }}) {
            auto input = tw::test::AnswerNextInput(std::nullopt);
            start();
            QTRY_VERIFY(input->seen);
            QCOMPARE(input->title, QString("Add new track"));
            QVERIFY(!AppWindows().Form2->isVisible());
        }
    }

    void noShortcutsInADialogOfTheWindow()
    {
        // Typing a file name in a dialog the window owns is not a key of the window.
        QDialog dialog(form);
        auto *name = new QLineEdit(&dialog);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        name->setFocus();
        QTest::keyClick(name, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!AppWindows().Form4->isVisible());
    }

    void volumeBarFollowsTheOutput()
    {
        tw::audio::SetWaveVolume(32500, 32500);
        life->Timer2Timer();
        QCOMPARE(form->vol->value(), 50);
        tw::audio::SetWaveVolume(65000, 65000);
        life->Timer2Timer();
        QCOMPARE(form->vol->value(), 100);
    }

    // The sound server goes away under a playing track and stays away: one balloon, however many
    // plays follow; once it is back, a play sounds again.
    void soundServerGoneIsSaidOnce()
    {
        HttpFixture media;
        media.serveFile("/tone.mp3", tw::test::MakeTone(appFolder.path(), "tone", 20, 440));
        tw::audio::AudioEngine &engine = tw::audio::AudioEngine::shared();
        const tw::audio::StreamHandle h = engine.openUrl(media.url("/tone.mp3"), 0, 0);
        QVERIFY(h != 0);
        QVERIFY(engine.play(h, false));
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        sound.stop();
        QTRY_COMPARE_WITH_TIMEOUT(popped.count(), 1, 8000);
        QCOMPARE(popped[0][0].toString(), QString("Tunewren"));
        QCOMPARE(popped[0][1].toString(), QString("No sound: no sound server could be reached (PulseAudio or PipeWire, error 3)"));
        QVERIFY(!engine.play(h, false));
        QTest::qWait(1500);
        QCOMPARE(popped.count(), 1);
        QVERIFY(sound.start());
        QVERIFY(engine.play(h, false));
        QVERIFY(engine.freeStream(h));
        QCOMPARE(popped.count(), 1);
    }

    // Last: Exit frees the engine and asks the event loop to end.
    void exitSavesTheRecentSearches()
    {
        form->RecentSearches.Append("new one");
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        form->trayMenu->ExitTW1->trigger();
        QFile saved(dataHome.path() + "/tunewren/recentSearchs.txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY2(text.contains("new one\r\n") && text.contains("queen\r\n"), text.constData());
        QCOMPARE(tw::audio::GetWaveVolume(), 0);  // no output any more
    }

    void noSoundServerNoStart()
    {
        HttpFixture service;
        service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        QTemporaryDir runtime;
        QProcess tunewren;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("PULSE_SERVER", "unix:" + runtime.path() + "/no-such-socket");
        env.insert("TUNEWREN_SERVICE_ROOT", QString::fromStdString(service.root()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        tunewren.setProcessEnvironment(env);
        tunewren.start(qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren");
        QVERIFY(tunewren.waitForFinished(20000));
        QCOMPARE(tunewren.exitStatus(), QProcess::NormalExit);
        QVERIFY(tunewren.exitCode() != 0);
        const QByteArray said = tunewren.readAllStandardError();
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("no sound server"), said.constData());
        // It ended before the sign-in window was made: no update check was asked.
        QCOMPARE(service.requestCount(), size_t(0));
    }
};

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
