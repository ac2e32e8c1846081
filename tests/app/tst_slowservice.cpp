// A silent or slow service through the real windows: the update check, the sign-in and the
// search wait with the window painting and its timers running, and past the stall limit each
// fails the way its window already reports a failure.
#include "HttpFixture.h"
#include "ModalBox.h"
#include "app/TForm3.h"
#include "service/CurlSetup.h"
#include "service/RequestWait.h"
#include "service/Settings.h"
#include "ui/main/TForm1.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw::test;

namespace {

// Counts this thread's timer ticks, and the paints of a window it asks for, while a request waits.
class WaitWatch : public QObject
{
public:
    int ticks = 0;
    int paints = 0;
    QPointer<QWidget> window;

    WaitWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!tw::RequestWaiting())
                return;
            ++ticks;
            if (window)
                window->update();
        });
        m_timer.start(20);
    }
    void watch(QWidget *w)
    {
        window = w;
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && tw::RequestWaiting())
            ++paints;
        return false;
    }

private:
    QTimer m_timer;
};

} // namespace

class TestSlowService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tw::SetRequestLimits({std::chrono::milliseconds(1000), std::chrono::seconds(2)}); }

    void windowsAnswerWhileTheServiceIsSlow_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("silent");  // else: two bytes a second
        QTest::addColumn<QString>("boxText");  // the failure as the window reports it; empty: none
        QTest::newRow("update, silent") << "update.php" << true << "";
        QTest::newRow("update, slow") << "update.php" << false << "";
        QTest::newRow("login, silent") << "login.php" << true << "Failed to login, wrong password or username.\n";
        QTest::newRow("login, slow") << "login.php" << false << "";
        QTest::newRow("search, silent")
            << "search.php" << true << "Error encountered during POST: Operation timed out: nothing received for 2 seconds";
        QTest::newRow("search, slow") << "search.php" << false << "";
    }
    void windowsAnswerWhileTheServiceIsSlow()
    {
        QFETCH(QString, script);
        QFETCH(bool, silent);
        QFETCH(QString, boxText);
        const std::map<QString, std::string> replies{
            {"update.php", "1.0.7"}, {"login.php", "Login ok"}, {"search.php", "0 found\r\n"}};
        HttpFixture service;
        ReplyHold silence;
        for (const auto &[name, text] : replies)
            service.route("/TWfiles/" + name.toStdString(), ScriptedReply::text(text));
        const std::string path = "/TWfiles/" + script.toStdString();
        if (silent) {
            service.route(path, silence.handler(ScriptedReply::text("late")));
        } else {
            ScriptedReply slow = ScriptedReply::text(replies.at(script));
            slow.sliceBytes = 2;
            slow.slicePause = std::chrono::milliseconds(1000);
            service.route(path, slow);
        }
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        QTemporaryDir folder;
        tw::SetAppFolder(folder.path());

        WaitWatch watch;
        auto box = AnswerNextBox(QMessageBox::Ok, 30000);
        if (script == "update.php") {
            TForm3 signIn;  // the check runs before the window is shown: there is none to paint
            QVERIFY(signIn.isVisible());
        } else if (script == "login.php") {
            TForm3 signIn;
            QVERIFY(QTest::qWaitForWindowExposed(&signIn));
            QSignalSpy signedIn(&signIn, &TForm3::signedIn);
            watch.watch(&signIn);
            QTest::keyClick(signIn.PAss, Qt::Key_Return);
            QCOMPARE(signedIn.size(), boxText.isEmpty() ? 1 : 0);
        } else {
            TForm1 form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            watch.watch(&form);
            form.search->clear();
            QTest::keyClicks(form.search, "queen");
            QTest::keyClick(form.search, Qt::Key_Return);
            if (boxText.isEmpty())
                QCOMPARE(form.labresults->text(), QString("0 found"));
        }
        QCOMPARE(service.requestsTo(path).size(), size_t(1));
        QCOMPARE(box->seen, !boxText.isEmpty());
        if (box->seen)
            QCOMPARE(box->text, boxText);
        QVERIFY2(watch.ticks >= 10, qPrintable(QString::number(watch.ticks)));
        if (watch.window)
            QVERIFY2(watch.paints >= 3, qPrintable(QString::number(watch.paints)));
    }

    // A hostile or hung service through the real windows: an update reply past the text cap, one
    // that drips past the total time, or one redirected to file:// is no update (the sign-in window
    // comes without the update box); a search past the cap, or one the member cancels with Esc or
    // by closing the window once the wait has gone on a while, fails with the search's own box,
    // and what else the member typed meanwhile is not carried out.
    void hostileServiceEndsTheWait_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("boxText");  // empty: none
        QTest::newRow("update past the cap") << "update.php" << "past cap" << "";
        QTest::newRow("update drips past the total time") << "update.php" << "drip" << "";
        QTest::newRow("update redirected to file://") << "update.php" << "to file" << "";
        QTest::newRow("search past the cap")
            << "search.php" << "past cap"
            << QString("Error encountered during POST: The reply is larger than %1 bytes").arg(tw::MaxTextReply);
        QTest::newRow("search cancelled with Esc")
            << "search.php" << "esc" << "Error encountered during POST: Operation cancelled";
        QTest::newRow("search cancelled by closing the window")
            << "search.php" << "close" << "Error encountered during POST: Operation cancelled";
    }
    void hostileServiceEndsTheWait()
    {
        QFETCH(QString, script);
        QFETCH(QString, reply);
        QFETCH(QString, boxText);
        // A long stall limit: only the cap, the total time or the member ends these.
        const bool member = reply == "esc" || reply == "close";
        tw::SetRequestLimits({std::chrono::milliseconds(1000), std::chrono::seconds(30),
                              std::chrono::milliseconds(member ? 30000 : 2000)});
        const auto restore = qScopeGuard([] { tw::SetRequestLimits({std::chrono::milliseconds(1000), std::chrono::seconds(2)}); });
        HttpFixture service;
        ReplyHold silence;
        service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        const std::string path = "/TWfiles/" + script.toStdString();
        ScriptedReply hostile = ScriptedReply::text(std::string(size_t(tw::MaxTextReply) + 1, '9'));
        if (reply == "drip") {
            hostile = ScriptedReply::text("9.9.9");
            hostile.sliceBytes = 1;
            hostile.slicePause = std::chrono::milliseconds(700);
        } else if (reply == "to file") {
            hostile = ScriptedReply::redirect("file:///etc/hostname");
        }
        if (member)
            service.route(path, silence.handler(ScriptedReply::text("0 found\r\n")));
        else
            service.route(path, hostile);
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        QTemporaryDir folder;
        tw::SetAppFolder(folder.path());

        auto box = AnswerNextBox(QMessageBox::Ok, 30000);
        QElapsedTimer took;
        took.start();
        if (script == "update.php") {
            TForm3 signIn;
            QVERIFY(signIn.isVisible());
        } else {
            TForm1 form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.search->clear();
            QTest::keyClicks(form.search, "queen");
            QTimer memberActs;
            memberActs.setSingleShot(true);
            connect(&memberActs, &QTimer::timeout, &form, [&] {
                QVERIFY(tw::RequestWaiting());
                QWindow *window = form.windowHandle();
                QTest::keyClick(window, Qt::Key_X);  // ignored while the request waits
                if (reply == "esc") {
                    QTest::keyClick(window, Qt::Key_Escape);
                } else {
                    QCloseEvent close;  // as the window manager's close button sends it
                    QSpontaneKeyEvent::setSpontaneous(&close);
                    QCoreApplication::instance()->notify(window, &close);
                }
            });
            if (member)
                memberActs.start(tw::RequestCancelGrace + std::chrono::milliseconds(500));
            QSignalSpy typed(form.search, &QLineEdit::textChanged);
            QTest::keyClick(form.search, Qt::Key_Return);
            for (const auto &text : typed)
                QVERIFY2(!text.first().toString().contains('x'), qPrintable(text.first().toString()));
            QVERIFY(form.isVisible());
        }
        QCOMPARE(service.requestsTo(path).size(), size_t(1));
        QCOMPARE(box->seen, !boxText.isEmpty());
        if (box->seen)
            QCOMPARE(box->text, boxText);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    }
};

QTEST_MAIN(TestSlowService)
#include "tst_slowservice.moc"
