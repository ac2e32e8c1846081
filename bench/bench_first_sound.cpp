// From an action to the first sample it makes at the private null sink. Records the sink's
// monitor for its whole life; reads shell commands from standard input, one a line, runs each,
// and prints the milliseconds of recording from the command's end to the first sound it brings,
// negative when that came before the command ended ("none" when nothing sounds within 15 s). A line starting with "!" is run without measuring.
// Prints "ready" once the recording runs in real time. Run under scripts/test-env.
#include "SinkRecorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

int main()
{
    tw::test::SinkRecorder recorder;
    if (!recorder.running()) {
        std::fprintf(stderr, "bench_first_sound: parec did not start\n");
        return 1;
    }
    // The null sink renders ahead while nobody listens; after 2 s of listening it does not.
    std::this_thread::sleep_for(2200ms);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line[0] == '!') {
            std::system(line.c_str() + 1);
            continue;
        }
        // Counted from the command's end, but a sound that began while the command still ran
        // (a double-click heard before xdotool has exited) counts too, as a negative time.
        const size_t mark = recorder.frames();
        const auto started = std::chrono::steady_clock::now();
        std::system(line.c_str());
        const double commandMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        bool found = false;
        double ms = 0;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!found && std::chrono::steady_clock::now() < deadline) {
            // A sound already going at the mark is the end of what played before.
            for (const auto &span : tw::test::FindSoundSpans(recorder.leftSince(mark)))
                if (span.begin > 0) {
                    ms = double(span.begin) * 1000.0 / tw::test::RecordRate - commandMs;
                    found = true;
                    break;
                }
            if (!found)
                std::this_thread::sleep_for(2ms);
        }
        if (!found) {
            std::printf("none\n");
            std::fflush(stdout);
            continue;
        }
        std::printf("%.0f\n", ms);
        std::fflush(stdout);
    }
    return 0;
}
