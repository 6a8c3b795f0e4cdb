#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TireloCore/base/KdfParams.h"

// The tests run every case of every program once, small, with TIRELO_BENCH_SMOKE=1
// (scripts/bench-smallest.sh): a crash or an error shows in seconds, not at the measured sizes.
// Every fixture reads the switch through these; a measuring run leaves it unset.
namespace tirelo::bench {

inline bool smoke() {
    static const bool on = [] {
        const char* value = std::getenv("TIRELO_BENCH_SMOKE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

// The small sizes of the smoke: entries (or rows, lines), bytes of a file or an archive, files,
// and operations that each commit to disk (a synced write each).
inline constexpr int smokeEntries = 2000;
inline constexpr long smokeBytes = 1L << 20;
inline constexpr int smokeFiles = 20;
inline constexpr int smokeCommits = 20;

// A count or a size as registered (`full`), at most `small` in the smoke.
template <class T, class U>
T upTo(T full, U small) {
    return smoke() ? std::min(full, static_cast<T>(small)) : full;
}

// A fixed iteration count as registered, one in the smoke.
inline int iterations(int count) { return smoke() ? 1 : count; }

// The production key derivation, or in the smoke the cheapest (the tests' own).
inline KdfParams derivation() { return smoke() ? KdfParams::cheapest() : KdfParams::production(); }

// The timer calls the library refuses once a case reported an error (it aborts the program):
// after `fail`, these do nothing, and the case leaves its loop.
inline void pause(benchmark::State& state) {
    if (!state.error_occurred()) state.PauseTiming();
}
inline void resume(benchmark::State& state) {
    if (!state.error_occurred()) state.ResumeTiming();
}

// Reports the case's error (the first one counts); the caller leaves its loop right after.
inline void fail(benchmark::State& state, const char* message) {
    if (!state.error_occurred()) state.SkipWithError(message);
}

}  // namespace tirelo::bench
