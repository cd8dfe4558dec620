#pragma once
// CPU time of the calling thread: on a busy machine the wall clock also counts other programs.

#include <algorithm>
#include <ctime>
#include <vector>

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The middle of a few timings: one run disturbed by the rest of the machine does not move it.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
