#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/session/BenchSupport.h"

namespace tirelo {
namespace {

using bench::NoKeyCache;

// An unlocked vault of `count` entries with ten earlier versions each, in a session.
struct Fixture {
    std::filesystem::path preferencesFile = std::filesystem::temp_directory_path() /
                                            ("tirelo-bench-session-" + std::to_string(::getpid()) + ".ini");
    std::shared_ptr<InMemoryVaultStore> store = std::make_shared<InMemoryVaultStore>();
    std::unique_ptr<VaultSession> session;

    explicit Fixture(int count) {
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        const Date start(720000000);
        for (int i = 0; i < count; ++i) {
            std::vector<EntryVersion> versions;
            for (int v = 0; v < 10; ++v) {
                versions.emplace_back(EntryFields{{EntryField::subject, "Compte " + std::to_string(i)},
                                                  {EntryField::login, "lea@example.org"},
                                                  {EntryField::password, "ancien-" + std::to_string(v)}},
                                      start.addingSeconds(v));
            }
            vault->saveEntry(Entry(Uuid::random(),
                                   {{EntryField::subject, "Compte " + std::to_string(i)},
                                    {EntryField::url, "https://example.org"},
                                    {EntryField::login, "lea@example.org"},
                                    {EntryField::password, "actuel-" + std::to_string(i)},
                                    {EntryField::comment, "Une note de quelques mots."}},
                                   std::nullopt, std::move(versions), std::nullopt, start,
                                   start.addingSeconds(10), start.addingSeconds(i), false));
        }
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile(preferencesFile.string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<NoKeyCache>(), nullptr,
                                                 std::filesystem::temp_directory_path(),
                                                 std::chrono::seconds(120), std::move(services));
        session->setVault(vault);
        session->setIsUnlocked(true);
        session->setStage(VaultSession::Stage::unlocked);
    }
    ~Fixture() {
        session.reset();
        std::filesystem::remove(preferencesFile);
    }
};

// A full refresh: every record decoded, as after an unlock (a new vault drops the decoded ones).
void BM_Refresh(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    const std::shared_ptr<Vault> vault = fixture.session->vault();
    for (auto _ : state) {
        fixture.session->setVault(nullptr);
        fixture.session->setVault(vault);
        fixture.session->refresh();
        benchmark::DoNotOptimize(fixture.session->fiches().data());
    }
    state.counters["entries"] = static_cast<double>(fixture.session->fiches().size());
}
BENCHMARK(BM_Refresh)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The refresh that follows a save of one entry: only its record is decoded again.
void BM_RefreshAfterOneSave(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    VaultSession& session = *fixture.session;
    session.refresh();
    const Uuid edited = session.fiches()[session.fiches().size() / 2].id();
    Date at(730000000);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        at = at.addingSeconds(1);
        session.vault()->updateEntry(
            edited, {{EntryField::subject, "Compte modifié " + std::to_string(++round)}}, at);
        state.ResumeTiming();
        session.refresh();
        benchmark::DoNotOptimize(session.fiches().data());
    }
    state.counters["entries"] = static_cast<double>(session.fiches().size());
}
BENCHMARK(BM_RefreshAfterOneSave)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
