/*
 * Records what the test audio sink plays. The constructor spawns parec on the null sink's monitor
 * with its stdout piped back, and a reader thread keeps the left channel of each 16-bit stereo
 * frame under a mutex, which tests read through frames() and leftSince(). FindSoundSpans and
 * ToneFrequency analyse those samples. The destructor stops parec before joining the reader,
 * because the reader only ends when read on the pipe returns zero or an error.
 */
#include "SinkRecorder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

extern char **environ;

namespace tw::test {

SinkRecorder::SinkRecorder()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char *argv[] = {"parec", "-d", "nullsink.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                          "--raw", "--latency-msec=20", nullptr};
    if (posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that parec holds the only one; otherwise read would never
    // see end of file after parec exits.
    close(fds[1]);
    if (m_pid <= 0) {
        close(fds[0]);
        return;
    }
    m_reader = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

SinkRecorder::~SinkRecorder()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable())
        m_reader.join();
}

void SinkRecorder::readLoop(int fd)
{
    std::vector<int16_t> chunk(4096 * 2);
    size_t carry = 0;  // bytes of a partial frame at the front of chunk
    for (;;) {
        // New bytes land after any carried partial frame, and the buffer holds 4096 frames of 4
        // bytes.
        const ssize_t n = read(fd, reinterpret_cast<char *>(chunk.data()) + carry, chunk.size() * 2 - carry);
        if (n <= 0)
            break;
        const size_t bytes = carry + size_t(n);
        // A frame is 4 bytes, left sample then right, so chunk[2*i] is the left one. For example,
        // 10 bytes with no carry keep 2 frames and move 2 bytes to the front.
        const size_t frames = bytes / 4;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < frames; ++i)
                m_left.push_back(chunk[2 * i]);
        }
        carry = bytes % 4;
        if (carry)
            std::memmove(chunk.data(), reinterpret_cast<char *>(chunk.data()) + frames * 4, carry);
    }
    close(fd);
}

size_t SinkRecorder::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_left.size();
}

std::vector<int16_t> SinkRecorder::leftSince(size_t from) const
{
    std::lock_guard lock(m_mutex);
    if (from >= m_left.size())
        return {};
    return std::vector<int16_t>(m_left.begin() + long(from), m_left.end());
}

std::vector<SoundSpan> FindSoundSpans(const std::vector<int16_t> &left, int threshold, double mergeGap)
{
    // Peaks are taken over windows of a two-hundredth of a second at RecordRate.
    const size_t window = RecordRate / 200;
    const size_t gap = size_t(mergeGap * RecordRate);
    std::vector<SoundSpan> spans;
    for (size_t w = 0; w + window <= left.size(); w += window) {
        int peak = 0;
        for (size_t i = w; i < w + window; ++i)
            peak = std::max(peak, std::abs(int(left[i])));
        if (peak < threshold)
            continue;
        // A loud window that starts within mergeGap seconds of the last span's end extends that
        // span, so short quiet dips do not split one sound.
        if (!spans.empty() && w <= spans.back().end + gap)
            spans.back().end = w + window;
        else
            spans.push_back({w, w + window});
    }
    return spans;
}

double ToneFrequency(const std::vector<int16_t> &left, size_t begin, size_t count)
{
    const size_t end = std::min(left.size(), begin + count);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            // Interpolates the zero crossing linearly: samples -100 then 300 give t = (i - 1) +
            // 0.25.
            const double t = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // There are crossings - 1 whole periods between the first and last upward crossing. For
    // example, 11 crossings spread over 200 frames at a rate of 44100 give 2205 Hz.
    return double(crossings - 1) * RecordRate / (last - first);
}

} // namespace tw::test
