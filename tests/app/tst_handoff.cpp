// The single-instance hand-off: parsing of the handed text, and real second starts of the
// binary delivering it to a running instance (another process, or this test process).
#include "app/SingleInstance.h"
#include "app/Windows.h"
#include "HttpFixture.h"
#include "service/HandOff.h"
#include "service/PeerMessage.h"
#include "service/PostClient.h"
#include "service/RequestWait.h"
#include "ui/main/TForm1.h"
#include "ui/windows/TForm2.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;

namespace {

QString binary() { return qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren"; }

QProcessEnvironment childEnvironment(const QString &runtimeDir, const std::string &serviceRoot)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("TUNEWREN_SERVICE_ROOT", QString::fromStdString(serviceRoot));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

// This process as the running instance: the main and add-track windows, taking hand-offs in a
// private runtime folder; the windows go with it.
struct InProcessInstance {
    QTemporaryDir runtime;
    SingleInstance instance;

    InProcessInstance()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        AppWindows().Form1 = new TForm1;
        AppWindows().Form2 = new TForm2;
    }
    ~InProcessInstance() { DestroyAppWindows(); }
    bool Listening()
    {
        return instance.TryBecomeFirst()
               && instance.Listen([](const QByteArray &d, quint32 n) { return AppWindows().Form1->ReceiveHandOff(d, n); });
    }
};

class TestHandOff : public QObject
{
    Q_OBJECT

private slots:
    void parsesTheHandedText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("argument");
        QTest::newRow("song") << QByteArray("xxxxxsong:42") << "song" << "42";
        QTest::newRow("url keeps its colon") << QByteArray("12345URL:http://host/a.mp3") << "URL" << "http://host/a.mp3";
        QTest::newRow("five characters are any") << QByteArray("a:b:csong:1") << "song" << "1";
        QTest::newRow("no colon") << QByteArray("xxxxxsong42") << "" << "";
        QTest::newRow("short") << QByteArray("song:") << "" << "";
        QTest::newRow("empty") << QByteArray() << "" << "";
        QTest::newRow("empty word") << QByteArray("xxxxx:7") << "" << "7";
        QTest::newRow("empty argument") << QByteArray("xxxxxsong:") << "song" << "";
    }
    void parsesTheHandedText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, word);
        QFETCH(QString, argument);
        const tw::HandOffCommand command = tw::ParseHandOff(text);
        QCOMPARE(command.word, word);
        QCOMPARE(command.argument, argument);
    }

    void readsUpToNulOrCbData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("cbData");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("closing nul") << QByteArray("xxxxxsong:1\0", 12) << 12u << QByteArray("xxxxxsong:1");
        QTest::newRow("inner nul") << QByteArray("xxxxxsong:1\0zz", 14) << 14u << QByteArray("xxxxxsong:1");
        QTest::newRow("cbData shorter") << QByteArray("xxxxxsong:12345") << 12u << QByteArray("xxxxxsong:12");
        QTest::newRow("cbData longer") << QByteArray("abc") << 100u << QByteArray("abc");
        QTest::newRow("only nul") << QByteArray("\0", 1) << 1u << QByteArray();
    }
    void readsUpToNulOrCbData()
    {
        QFETCH(QByteArray, data);
        QFETCH(uint, cbData);
        QFETCH(QByteArray, text);
        QCOMPARE(tw::HandOffText(data, cbData), text);
    }

    // Two real processes: a running instance and second starts handing it their argument.
    void secondStartsReachTheRunningInstance()
    {
        HttpFixture service;
        service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        service.route("/TWfiles/search.php", ScriptedReply::text("0 results found\r\n"));
        QTemporaryDir runtime, work;
        const auto env = childEnvironment(runtime.path(), service.root());

        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(work.path());
        first.start(binary(), {"xxxxxsong:7"});  // a first start ignores its argument
        QVERIFY(first.waitForStarted());
        const QString socket = runtime.path() + "/tunewren/TForm1";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
        QCOMPARE(QFileInfo(runtime.path() + "/tunewren").permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());

        struct Case {
            QByteArray argument;
            QString id;  // empty: no search expected
        };
        const QList<Case> cases{
            {"xxxxxsong:42", "42"},
            {"ab:cdsong:a&search=x=y", "a&search=x=y"},
            {"xxxxxSong:1", ""},
            {"xxxxxurl:http://h/a.mp3", ""},
            {"xxxxxsong42", ""},
            {"song", ""},
            {"", ""},
        };
        for (const Case &c : cases) {
            service.clearRequests();
            QProcess second;
            second.setProcessEnvironment(env);
            second.start(binary(), c.argument.isNull() ? QStringList{} : QStringList{QString::fromUtf8(c.argument)});
            QVERIFY2(second.waitForFinished(20000), c.argument.constData());
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(second.readAllStandardOutput(), QByteArray());
            // The second start waited for the instance to handle the text, so its request is in.
            const auto searches = service.requestsTo("/TWfiles/search.php");
            if (c.id.isEmpty()) {
                QVERIFY2(searches.empty(), c.argument.constData());
                continue;
            }
            QCOMPARE(searches.size(), size_t(1));
            const auto fields = searches[0].formFields();
            QCOMPARE(fields.size(), size_t(2));
            QCOMPARE(QString::fromStdString(fields[0].first), QString("search"));
            QCOMPARE(QString::fromStdString(fields[0].second), QString("/single"));
            QCOMPARE(QString::fromStdString(fields[1].first), QString("id"));
            QCOMPARE(QString::fromStdString(fields[1].second), c.id);
        }
        // With no argument at all the instance does nothing either.
        QProcess bare;
        bare.setProcessEnvironment(env);
        bare.start(binary(), {});
        QVERIFY(bare.waitForFinished(20000));
        QCOMPARE(bare.exitCode(), 0);
        QVERIFY(service.requestsTo("/TWfiles/search.php").empty());

        first.kill();
        first.waitForFinished();
    }

    // This process runs the instance; the real binary is the second start.
    void urlReachesAddRemote()
    {
        InProcessInstance here;
        QVERIFY(here.Listening());

        QProcess second;
        second.setProcessEnvironment(childEnvironment(here.runtime.path(), "http://127.0.0.1:9"));
        QSignalSpy finished(&second, &QProcess::finished);
        second.start(binary(), {"zzzzzURL:http://host/a.mp3"});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(AppWindows().Form2->NewTrackUrl(), QString("http://host/a.mp3"));
    }

    // A hand-off that comes while a request of the instance waits is taken after the reply, as it
    // would be had the request blocked the window thread.
    void handOffWaitsForAPendingRequest()
    {
        InProcessInstance here;
        QVERIFY(here.Listening());
        HttpFixture service;
        tw::test::ReplyHold hold;
        service.route("/slow.php", hold.handler(ScriptedReply::text("ok")));

        QProcess second;
        second.setProcessEnvironment(childEnvironment(here.runtime.path(), "http://127.0.0.1:9"));
        second.start(binary(), {"zzzzzURL:http://host/b.mp3"});
        QStringList seenDuringTheWait;
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            if (tw::RequestWaiting())
                seenDuringTheWait << AppWindows().Form2->NewTrackUrl();
        });
        look.start(20);
        QTimer::singleShot(2000, [&hold] { hold.release(); });  // the second start has long sent by then
        tw::PostClient web(tw::PostClient::Redirects::Follow);
        QVERIFY(web.post(QString::fromStdString(service.url("/slow.php")), {}).ok);
        QVERIFY(!seenDuringTheWait.isEmpty());
        QCOMPARE(seenDuringTheWait.filter("b.mp3"), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(AppWindows().Form2->NewTrackUrl(), QString("http://host/b.mp3"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
    }

    // A running instance that does not answer: the second start gives up after a few seconds and
    // ends silently. A real instance whose search meets a silent service goes on, and takes the
    // next hand-off once the service answers.
    void secondStartGivesUp_data()
    {
        QTest::addColumn<bool>("realInstance");
        QTest::newRow("instance never reads") << false;
        QTest::newRow("instance waits for a silent search") << true;
    }
    void secondStartGivesUp()
    {
        QFETCH(bool, realInstance);
        QTemporaryDir runtime, work;
        HttpFixture service;
        tw::test::ReplyHold silence;
        service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        service.route("/TWfiles/search.php", silence.handler(ScriptedReply::text("0 results found\r\n")));
        const auto env = childEnvironment(runtime.path(), service.root());

        QProcess first;
        SingleInstance holder;
        tw::PeerWindow deaf(QStringLiteral("TForm1"), {});
        if (realInstance) {
            first.setProcessEnvironment(env);
            first.setWorkingDirectory(work.path());
            first.start(binary(), {});
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.path() + "/tunewren/TForm1"), 20000);
        } else {
            // Holds the lock and the socket, but this thread runs no event loop meanwhile.
            qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
            QVERIFY(holder.TryBecomeFirst());
            QVERIFY(deaf.Listen());
            QVERIFY(QFileInfo::exists(runtime.path() + "/tunewren/TForm1"));
        }

        QProcess second;
        second.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        second.start(binary(), {"xxxxxsong:1"});
        QVERIFY2(second.waitForFinished(20000), "the second start still waits");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        qInfo() << "gave up after" << took.elapsed() << "ms";
        if (!realInstance)
            return;

        // The instance took the text and is waiting for the service; once it answers, the
        // instance takes the next hand-off as usual.
        QCOMPARE(service.requestsTo("/TWfiles/search.php").size(), size_t(1));
        silence.release();
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(binary(), {"xxxxxsong:2"});
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        const auto searches = service.requestsTo("/TWfiles/search.php");
        QCOMPARE(searches.size(), size_t(2));
        QCOMPARE(QString::fromStdString(searches[1].formField("id")), QString("2"));
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }

    // The lock is held but no instance takes hand-offs: the second start gives up and ends.
    void noInstanceEndsSilently()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance holder;
        QVERIFY(holder.TryBecomeFirst());
        QProcess second;
        second.setProcessEnvironment(childEnvironment(runtime.path(), "http://127.0.0.1:9"));
        second.start(binary(), {"xxxxxsong:1"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput() + second.readAllStandardError(), QByteArray());
    }
};

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
