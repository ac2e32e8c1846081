#pragma once
// CPU time of the calling thread, for benchmarks that time one piece of work at a time.
#include <ctime>

inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
