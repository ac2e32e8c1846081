// From a double-click on a result row to the first sample of the track at the sound server's
// sink, on loopback: the MP3 (a 3.4 s tone, 128 kbit/s) served by the loopback fixture, played by
// the real engine into the private null sink and recorded from its monitor. The buffering wait
// polls every 500 ms and waits once even when the buffer is full at once, so that is the floor.
// Run (the private sound server comes from scripts/test-env):
//   bash -c 'source scripts/test-env && QT_QPA_PLATFORM=offscreen build/bench/bench_player_start [rounds]'
#include "PlayerMedia.h"
#include "SinkRecorder.h"
#include "TrackReplyText.h"
#include "HttpFixture.h"

#include "app/MainWindowLifecycle.h"
#include "app/Windows.h"
#include "playback/audio/AudioEngine.h"
#include "service/FormBody.h"
#include "ui/main/Player.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using tw::test::FindSoundSpans;
using tw::test::RecordRate;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (!qEnvironmentVariableIsSet("PULSE_SERVER")) {
        std::fprintf(stderr, "run under scripts/test-env (private PulseAudio with a null sink)\n");
        return 1;
    }
    QElapsedTimer warmUp;
    warmUp.start();
    tw::test::SinkRecorder recorder;
    if (!recorder.running()) {
        std::fprintf(stderr, "parec did not start\n");
        return 1;
    }

    QTemporaryDir folder, media;
    QDir::setCurrent(folder.path());
    tw::test::HttpFixture http;
    const std::string tone = tw::test::MakeTone(media.path(), "tone", 3.4, 440);
    if (tone.empty()) {
        std::fprintf(stderr, "sox or lame failed\n");
        return 1;
    }
    http.serveFile("/tone.mp3", tone);
    qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));

    auto *form = new TForm1;
    AppWindows().Form1 = form;
    if (!MainWindowLifecycle::Start(*form)) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    form->show();
    const tw::test::TestTrack track{"Tone", "Tester", "0:03", "Album", "Test", http.url("/tone.mp3"), "noAlbum"};
    form->ShowSearchReply(
        tw::SplitReplyLines(QByteArray::fromStdString(tw::test::SearchReplyText("1 result", {track}))));
    // The null sink renders ahead while nobody listens; after 2 s of listening it does not.
    QTest::qWait(std::max(0, 2200 - int(warmUp.elapsed())));

    std::vector<double> atSink, seen;
    for (int i = 0; i < rounds; ++i) {
        QWidget *viewport = form->listres->viewport();
        const QPoint at = form->listres->visualItemRect(form->listres->topLevelItem(0)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        const size_t mark = recorder.frames();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        std::vector<tw::test::SoundSpan> spans;
        while ((spans = FindSoundSpans(recorder.leftSince(mark))).empty() && clock.elapsed() < 5000)
            QTest::qWait(2);
        if (spans.empty()) {
            std::fprintf(stderr, "round %d: nothing heard within 5 s\n", i + 1);
            return 1;
        }
        seen.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Recorded frames from the double-click to the first sounding 5 ms window.
        atSink.push_back(double(spans[0].begin) * 1000.0 / RecordRate);
        form->StopPlayer();
        tw::audio::AudioEngine::shared().stop(form->player->PlayerStream());
        form->timernext->stop();
        QTest::qWait(300);
    }
    std::sort(atSink.begin(), atSink.end());
    std::sort(seen.begin(), seen.end());
    std::printf("double-click on a result row -> first sample at the null sink (%d rounds, loopback):\n"
                "  by the recording: median %.0f ms, min %.0f ms, max %.0f ms\n"
                "  noticed by the test (recording latency included): median %.0f ms, min %.0f ms, max %.0f ms\n",
                rounds, atSink[atSink.size() / 2], atSink.front(), atSink.back(), seen[seen.size() / 2], seen.front(),
                seen.back());
    tw::audio::AudioEngine::shared().free();
    DestroyAppWindows();
    return 0;
}
