// The player engine and its worker on the real audio engine, with MP3 files served by the
// loopback fixture. The engine's output is turned down to nothing, so these tests stay silent at
// the shared null sink; what is heard is the window tests' business.
#include "playback/NowPlayingTexts.h"
#include "playback/PlayerEngine.h"
#include "playback/audio/AudioEngine.h"

#include "HttpFixture.h"
#include "PlayerMedia.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace tw;
using tw::audio::AudioEngine;
using tw::test::HttpFixture;
using tw::test::ScriptedReply;

namespace {

struct Logged {
    qint64 ms = 0;
    PlayerNotice notice;
    bool onWindowThread = false;
};

// A player engine whose signals are logged with their time, each as the notice it stands for; a
// hook may act on each.
struct LoggedPlayer {
    QElapsedTimer clock;
    QList<Logged> log;
    std::function<void(const PlayerNotice &)> hook;
    PlayerEngine engine;

    explicit LoggedPlayer(AudioEngine &audio) : engine(audio)
    {
        clock.start();
        using E = PlayerEngine;
        QObject::connect(&engine, &E::failed, [this](int code) { add({NoticeError, {}, code}); });
        QObject::connect(&engine, &E::captionChanged, [this](const QString &t) { add({NoticeCaption, t, 0}); });
        QObject::connect(&engine, &E::ticked, [this](int s, const QString &t) { add({NoticeTick, t, s}); });
        QObject::connect(&engine, &E::mircAnnounced, [this](const QString &t) { add({NoticeIrc, t, 0}); });
        QObject::connect(&engine, &E::bufferingShown, [this](bool shown) { add({NoticeProgressShown, {}, shown}); });
        QObject::connect(&engine, &E::rangeChanged, [this](int mark) { add({NoticeRange, {}, mark}); });
        QObject::connect(&engine, &E::endCheckDue, [this] { add({NoticeEndCheck, {}, 1}); });
        QObject::connect(&engine, &E::finished, [this] { add({NoticeFinished, {}, 0}); });
        QObject::connect(&engine, &E::bufferingProgress, [this](int share) { add({NoticeProgress, {}, share}); });
    }

    void add(const PlayerNotice &n)
    {
        log.append({clock.elapsed(), n, QThread::currentThread() == qApp->thread()});
        if (hook)
            hook(n);
    }

    int count(PlayerNoticeKind msg) const
    {
        return int(std::count_if(log.begin(), log.end(), [msg](const Logged &l) { return l.notice.kind == msg; }));
    }
    int indexOf(PlayerNoticeKind msg, int from = 0) const
    {
        for (int i = from; i < log.size(); ++i)
            if (log[i].notice.kind == msg)
                return i;
        return -1;
    }
    bool hasCaption(const QString &text) const
    {
        return std::any_of(log.begin(), log.end(), [&](const Logged &l) {
            return l.notice.kind == NoticeCaption && l.notice.text == text;
        });
    }
};

QString bufferingShare(const QString &caption)
{
    static const QString head = "Tunewren - Buffering please wait, ";
    return caption.startsWith(head) && caption.endsWith(" %") ? caption.mid(head.size()).chopped(2) : QString();
}

bool initSilent(AudioEngine &engine)
{
    return engine.init(tw::audio::DefaultDevice, tw::audio::OutputRate, 0) && engine.setOutputVolume(0, 0);
}

} // namespace

