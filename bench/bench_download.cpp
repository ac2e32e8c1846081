// One download of a 10 MB file from the loopback server through the real Downloads window: its
// time against the floor that the reads of 1025 bytes with a 2 ms pause each set, and the share of
// it that the window thread spends (CPU) on the progress notices.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_download [megabytes]
#include "HttpFixture.h"
#include "downloads/DownloadManager.h"
#include "ui/windows/TForm4.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 bytes = qint64(argc > 1 ? std::max(1, atoi(argv[1])) : 10) * 1000 * 1000;

    tw::test::HttpFixture server;
    std::string body(size_t(bytes), '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 + i / 977);
    server.serveFile("/big.mp3", body);
    QTemporaryDir folder;
    const QString target = folder.path() + "/big.mp3";

    TForm4 window;
    window.show();
    QApplication::processEvents();

    int notices = 0;
    QObject::connect(&window.Downloads(), &tw::DownloadManager::progress, [&notices] { ++notices; });
    QEventLoop loop;
    bool complete = false;
    QObject::connect(&window.Downloads(), &tw::DownloadManager::completed, [&] {
        complete = true;
        loop.quit();
    });
    QObject::connect(&window.Downloads(), &tw::DownloadManager::failed, [&](const QString &, const QString &reason) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(reason));
        loop.quit();
    });

    // What the pauses alone take on this machine: a 2 ms sleep wakes late by the scheduler's margin.
    QElapsedTimer pauses;
    pauses.start();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::sleep_for(tw::DownloadPause);
    const double pauseSeconds = double(pauses.nsecsElapsed()) / 1e9 / 1000;

    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    window.AddDownload(QString::fromStdString(server.url("/big.mp3")), target);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double windowCpu = threadCpuSeconds() - cpuBefore;
    if (!complete || QFileInfo(target).size() != bytes)
        return 1;

    const qint64 reads = (bytes + qint64(tw::DownloadReadSize) - 1) / qint64(tw::DownloadReadSize);
    const double floor = double(reads) * std::chrono::duration<double>(tw::DownloadPause).count();
    std::printf("download of %lld bytes: %lld reads, %d notices\n", bytes, reads, notices);
    std::printf("time %.2f s; floor of the 2 ms pauses %.2f s (%.1f %% of the time); %.1f us a read beyond it\n",
                seconds, floor, 100.0 * floor / seconds, (seconds - floor) / double(reads) * 1e6);
    std::printf("the pauses as this machine sleeps them (%.0f us each): %.2f s; %.1f us a read beyond that\n",
                pauseSeconds * 1e6, pauseSeconds * double(reads), (seconds - pauseSeconds * double(reads)) / double(reads) * 1e6);
    std::printf("window thread CPU %.3f s: %.1f %% of the time, %.1f us a notice\n", windowCpu,
                100.0 * windowCpu / seconds, windowCpu / std::max(1, notices) * 1e6);
    return 0;
}
