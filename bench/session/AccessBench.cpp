#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "tests/support/session/SessionWaits.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "bench/session/BenchSupport.h"

// What the main thread waits for when the vault is opened or created with the production key
// derivation: one derivation per unlock, three for a creation with a recovery code.
namespace tirelo {
namespace {

using bench::NoKeyCache;

constexpr std::string_view password = "mot de passe maître";

std::unique_ptr<VaultSession> newSession(std::shared_ptr<VaultStore> store,
                                         const std::filesystem::path& preferences) {
    VaultSession::Services services;
    services.preferences = SettingsPreferences::atFile(preferences.string());
    services.kdfParams = KdfParams::production();
    return std::make_unique<VaultSession>(std::move(store), std::make_shared<NoKeyCache>(), nullptr,
                                          std::filesystem::temp_directory_path(), std::chrono::seconds(120),
                                          std::move(services));
}

std::filesystem::path preferencesFile() {
    return std::filesystem::temp_directory_path() /
           ("tirelo-bench-access-" + std::to_string(::getpid()) + ".ini");
}

void BM_UnlockByPassword(benchmark::State& state) {
    const auto preferences = preferencesFile();
    auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
    test::now::createVault(*session, password, password, true, false);
    for (auto _ : state) {
        access::lock(*session, false);
        test::now::unlock(*session, password);
        if (session->stage() != VaultSession::Stage::unlocked) state.SkipWithError("not unlocked");
    }
    session.reset();
    std::filesystem::remove(preferences);
}
BENCHMARK(BM_UnlockByPassword)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateWithRecoveryCode(benchmark::State& state) {
    const auto preferences = preferencesFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = newSession(std::make_shared<InMemoryVaultStore>(), preferences);
        state.ResumeTiming();
        test::now::createVault(*session, password, password, true, true);
        if (!session->codeDeSecoursAffiche()) state.SkipWithError("no code");
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(preferences);
}
BENCHMARK(BM_CreateWithRecoveryCode)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tirelo