class TestPlayerEngine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    HttpFixture http;
    AudioEngine audio;
    std::string tone;   // 3.4 s: end mark 1
    std::string longTone;

    QString url(const std::string &path) const { return QString::fromStdString(http.url(path)); }

    // Served a few hundred bytes at a time: the buffer stays below 5 % for many seconds.
    void routeStalled(const std::string &path)
    {
        const std::string bytes = longTone;
        http.route(path, [bytes](const tw::test::RecordedRequest &req) {
            ScriptedReply r = HttpFixture::fileReply(req, bytes, "audio/mpeg", false);
            r.sliceBytes = 256;
            r.slicePause = std::chrono::milliseconds(300);
            return r;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
        tone = tw::test::MakeTone(dir.path(), "tone", 3.4, 440);
        longTone = tw::test::MakeMp3(dir.path(), "long", 1, {"20", "sine", "330"}, {"-b", "32", "-m", "m"});
        QVERIFY(tone.size() > 10000);
        QVERIFY(longTone.size() > 50000);
        http.serveFile("/tone.mp3", tone);
        http.route("/page.mp3", ScriptedReply::text("<html><body>moved</body></html>"));
        QVERIFY(initSilent(audio));
    }
    void cleanupTestCase() { audio.free(); }

    void aTrackFromStartToFinish()
    {
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url("/tone.mp3"), "Basalt", "Magma");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeFinished) == 1, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(p.engine.WorkersRunning(), 0, 1000);
        const QList<Logged> &log = p.log;

        for (const Logged &l : log) {
            QVERIFY(l.onWindowThread);
            QVERIFY(l.notice.kind != NoticeError);
        }
        QCOMPARE(log[0].notice.kind, NoticeIrc);
        QCOMPARE(log[0].notice.text,
                 QString("/me np: Basalt - Magma     - brought to you by tunewren(") + url("") + ")");
        QCOMPARE(log[1].notice.kind, NoticeProgressShown);
        QCOMPARE(log[1].notice.value, 1);

        // Buffering captions until 5 % is ahead, then the window's own caption.
        int i = 2;
        for (; log[i].notice.kind == NoticeCaption && !bufferingShare(log[i].notice.text).isEmpty(); ++i) {
            const int share = bufferingShare(log[i].notice.text).toInt();
            const bool last = !(log[i + 1].notice.kind == NoticeCaption && log[i + 1].notice.text != "Tunewren");
            QVERIFY2(last ? share >= 5 : share < 5, qPrintable(log[i].notice.text));
        }
        QVERIFY(i > 2);
        QCOMPARE(log[i].notice.kind, NoticeCaption);
        QCOMPARE(log[i].notice.text, QString("Tunewren"));
        QCOMPARE(log[++i].notice.kind, NoticeRange);
        QCOMPARE(log[i].notice.value, 1);

        // Ticks a second apart; the progress when
        // its share changed or, once half the file is ahead, the progress bar hidden once and the
        // end check at the end mark; finished a second after the last tick.
        QList<int> ticks;
        QList<qint64> tickTimes;
        bool hidden = false;
        int shownShare = -1;
        for (++i; i < log.size() - 1; ++i) {
            const PlayerNotice &n = log[i].notice;
            switch (n.kind) {
            case NoticeTick:
                QCOMPARE(n.text, FormatClock(n.value));
                ticks << n.value;
                tickTimes << log[i].ms;
                break;
            case NoticeProgress:
                QVERIFY(!hidden);
                QVERIFY(n.value >= 5 && n.value != shownShare);
                shownShare = n.value;
                break;
            case NoticeProgressShown:
                QVERIFY(!hidden);
                QCOMPARE(n.value, 0);
                hidden = true;
                break;
            case NoticeEndCheck:
                QVERIFY(hidden);
                QCOMPARE(n.value, 1);
                QCOMPARE(ticks.last(), 1);
                break;
            default:
                QFAIL(qPrintable(QString("notice %1 while playing").arg(n.kind)));
            }
        }
        // The whole file is there at once: the bar goes at the first tick, the end check comes once.
        QVERIFY(hidden);
        QCOMPARE(p.count(NoticeEndCheck), 1);
        // About 0 and 1; a busy machine may start the sound late and tick 0 twice.
        QVERIFY2(ticks.size() >= 2 && ticks.size() <= 3 && ticks.first() == 0 && ticks.last() == 1,
                 qPrintable(QString::number(ticks.size())));
        for (int k = 1; k < tickTimes.size(); ++k) {
            const qint64 gap = tickTimes[k] - tickTimes[k - 1];
            QVERIFY2(qAbs(gap - 1000) < 250, qPrintable(QString::number(gap)));
        }
        QCOMPARE(log.last().notice.kind, NoticeFinished);
        QVERIFY(qAbs(log.last().ms - tickTimes.last() - 1000) < 250);
        QVERIFY(p.engine.PlayerStream() != 0);
    }

    void bufferingWaitsForFivePercent()
    {
        // 512 bytes every 100 ms of a 55 kB file: 5 % is ahead after a few polls.
        http.serveFile("/slow-tone.mp3", tone, "audio/mpeg", true, 512, std::chrono::milliseconds(100));
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url("/slow-tone.mp3"), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.hasCaption("Tunewren"), 8000);
        p.engine.StopPlayer();
        QList<int> shares;
        for (const Logged &l : p.log) {
            const QString share = bufferingShare(l.notice.text);
            if (l.notice.kind == NoticeCaption && !share.isEmpty())
                shares << share.toInt();
        }
        // Each share is shown once, as it grows, until one of 5 % or more starts the sound.
        QVERIFY2(shares.size() >= 2, qPrintable(QString::number(shares.size())));
        for (int k = 0; k < shares.size() - 1; ++k) {
            QVERIFY(shares[k] < 5);
            QVERIFY2(shares[k] < shares[k + 1], qPrintable(QString("%1 %2").arg(shares[k]).arg(shares[k + 1])));
        }
        QVERIFY(shares.last() >= 5);
    }

    // A halted track sends nothing while it stays where it is; moved, it ticks at its new place,
    // still halted; resumed, it ticks on.
    void aHaltedTrackIsQuiet()
    {
        http.serveFile("/long.mp3", longTone);
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url("/long.mp3"), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeTick) >= 3, 5000);
        p.engine.Halt();
        QTest::qWait(1200);  // a notice already on its way
        const int halted = p.log.size();
        QTest::qWait(2500);
        QVERIFY2(p.log.size() == halted, qPrintable(QString("notice %1 (%2) while halted")
                                                        .arg(p.log.last().notice.kind)
                                                        .arg(p.log.last().notice.value)));

        const int second = 0;
        p.engine.SeekTo(second);
        QTRY_VERIFY_WITH_TIMEOUT(p.log.size() > halted, 2500);
        QCOMPARE(p.log[halted].notice.kind, NoticeTick);
        QCOMPARE(p.log[halted].notice.value, second);
        QTest::qWait(1500);
        QCOMPARE(p.log.size(), halted + 1);

        p.engine.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(p.log.size() > halted + 1, 2500);
        QCOMPARE(p.log[halted + 1].notice.kind, NoticeTick);
        QVERIFY(p.log[halted + 1].notice.value >= second);
        p.engine.StopPlayer();
    }

    void aStreamThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("code");
        QTest::newRow("not found") << "/missing.mp3" << 2;
        QTest::newRow("not MPEG audio") << "/page.mp3" << 41;
        QTest::newRow("refused") << "http://127.0.0.1:1/x.mp3" << 2;
        QTest::newRow("not http") << "file:///etc/passwd" << 2;
    }
    void aStreamThatCannotBeOpened()
    {
        QFETCH(QString, address);
        QFETCH(int, code);
        LoggedPlayer p(audio);
        p.engine.StartPlayer(address.startsWith("/") ? url(address.toStdString()) : address, "A", "T");
        QTRY_COMPARE_WITH_TIMEOUT(p.engine.WorkersRunning(), 0, 5000);
        QCOMPARE(p.log.size(), 2);
        const PlayerNotice &error = p.log[0].notice;
        QCOMPARE(error.kind, NoticeError);
        QCOMPARE(error.value, code);
        QCOMPARE(p.log[1].notice.kind, NoticeFinished);
        QCOMPARE(p.engine.PlayerStream(), 0u);
    }

    // A transfer cut for good while the track plays: the worker plays what there was, then ends
    // the track the way it ends one that cannot be opened.
    void aStreamThatFailsWhilePlaying_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::newRow("cut, server without ranges") << false;
        QTest::newRow("cut, resumes refused") << true;
    }
    void aStreamThatFailsWhilePlaying()
    {
        QFETCH(bool, ranges);
        const std::string path = ranges ? "/cut-refused.mp3" : "/cut-noranges.mp3";
        const std::string bytes = longTone;
        http.route(path, [bytes, ranges](const tw::test::RecordedRequest &req) {
            if (req.hasHeader("Range"))
                return ScriptedReply::text("busy", 503);
            ScriptedReply r = HttpFixture::fileReply(req, bytes, "audio/mpeg", ranges);
            r.cutAfterBytes = 8000;  // about 2 s of sound
            return r;
        });
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url(path), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeError) > 0, 12000);
        QTRY_COMPARE_WITH_TIMEOUT(p.engine.WorkersRunning(), 0, 3000);
        const int error = p.indexOf(NoticeError);
        QCOMPARE(p.log[error].notice.value, int(audio::ErrorFileOpen));
        QCOMPARE(p.log.size(), error + 2);
        QCOMPARE(p.log.last().notice.kind, NoticeFinished);
        // It played before it failed.
        QVERIFY(p.indexOf(NoticeTick) >= 0 && p.indexOf(NoticeTick) < error);
        QVERIFY(http.requestsTo(path).size() <= (ranges ? 5u : 1u));
    }

    void anEndedWorkerSendsNothingMore()
    {
        routeStalled("/stalled.mp3");
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url("/stalled.mp3"), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeCaption) >= 1, 5000);
        p.engine.StopPlayer();
        const int sent = p.log.size();
        QTRY_COMPARE_WITH_TIMEOUT(p.engine.WorkersRunning(), 0, 1000);
        QTest::qWait(1200);  // more than two buffering polls
        QCOMPARE(p.log.size(), sent);

        // Ended while its next notice waits in the window's queue: that notice is dropped.
        p.engine.StartPlayer(url("/stalled.mp3"), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeCaption) >= 2, 5000);
        const int queued = p.log.size();
        QThread::msleep(700);  // the window is busy; the next buffering caption is posted meanwhile
        p.engine.StopPlayer();
        QTest::qWait(1200);
        QCOMPARE(p.log.size(), queued);
    }

    void startingAnotherTrackWhileBuffering()
    {
        routeStalled("/stalled.mp3");
        LoggedPlayer p(audio);
        p.engine.StartPlayer(url("/stalled.mp3"), "Old", "One");
        QTRY_VERIFY_WITH_TIMEOUT(p.count(NoticeCaption) >= 1, 5000);
        const tw::audio::StreamHandle old = p.engine.PlayerStream();
        QVERIFY(old != 0);
        const int before = p.log.size();
        p.engine.StartPlayer(url("/tone.mp3"), "New", "Two");
        QTRY_VERIFY_WITH_TIMEOUT(p.hasCaption("Tunewren"), 5000);
        QTest::qWait(1200);
        // Everything after the second start is the new track's, from its announcement on.
        QCOMPARE(p.log[before].notice.kind, NoticeIrc);
        QVERIFY(p.log[before].notice.text.startsWith("/me np: New - Two"));
        const int playing = p.indexOf(NoticeRange, before);
        QVERIFY(playing > before);
        for (int k = playing; k < p.log.size(); ++k)
            QVERIFY(p.log[k].notice.kind != NoticeCaption);
        // The new worker released the old stream.
        QVERIFY(p.engine.PlayerStream() != old);
        QCOMPARE(audio.filePosition(old, tw::audio::FilePosEnd), -1);
        QCOMPARE(audio.errorCode(), int(tw::audio::ErrorHandle));
        p.engine.StopPlayer();
    }

    void aHandlerThatStartsTheNextTrack()
    {
        // As the window does with an unplayable file: the handler of the error starts the next
        // track, which ends the worker that is waiting for it.
        LoggedPlayer p(audio);
        p.hook = [&p, this](const PlayerNotice &n) {
            if (n.kind == NoticeError)
                p.engine.StartPlayer(url("/tone.mp3"), "Next", "Track");
        };
        p.engine.StartPlayer(url("/missing.mp3"), "A", "T");
        QTRY_VERIFY_WITH_TIMEOUT(p.hasCaption("Tunewren"), 5000);
        QCOMPARE(p.log[0].notice.kind, NoticeError);
        QCOMPARE(p.log[1].notice.kind, NoticeIrc);  // no NoticeFinished of the failed worker
        QVERIFY(p.log[1].notice.text.startsWith("/me np: Next - Track"));
        p.engine.StopPlayer();
    }

    void aStreamOpenedAfterTheEndIsReleased()
    {
        // A fresh engine hands out handles from 1: the ended worker's stream is number 1.
        AudioEngine own;
        QVERIFY(initSilent(own));
        ScriptedReply slow = HttpFixture::fileReply({}, tone, "audio/mpeg", false);
        slow.delay = std::chrono::milliseconds(600);
        http.route("/late.mp3", slow);
        LoggedPlayer p(own);
        p.engine.StartPlayer(url("/late.mp3"), "A", "T");
        QVERIFY(http.waitForRequests(1, std::chrono::milliseconds(3000), "/late.mp3"));
        p.engine.StopPlayer();
        QTRY_COMPARE_WITH_TIMEOUT(p.engine.WorkersRunning(), 0, 3000);
        QVERIFY(p.log.isEmpty());
        QCOMPARE(p.engine.PlayerStream(), 0u);
        const tw::audio::StreamHandle probe = own.openUrl(http.url("/tone.mp3"), 0, 0);
        QCOMPARE(probe, 2u);
        QCOMPARE(own.filePosition(1, tw::audio::FilePosEnd), -1);
        QCOMPARE(own.errorCode(), int(tw::audio::ErrorHandle));
        own.freeStream(probe);
        own.free();
    }

    // Exit (end the worker, then free the engine) whatever the worker is doing: it never blocks
    // the window thread and sends nothing after.
    void exitWhateverTheWorkerDoes_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("opening") << "opening";
        QTest::newRow("waiting for its notice") << "handling";
        QTest::newRow("buffering") << "buffering";
        QTest::newRow("playing") << "playing";
    }
    void exitWhateverTheWorkerDoes()
    {
        QFETCH(QString, moment);
        AudioEngine own;
        QVERIFY(initSilent(own));
        ScriptedReply slow = HttpFixture::fileReply({}, tone, "audio/mpeg", false);
        slow.delay = std::chrono::milliseconds(1500);
        http.route("/late.mp3", slow);
        routeStalled("/stalled.mp3");
        auto p = std::make_unique<LoggedPlayer>(own);
        qint64 freeMs = -1;
        const auto exit = [&] {
            QElapsedTimer t;
            t.start();
            p->engine.StopPlayer();
            own.free();
            freeMs = t.elapsed();
        };
        if (moment == "handling")
            p->hook = [&](const PlayerNotice &n) {
                if (n.kind == NoticeCaption && freeMs < 0)
                    exit();
            };
        const std::string path = moment == "opening" ? "/late.mp3" : moment == "playing" ? "/tone.mp3" : "/stalled.mp3";
        p->engine.StartPlayer(url(path), "A", "T");
        if (moment == "opening")
            QVERIFY(http.waitForRequests(1, std::chrono::milliseconds(3000), "/late.mp3"));
        else if (moment == "buffering")
            QTRY_VERIFY_WITH_TIMEOUT(p->count(NoticeCaption) >= 1, 5000);
        else if (moment == "playing")
            QTRY_VERIFY_WITH_TIMEOUT(p->count(NoticeTick) >= 1, 5000);
        if (moment != "handling")
            exit();
        QTRY_VERIFY_WITH_TIMEOUT(freeMs >= 0, 5000);
        QVERIFY2(freeMs < 500, qPrintable(QString::number(freeMs)));
        const int sent = p->log.size();
        QTRY_COMPARE_WITH_TIMEOUT(p->engine.WorkersRunning(), 0, 1000);
        QTest::qWait(600);
        QCOMPARE(p->log.size(), sent);
        QElapsedTimer t;
        t.start();
        p.reset();  // the window goes: nothing left to wait for
        QVERIFY(t.elapsed() < 100);
    }
};

QTEST_MAIN(TestPlayerEngine)
#include "tst_player_engine.moc"
