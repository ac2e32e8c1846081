// The main window playing through the real engine: rows double-clicked, heard at the private null
// sink (recorded from its monitor), the caption, seek bar and time label following the worker,
// the next row at the end of a track, repeat and shuffle, unplayable files, the transport
// buttons, Space, seeking and the volume by mouse, album art, and Exit in the middle of it all.
#include "TrackReplyText.h"
#include "FakePeer.h"
#include "HttpFixture.h"
#include "ModalBox.h"
#include "PlayerMedia.h"
#include "SinkRecorder.h"

#include "app/MainWindowLifecycle.h"
#include "app/Windows.h"
#include "playback/audio/AudioEngine.h"
#include "playback/audio/WaveVolume.h"
#include "playback/NowPlayingTexts.h"
#include "playback/PlayerEngine.h"
#include "playback/QueueChoice.h"
#include "service/FormBody.h"
#include "service/Settings.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/main/TForm1.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"
#include "ui/windows/Tray.h"

#include <QSystemTrayIcon>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using tw::audio::AudioEngine;
using tw::test::FakePeer;
using tw::test::FindSoundSpans;
using tw::test::HttpFixture;
using tw::test::RecordRate;
using tw::test::ScriptedReply;
using tw::test::SinkRecorder;
using tw::test::TestTrack;
using tw::test::ToneFrequency;

namespace {

// Sweep heard by the seek tests: 200 Hz at 0 s, rising 100 Hz a second, 12 s long.
constexpr double SweepStart = 200, SweepRate = 100;

QString q(const std::string &s) { return QString::fromStdString(s); }

// By pixels: a large skin picture is drawn anew for each use, so two boxes showing it share no pixmap.
bool samePicture(const ImageBox *a, const ImageBox *b) { return a->pixmap().toImage() == b->pixmap().toImage(); }

QString fromUtf16Record(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2 - 1);
}

} // namespace

class TestPlayerWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir appFolder;
    QTemporaryDir mediaDir;
    QTemporaryDir runtime;  // peers of its own: other tests' clients must not reach its chat peers
    HttpFixture http;
    std::unique_ptr<SinkRecorder> recorder;
    TForm1 *form = nullptr;
    MainWindowLifecycle *life = nullptr;
    TForm6 *options = nullptr;
    TForm7 *preview = nullptr;

    TestTrack track(const std::string &artist, const std::string &title, const std::string &path,
                    const std::string &genre = "Rock", const std::string &art = "noAlbum") const
    {
        return {title, artist, "0:03", "Album", genre, http.url(path), art.rfind("/", 0) == 0 ? http.url(art) : art};
    }
    void showResults(const std::vector<TestTrack> &tracks)
    {
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(
            tw::test::SearchReplyText(std::to_string(tracks.size()) + " results", tracks))));
        QCOMPARE(form->listres->topLevelItemCount(), int(tracks.size()));
    }
    QTreeWidgetItem *row(int position) const { return form->listres->topLevelItem(position); }
    // As a mouse does it: press, release, then the double-click and its release.
    void doubleClick(int position)
    {
        QWidget *viewport = form->listres->viewport();
        const QPoint at = form->listres->visualItemRect(row(position)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    size_t requests(const std::string &path) const { return http.requestsTo(path).size(); }
    bool playing(int position) const { return form->playQueue->PlayingRow().Is(row(position)); }
    // The now-playing line, whatever step of its run it is at.
    bool nowPlayingShows(const QString &artist, const QString &title) const
    {
        const QString shown = form->nowplay->text();
        const QString line = tw::NowPlayingLine(artist, title);
        return shown.size() == line.size() && (shown + shown).contains(line);
    }

    // Frequency heard over 100 ms, `offset` seconds into the first sound recorded since `mark`;
    // 0 when nothing is heard.
    double heard(size_t mark, double offset = 0.15, bool lastSound = false) const
    {
        const std::vector<int16_t> left = recorder->leftSince(mark);
        const auto spans = FindSoundSpans(left);
        if (spans.empty())
            return 0;
        return ToneFrequency(left, (lastSound ? spans.back() : spans.front()).begin + size_t(offset * RecordRate),
                             RecordRate / 10);
    }
    // Waits for a frequency to be heard (see heard()); 0 when none comes in time.
    double hear(size_t mark, double offset = 0.15, int timeoutMs = 2000, bool lastSound = false) const
    {
        QElapsedTimer t;
        t.start();
        double f = 0;
        while ((f = heard(mark, offset, lastSound)) == 0 && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return f;
    }
    // Waits for the buffering captions to end in the window's own caption.
    static bool bufferedAndPlaying(const QSignalSpy &captions, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!(captions.size() >= 2 && captions.last().first().toString() == "Tunewren")) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    bool soundSince(size_t mark) const { return !FindSoundSpans(recorder->leftSince(mark)).empty(); }
    double sweepSeconds(size_t mark) const { return (hear(mark) - SweepStart) / SweepRate; }

    // Stalled downloads: a few hundred bytes at a time, so the buffer stays below 5 %.
    void routeSlow(const std::string &path, const std::string &bytes, size_t slice, int pauseMs)
    {
        http.route(path, [bytes, slice, pauseMs](const tw::test::RecordedRequest &req) {
            ScriptedReply r = HttpFixture::fileReply(req, bytes, "audio/mpeg", false);
            r.sliceBytes = slice;
            r.slicePause = std::chrono::milliseconds(pauseMs);
            return r;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QElapsedTimer started;
        started.start();
        recorder = std::make_unique<SinkRecorder>();
        QVERIFY(recorder->running());
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
        QVERIFY(QDir::setCurrent(appFolder.path()));
        tw::SetAppFolder(appFolder.path());  // the cache and the recent searches go here

        const QString d = mediaDir.path();
        const std::map<std::string, std::string> media{
            {"/t440.mp3", tw::test::MakeTone(d, "t440", 3.4, 440)},
            {"/t660.mp3", tw::test::MakeTone(d, "t660", 3.4, 660)},
            {"/t880.mp3", tw::test::MakeTone(d, "t880", 3.4, 880)},
            {"/sweep.mp3", tw::test::MakeMp3(d, "sweep", 1, {"12", "sine", "200:1400"}, {"-b", "56", "-m", "m"})},
            {"/long.mp3", tw::test::MakeMp3(d, "long", 1, {"20", "sine", "330"}, {"-b", "32", "-m", "m"})},
        };
        for (const auto &[path, bytes] : media) {
            QVERIFY2(bytes.size() > 10000, path.c_str());
            http.serveFile(path, bytes);
        }
        routeSlow("/stalled.mp3", media.at("/long.mp3"), 256, 300);
        routeSlow("/t660-slow.mp3", media.at("/t660.mp3"), 512, 100);
        http.route("/page.mp3", ScriptedReply::text("<html><body>moved</body></html>"));
        http.route("/art/good.jpg", ScriptedReply::text(tw::test::JpegBytes(40, 30, Qt::darkRed)));
        http.route("/art/broken.jpg", ScriptedReply::text("<html>no picture</html>"));

        options = new TForm6;
        preview = new TForm7;
        AppWindows().Form6 = options;
        AppWindows().Form7 = preview;
        form = new TForm1;
        AppWindows().Form1 = form;
        life = MainWindowLifecycle::Start(*form);
        QVERIFY2(life, "the engine needs the test's sound server");
        tw::audio::SetWaveVolume(65000, 65000);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The null sink renders up to 2 s ahead while nobody listens; once the recorder has
        // listened that long, what is played reaches the monitor at once.
        QTest::qWait(std::max(0, 2200 - int(started.elapsed())));
    }

    void cleanupTestCase()
    {
        DestroyAppWindows();
        recorder.reset();
    }

    void cleanup()
    {
        form->StopPlayer();
        form->player->Halt();
        form->timernext->stop();
        form->playQueue->SetRepeatMode(false);
        form->playQueue->SetShuffleMode(false);
        options->chkNoSOng->setChecked(true);
        options->chkMirc->setChecked(false);
        options->chkMsn->setChecked(true);
        QTest::qWait(150);
    }

    void playPauseButtonBeforeAnythingPlays()
    {
        // No ActiveList yet: only the album-art panel comes to the front.
        form->panAOW->raise();
        QTest::mouseClick(form->PlayPause, Qt::LeftButton);
        QCOMPARE(form->PanCovers->childAt(20, 100)->parentWidget(), form->panAlbum);
        QVERIFY(!form->player->Playing());
        QCOMPARE(http.requestCount(), size_t(0));
        // So does the tray's Play/Stop.
        form->panAOW->raise();
        form->trayMenu->PlayStop1->trigger();
        QCOMPARE(form->PanCovers->childAt(20, 100)->parentWidget(), form->panAlbum);
        QVERIFY(!form->player->Playing());

        // A list clicked, but no row selected: still nothing.
        showResults({track("Alto", "First", "/t440.mp3")});
        QTest::mouseClick(form->listres->viewport(), Qt::LeftButton, {}, QPoint(40, 300));
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
        QVERIFY(form->listres->selectedItems().isEmpty());
        QTest::mouseClick(form->PlayPause, Qt::LeftButton);
        QVERIFY(form->playQueue->PlayingRow().IsNone());
        QCOMPARE(http.requestCount(), size_t(0));

        // A row selected: the click starts it and the button ends on its at-rest stop picture.
        row(0)->setSelected(true);
        const size_t mark = recorder->frames();
        QTest::mouseClick(form->PlayPause, Qt::LeftButton);
        QVERIFY(playing(0));
        QVERIFY(form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->Stop_Off));
        QCOMPARE(qRound(hear(mark, 0.15, 3000) / 10), 44);
    }

    void doubleClickPlaysTheListThrough()
    {
        FakePeer msn("MsnMsgrUIManager");
        QVERIFY(msn.listening());
        showResults({track("Alto", "First", "/t440.mp3"), track("Bass", "Second", "/t660.mp3", "Jazz")});
        QSignalSpy captions(form, &QWidget::windowTitleChanged);
        size_t mark = recorder->frames();
        doubleClick(0);
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
        QVERIFY(playing(0));
        QVERIFY(form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->Stop_Off));
        QCOMPARE(form->nowplay->text(), tw::NowPlayingLine("Alto", "First"));

        // Buffering in the caption, then the window's own; then the sound at the sink.
        QVERIFY(bufferedAndPlaying(captions));
        QVERIFY2(captions.first().first().toString().startsWith("Tunewren - Buffering please wait, "),
                 qPrintable(captions.first().first().toString()));
        QCOMPARE(qRound(hear(mark) / 10), 44);

        // The seek bar runs to the end mark (3.4 s: 1) and the time label follows.
        QTRY_COMPARE_WITH_TIMEOUT(form->time->text(), QString("00:00:01"), 3000);
        QCOMPARE(form->postime->maximum(), 1);
        QCOMPARE(form->postime->value(), 1);
        QVERIFY(form->time->isVisible());
        QElapsedTimer sinceEndMark;
        sinceEndMark.start();

        // The end: the next row about 2 s after the end mark; the new start silences what is
        // left of the old track, then the new one sounds.
        QTRY_VERIFY_WITH_TIMEOUT(requests("/t660.mp3") == 1, 5000);
        const qint64 wait = sinceEndMark.elapsed();
        QVERIFY2(wait > 1500 && wait < 2900, qPrintable(QString::number(wait)));
        QVERIFY(playing(1));
        QVERIFY(nowPlayingShows("Bass", "Second"));
        mark = recorder->frames();
        QTest::qWait(700);
        QCOMPARE(qRound(hear(mark, 0.15, 2000, true) / 10), 66);

        // Next on the last row does nothing.
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QVERIFY(playing(1));
        // At its end the list is over: the line is empty, the last row stays marked, and
        // Playing stays on.
        QTRY_VERIFY_WITH_TIMEOUT(form->nowplay->text().isEmpty() && !form->timernext->isActive(), 8000);
        QCOMPARE(requests("/t440.mp3"), size_t(2));  // the first test's and this one's
        QCOMPARE(requests("/t660.mp3"), size_t(1));
        QVERIFY(playing(1));
        QVERIFY(form->player->Playing());
        QCOMPARE(form->time->text(), QString());
        QCOMPARE(form->postime->value(), 0);

        // MSN Messenger: each start shown, each end cleared.
        QStringList msnTexts;
        for (const FakePeer::Taken &t : msn.taken())
            msnTexts << fromUtf16Record(t.message.data);
        const QString root = q(http.root());
        QCOMPARE(msnTexts, QStringList({tw::MsnShowText("Alto", "First", "Rock", root), tw::MsnClearText(),
                                        tw::MsnShowText("Bass", "Second", "Jazz", root), tw::MsnClearText()}));
    }

    void repeatAndShuffle()
    {
        showResults({track("Alto", "First", "/t440.mp3"), track("Bass", "Second", "/t660.mp3"),
                     track("Cello", "Third", "/t880.mp3")});
        QTest::mouseClick(form->repet, Qt::LeftButton);
        QVERIFY(form->playQueue->RepeatMode());
        QVERIFY(samePicture(form->repet, form->repeatOn));
        QSignalSpy captions(form, &QWidget::windowTitleChanged);
        doubleClick(0);
        QVERIFY(bufferedAndPlaying(captions));
        // Repeat: Next starts the same row again, fetched anew; with shuffle on too, repeat wins.
        QTest::mouseClick(form->shuffle, Qt::LeftButton);
        QVERIFY(samePicture(form->shuffle, form->shuffON));
        const size_t fetched = requests("/t440.mp3");
        captions.clear();
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QVERIFY(playing(0));
        QVERIFY(bufferedAndPlaying(captions));
        QVERIFY(requests("/t440.mp3") > fetched);
        QTest::mouseClick(form->repet, Qt::LeftButton);
        QVERIFY(!form->playQueue->RepeatMode());
        QVERIFY(samePicture(form->repet, form->repeatOff));

        // Shuffle: eleven draws thrown away, the twelfth picks the row.
        for (unsigned seed : {7u, 11u, 2024u}) {
            std::srand(seed);
            QList<int> draws;
            for (int i = 0; i < 13; ++i)
                draws << std::rand();
            const int pick = int(qint64(draws[11]) * 3 / (qint64(RAND_MAX) + 1));
            QTreeWidgetItem *before = form->playQueue->PlayingRow().Row();
            std::srand(seed);
            form->trayMenu->Next1->trigger();
            QCOMPARE(std::rand(), draws[12]);
            if (row(pick) == before)
                QCOMPARE(form->playQueue->PlayingRow().Row(), before);  // a draw on the playing row starts nothing
            else
                QVERIFY(playing(pick));
        }
        QTest::mouseClick(form->shuffle, Qt::LeftButton);
        QVERIFY(!form->playQueue->ShuffleMode());
        QVERIFY(samePicture(form->shuffle, form->shuffOff));

        // Previous from the first row does nothing; from the second it plays the first.
        form->player->StartRow(row(1));
        form->trayMenu->Previous1->trigger();
        QVERIFY(playing(0));
        QTest::mouseClick(form->Previous, Qt::LeftButton);
        QVERIFY(playing(0));
        QVERIFY(samePicture(form->Previous, form->Prev_Off));
    }

    void unplayableAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<bool>("balloon");
        QTest::addColumn<int>("code");
        QTest::newRow("not found, notified") << "/missing.mp3" << true << true << true << 2;
        QTest::newRow("not found, option off") << "/missing.mp3" << false << true << false << 2;
        QTest::newRow("not MPEG, notified") << "/page.mp3" << true << true << false << 41;
        QTest::newRow("not found, last row") << "/missing.mp3" << true << false << true << 2;
    }
    void unplayableAddress()
    {
        QFETCH(QString, path);
        QFETCH(bool, notify);
        QFETCH(bool, hasNext);
        QFETCH(bool, balloon);
        QFETCH(int, code);
        FakePeer mirc("mIRC", true);
        QVERIFY(mirc.listening());
        options->chkMirc->setChecked(true);
        options->chkNoSOng->setChecked(notify);
        std::vector<TestTrack> rows{track("Gone", "Broken", path.toStdString())};
        if (hasNext)
            rows.push_back(track("Alto", "First", "/t440.mp3"));
        showResults(rows);
        http.clearRequests();
        QSignalSpy balloons(&Balloons::instance(), &Balloons::popped);
        QElapsedTimer clock;
        clock.start();
        doubleClick(0);

        if (hasNext) {
            if (!balloon) {
                // The failed track's end clears the line, the bar and the time; 2 s later the next.
                QTRY_VERIFY_WITH_TIMEOUT(form->timernext->isActive(), 3000);
                QCOMPARE(form->nowplay->text(), QString());
                QCOMPARE(form->time->text(), QString());
                QCOMPARE(form->postime->value(), 0);
            }
            QTRY_COMPARE_WITH_TIMEOUT(requests("/t440.mp3"), size_t(1), 5000);
            const qint64 wait = clock.elapsed();
            if (balloon) {
                QVERIFY2(wait < 1000, qPrintable(QString::number(wait)));
                QTest::qWait(300);  // the failed worker was ended: no end of it arms the timer
                QVERIFY(!form->timernext->isActive());
            } else {
                QVERIFY2(wait > 1800 && wait < 3200, qPrintable(QString::number(wait)));
            }
            QVERIFY(playing(1));
            QVERIFY(nowPlayingShows("Alto", "First"));
            QTRY_COMPARE_WITH_TIMEOUT(mirc.taken().size(), 1, 3000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(form->timernext->isActive(), 3000);
            QVERIFY(form->nowplay->text().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!form->timernext->isActive(), 3000);
            QVERIFY(playing(0));
        }
        QCOMPARE(balloons.size(), balloon ? 1 : 0);
        if (balloon) {
            QCOMPARE(balloons[0][0].toString(), QString("File unavaiable"));
            QCOMPARE(balloons[0][1].toString(), QString("Sorry for the inconvenient,\r\nBut it seems that this file is "
                                                        "not avaiable anymore.\r\nErrorcode: %1")
                                                    .arg(code));
        }
        // Only a track that could be opened is announced in mIRC.
        for (const FakePeer::Taken &t : mirc.taken())
            QVERIFY2(t.block.startsWith("/me np: Alto - First     - brought to you by tunewren("), t.block.constData());
    }

    void anotherRowDuringBuffering()
    {
        showResults({track("Slow", "Crawl", "/stalled.mp3"), track("Bass", "Second", "/t660-slow.mp3")});
        doubleClick(0);
        QTRY_VERIFY_WITH_TIMEOUT(form->windowTitle().startsWith("Tunewren - Buffering please wait, "), 3000);
        QTest::qWait(600);
        QSignalSpy captions(form, &QWidget::windowTitleChanged);
        const size_t mark = recorder->frames();
        doubleClick(1);
        QVERIFY(bufferedAndPlaying(captions, 5000));
        QTest::qWait(1500);  // three buffering polls of the old worker, had it gone on
        // The caption followed the new track: its buffering shares rose to 5 % and more, then the
        // caption stayed the window's own.
        QStringList seen;
        for (const QList<QVariant> &c : captions)
            seen << c.first().toString();
        QVERIFY2(seen.size() >= 2 && seen.last() == "Tunewren", qPrintable(seen.join(" | ")));
        int previous = -1;
        for (int i = 0; i < seen.size() - 1; ++i) {
            const int share = seen[i].section(", ", 1).chopped(2).toInt();
            QVERIFY2(share >= previous, qPrintable(seen.join(" | ")));
            previous = share;
        }
        QVERIFY2(previous >= 5, qPrintable(seen.join(" | ")));
        QCOMPARE(form->windowTitle(), QString("Tunewren"));
        QVERIFY(playing(1));
        QCOMPARE(qRound(hear(mark) / 10), 66);
    }

    void buttonSpaceAndSeek()
    {
        FakePeer msn("MsnMsgrUIManager");
        showResults({track("Sweep", "Rising", "/sweep.mp3"), track("Alto", "First", "/t440.mp3")});
        doubleClick(0);
        QTRY_COMPARE_WITH_TIMEOUT(form->postime->maximum(), 10, 3000);  // 12 s: end mark 10
        QTRY_COMPARE_WITH_TIMEOUT(form->time->text(), QString("00:00:01"), 3000);

        // A press at 70 % of the bar's width: position 7; the release moves the stream there.
        const int x = (form->postime->width() * 7 + 5) / 10;
        QTest::mousePress(form->postime, Qt::LeftButton, {}, QPoint(x, 5));
        QVERIFY(form->transport->Dragging());
        QCOMPARE(form->postime->value(), 7);
        size_t mark = recorder->frames();
        QTest::mouseRelease(form->postime, Qt::LeftButton, {}, QPoint(x, 5));
        QVERIFY(!form->transport->Dragging());
        QCOMPARE(form->transport->SeekTarget(), 7);
        QTest::qWait(500);
        double at = sweepSeconds(mark);
        QVERIFY2(qAbs(at - 7.15) < 0.5, qPrintable(QString::number(at)));

        // Space on the playing row halts it; Space again halts again; nothing told to MSN.
        const int msnBefore = int(msn.taken().size());
        QVERIFY(row(0)->isSelected());
        QTest::keyClick(form->listres, Qt::Key_Space);
        QVERIFY(!form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->PlayOver));
        QTest::qWait(150);
        mark = recorder->frames();
        QTest::keyClick(form->listres, Qt::Key_Space);
        QVERIFY(!form->player->Playing());
        QTest::qWait(400);
        QVERIFY(!soundSince(mark));
        AudioEngine &engine = AudioEngine::shared();
        const tw::audio::StreamHandle stream = form->player->PlayerStream();
        const double haltedAt = engine.bytesToSeconds(stream, engine.position(stream, tw::audio::PosByte));

        // The button resumes from the same point, announcing nothing.
        mark = recorder->frames();
        QTest::mouseClick(form->PlayPause, Qt::LeftButton);
        QVERIFY(form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->Stop_Off));
        QTRY_VERIFY_WITH_TIMEOUT(soundSince(mark), 1000);
        at = sweepSeconds(mark);
        QVERIFY2(qAbs(at - haltedAt - 0.15) < 0.4, qPrintable(QString("%1 %2").arg(at).arg(haltedAt)));
        QCOMPARE(int(msn.taken().size()), msnBefore);

        // Space with no row selected: the PlayingRow is forgotten, the user told, the sound goes on.
        form->listres->clearSelection();
        auto box = tw::test::AnswerNextBox();
        QTest::keyClick(form->listres, Qt::Key_Space);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Note"));
        QCOMPARE(box->text, QString("Couldn\u00B4t play song"));
        QCOMPARE(box->icon, QMessageBox::Information);
        QVERIFY(form->playQueue->PlayingRow().IsNone());
        mark = recorder->frames();
        QTest::qWait(300);
        QVERIFY(soundSince(mark));

        // The button halts, and MSN Messenger's line is cleared.
        QTest::mouseClick(form->PlayPause, Qt::LeftButton);
        QVERIFY(!form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->playoff));
        QCOMPARE(fromUtf16Record(msn.taken().last().message.data), tw::MsnClearText());

        // Space on another row starts that row; with the MSN option off, MSN's line is only cleared.
        options->chkMsn->setChecked(false);
        const int msnBeforeStart = int(msn.taken().size());
        row(1)->setSelected(true);
        QTest::keyClick(form->listres, Qt::Key_Space);
        QVERIFY(playing(1));
        QVERIFY(form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->Stop_Off));
        QCOMPARE(int(msn.taken().size()), msnBeforeStart + 1);
        QCOMPARE(fromUtf16Record(msn.taken().last().message.data), tw::MsnClearText());
    }

    void albumArt()
    {
        showResults({track("AC/DC: Live", "First", "/t440.mp3", "Rock/Pop", "/art/good.jpg"),
                     track("Bass", "Second", "/t660.mp3", "Jazz", "noAlbum"),
                     track("Cello", "Third", "/t880.mp3", "Folk", "/art/broken.jpg")});
        http.clearRequests();
        doubleClick(0);
        QTRY_COMPARE(form->albumart->pixmap().size(), QSize(40, 30));
        QVERIFY(QFile::exists(appFolder.path() + "/Images/Rock_Pop_AC_DC_ Live.jpg"));
        QCOMPARE(requests("/art/good.jpg"), size_t(1));
        QTest::mouseClick(form->albumart, Qt::LeftButton);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->Image1->pixmap().size(), QSize(40, 30));
        preview->hide();

        // No cover: the built-in picture, no file, no request; the row is still marked.
        doubleClick(1);
        QTRY_VERIFY(samePicture(form->albumart, form->noalbum));
        QVERIFY(!QFile::exists(appFolder.path() + "/Images/Jazz_Bass.jpg"));
        QVERIFY(playing(1));

        // A cover that is no JPEG: the status line says so until the running text's next step,
        // the picture stays, and no cache file is left for it. (The running text stands still
        // while the test looks for the words.)
        form->Timer1->stop();
        doubleClick(2);
        QTRY_COMPARE(form->Status->text(), QString("Could not load albumart.."));
        QVERIFY(samePicture(form->albumart, form->noalbum));
        QVERIFY(!QFile::exists(appFolder.path() + "/Images/Folk_Cello.jpg"));
        form->Timer1->start();
        QTRY_VERIFY_WITH_TIMEOUT(form->Status->text().isEmpty(), 250);

        // Played again: from the cache, without a request.
        doubleClick(0);
        QTRY_COMPARE(form->albumart->pixmap().size(), QSize(40, 30));
        QCOMPARE(requests("/art/good.jpg"), size_t(1));
        QCOMPARE(requests("/art/broken.jpg"), size_t(1));
    }

    // A slow cover holds back neither the window nor the sound; a row started meanwhile keeps
    // the picture box, and the cover it replaced is dropped when it comes.
    void slowAlbumArt()
    {
        // The cover comes when the test lets it.
        tw::test::ReplyHold hold;
        const std::string cover = tw::test::JpegBytes(40, 30, Qt::darkBlue);
        http.route("/art/slow.jpg", hold.handler(ScriptedReply::text(cover)));
        ScriptedReply late = ScriptedReply::text(cover);
        late.delay = std::chrono::milliseconds(1000);
        http.route("/art/late.jpg", late);
        showResults({track("Slow", "Cover", "/long.mp3", "Pop", "/art/slow.jpg"),
                     track("Gone", "Missing", "/missing.mp3", "Pop", "/art/late.jpg"),
                     track("Next", "One", "/t660.mp3", "Jazz", "noAlbum")});
        form->albumart->showPictureOf(form->noalbum);
        QSignalSpy captions(form, &QWidget::windowTitleChanged);
        const size_t mark = recorder->frames();
        doubleClick(0);
        QVERIFY(bufferedAndPlaying(captions));
        QVERIFY(hear(mark) > 0);
        QVERIFY2(samePicture(form->albumart, form->noalbum), "the sound waited for the cover");
        hold.release();
        QTRY_COMPARE(form->albumart->pixmap().size(), QSize(40, 30));

        // The missing track's next starts at once; its own late cover never shows.
        doubleClick(1);
        QTRY_VERIFY(playing(2));
        QTRY_VERIFY(samePicture(form->albumart, form->noalbum));
        QTest::qWait(1500);
        QVERIFY(samePicture(form->albumart, form->noalbum));
        QVERIFY(!QFile::exists(appFolder.path() + "/Images/Pop_Gone.jpg"));  // its download was ended
    }

    void volumeBar()
    {
        LevelBar *vol = form->vol;
        vol->setValue(50);
        tw::audio::SetWaveVolume(32500, 32500);
        // A press without a move changes nothing.
        QTest::mousePress(vol, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(form->transport->Dragging());
        QVERIFY(vol->isTextVisible());
        QCOMPARE(vol->text(), QString("50"));
        QTest::mouseRelease(vol, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(vol->value(), 50);
        QCOMPARE(tw::audio::GetWaveVolume(), 50);
        QVERIFY(!vol->isTextVisible());

        // Dragged to the right end: both channels at 65000, read back as 100.
        QTest::mousePress(vol, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(vol, QPoint(vol->width(), 5));
        QCOMPARE(vol->value(), 100);
        QCOMPARE(vol->cursor().shape(), Qt::UpArrowCursor);
        quint16 left = 0, right = 0;
        QVERIFY(AudioEngine::shared().outputVolume(left, right));
        QCOMPARE(left, quint16(65000));
        QCOMPARE(right, quint16(65000));
        QCOMPARE(tw::audio::GetWaveVolume(), 100);
        QTest::mouseMove(vol, QPoint(vol->width() * 49 / 100, 5));
        QCOMPARE(tw::audio::GetWaveVolume(), vol->value());
        QTest::mouseRelease(vol, Qt::LeftButton, {}, QPoint(vol->width() * 49 / 100, 5));
        QVERIFY(!form->transport->Dragging());
        QVERIFY(!vol->testAttribute(Qt::WA_SetCursor));
        tw::audio::SetWaveVolume(65000, 65000);
    }

    // Last: Exit frees the engine.
    void exitWhileTheWorkerWaitsForTheWindow()
    {
        showResults({track("Slow", "Crawl", "/stalled.mp3")});
        qint64 exitMs = -1;
        // Exit from inside the handling of a buffering caption, while the worker waits for it.
        QMetaObject::Connection once = connect(form, &QWidget::windowTitleChanged, this, [&] {
            disconnect(once);
            QElapsedTimer t;
            t.start();
            form->trayMenu->ExitTW1->trigger();
            exitMs = t.elapsed();
        });
        doubleClick(0);
        QTRY_VERIFY_WITH_TIMEOUT(exitMs >= 0, 3000);
        QVERIFY2(exitMs < 1000, qPrintable(QString::number(exitMs)));
        QTRY_COMPARE_WITH_TIMEOUT(form->player->Engine().WorkersRunning(), 0, 1000);
        QSignalSpy captions(form, &QWidget::windowTitleChanged);
        QTest::qWait(700);
        QCOMPARE(captions.size(), 0);
        QVERIFY(QFile::exists(appFolder.path() + "/recentSearchs.txt"));
    }
};

QTEST_MAIN(TestPlayerWindow)
#include "tst_player_window.moc"
