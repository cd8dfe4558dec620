#pragma once
// CPU time of the calling thread: on a busy machine the wall clock also counts other programs.

#include <ctime>

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
