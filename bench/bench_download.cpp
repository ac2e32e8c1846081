// Downloads from the loopback server through the real Downloads window, each beside `curl -o` of
// the same file in the same run: elapsed time against curl's, the CPU of the window thread and of
// the download's thread (from /proc/self/task/*/stat), and the process's RSS through the download.
// The server makes the body as it sends it, so its own memory stays flat.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_download [megabytes...]   (default: 10 1000)
#include "HttpFixture.h"
#include "downloads/DownloadManager.h"
#include "ui/windows/TForm4.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace {

// utime + stime of each thread of this process, in seconds.
std::map<int, double> threadCpu()
{
    std::map<int, double> cpu;
    // The per-thread times in the stat file are counted in clock ticks, so they are divided by
    // this rate to get seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return cpu;
    while (dirent *entry = readdir(tasks)) {
        // Non-numeric entries such as "." and ".." give 0 from atoi and are skipped.
        const int tid = atoi(entry->d_name);
        if (tid <= 0)
            continue;
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The thread name sits in parentheses and may itself hold spaces or ')', so the last ')'
        // marks where the fixed numeric fields begin.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping ") " leaves the text starting at field 3 (the state), which is why the loop
        // below counts from 3 and reads utime at field 14 and stime at field 15.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        cpu[tid] = (utime + stime) / tick;
    }
    closedir(tasks);
    return cpu;
}

double rssMegabytes()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    // The second number in statm is resident pages; it is scaled by the page size and reported in
    // decimal megabytes.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Samples every thread's CPU and the RSS while a download runs; a thread that has ended keeps
