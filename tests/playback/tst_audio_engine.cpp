// The audio engine against the real parts: MP3 files made by sox and lame, served by the loopback
// HTTP fixture, played into the private PulseAudio null sink and recorded from its monitor.
#include "playback/audio/AudioEngine.h"
#include "playback/audio/WaveVolume.h"

#include "HttpFixture.h"
#include "SinkRecorder.h"
#include "SoundServer.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tw::audio;
using tw::test::FindSoundSpans;
using tw::test::HttpFixture;
using tw::test::RecordRate;
using tw::test::ScriptedReply;
using tw::test::SinkRecorder;
using tw::test::PrivateSoundServer;
using tw::test::ToneFrequency;
using Clock = std::chrono::steady_clock;

namespace {

// Length of each tone file. playsWholeTone compares both the reported length and the length heard
// against it.
constexpr double ToneSeconds = 1.5;
// The sweep used for positions: 200 Hz at 0 s rising 100 Hz each second, 30 s long.
constexpr double SweepStart = 200, SweepRate = 100, SweepSeconds = 30;

// Inverts the sweep, which runs from 200 Hz at 0 s to 3200 Hz at 30 s. For example 1200 Hz → (1200
// − 200) / 100 = 10 s and 2200 Hz → 20 s.
double sweepTimeOf(double frequency) { return (frequency - SweepStart) / SweepRate; }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Calls pred at least once and then every 10 ms. It returns false only when pred is still false
// after the deadline has passed, so a slow pred can push the wait a little past timeoutMs.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > until)
            return false;
        sleepMs(10);
    }
    return true;
}

// Synthesises with sox and encodes with lame; answers the MP3's bytes (empty on failure).
std::string makeMp3(const QString &dir, const QString &name, int channels, const QStringList &synth,
                    const QStringList &lameArgs)
{
    const QString wav = dir + "/" + name + ".wav";
    const QString mp3 = dir + "/" + name + ".mp3";
    // The synth arguments follow sox's "synth" word, for example {"1.5", "sine", "440"}. The WAV
    // is 44100 Hz and 16 bit with the channel count given. If either tool fails the result is
    // empty, and initTestCase rejects anything of 1000 bytes or less.
    QStringList sox{"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", wav, "synth"};
    if (QProcess::execute("sox", sox + synth) != 0)
        return {};
    if (QProcess::execute("lame", QStringList{"--quiet"} + lameArgs + QStringList{wav, mp3}) != 0)
        return {};
    return tw::test::ReadFileBytes(mp3.toStdString());
}

// Sends the body without a Content-Length header, in slices of `slice` bytes with `pauseMs`
// between them. For example 4096 and 20 deliver a 24 kB file in 6 pieces over about 100 ms.
ScriptedReply withoutLength(const std::string &bytes, size_t slice, int pauseMs)
{
    ScriptedReply r;
    r.headers.emplace_back("Content-Type", "audio/mpeg");
    r.body = bytes;
    r.sendContentLength = false;
    r.sliceBytes = slice;
    r.slicePause = std::chrono::milliseconds(pauseMs);
    return r;
}

// Sink input volumes of this process's Tunewren stream, as pactl shows them (other tests' programs
// may have streams of the same name at the same server).
struct ServerVolume {
    // index and the volumes stay at -1 when no matching sink input is listed.
    int index = -1;
    long left = -1, right = -1;
};

ServerVolume serverVolume()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(5000);
    const QString out = QString::fromUtf8(pactl.readAllStandardOutput());
    ServerVolume found;
    // The lookahead split keeps "Sink Input #" at the head of each block. A block counts only if
    // both the application name and this process's id match, and if several match, the last one
    // wins.
    for (const QString &block : out.split(QRegularExpression("(?=Sink Input #)"), Qt::SkipEmptyParts)) {
        if (!block.contains("application.name = \"Tunewren\"")
            || !block.contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid())))
            continue;
        found.index = QRegularExpression("Sink Input #(\\d+)").match(block).captured(1).toInt();
        // The values captured are the raw numbers pactl prints first for each channel.
        // volumeAtTheSoundServer compares them directly with the 16-bit values it sets.
        const auto m = QRegularExpression("Volume: front-left: (\\d+) .*front-right: (\\d+) ").match(block);
        found.left = m.captured(1).toLong();
        found.right = m.captured(2).toLong();
    }
    return found;
}


// Resident memory of this process.
int64_t residentBytes()
{
    // The second field of /proc/self/statm is the resident size in pages. If the file cannot be
    // read, or cannot be parsed, the result is 0.
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// Disk taken by this process's unnamed temporary files in dir (they show as "dir/#N (deleted)").
int64_t unnamedFileBytes(const QString &dir)
{
    int64_t total = 0;
    const QDir fds("/proc/self/fd");
    // Every open descriptor is a symlink in /proc/self/fd, and its number is also valid for
    // ::fstat in this process. st_blocks counts 512-byte units, so the sum is the disk actually
    // allocated, not the file size.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        struct stat st;
        if (target.startsWith(dir + "/") && target.endsWith("(deleted)") && ::fstat(fd.toInt(), &st) == 0)
            total += int64_t(st.st_blocks) * 512;
    }
    return total;
}

} // namespace

// Most slots share m_engine, m_http and the recorder, which are set up in initTestCase and
// released in cleanupTestCase. Slots that need a different sound server, or must free an engine in
// the middle of a test, create their own AudioEngine. m_media holds each generated MP3's bytes by
// name, and each is also served as /media/<name>.mp3.
class AudioEngineTest : public QObject
{
    Q_OBJECT

    AudioEngine m_engine;
    HttpFixture m_http;
    std::unique_ptr<SinkRecorder> m_recorder;
    QTemporaryDir m_dir;
    std::map<QString, std::string> m_media;

