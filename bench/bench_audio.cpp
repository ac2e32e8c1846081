// Benchmarks of the audio engine, side by side with mpv and mpg123 on the same file and the same
// loopback server, into the sound server of PULSE_SERVER (bench/audio-bench starts a private one
// with a null sink). Modes:
//   bench_audio cpu [SECONDS]      CPU time per minute of playback of a 320 kbps MP3
//   bench_audio latency [RUNS]     open (or process start) to the first sample at the sink
//   bench_audio memory [SECONDS]   resident memory while playing a 10-minute 320 kbps MP3
//   bench_audio bounds [SECONDS]   the engine alone: memory and temporary file while playing a
//                                  4-minute and a 60-minute 320 kbps MP3, and an endless stream for 60 s
//   bench_audio play URL SECONDS   the engine alone playing URL (the child the others measure)
#include "playback/audio/AudioEngine.h"

#include "HttpFixture.h"

#include <pulse/pulseaudio.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace tw::audio;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_self;  // this executable, for the engine's own child runs

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

// A 320 kbps stereo MP3 of the given length, made once into the cache folder; without an Info
// frame it is bare frames, which repeated make an endless stream.
std::string makeMp3(const std::string &name, int seconds, bool infoFrame = true)
{
    const std::string dir = "bench-media";
    mkdir(dir.c_str(), 0755);
    const std::string mp3 = dir + "/" + name + ".mp3";
    if (access(mp3.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "making %s (%d s, 320 kbps)...\n", mp3.c_str(), seconds);
        const std::string wav = dir + "/" + name + ".wav";
        // Something with content over the whole band, so that the decoder does real work.
        if (!run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth " + std::to_string(seconds)
                 + " pinknoise vol 0.3 synth " + std::to_string(seconds) + " sine mix 220:1760 2>/dev/null")
            || !run(std::string("lame --quiet -b 320 ") + (infoFrame ? "" : "-t ") + wav + " " + mp3))
            std::exit(2);
        std::remove(wav.c_str());
    }
    return tw::test::ReadFileBytes(mp3);
}

struct ChildResult {
    double cpuSeconds = 0;
    long peakRssKb = 0;  // VmHWM, sampled while it ran (the kernel's ru_maxrss of a spawned
                         // child also counts the parent's pages from before exec)
    long peakFileKb = 0; // disk of its unnamed (deleted) files, sampled while it ran
    bool ok = false;
};

pid_t spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long peakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Disk taken by a process's open files that have no name (O_TMPFILE, or unlinked).
long unnamedFileKb(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    long kb = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string link = dir + "/" + e->d_name;
            char target[512];
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            struct stat st;
            if (n > 0 && std::string(target, size_t(n)).find(" (deleted)") != std::string::npos
                && stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                kb += long(st.st_blocks / 2);
        }
        closedir(d);
    }
    return kb;
}

