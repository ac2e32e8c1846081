// The single-instance hand-off: parsing of the handed text, and real second starts of the
// binary delivering it to a running instance (another process, or this test process).
#include "HttpFixture.h"
#include "app/HandOff.h"
#include "app/SingleInstance.h"
#include "app/Windows.h"
#include "ui/windows/TForm2.h"
#include "ui/TForm1.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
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
        const HandOffCommand command = ParseHandOff(text);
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
        QCOMPARE(HandOffText(data, cbData), text);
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
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        AppWindows().Form1 = new TForm1;
        AppWindows().Form2 = new TForm2;
        SingleInstance instance;
        QVERIFY(instance.TryBecomeFirst());
        QVERIFY(instance.Listen([](const QByteArray &d, quint32 n) { return AppWindows().Form1->ReceiveHandOff(d, n); }));

        QProcess second;
        second.setProcessEnvironment(childEnvironment(runtime.path(), "http://127.0.0.1:9"));
        QSignalSpy finished(&second, &QProcess::finished);
        second.start(binary(), {"zzzzzURL:http://host/a.mp3"});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(AppWindows().Form2->NewTrackUrl(), QString("http://host/a.mp3"));

        DestroyAppWindows();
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