    // Plays a stream until it has played `seconds` (or its end), then frees it.
    std::vector<int16_t> playAndRecord(StreamHandle h, double seconds)
    {
        // Taking mark before play makes leftSince return only what this stream produced. The wait
        // allows 3 s beyond the stream's own length, and the 300 ms after it let the last samples
        // reach the monitor before the stream is freed.
        const size_t mark = m_recorder->frames();
        m_engine.play(h, false);
        waitUntil([&] { return m_engine.bytesToSeconds(h, m_engine.position(h, PosByte)) >= seconds; },
                  int(seconds * 1000) + 3000);
        sleepMs(300);
        m_engine.freeStream(h);
        sleepMs(100);
        return m_recorder->leftSince(mark);
    }

private slots:
    void initTestCase()
    {
        // Every later check needs a private sound server, so the test stops at once without one.
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        const auto started = Clock::now();
        m_recorder = std::make_unique<SinkRecorder>();
        QVERIFY(m_recorder->running());
        const QString d = m_dir.path();
        const QString tone = QString::number(ToneSeconds);
        // sox gets "30 sine 200:3200", the sweep that sweepTimeOf inverts.
        const QStringList sweep{QString::number(SweepSeconds), "sine",
                                QString("%1:%2").arg(SweepStart).arg(SweepStart + SweepRate * SweepSeconds)};
        // The variants cover an ID3v2 tag, VBR, CBR without an Info frame (lame's -t), a 300 kB
        // padded tag, and a mono 56 kbps sweep with and without VBR and a 100 kB tag. The data
        // rows match them.
        m_media["tone440"] = makeMp3(d, "tone440", 2, {tone, "sine", "440"},
                                     {"-b", "128", "--id3v2-only", "--tt", "Tone", "--ta", "Tester"});
        m_media["tone660vbr"] = makeMp3(d, "tone660vbr", 2, {tone, "sine", "660"}, {"-V", "4"});
        m_media["tone550noinfo"] = makeMp3(d, "tone550noinfo", 2, {tone, "sine", "550"}, {"-b", "128", "-t"});
        m_media["tone770bigtag"] = makeMp3(d, "tone770bigtag", 2, {tone, "sine", "770"},
                                           {"-b", "128", "--pad-id3v2-size", "300000", "--tt", "Big"});
        m_media["sweep"] = makeMp3(d, "sweep", 1, sweep, {"-m", "m", "-b", "56", "--resample", "44.1"});
        m_media["sweepvbrbigtag"] = makeMp3(d, "sweepvbrbigtag", 1, sweep,
                                            {"-m", "m", "-V", "7", "--resample", "44.1", "--pad-id3v2-size", "100000"});
        // A size above 1000 bytes catches a sox or lame failure, whose result is empty.
        for (const auto &[name, bytes] : m_media) {
            QVERIFY2(bytes.size() > 1000, qPrintable(name));
            m_http.serveFile("/media/" + name.toStdString() + ".mp3", bytes);
        }

        QVERIFY(m_engine.init(DefaultDevice, OutputRate, 0));
        // Playlists are followed by default, nothing is prebuffered, and no proxy is used.
        // playlistLeadsToFirstEntry switches the first option and sets it back to 1.
        QVERIFY(m_engine.setConfig(ConfigNetPlaylist, 1));
        QVERIFY(m_engine.setConfig(ConfigNetPrebuf, 0));
        QVERIFY(m_engine.setConfigPtr(ConfigNetProxy, nullptr));
        // The null sink renders up to 2 s ahead while nobody listens; once the recorder has
        // listened that long, starts and halts reach the monitor at once.
        sleepMs(std::max(0, 2200 - int(msSince(started))));
    }

    void cleanupTestCase()
    {
        // cleanupTestCase is the only slot that frees the shared engine, after every other slot
        // has run.
        QVERIFY(m_engine.free());
        m_recorder.reset();
    }

    void interfaceNumbers()
    {
        // Checks the high 16 bits of the version, that the default device reports as 1, and that a
        // proxy string, an unknown option (99) and a second init are all refused. The last refusal
        // leaves ErrorAlready.
        QCOMPARE(m_engine.version() >> 16, 0x0204u);
        QCOMPARE(m_engine.device(), 1);
        QVERIFY(m_engine.setDevice(m_engine.device()));
        QCOMPARE(m_engine.config(ConfigNetPlaylist), 1u);
        QVERIFY(!m_engine.setConfigPtr(ConfigNetProxy, "proxy.example:3128"));
        QVERIFY(!m_engine.setConfig(99, 1));
        QVERIFY(!m_engine.init(DefaultDevice, OutputRate, 0));
        QCOMPARE(m_engine.errorCode(), int(ErrorAlready));
        // The error code belongs to the calling thread.
        int otherThreadError = -2;
        // A new thread has made no call yet, so it must see ErrorOk even though this thread's last
        // call failed.
        std::thread([&] { otherThreadError = m_engine.errorCode(); }).join();
        QCOMPARE(otherThreadError, int(ErrorOk));
    }

