// The single-instance hand-off: parsing of the handed text, and real second starts of the
// binary delivering it to a running instance (another process, or this test process).
#include "app/SingleInstance.h"
#include "app/Windows.h"
#include "HttpFixture.h"
#include "TrackReplyText.h"
#include "service/HandOff.h"
#include "service/PeerMessage.h"
#include "service/PostClient.h"
#include "service/RequestWait.h"
#include "ui/main/TForm1.h"
#include "ui/windows/TForm2.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <vector>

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
            {"twrn:song:9", "9"},  // last: every earlier one was acted on before it
        };
        QStringList expected;
        for (const Case &c : cases) {
            QProcess second;
            second.setProcessEnvironment(env);
            second.start(binary(), c.argument.isNull() ? QStringList{} : QStringList{QString::fromUtf8(c.argument)});
            QVERIFY2(second.waitForFinished(20000), c.argument.constData());
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(second.readAllStandardOutput() + second.readAllStandardError(), QByteArray());
            if (!c.id.isEmpty())
                expected << c.id;
        }
        // Taken at once, acted on one after another in the order they came.
        QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo("/TWfiles/search.php").size(), size_t(expected.size()), 10000);
        const auto searches = service.requestsTo("/TWfiles/search.php");
        for (int k = 0; k < expected.size(); ++k) {
            const auto fields = searches[size_t(k)].formFields();
            QCOMPARE(fields.size(), size_t(2));
            QCOMPARE(QString::fromStdString(fields[0].first), QString("search"));
            QCOMPARE(QString::fromStdString(fields[0].second), QString("/single"));
            QCOMPARE(QString::fromStdString(fields[1].first), QString("id"));
            QCOMPARE(QString::fromStdString(fields[1].second), expected[k]);
        }
        // With no argument at all the instance does nothing either.
        QProcess bare;
        bare.setProcessEnvironment(env);
        bare.start(binary(), {});
        QVERIFY(bare.waitForFinished(20000));
        QCOMPARE(bare.exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(service.requestsTo("/TWfiles/search.php").size(), size_t(expected.size()));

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

    // A link that comes while the instance's search waits for a stalled service is taken at once
    // and shows its song once the stalled reply is in.
    void linkDuringAStalledSearch()
    {
        InProcessInstance here;
        QVERIFY(here.Listening());
        HttpFixture service;
        service.route("/TWfiles/search.php", [](const tw::test::RecordedRequest &request) {
            const int id = std::stoi(request.formField("id"));
            ScriptedReply reply =
                ScriptedReply::text(tw::test::SearchReplyText("1 results found", {tw::test::NumberedTrack(id)}));
            if (id == 1)
                reply.delay = std::chrono::seconds(12);
            return reply;
        });
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));

        QProcess second;
        second.setProcessEnvironment(childEnvironment(here.runtime.path(), service.root()));
        QElapsedTimer clock;
        qint64 answeredAt = -1;
        connect(&second, &QProcess::finished, this, [&] { answeredAt = clock.elapsed(); });
        clock.start();
        second.start(binary(), {"twrn:song:2"});
        TForm1 &main = *AppWindows().Form1;
        main.ReceiveHandOff("twrn:song:1", 11);  // waits for the stalled reply
        QVERIFY(clock.elapsed() >= 11000);
        QCOMPARE(main.listres->topLevelItem(0)->text(1), QString("Title 1"));
        QVERIFY2(answeredAt >= 0 && answeredAt < 11000, "the second start waited for the stalled reply");
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(main.listres->topLevelItem(0)->text(1), QString("Title 2"), 5000);
        const auto searches = service.requestsTo("/TWfiles/search.php");
        QCOMPARE(searches.size(), size_t(2));
        QCOMPARE(QString::fromStdString(searches[1].formField("id")), QString("2"));
    }

    // Many second starts at once: every one is taken, and each link acted on.
    void linksThatComeTogetherAreAllTaken()
    {
        InProcessInstance here;
        QVERIFY(here.Listening());
        HttpFixture service;
        service.route("/TWfiles/search.php", ScriptedReply::text("0 results found\r\n"));
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        const auto env = childEnvironment(here.runtime.path(), service.root());
        constexpr int Links = 40;
        std::vector<std::unique_ptr<QProcess>> starts;
        int ended = 0;
        for (int k = 0; k < Links; ++k) {
            auto second = std::make_unique<QProcess>();
            second->setProcessEnvironment(env);
            connect(second.get(), &QProcess::finished, this, [&ended] { ++ended; });
            second->start(binary(), {QStringLiteral("twrn:song:%1").arg(k)});
            starts.push_back(std::move(second));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended, Links, 60000);
        for (const auto &second : starts) {
            QCOMPARE(second->exitCode(), 0);
            QCOMPARE(second->readAllStandardError(), QByteArray());
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo("/TWfiles/search.php").size(), size_t(Links), 20000);
        QSet<QString> ids;
        for (const auto &search : service.requestsTo("/TWfiles/search.php"))
            ids << QString::fromStdString(search.formField("id"));
        QCOMPARE(ids.size(), Links);
    }

    // Links to addresses that are not MP3s: one warning at a time; the addresses that come while it
    // is open replace each other, and the last one is taken once the warning closes. The warning
    // runs its own event loop, so the test acts from a timer.
    void oneWarningAtATime()
    {
        InProcessInstance here;
        QVERIFY(here.Listening());
        const auto env = childEnvironment(here.runtime.path(), "http://127.0.0.1:9");
        std::vector<std::unique_ptr<QProcess>> starts;
        int taken = 0, refused = 0;
        const auto handOff = [&](const QString &address) {
            auto second = std::make_unique<QProcess>();
            second->setProcessEnvironment(env);
            connect(second.get(), &QProcess::finished, this, [&](int code) { ++(code == 0 ? taken : refused); });
            second->start(binary(), {"twrn:URL:" + address});
            starts.push_back(std::move(second));
        };
        QList<QPointer<QMessageBox>> seen;  // a box that has gone leaves a null here
        int mostAtOnce = 0;
        QElapsedTimer allIn;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            QList<QMessageBox *> open;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    open << box;
            mostAtOnce = qMax(mostAtOnce, int(open.size()));
            for (QMessageBox *box : open)
                if (!seen.contains(QPointer<QMessageBox>(box)))
                    seen << box;
            if (seen.size() == 1 && starts.size() == 1) {
                for (int k = 0; k < 5; ++k)
                    handOff(QStringLiteral("http://host/%1.wav").arg(k));
            } else if (taken == 6 && starts.size() == 6) {
                handOff("http://host/last.ogg");
            } else if (taken == 7 && !allIn.isValid()) {
                allIn.start();
            } else if (allIn.isValid() && allIn.elapsed() > 500) {
                // Every link is in and taken meanwhile: the warnings are closed as they come.
                for (QMessageBox *box : open)
                    box->done(QMessageBox::Ok);
            }
        });
        look.start(20);
        handOff("http://host/first.ogg");
        QTRY_VERIFY_WITH_TIMEOUT(allIn.isValid() && allIn.elapsed() > 1500 && !QApplication::activeModalWidget(), 60000);
        QCOMPARE(refused, 0);
        QCOMPARE(AppWindows().Form2->NewTrackUrl(), QString("http://host/last.ogg"));
        QCOMPARE(seen.size(), 2);  // the first address's, then the last one's
        QCOMPARE(mostAtOnce, 1);
    }

    // Nothing takes the link: no instance answers within a few seconds, or none listens at all.
    // The second start says so and ends with status 1.
    void linkNotTakenIsSaid_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("instance never reads") << true;
        QTest::newRow("no socket") << false;
    }
    void linkNotTakenIsSaid()
    {
        QFETCH(bool, listening);
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance holder;
        QVERIFY(holder.TryBecomeFirst());
        // Holds the lock (and the socket), but this thread runs no event loop meanwhile.
        tw::PeerWindow deaf(QStringLiteral("TForm1"), {});
        if (listening)
            QVERIFY(deaf.Listen());

        QProcess second;
        second.setProcessEnvironment(childEnvironment(runtime.path(), "http://127.0.0.1:9"));
        QElapsedTimer took;
        took.start();
        second.start(binary(), {"xxxxxsong:1"});
        QVERIFY2(second.waitForFinished(20000), "the second start still waits");
        qInfo() << "gave up after" << took.elapsed() << "ms";
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(),
                 QByteArray("tunewren: the running Tunewren did not take the link; try again\n"));
    }
};

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