// Runs a player to its end; CPU time (user + system) and memory from the kernel.
ChildResult measure(const std::vector<std::string> &args)
{
    ChildResult r;
    const pid_t pid = spawn(args);
    if (pid <= 0)
        return r;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        r.peakRssKb = std::max(r.peakRssKb, peakRssKb(pid));
        r.peakFileKb = std::max(r.peakFileKb, unnamedFileKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

struct Player {
    const char *name;
    std::vector<std::string> args;
};

std::vector<Player> players(const std::string &url, int seconds)
{
    const long frames = long(seconds * 44100.0 / 1152.0);
    return {
        {"tunewren engine", {g_self, "play", url, std::to_string(seconds)}},
        {"mpv --no-video", {"mpv", "--no-video", "--no-config", "--ao=pulse", "--really-quiet",
                            "--length=" + std::to_string(seconds), url}},
        {"mpg123", {"mpg123", "-q", "-o", "pulse", "-n", std::to_string(frames), url}},
    };
}

int playMode(const std::string &url, double seconds)
{
    AudioEngine engine;
    if (!engine.init(DefaultDevice, OutputRate, 0))
        return 3;
    engine.setConfig(ConfigNetPlaylist, 1);
    engine.setConfig(ConfigNetPrebuf, 0);
    const StreamHandle h = engine.openUrl(url, 0, 0);
    if (!h)
        return 4;
    engine.play(h, false);
    const int64_t until = engine.secondsToBytes(h, seconds);
    while (engine.position(h, PosByte) < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.freeStream(h);
    engine.free();
    return 0;
}

int cpuMode(int seconds)
{
    tw::test::HttpFixture http;
    http.serveFile("/music.mp3", makeMp3("music-60s", 60));
    const std::string url = http.url("/music.mp3");
    std::printf("CPU time (user + system) of the player process for %d s of a 320 kbps MP3 from %s\n", seconds,
                url.c_str());
    std::printf("%-18s %12s %16s\n", "player", "CPU s", "CPU s per minute");
    for (const auto &p : players(url, seconds)) {
        const ChildResult r = measure(p.args);
        std::printf("%-18s %12.3f %16.3f%s\n", p.name, r.cpuSeconds, r.cpuSeconds * 60.0 / seconds,
                    r.ok ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}

int memoryMode(int seconds)
{
    tw::test::HttpFixture http;
    http.serveFile("/long.mp3", makeMp3("music-10min", 600));
    const std::string url = http.url("/long.mp3");
    std::printf("Resident memory while playing %d s of a 10-minute 320 kbps MP3 (the whole file arrives at once)\n",
                seconds);
    std::printf("%-18s %14s\n", "player", "peak RSS (MB)");
    for (const auto &p : players(url, seconds)) {
        const ChildResult r = measure(p.args);
        std::printf("%-18s %14.1f%s\n", p.name, r.peakRssKb / 1024.0, r.ok ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}

// The engine's bounded store: memory must not depend on how long the stream is.
int boundsMode(int seconds)
{
    tw::test::HttpFixture http;
    http.serveFile("/4min.mp3", makeMp3("music-4min", 240));
    http.serveFile("/60min.mp3", makeMp3("music-60min", 3600));
    const std::string frames = makeMp3("frames-60s", 60, false);
    auto served = std::make_shared<std::atomic<long long>>(0);
    http.route("/endless.mp3", [frames, served](const tw::test::RecordedRequest &) {
        tw::test::ScriptedReply r;
        r.headers.emplace_back("Content-Type", "audio/mpeg");
        r.bodySource = [frames, served](std::string &piece) {
            piece = frames;
            *served += (long long)frames.size();
            return true;
        };
        return r;
    });
    std::printf("The engine alone playing from loopback (every byte is there at once): resident memory and its\n"
                "temporary file, peaks while it played\n");
    std::printf("%-34s %8s %14s %15s %13s\n", "stream", "played s", "peak RSS (MB)", "peak file (MB)", "served (MB)");
    struct Row {
        const char *name;
        std::string path;
        int seconds;
    };
    for (const Row &row : {Row{"4-minute 320 kbps track", "/4min.mp3", seconds},
                           Row{"60-minute 320 kbps track", "/60min.mp3", seconds},
                           Row{"endless stream", "/endless.mp3", 60}}) {
        *served = 0;
        const ChildResult r = measure({g_self, "play", http.url(row.path), std::to_string(row.seconds)});
        const bool endless = row.path == "/endless.mp3";
        std::printf("%-34s %8d %14.1f %15.1f %13s%s\n", row.name, row.seconds, r.peakRssKb / 1024.0,
                    r.peakFileKb / 1024.0, endless ? std::to_string(*served / (1024 * 1024)).c_str() : "-",
                    r.ok ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}

// Listens to the null sink's monitor and notes when sound first arrives after being armed.
class MonitorProbe
{
public:
    MonitorProbe()
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "bench-probe");
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(m_loop);
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(m_loop);
        const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
        m_stream = pa_stream_new(m_context, "bench-probe", &format, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(2000, &format));
        pa_stream_set_read_callback(m_stream, onRead, this);
        pa_stream_connect_record(m_stream, "nullsink.monitor", &attr, PA_STREAM_ADJUST_LATENCY);
        pa_threaded_mainloop_unlock(m_loop);
    }
    ~MonitorProbe()
    {
        pa_threaded_mainloop_stop(m_loop);
        pa_stream_unref(m_stream);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
    void arm()
    {
        m_heard = Clock::time_point{};
        m_armed = true;
    }
    // Milliseconds from t0 to the first sound, or -1 after the timeout.
    double waitForSound(Clock::time_point t0, int timeoutMs)
    {
        while (m_armed && msSince(t0) < timeoutMs)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (m_armed) {
            m_armed = false;
            return -1;
        }
        return std::chrono::duration<double, std::milli>(m_heard - t0).count();
    }
    // Waits until the sink has been silent for a while (the previous player is gone).
    void waitForSilence()
    {
        m_lastSound = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - m_lastSound.load()).count() < 0.3)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    static void onRead(pa_stream *s, size_t, void *self)
    {
        auto *probe = static_cast<MonitorProbe *>(self);
        const void *data = nullptr;
        size_t n = 0;
        while (pa_stream_peek(s, &data, &n) == 0 && n > 0) {
            if (data) {
                const auto *samples = static_cast<const int16_t *>(data);
                for (size_t i = 0; i < n / 2; ++i)
                    if (std::abs(int(samples[i])) > 300) {
                        probe->m_lastSound = Clock::now();
                        if (probe->m_armed) {
                            probe->m_heard = Clock::now();
                            probe->m_armed = false;
                        }
                        break;
                    }
            }
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop *m_loop;
    pa_context *m_context;
    pa_stream *m_stream;
    std::atomic<bool> m_armed{false};
    Clock::time_point m_heard;
    std::atomic<Clock::time_point> m_lastSound{Clock::now()};
};

struct Stats {
    std::vector<double> values;
    std::string text() const
    {
        if (values.empty())
            return "no sound";
        auto v = values;
        std::sort(v.begin(), v.end());
        char buf[96];
        std::snprintf(buf, sizeof buf, "median %6.1f  min %6.1f  max %6.1f", v[v.size() / 2], v.front(), v.back());
        return buf;
    }
};

int latencyMode(int runs)
{
    tw::test::HttpFixture http;
    http.serveFile("/music.mp3", makeMp3("music-60s", 60));
    const std::string url = http.url("/music.mp3");
    MonitorProbe probe;
    // The null sink renders up to 2 s ahead while nobody listens; let the probe settle it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    AudioEngine engine;
    if (!engine.init(DefaultDevice, OutputRate, 0))
        return 3;
    Stats open, firstSample;
    for (int i = 0; i < runs; ++i) {
        probe.waitForSilence();
        probe.arm();
        const auto t0 = Clock::now();
        const StreamHandle h = engine.openUrl(url, 0, 0);
        open.values.push_back(msSince(t0));
        engine.play(h, false);
        const double ms = probe.waitForSound(t0, 3000);
        if (ms >= 0)
            firstSample.values.push_back(ms);
        engine.freeStream(h);
    }
    engine.free();
    std::printf("Time to the first sample at the sink (ms), %d runs, loopback %s\n", runs, url.c_str());
    std::printf("%-50s %s\n", "engine: open returns", open.text().c_str());
    std::printf("%-50s %s\n", "engine: open + play to first sample", firstSample.text().c_str());

    // Whole players as processes: from the process start to the first sample.
    for (const auto &p : players(url, 5)) {
        Stats s;
        for (int i = 0; i < runs; ++i) {
            probe.waitForSilence();
            probe.arm();
            const auto t0 = Clock::now();
            const pid_t pid = spawn(p.args);
            const double ms = probe.waitForSound(t0, 5000);
            if (ms >= 0)
                s.values.push_back(ms);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::printf("%-50s %s\n", (std::string(p.name) + ": process start to first sample").c_str(), s.text().c_str());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    g_self = argv[0];
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!std::getenv("PULSE_SERVER"))
        std::fprintf(stderr, "note: PULSE_SERVER is not set; bench/audio-bench runs a private null sink\n");
    if (mode == "play" && argc > 3)
        return playMode(argv[2], std::atof(argv[3]));
    if (mode == "cpu")
        return cpuMode(argc > 2 ? std::atoi(argv[2]) : 60);
    if (mode == "latency")
        return latencyMode(argc > 2 ? std::atoi(argv[2]) : 10);
    if (mode == "memory")
        return memoryMode(argc > 2 ? std::atoi(argv[2]) : 30);
    if (mode == "bounds")
        return boundsMode(argc > 2 ? std::atoi(argv[2]) : 30);
    std::fprintf(stderr, "usage: bench_audio cpu [SECONDS] | latency [RUNS] | memory [SECONDS] | bounds [SECONDS] | "
                         "play URL SECONDS\n");
    return 2;
}