    void initFailsQuicklyWithoutSoundServer()
    {
        // The address is a socket path in the temporary folder that does not exist. The variable
        // is restored before the checks, because a failing QVERIFY returns at once and would
        // otherwise leave it changed for later slots.
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + m_dir.path().toUtf8() + "/no-such-socket");
        AudioEngine engine;
        const auto t = Clock::now();
        const bool ok = engine.init(DefaultDevice, OutputRate, 0);
        const double elapsed = msSince(t);
        qputenv("PULSE_SERVER", saved);
        QVERIFY(!ok);
        QCOMPARE(engine.errorCode(), int(ErrorDriver));
        // Failing must take under 500 ms. After it the engine reports no device and volume 0, and
        // an open is refused with ErrorInit.
        QVERIFY2(elapsed < 500, qPrintable(QString::number(elapsed)));
        QCOMPARE(engine.device(), -1);
        QCOMPARE(GetWaveVolume(engine), 0);  // no output: no volume control
        QCOMPARE(engine.openUrl(m_http.url("/media/tone440.mp3"), 0, 0), 0u);
        QCOMPARE(engine.errorCode(), int(ErrorInit));
    }

    void openErrors_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("error");
        int closedPort;
        {
            // The fixture is destroyed at the end of the block, so its port is no longer served.
            HttpFixture gone;
            closedPort = gone.port();
        }
        // The routes are added while the rows are built, which happens before any row runs.
        m_http.route("/page.mp3", ScriptedReply::text("<html><body>Moved to our new site</body></html>"));
        m_http.route("/empty.mp3", ScriptedReply::text(""));
        m_http.route("/error.mp3", ScriptedReply::text("<html>Server error</html>", 500));
        // The rows where no body can be fetched, including the ftp: and file: schemes, fail with
        // ErrorFileOpen. A body that arrives but is not MP3 fails with ErrorFileForm.
        QTest::newRow("connection refused") << QString("http://127.0.0.1:%1/a.mp3").arg(closedPort) << int(ErrorFileOpen);
        QTest::newRow("DNS failure") << "http://no-such-host.invalid/a.mp3" << int(ErrorFileOpen);
        QTest::newRow("404") << QString::fromStdString(m_http.url("/missing.mp3")) << int(ErrorFileOpen);
        QTest::newRow("500") << QString::fromStdString(m_http.url("/error.mp3")) << int(ErrorFileOpen);
        QTest::newRow("ftp scheme") << "ftp://127.0.0.1/a.mp3" << int(ErrorFileOpen);
        QTest::newRow("file scheme") << "file:///etc/passwd" << int(ErrorFileOpen);
        QTest::newRow("HTML body") << QString::fromStdString(m_http.url("/page.mp3")) << int(ErrorFileForm);
        QTest::newRow("empty body") << QString::fromStdString(m_http.url("/empty.mp3")) << int(ErrorFileForm);
    }

    void openErrors()
    {
        QFETCH(QString, address);
        QFETCH(int, error);
        const auto t = Clock::now();
        QCOMPARE(m_engine.openUrl(address.toStdString(), 0, StreamStatus), 0u);
        QCOMPARE(m_engine.errorCode(), error);
        // Every failure must be reported within 3 s, including the DNS lookup of an .invalid name.
        QVERIFY(msSince(t) < 3000);
    }

    void playsWholeTone_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<bool>("exactLength");  // Info frame present
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("CBR with Info frame and tag") << "tone440" << 440.0 << true << true;
        QTest::newRow("VBR") << "tone660vbr" << 660.0 << true << true;
        QTest::newRow("CBR without Info frame") << "tone550noinfo" << 550.0 << false << true;
        QTest::newRow("300 kB ID3v2 tag") << "tone770bigtag" << 770.0 << true << true;
        QTest::newRow("no Content-Length, in slices") << "tone440" << 440.0 << true << false;
    }

    void playsWholeTone()
    {
        QFETCH(QString, media);
        QFETCH(double, frequency);
        QFETCH(bool, exactLength);
        QFETCH(bool, contentLength);
        const std::string &bytes = m_media[media];
        std::string path = "/media/" + media.toStdString() + ".mp3";
        // The sliced variant uses its own path, so the plain /media/ route stays as it is.
        if (!contentLength) {
            path = "/sliced/" + media.toStdString() + ".mp3";
            m_http.route(path, withoutLength(bytes, 4096, 20));
        }
        std::string replyHead;
        // The callback receives the reply head, which must start with the status line.
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, StreamStatus,
                                                [&](const std::string &head) { replyHead = head; });
        QVERIFY2(h != 0, qPrintable(QString::number(m_engine.errorCode())));
        QVERIFY2(replyHead.rfind("HTTP/1.1 200 OK\r\n", 0) == 0, replyHead.c_str());

        // The end position equals Content-Length, or -1 when the reply gave none.
        QCOMPARE(m_engine.filePosition(h, FilePosEnd), contentLength ? int64_t(bytes.size()) : int64_t(-1));
        const double length = m_engine.bytesToSeconds(h, m_engine.length(h, PosByte));
        // The length must be within 5 ms of 1.5 s when an Info frame gives it, and within 100 ms
        // when it is only estimated.
        QVERIFY2(std::abs(length - ToneSeconds) < (exactLength ? 0.005 : 0.1), qPrintable(QString::number(length)));

        const std::vector<int16_t> left = playAndRecord(h, ToneSeconds);
        const auto spans = FindSoundSpans(left);
        QCOMPARE(spans.size(), size_t(1));
        // Nothing lost and nothing added: gapless with an Info frame, a frame or two of encoder
        // delay without one.
        QVERIFY2(std::abs(spans[0].seconds() - ToneSeconds) < (exactLength ? 0.02 : 0.08),
                 qPrintable(QString::number(spans[0].seconds())));
        // Frequency is measured over RecordRate samples, starting RecordRate/10 samples into the
        // span, which keeps the onset out of the measurement.
        const double f = ToneFrequency(left, spans[0].begin + RecordRate / 10, RecordRate);
        QVERIFY2(std::abs(f - frequency) < 2, qPrintable(QString::number(f)));
    }

    void haltAndResume()
    {
        const StreamHandle h = m_engine.openUrl(m_http.url("/media/sweep.mp3"), 0, 0);
        QVERIFY(h != 0);
        const size_t mark = m_recorder->frames();
        const auto started = Clock::now();
        QVERIFY(m_engine.play(h, false));
        // The stream plays about 1 s, stays halted for 800 ms, and then plays about 1 s more. The
        // recording should therefore show two spans.
        sleepMs(1000);
        QVERIFY(m_engine.stop(h));
        const double playedMs = msSince(started);
        const int64_t held = m_engine.position(h, PosByte);
        sleepMs(400);
        // While halted, the position must not move.
        QCOMPARE(m_engine.position(h, PosByte), held);
        sleepMs(400);
        QVERIFY(m_engine.play(h, false));
        sleepMs(1000);
        m_engine.freeStream(h);
        sleepMs(200);

        const std::vector<int16_t> left = m_recorder->leftSince(mark);
        const auto spans = FindSoundSpans(left);
        QCOMPARE(spans.size(), size_t(2));
        // Halted within 100 ms of the call, and the held position is what was heard.
        QVERIFY2(spans[0].seconds() * 1000 < playedMs + 100 && spans[0].seconds() * 1000 > playedMs - 150,
                 qPrintable(QString("%1 s heard, %2 ms played").arg(spans[0].seconds()).arg(playedMs)));
        // Dividing the held position by BytesPerSecond gives seconds, which must match the length
        // heard within 0.1 s.
        QVERIFY2(std::abs(double(held) / BytesPerSecond - spans[0].seconds()) < 0.1,
                 qPrintable(QString::number(double(held) / BytesPerSecond)));
        // 800 ms of halt is scheduled, so a gap shorter than 0.6 s of samples means sound went on
        // after stop.
        QVERIFY((spans[1].begin - spans[0].end) > size_t(RecordRate * 0.6));
        // Resumed where it halted: the sweep goes on from the same frequency.
        const size_t window = RecordRate / 10;
        // Compares the last 0.1 s before the halt with the first 0.1 s after it. A halt at about 1
        // s hears about 300 Hz, so the resumed sweep must be within 15 Hz (0.15 s) of that.
        const double before = ToneFrequency(left, spans[0].end - window, window);
        const double after = ToneFrequency(left, spans[1].begin, window);
        QVERIFY2(std::abs(sweepTimeOf(after) - sweepTimeOf(before)) < 0.15,
                 qPrintable(QString("%1 Hz before, %2 Hz after").arg(before).arg(after)));
    }

    void seekLandsOnTarget_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("sliceBytes");  // 0: all at once
        QTest::newRow("downloaded part") << "sweep" << true << 0;
        QTest::newRow("ahead of the download, ranges") << "sweep" << true << 2048;
        QTest::newRow("ahead of the download, no ranges") << "sweep" << false << 8192;
        QTest::newRow("VBR with a large tag, ranges") << "sweepvbrbigtag" << true << 8192;
    }

    void seekLandsOnTarget()
    {
        QFETCH(QString, media);
        QFETCH(bool, ranges);
        QFETCH(int, sliceBytes);
        // Each row gets its own path from its tag, with every run of non-word characters replaced
        // by "-". For example "ahead of the download, ranges" →
        // "/seek/ahead-of-the-download-ranges.mp3".
        const std::string path = "/seek/" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-").toStdString() + ".mp3";
        // The arguments are whether ranges are allowed and the slice size, with 100 ms between
        // slices.
        m_http.serveFile(path, m_media[media], "audio/mpeg", ranges, size_t(sliceBytes), std::chrono::milliseconds(100));
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, 0);
        QVERIFY(h != 0);
        QVERIFY(m_engine.play(h, false));
        sleepMs(300);
        const size_t mark = m_recorder->frames();
        const double target = 20.0;
        // 20 s is 2/3 of the 30 s sweep, so in the sliced rows the seek target lies beyond what
        // has been downloaded.
        if (sliceBytes)
            QVERIFY(m_engine.filePosition(h, FilePosDownload) < m_engine.filePosition(h, FilePosEnd) * 2 / 3);
        QVERIFY(m_engine.setPosition(h, m_engine.secondsToBytes(h, target), PosByte));
        // The position reported right after the seek must already be within 0.5 s of the target.
        QVERIFY(std::abs(m_engine.bytesToSeconds(h, m_engine.position(h, PosByte)) - target) < 0.5);

        // Wait for the sweep's high part to sound for a while.
        const size_t window = RecordRate / 20;
        // Scans in steps of a fifth of a 50 ms window for the first window above 1200 Hz (sweep
        // time past 10 s), and only where six more windows of recording follow. Before the seek
        // the sweep played near 0.3 s, about 230 Hz.
        auto landing = [&]() -> long {
            const auto left = m_recorder->leftSince(mark);
            for (size_t at = 0; at + 6 * window <= left.size(); at += window / 5)
                if (ToneFrequency(left, at, window) > 1200)
                    return long(at);
            return -1;
        };
        QVERIFY2(waitUntil([&] { return landing() >= 0; }, 8000), "no sound after the seek");
        const long at = landing();
        const auto left = m_recorder->leftSince(mark);
        // Measured a window after the change, so that nothing of the old place is in it.
        const double landed = sweepTimeOf(ToneFrequency(left, size_t(at) + window, 2 * window)) - 2.0 * window / RecordRate;
        m_engine.freeStream(h);
        QVERIFY2(std::abs(landed - target) < 0.5, qPrintable(QString("landed at %1 s").arg(landed)));
        // Nothing of the old place after it.
        for (size_t w = size_t(at) + window; w + window <= left.size(); w += window)
            QVERIFY(ToneFrequency(left, w, window) == 0 || ToneFrequency(left, w, window) > 1200);

        // A Range request is expected exactly when the server allows ranges and the target was not
        // downloaded yet. Unsliced, the file is already complete, and without ranges the engine
        // has to read on to the target.
        bool rangeAsked = false;
        for (const auto &r : m_http.requestsTo(path))
            rangeAsked = rangeAsked || r.hasHeader("Range");
        QCOMPARE(rangeAsked, ranges && sliceBytes > 0);
    }

    void filePositionsWhileDownloading_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("without Content-Length") << false;
    }

    // A stream that is never played (the duration measurement) keeps downloading, and its
    // positions stay ordered: decoding point <= downloaded <= length.
    void filePositionsWhileDownloading()
    {
        QFETCH(bool, contentLength);
        const std::string &bytes = m_media["sweep"];
        // Slices of 8192 bytes every 50 ms. The 56 kbps sweep is about 210 kB, so about 26 slices
        // take about 1.3 s, which leaves time to catch the download half done.
        const std::string path = std::string("/slow/") + (contentLength ? "with" : "without") + ".mp3";
        if (contentLength)
            m_http.serveFile(path, bytes, "audio/mpeg", true, 8192, std::chrono::milliseconds(50));
        else
            m_http.route(path, withoutLength(bytes, 8192, 50));
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, 0);
        QVERIFY(h != 0);
        const int64_t size = int64_t(bytes.size());
        QCOMPARE(m_engine.filePosition(h, FilePosEnd), contentLength ? size : -1);
        const double length = m_engine.bytesToSeconds(h, m_engine.length(h, PosByte));
        // The length comes out within 10 ms of 30 s even before the download ends.
        QVERIFY2(std::abs(length - SweepSeconds) < 0.01, qPrintable(QString::number(length)));
        int64_t lastDownload = 0;
        bool sawPartial = false;
        const bool done = waitUntil(
            [&] {
                const int64_t c = m_engine.filePosition(h, FilePosCurrent);
                const int64_t d = m_engine.filePosition(h, FilePosDownload);
                // Any broken order ends the wait at once with lastDownload below size, so
                // QCOMPARE(lastDownload, size) below fails.
                if (c < 0 || c > d || d > size || d < lastDownload)
                    return true;
                // Seeing a download position between the decode point and the end shows that the
                // positions were read while the download was still running.
                sawPartial = sawPartial || (d > c && d < size);
                lastDownload = d;
                return d == size;
            },
            8000);
        QVERIFY(done);
        QCOMPARE(lastDownload, size);
        QVERIFY(sawPartial);
        // A stream never played stays at position 0.
        QCOMPARE(m_engine.position(h, PosByte), int64_t(0));
        QVERIFY(m_engine.freeStream(h));
    }

    void playlistLeadsToFirstEntry_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("follow");
        const std::string entry = m_http.url("/media/tone440.mp3");
        // The relative entry resolves against /lists/ to /media/tone440.mp3. The second entry
        // points at port 1 and must never be requested.
        ScriptedReply m3u = ScriptedReply::text("#EXTM3U\r\n#EXTINF:2,Tester - Tone\r\n../media/tone440.mp3\r\n"
                                                "http://127.0.0.1:1/second.mp3\r\n");
        m3u.headers = {{"Content-Type", "audio/x-mpegurl"}};
        m_http.route("/lists/tone.m3u", m3u);
        // File2 is listed before File1, so the entry is chosen by its number, not by its place in
        // the file.
        ScriptedReply pls = ScriptedReply::text("[playlist]\nNumberOfEntries=2\nFile2=http://127.0.0.1:1/b.mp3\nFile1="
                                                + entry + "\nTitle1=Tone\nVersion=2\n");
        pls.headers = {{"Content-Type", "text/plain"}};
        m_http.route("/lists/tone.pls", pls);
        QTest::newRow("m3u, relative entry") << "/lists/tone.m3u" << true;
        QTest::newRow("pls, absolute entry") << "/lists/tone.pls" << true;
        QTest::newRow("option off") << "/lists/tone.m3u" << false;
    }

    void playlistLeadsToFirstEntry()
    {
        QFETCH(QString, path);
        QFETCH(bool, follow);
        m_engine.setConfig(ConfigNetPlaylist, follow ? 1 : 0);
        const size_t before = m_http.requestsTo("/media/tone440.mp3").size();
        const StreamHandle h = m_engine.openUrl(m_http.url(path.toStdString()), 0, 0);
        const int error = m_engine.errorCode();
        // The option is set back before any check, because a failing check returns early and would
        // otherwise leave it off for later slots.
        m_engine.setConfig(ConfigNetPlaylist, 1);
        if (!follow) {
            // With the option off, the playlist's text counts as a body that is not audio.
            QCOMPARE(h, 0u);
            QCOMPARE(error, int(ErrorFileForm));
            return;
        }
        QVERIFY(h != 0);
        // Exactly one new request for the entry shows that only the first entry was fetched.
        QCOMPARE(m_http.requestsTo("/media/tone440.mp3").size(), before + 1);
        QVERIFY(std::abs(m_engine.bytesToSeconds(h, m_engine.length(h, PosByte)) - ToneSeconds) < 0.005);
        QVERIFY(m_engine.freeStream(h));
    }

    void freeIsImmediateAndHarmless()
    {
        // A server that dribbles: the download is still running when the stream is freed.
        m_http.serveFile("/dribble.mp3", m_media["sweep"], "audio/mpeg", true, 4096, std::chrono::milliseconds(400));
        // The slices are 4 kB every 400 ms, so the download is still running 400 ms after play.
        const StreamHandle h = m_engine.openUrl(m_http.url("/dribble.mp3"), 0, 0);
        QVERIFY(h != 0);
        QVERIFY(m_engine.play(h, false));
        sleepMs(400);
        const size_t mark = m_recorder->frames();
        const auto t = Clock::now();
        QVERIFY(m_engine.freeStream(h));
        // Freeing must not wait for the download, and any sound after it must end within the first
        // 0.1 s of recording.
        QVERIFY2(msSince(t) < 100, qPrintable(QString::number(msSince(t))));
        sleepMs(300);
        const auto spans = FindSoundSpans(m_recorder->leftSince(mark));
        QVERIFY(spans.empty() || spans.back().end < size_t(RecordRate / 10));

        // Every call with a freed handle or with 0 fails: the booleans are false, the positions
        // are -1, and the error is ErrorHandle.
        QVERIFY(!m_engine.freeStream(h));
        QCOMPARE(m_engine.errorCode(), int(ErrorHandle));
        QVERIFY(!m_engine.freeStream(0));
        QVERIFY(!m_engine.play(h, false));
        QCOMPARE(m_engine.errorCode(), int(ErrorHandle));
        QCOMPARE(m_engine.position(h, PosByte), int64_t(-1));
        QCOMPARE(m_engine.filePosition(h, FilePosCurrent), int64_t(-1));
        QVERIFY(!m_engine.setPosition(h, 0, PosByte));
    }

    void volumeAtTheSoundServer()
    {
        // The raw values 32500 and 65000 must reach the server within 1 of what was set.
        SetWaveVolume(m_engine, 32500, 65000);
        ServerVolume v = serverVolume();
        QVERIFY(v.index >= 0);
        QVERIFY2(std::abs(v.left - 32500) <= 1 && std::abs(v.right - 65000) <= 1,
                 qPrintable(QString("%1 %2").arg(v.left).arg(v.right)));
        QCOMPARE(GetWaveVolume(m_engine), 50);

        // Every bar value set reads back as itself.
        for (int bar = 0; bar <= 100; ++bar) {
            // The bar values go up in steps of 650, so bar 100 is 65000. Each step reads back
            // unchanged, and 649, just below the first step, reads 0.
            SetWaveVolume(m_engine, uint16_t(bar * 650), uint16_t(bar * 650));
            QCOMPARE(GetWaveVolume(m_engine), bar);
        }
        SetWaveVolume(m_engine, 649, 649);
        QCOMPARE(GetWaveVolume(m_engine), 0);

        // A change made in a desktop mixer is read back.
        QCOMPARE(QProcess::execute("pactl", {"set-sink-input-volume", QString::number(v.index), "30%"}), 0);
        // A volume of 30% set with pactl must read back as 30.
        QCOMPARE(GetWaveVolume(m_engine), 30);
        // Full volume is set back for the slots that follow.
        SetWaveVolume(m_engine, 65000, 65000);
    }

    void callsFromManyThreads()
    {
        // The handles are atomic because the reopening thread swaps handles[1] while the others
        // read it.
        std::atomic<StreamHandle> handles[2] = {m_engine.openUrl(m_http.url("/media/sweep.mp3"), 0, 0),
                                                m_engine.openUrl(m_http.url("/media/tone440.mp3"), 0, 0)};
        QVERIFY(handles[0] != 0 && handles[1] != 0);
        std::atomic<bool> stop{false};
        std::atomic<int> badErrors{0};
        // An error counts only if it is not ErrorHandle, which a stale handle between free and
        // reopen may give. The error is read on the thread that made the call.
        auto check = [&](bool ok) {
            if (!ok && m_engine.errorCode() != ErrorHandle)
                ++badErrors;
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                // Each thread is seeded with its own index, so its sequence of calls is the same
                // on every run.
                std::mt19937 random{unsigned(t)};
                while (!stop) {
                    const StreamHandle h = handles[random() % 2];
                    switch (random() % 6) {
                    case 0: check(m_engine.play(h, false)); break;
                    case 1: check(m_engine.stop(h)); break;
                    // Random byte offsets are multiples of 4 below 240000.
                    case 2: check(m_engine.setPosition(h, int64_t(random() % 60000) * 4, PosByte)); break;
                    case 3: check(m_engine.position(h, PosByte) >= 0); break;
                    case 4: check(m_engine.filePosition(h, FilePosDownload) >= 0); break;
                    default: check(m_engine.length(h, PosByte) >= 0); break;
                    }
                }
            });
        }
        // Meanwhile the second stream is freed and opened again and again.
        threads.emplace_back([&] {
            while (!stop) {
                // exchange(0) makes the other threads use 0, which can only fail with ErrorHandle,
                // until the new handle is stored.
                m_engine.freeStream(handles[1].exchange(0));
                handles[1] = m_engine.openUrl(m_http.url("/media/tone440.mp3"), 0, 0);
            }
        });
        sleepMs(1500);
        stop = true;
        for (auto &t : threads)
            t.join();
        QCOMPARE(badErrors.load(), 0);
        QVERIFY(m_engine.freeStream(handles[0]));
        QVERIFY(m_engine.freeStream(handles[1]));
    }


    // An endless stream (any member can add one) and a long file cost no more than the limits,
    // in memory and on disk: the download waits for its reader.
    void storageStaysBounded_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::addColumn<bool>("play");
        QTest::newRow("endless stream, playing") << true << true;
        QTest::newRow("endless stream, never played (a length measurement)") << true << false;
        QTest::newRow("16 MB file with ranges, playing") << false << true;
    }

    void storageStaysBounded()
    {
        QFETCH(bool, endless);
        QFETCH(bool, play);
        // Frames without a tag or Info frame, repeated for ever.
        const std::string frames = makeMp3(m_dir.path(), "frames", 2, {"1", "sine", "500"}, {"-b", "128", "-t"});
        QVERIFY(frames.size() > 10000);
        // served is shared with the reply's body callback and counts the bytes it has handed out.
        auto served = std::make_shared<std::atomic<int64_t>>(0);
        const std::string path = endless ? "/endless.mp3" : "/long.mp3";
        if (endless) {
            m_http.route(path, [frames, served](const tw::test::RecordedRequest &) {
                ScriptedReply r;
                r.headers.emplace_back("Content-Type", "audio/mpeg");
                // Returning true each time sends the same frames again, so the body never ends.
                r.bodySource = [frames, served](std::string &piece) {
                    piece = frames;
                    *served += int64_t(frames.size());
                    return true;
                };
                return r;
            });
        } else {
            std::string big;
            // The file is built from whole copies of the frames up to at least 16 MiB.
            while (big.size() < 16u * 1024 * 1024)
                big += frames;
            m_http.serveFile(path, big);
        }
        // Each row gets its own store folder, for example "store-11" for an endless stream that
        // plays, so the unnamed files of one row are not counted for another.
        const QString store = m_dir.path() + "/store-" + QString::number(endless) + QString::number(play);
        QVERIFY(QDir().mkpath(store));
        constexpr int64_t MemoryLimit = 1024 * 1024, DiskLimit = 4 * 1024 * 1024;
        // The limits are set only around openUrl, and the stream keeps the ones in force when it
        // is opened. Clearing them right after leaves later opens without bounds.
        m_engine.setStreamLimits({MemoryLimit, DiskLimit, store.toStdString()});
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, 0);
        m_engine.setStreamLimits({});
        QVERIFY(h != 0);
        // Volume 0 keeps the played stream silent in the recording.
        m_engine.setOutputVolume(0, 0);
        if (play)
            QVERIFY(m_engine.play(h, false));
        // After a 1 s settle, storage is sampled 20 times 100 ms apart, about 2 s in all.
        sleepMs(1000);
        const int64_t residentBefore = residentBytes();
        int64_t maxDisk = 0, maxMemory = 0, maxFile = 0;
        for (int i = 0; i < 20; ++i) {
            int64_t memory = 0, disk = 0;
            QVERIFY(m_engine.streamStorage(h, memory, disk));
            maxMemory = std::max(maxMemory, memory);
            maxDisk = std::max(maxDisk, disk);
            maxFile = std::max(maxFile, unnamedFileBytes(store));
            sleepMs(100);
        }
        // Resident growth over the 2 s of sampling must stay under 8 MiB.
        const int64_t grown = residentBytes() - residentBefore;
        const double played = m_engine.bytesToSeconds(h, m_engine.position(h, PosByte));
        m_engine.freeStream(h);
        SetWaveVolume(m_engine, 65000, 65000);
        QVERIFY2(maxMemory <= MemoryLimit && maxDisk <= DiskLimit,
                 qPrintable(QString("%1 in memory, %2 on disk").arg(maxMemory).arg(maxDisk)));
        // The store must hold an unnamed file, and it may exceed the disk limit by at most 64 kB.
        QVERIFY2(maxFile > 0 && maxFile <= DiskLimit + 64 * 1024, qPrintable(QString::number(maxFile)));
        QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QString("grew by %1 bytes").arg(grown)));
        // The server was held back too (the engine without bounds took gigabytes in this time).
        if (endless)
            QVERIFY2(*served < 64 * 1024 * 1024, qPrintable(QString::number(served->load())));
        // Playing must still get past 2 s, so the bounds do not starve the reader.
        if (play)
            QVERIFY2(played > 2.0, qPrintable(QString::number(played)));
        // A nonzero result would mean a file in the store that was not removed with the stream.
        QCOMPARE(unnamedFileBytes(store), int64_t(0));  // gone with the stream
    }

    // With little kept, the start of a long file is given up once playing has moved far on: a seek
    // back there fetches it again with a request where the server allows ranges; elsewhere it is
    // out of reach and the stream plays on where it was.
    void seekOutsideWhatIsKept_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::newRow("ranges: fetched again") << true;
        QTest::newRow("no ranges: out of reach") << false;
    }

    void seekOutsideWhatIsKept()
    {
        QFETCH(bool, ranges);
        const std::string frames = makeMp3(m_dir.path(), "frames", 2, {"1", "sine", "500"}, {"-b", "128", "-t"});
        std::string file;
        // At 128 kbps (16000 bytes/s) 4 MiB lasts about 262 s, so 150 s is well inside it. Only
        // 256 kB in memory and 512 kB on disk are kept, far less than the 2.4 MB that come before
        // 150 s.
        while (file.size() < 4u * 1024 * 1024)
            file += frames;
        const std::string path = ranges ? "/kept/ranges.mp3" : "/kept/noranges.mp3";
        m_http.serveFile(path, file, "audio/mpeg", ranges);
        m_engine.setStreamLimits({256 * 1024, 512 * 1024, m_dir.path().toStdString()});
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, 0);
        m_engine.setStreamLimits({});
        QVERIFY(h != 0);
        m_engine.setOutputVolume(0, 0);
        // The guard sets full volume back on every return, including an early one from a failing
        // check.
        auto restoreVolume = qScopeGuard([&] { SetWaveVolume(m_engine, 65000, 65000); });
        auto seconds = [&] { return m_engine.bytesToSeconds(h, m_engine.position(h, PosByte)); };
        QVERIFY(m_engine.play(h, false));
        QVERIFY(m_engine.setPosition(h, m_engine.secondsToBytes(h, 150), PosByte));
        QVERIFY2(waitUntil([&] { return seconds() > 151; }, 8000), qPrintable(QString::number(seconds())));
        // Counting requests before the seek back shows whether that seek asked the server again.
        const size_t asked = m_http.requestsTo(path).size();
        // With ranges the seek back to 0 succeeds and is fetched again. Without ranges it fails
        // with ErrorPosition and playing goes on past 151 s.
        const bool moved = m_engine.setPosition(h, 0, PosByte);
        const int error = m_engine.errorCode();
        const double at = seconds();
        sleepMs(1000);
        const double later = seconds();
        m_engine.freeStream(h);
        QCOMPARE(moved, ranges);
        if (ranges) {
            QVERIFY(m_http.requestsTo(path).size() > asked);
            QVERIFY2(at < 1 && later > 0.5, qPrintable(QString("%1 then %2").arg(at).arg(later)));
        } else {
            QCOMPARE(error, int(ErrorPosition));
            QCOMPARE(m_http.requestsTo(path).size(), asked);
            QVERIFY2(at > 151 && later > at + 0.5, qPrintable(QString("%1 then %2").arg(at).arg(later)));
        }
    }

    // Transfers that break are taken up again a few times at growing intervals, then the stream
    // has failed; the server is never asked in a tight loop.
    void failingTransfers_data()
    {
        QTest::addColumn<QString>("resume");  // what a range request gets
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("failure");
        QTest::newRow("resumes refused (503)") << "503" << true << 5 << int(ErrorFileOpen);
        QTest::newRow("resumes cut at once") << "cut0" << true << 5 << int(ErrorFileOpen);
        QTest::newRow("server without ranges, cut") << "" << false << 1 << int(ErrorFileOpen);
        QTest::newRow("every transfer cut after 80 kB: goes on to the end") << "cut80k" << true << 3 << int(ErrorOk);
        QTest::newRow("resume answered with the whole file: taken from there") << "whole" << true << 2 << int(ErrorOk);
    }

    void failingTransfers()
    {
        QFETCH(QString, resume);
        QFETCH(bool, ranges);
        QFETCH(int, requests);
        QFETCH(int, failure);
        // As in seekLandsOnTarget, each row's tag becomes its path.
        const std::string path
            = "/failing/" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-").toStdString();
        const std::string bytes = m_media["sweep"];
        const std::string how = resume.toStdString();
        // The first request is cut after 60000 bytes. A Range request gets 503 in the "503" row,
        // the whole file without a range in the "whole" row, and is cut at 0 in the "cut0" row. In
        // the "cut80k" row every transfer is cut after 80000 bytes.
        m_http.route(path, [bytes, ranges, how](const tw::test::RecordedRequest &req) {
            if (req.hasHeader("Range") && how == "503")
                return ScriptedReply::text("busy", 503);
            if (req.hasHeader("Range") && how == "whole") {
                ScriptedReply r = HttpFixture::fileReply(req, bytes, "audio/mpeg", false);
                r.headers.emplace_back("Accept-Ranges", "bytes");
                return r;
            }
            ScriptedReply r = HttpFixture::fileReply(req, bytes, "audio/mpeg", ranges);
            // The sweep is about 210 kB, so with 80000-byte cuts three transfers cover it (0,
            // 80000, 160000), which the row expects. In the "whole" row it takes the first cut
            // request and one full reply.
            r.cutAfterBytes = how == "cut80k" ? 80000 : !req.hasHeader("Range") ? 60000 : 0;
            return r;
        });
        const auto started = Clock::now();
        const StreamHandle h = m_engine.openUrl(m_http.url(path), 0, 0);
        QVERIFY(h != 0);
        // A stream never played fails as soon as its download has.
        const bool ended = waitUntil([&] {
            return m_engine.streamFailure(h) != ErrorOk
                   || m_engine.filePosition(h, FilePosDownload) == int64_t(bytes.size());
        }, 10000);
        const double ms = msSince(started);
        QVERIFY(ended);
        QCOMPARE(m_engine.streamFailure(h), failure);
        // Waiting 1.5 s more shows that no further requests follow the end.
        sleepMs(1500);
        QCOMPARE(int(m_http.requestsTo(path).size()), requests);
        // Four retries wait 0.25 + 0.5 + 1 + 2 s.
        if (requests == 5)
            QVERIFY2(ms > 3500, qPrintable(QString::number(ms)));
        // What was held still plays; a seek beyond it cannot be made.
        if (failure != ErrorOk) {
            // The first transfer held 60000 bytes, about 8.6 s of the 56 kbps sweep, so 25 s lies
            // beyond it.
            QVERIFY(!m_engine.setPosition(h, m_engine.secondsToBytes(h, 25), PosByte));
            QCOMPARE(m_engine.errorCode(), int(ErrorPosition));
        }
        QVERIFY(m_engine.freeStream(h));
    }

    // The sound server restarts under a playing stream: it plays on once the server is back.
    // A server that stays away is told once (the window shows it in a balloon).
    void soundServerComesAndGoes()
    {
        // The server is private to this slot, so stopping and starting it leaves the shared
        // engine's server untouched.
        PrivateSoundServer server(m_dir.path() + "/pulse");
        QVERIFY(server.start());
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", server.address());
        auto restore = qScopeGuard([&] { qputenv("PULSE_SERVER", saved); });
        AudioEngine engine;
        QVERIFY(engine.init(DefaultDevice, OutputRate, 0));
        std::atomic<int> told{0};
        // The handler counts how often the engine reports that the server is gone.
        QVERIFY(engine.setSoundServerLostHandler([&] { ++told; }));
        const StreamHandle h = engine.openUrl(m_http.url("/media/sweep.mp3"), 0, 0);
        QVERIFY(h != 0);
        QVERIFY(engine.play(h, false));
        auto seconds = [&] { return engine.bytesToSeconds(h, engine.position(h, PosByte)); };
        QVERIFY(waitUntil([&] { return seconds() > 0.5; }, 3000));

        // A quick restart without a play must not be reported. A 1.5 s absence with a play attempt
        // must be reported exactly once, even though play fails twice.
        struct Phase {
            const char *name;
            int downMs;    // how long the server stays away
            bool playWhileDown;
        };
        for (const Phase &phase :
             {Phase{"quick restart", 200, false}, Phase{"restart with a play meanwhile", 1500, true}}) {
            server.stop();
            QVERIFY2(waitUntil([&] { return !engine.soundServerReachable(); }, 2000), phase.name);
            if (phase.playWhileDown) {
                QVERIFY(!engine.play(h, false));
                QCOMPARE(engine.errorCode(), int(ErrorDriver));
                QVERIFY(!engine.play(h, false));
            }
            sleepMs(phase.downMs);
            QCOMPARE(told.load(), phase.playWhileDown ? 1 : 0);
            QVERIFY2(server.start(), phase.name);
            QVERIFY2(waitUntil([&] { return engine.soundServerReachable(); }, 3000), phase.name);
            const double at = seconds();
            // Once the server is back, the position must advance 1 s within 4 s.
            QVERIFY2(waitUntil([&] { return seconds() > at + 1.0; }, 4000), phase.name);
            // told is reset so each phase counts only its own reports.
            told = 0;
        }

        // Gone for good while playing: told once, after a few seconds; back: plays at the next play.
        server.stop();
        // Once gone for good, the loss must be reported once within 8 s, and no second report may
        // follow a further 1.5 s or a failed play.
        QVERIFY(waitUntil([&] { return told.load() == 1; }, 8000));
        sleepMs(1500);
        QCOMPARE(told.load(), 1);
        QVERIFY(!engine.play(h, false));
        QCOMPARE(told.load(), 1);
        QVERIFY(server.start());
        // After the server is back, the next play succeeds.
        QVERIFY(engine.play(h, false));
        QVERIFY(engine.soundServerReachable());
        QVERIFY(engine.free());
    }

    // The program frees the engine at exit even while a worker is still opening a stream.
    void freeDuringOpen()
    {
        // The reply waits 2 s before sending an empty body, so openUrl is still waiting for it
        // when the engine is freed.
        ScriptedReply late = ScriptedReply::text("");
        late.delay = std::chrono::milliseconds(2000);
        m_http.route("/late.mp3", late);
        AudioEngine engine;
        QVERIFY(engine.init(DefaultDevice, OutputRate, 0));
        // opened starts at 1, so reading 0 afterwards shows that openUrl itself returned failure.
        StreamHandle opened = 1;
        Clock::time_point returned;
        std::thread worker([&] {
            opened = engine.openUrl(m_http.url("/late.mp3"), 0, 0);
            returned = Clock::now();
        });
        // Waiting for the request shows that the worker is inside openUrl before free is called.
        QVERIFY(m_http.waitForRequests(1, std::chrono::milliseconds(2000), "/late.mp3"));
        const auto t = Clock::now();
        QVERIFY(engine.free());
        const double freeMs = msSince(t);
        worker.join();
        QVERIFY2(freeMs < 500, qPrintable(QString::number(freeMs)));
        QCOMPARE(opened, 0u);
        // The worker's openUrl must return within 500 ms of free starting, well before the 2 s
        // delay runs out.
        QVERIFY((std::chrono::duration<double, std::milli>(returned - t).count() < 500));
    }
};

// The main function uses QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(AudioEngineTest)
#include "tst_audio_engine.moc"
