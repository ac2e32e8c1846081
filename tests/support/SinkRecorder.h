#pragma once
// Records the private null sink's monitor with parec for the life of the object, so that tests
// can check what was really played: the test marks where an action starts and analyses the
// frames recorded since.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::test {

constexpr int RecordRate = 44100;

class SinkRecorder
{
public:
    SinkRecorder();   // starts parec on nullsink.monitor
    ~SinkRecorder();  // stops it by its pid
    SinkRecorder(const SinkRecorder &) = delete;
    SinkRecorder &operator=(const SinkRecorder &) = delete;

    bool running() const { return m_pid > 0; }
    // Frames (stereo sample pairs) recorded so far.
    size_t frames() const;
    // The left channel of the frames recorded from `from` on.
    std::vector<int16_t> leftSince(size_t from) const;

private:
    void readLoop(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_left;
    std::atomic<bool> m_stop{false};
};

// A run of frames where something sounds.
struct SoundSpan {
    size_t begin = 0;  // frame index
    size_t end = 0;
    double seconds() const { return double(end - begin) / RecordRate; }
};

// Spans louder than threshold, in 5 ms windows; spans apart by less than mergeGap seconds are one.
std::vector<SoundSpan> FindSoundSpans(const std::vector<int16_t> &left, int threshold = 500, double mergeGap = 0.03);

// Frequency of a tone over frames [begin, begin + count), from the times of its rising zero
// crossings (interpolated); 0 when there is none.
double ToneFrequency(const std::vector<int16_t> &left, size_t begin, size_t count);

} // namespace tw::test
