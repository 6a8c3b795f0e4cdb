#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/common/Smoke.h"

// Peak resident memory of one operation, read from /proc/self/status. Each measure runs in a
// forked child so that earlier benchmarks leave no high-water mark behind.
namespace tirelo::bench {

// "VmRSS" (resident now) or "VmHWM" (the high-water mark), in bytes; -1 when unreadable.
inline std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

inline std::int64_t residentBytes() { return statusBytes("VmRSS"); }
inline std::int64_t peakResidentBytes() { return statusBytes("VmHWM"); }

// Brings the high-water mark down to the resident set.
inline bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Runs `body` in a forked child and returns the number it returns (-1 for a failure).
template <class Body>
std::int64_t inChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        std::int64_t result = -1;
        try {
            result = body();
        } catch (...) {
        }
        ssize_t ignored = write(fds[1], &result, sizeof result);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::int64_t result = -1;
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

// Sets the counters peak_bytes and peak_over_<what>, or fails the benchmark when peak < 0.
inline bool reportPeak(benchmark::State& state, std::int64_t peak, std::size_t size,
                       const std::string& what) {
    if (peak < 0) {
        fail(state, "could not read the resident memory");
        return false;
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_over_" + what] = static_cast<double>(peak) / static_cast<double>(size);
    return true;
}

}  // namespace tirelo::bench