// its last sample.
class Sampler
{
public:
    // The thread starts in the constructor and calls run() at once, so it relies on m_thread being
    // declared after every member that sample() touches; moving that declaration up would let the
    // thread use members before they are built.
    Sampler() : m_thread([this] { run(); }) {}
    ~Sampler()
    {
        // Stopping and joining here makes run() take one last sample, but the getters in main are
        // read before this runs, so they see the sample taken up to 100 ms earlier.
        m_stop = true;
        m_thread.join();
    }
    std::map<int, double> cpu()
    {
        std::lock_guard lock(m_mutex);
        return m_cpu;
    }
    std::map<int, std::string> names()
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
    double rssMax()
    {
        std::lock_guard lock(m_mutex);
        return m_rssMax;
    }
    double rssMin()
    {
        std::lock_guard lock(m_mutex);
        return m_rssMin;
    }

private:
    void run()
    {
        while (!m_stop) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sample();
    }
    void sample()
    {
        const auto now = threadCpu();
        const double rss = rssMegabytes();
        std::lock_guard lock(m_mutex);
        // Entries are only overwritten, never erased, so a thread that ended keeps its last CPU
        // time and name.
        for (const auto &[tid, seconds] : now) {
            m_cpu[tid] = seconds;
            std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
            std::string name;
            if (std::getline(comm, name))
                m_names[tid] = name;
        }
        m_rssMax = std::max(m_rssMax, rss);
        m_rssMin = std::min(m_rssMin, rss);
    }
    std::mutex m_mutex;
    std::map<int, double> m_cpu;
    std::map<int, std::string> m_names;
    // The minimum starts far above any real RSS so that the first sample replaces it.
    double m_rssMax = 0, m_rssMin = 1e12;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<qint64> sizes;
    // Sizes are whole decimal megabytes, at least 1, so a zero, negative or non-numeric argument
    // becomes 1,000,000 bytes.
    for (int i = 1; i < argc; ++i)
        sizes << qint64(std::max(1, atoi(argv[i]))) * 1000 * 1000;
    if (sizes.isEmpty())
        sizes = {10'000'000, 1'000'000'000};

    // A 1 MiB block of noise, repeated.
    std::string block(1 << 20, '\0');
    // Each byte is derived from its index alone, so every run serves the same content and curl's
    // copy can be compared byte for byte.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 13);
    tw::test::HttpFixture server;
    for (const qint64 bytes : sizes)
        server.route("/" + std::to_string(bytes) + ".mp3", [&block, bytes](const tw::test::RecordedRequest &) {
            tw::test::ScriptedReply reply;
            reply.headers.emplace_back("Content-Type", "audio/mpeg");
            reply.bodySourceLength = bytes;
            // The counter is made per request, so each request (the client's and each curl run)
            // starts again at byte 0.
            auto sent = std::make_shared<qint64>(0);
            reply.bodySource = [&block, bytes, sent](std::string &piece) {
                if (*sent >= bytes)
                    return false;
                // A piece is at most 256 KiB and never runs past the block's end: with 1,000,000
                // bytes sent, at is 1,000,000, so only 48,576 bytes are taken, and the next call
                // starts at offset 0.
                const qint64 n = std::min<qint64>(256 * 1024, bytes - *sent);
                const size_t at = size_t(*sent % qint64(block.size()));
                piece.assign(block, at, size_t(std::min<qint64>(n, qint64(block.size() - at))));
                *sent += qint64(piece.size());
                return true;
            };
            return reply;
        });

    TForm4 window;
    window.show();
    QApplication::processEvents();
    // The window runs on the main thread, whose thread id equals the process id, so this is its
    // key in the threadCpu map.
    const int windowThread = int(getpid());

    int status = 0;
    for (const qint64 bytes : sizes) {
        QTemporaryDir folder;
        const QString target = folder.path() + "/client.mp3";
        const QString address = QString::fromStdString(server.url("/" + std::to_string(bytes) + ".mp3"));
        std::printf("%lld bytes; load average at start %s\n", bytes, loadAverage().c_str());

        // curl -o of the same file before and after the client's download: the machine's load
        // and the page cache's state change over a run.
        const QString curlTarget = folder.path() + "/curl.mp3";
        // curl is timed by wall clock, including its process start; -1 means waiting with no
        // timeout.
        auto curlSeconds = [&] {
            QFile::remove(curlTarget);
            QElapsedTimer curlWall;
            curlWall.start();
            QProcess curl;
            curl.start("curl", {"-s", "--noproxy", "*", "-o", curlTarget, address});
            curl.waitForFinished(-1);
            return double(curlWall.nsecsElapsed()) / 1e9;
        };
        const double curlBefore = curlSeconds();

        int notices = 0;
        QEventLoop loop;
        bool complete = false;
        QElapsedTimer wall;
        double lastNotice = 0;  // the whole body is in the file; the sync to disk and the rename follow
        // lastNotice holds the time of the last progress notice, so seconds minus lastNotice is
        // the time spent after the last byte.
        const auto progress = QObject::connect(&window.Downloads(), &tw::DownloadManager::progress, [&] {
            ++notices;
            lastNotice = double(wall.nsecsElapsed()) / 1e9;
        });
        // Either completion or failure quits the local loop; only completion sets complete, which
        // the check below requires.
        const auto done = QObject::connect(&window.Downloads(), &tw::DownloadManager::completed, [&] {
            complete = true;
            loop.quit();
        });
        const auto failed = QObject::connect(&window.Downloads(), &tw::DownloadManager::failed,
                                             [&](const QString &, const QString &reason) {
                                                 std::fprintf(stderr, "download failed: %s\n", qPrintable(reason));
                                                 loop.quit();
                                             });
        double seconds = 0, rssBefore = 0, rssMax = 0, rssMin = 0;
        std::map<int, double> before, after;
        std::map<int, std::string> names;
        {
            before = threadCpu();
            rssBefore = rssMegabytes();
            Sampler sampler;
            wall.start();
            window.AddDownload(address, target);
            loop.exec();
            seconds = double(wall.nsecsElapsed()) / 1e9;
            after = sampler.cpu();
            names = sampler.names();
            rssMax = sampler.rssMax();
            rssMin = sampler.rssMin();
        }
        QObject::disconnect(progress);
        QObject::disconnect(done);
        QObject::disconnect(failed);
        // A failed or short download stops the whole benchmark with status 1, skipping any
        // remaining sizes.
        if (!complete || QFileInfo(target).size() != bytes) {
            std::fprintf(stderr, "the download did not complete\n");
            return 1;
        }

        const double curlAfter = curlSeconds();
        // Averaging the curl runs before and after evens out load and page-cache changes during
        // the client's download.
        const double curl = (curlBefore + curlAfter) / 2;
        // cmp -s exits 0 only when the two files are identical.
        const bool same = QProcess::execute("cmp", {"-s", target, curlTarget}) == 0;

        // operator[] yields 0 for a thread missing from a map, so a thread born during the
        // download counts its whole CPU time.
        const double windowCpu = after[windowThread] - before[windowThread];
        std::printf("  client %.2f s (%.0f MB/s), of which %.2f s after the last byte (sync to disk, rename)\n",
                    seconds, double(bytes) / 1e6 / seconds, seconds - lastNotice);
        std::printf("  curl -o %.2f s before, %.2f s after: client %.2f x curl's mean (%.2f x without the sync); "
                    "files %s\n",
                    curlBefore, curlAfter, seconds / curl, lastNotice / curl, same ? "identical" : "DIFFER");
        std::printf("  window thread CPU %.3f s = %.2f %% of a core; %d progress notices (%.1f a second)\n",
                    windowCpu, 100.0 * windowCpu / seconds, notices, notices / seconds);
        // Threads with under 5 ms of CPU during the download are left out of the report.
        for (const auto &[tid, cpu] : after)
            if (tid != windowThread && cpu - before[tid] >= 0.005)
                std::printf("  thread %d (%s) CPU %.3f s = %.1f %% of a core\n", tid,
                            names[tid] == "tw-download" ? "download" : "server or other", cpu - before[tid],
                            100.0 * (cpu - before[tid]) / seconds);
        std::printf("  RSS %.1f MB before, %.1f to %.1f MB during (%.1f MB above the start)\n", rssBefore, rssMin,
                    rssMax, rssMax - rssBefore);
        std::printf("  load average at end %s\n", loadAverage().c_str());
        // Differing files mark the run as failed but the remaining sizes still run.
        if (!same)
            status = 1;
    }
    return status;
}
