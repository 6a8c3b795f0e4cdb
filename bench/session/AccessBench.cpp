/*
 * Measures unlocking and creating a vault in two ways: through the waiting helpers of `test::now`,
 * for the duration, and through the asynchronous `access` calls, for the longest gap in the event
 * loop. Every benchmark gets its session from `newSession` over an in-memory store. The unlocking
 * pair creates one vault before its loop and locks it again each round, while the creating pair
 * takes a new store and session each round. After each operation the session's own state is
 * checked, and a failure ends the loop.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

// The vault opened or created with the production key derivation (the cheapest in the smoke): how
// long it takes (one derivation per unlock, two for a creation with a recovery code), and how long
// the event loop waits meanwhile.
namespace tirelo {
namespace {

using bench::NoKeyCache;

constexpr std::string_view password = "mot de passe maître";

// The cache given here never holds a key, so each unlock has to derive it from the password.
std::unique_ptr<VaultSession> newSession(std::shared_ptr<VaultStore> store,
                                         const std::filesystem::path& preferences) {
    VaultSession::Services services;
    services.preferences = SettingsPreferences::atFile(preferences.string());
    services.kdfParams = bench::derivation();
    return std::make_unique<VaultSession>(std::move(store), std::make_shared<NoKeyCache>(), nullptr,
                                          std::filesystem::temp_directory_path(), std::chrono::seconds(120),
                                          std::move(services));
}

// The process id keeps two runs at once apart. Within one run the benchmarks share this path, so
// each removes the file when it ends.
std::filesystem::path preferencesFile() {
    return std::filesystem::temp_directory_path() /
           ("tirelo-bench-access-" + std::to_string(::getpid()) + ".ini");
}

void BM_UnlockByPassword(benchmark::State& state) {
    const auto preferences = preferencesFile();
    auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
    if (!test::now::createVault(*session, password, password, true, false))
        return bench::fail(state, "not created");
    for (auto _ : state) {
        // Without this lock, later rounds would find the session already open. It is inside the
        // measured time.
        access::lock(*session, false);
        test::now::unlock(*session, password);
        if (session->stage() != VaultSession::Stage::unlocked) {
            bench::fail(state, "not unlocked");
            break;
        }
    }
    // The session goes first, so that it no longer uses the preferences file when that is removed.
    session.reset();
    std::filesystem::remove(preferences);
}
// Real time, because the main thread's CPU time would miss a derivation running on another thread.
BENCHMARK(BM_UnlockByPassword)
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CreateWithRecoveryCode(benchmark::State& state) {
    const auto preferences = preferencesFile();
    for (auto _ : state) {
        bench::pause(state);
        auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
        bench::resume(state);
        test::now::createVault(*session, password, password, true, true);
        if (!session->codeDeSecoursAffiche()) {
            bench::fail(state, "no code");
            break;
        }
        bench::pause(state);
        // An explicit reset keeps the destruction out of the time; left to the end of the scope,
        // it would be counted.
        session.reset();
        bench::resume(state);
    }
    std::filesystem::remove(preferences);
}
BENCHMARK(BM_CreateWithRecoveryCode)
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The longest gap between two turns of the event loop while the key is derived: a 5 ms repeating
// timer runs meanwhile and the longest interval between its ticks is kept (counter
// "longest_gap_ms"); the time is the whole operation's.
template <class Start>
double longestGapWhile(Start start) {
    bool ended = false;
    return bench::longestGapWhile([&] { start([&](bool) { ended = true; }); }, [&] { return ended; });
}

void BM_EventLoopGapWhileUnlocking(benchmark::State& state) {
    test::now::ensureEventLoop();
    const auto preferences = preferencesFile();
    auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
    if (!test::now::createVault(*session, password, password, true, false))
        return bench::fail(state, "not created");
    double longest = 0;
    for (auto _ : state) {
        access::lock(*session, false);
        // The worst round is kept, not the mean: gaps of 12, 30 and 9 ms give 30.
        longest = std::max(longest, longestGapWhile([&](WhenDone done) {
                               access::unlock(*session, SecureBytes(password), std::move(done));
                           }));
        if (session->stage() != VaultSession::Stage::unlocked) {
            bench::fail(state, "not unlocked");
            break;
        }
    }
    state.counters["longest_gap_ms"] = longest;
    session.reset();
    std::filesystem::remove(preferences);
}
BENCHMARK(BM_EventLoopGapWhileUnlocking)
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EventLoopGapWhileCreatingWithACode(benchmark::State& state) {
    test::now::ensureEventLoop();
    const auto preferences = preferencesFile();
    double longest = 0;
    for (auto _ : state) {
        // Built within the measured time, unlike in `BM_CreateWithRecoveryCode`, but before the
        // gap sampling starts, so the counter is unaffected.
        auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
        longest = std::max(longest, longestGapWhile([&](WhenDone done) {
                               access::createVault(*session, SecureBytes(password), SecureBytes(password),
                                                   true, true, std::move(done));
                           }));
        if (!session->codeDeSecoursAffiche()) {
            bench::fail(state, "no code");
            break;
        }
    }
    state.counters["longest_gap_ms"] = longest;
    std::filesystem::remove(preferences);
}
BENCHMARK(BM_EventLoopGapWhileCreatingWithACode)
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tirelo
