#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"

namespace tirelo {
namespace {

using bench::NoKeyCache;

// A session over an unlocked vault of `count` entries with varied titles (every tenth one
// shares its title with another) and ten earlier versions each, lists loaded.
struct ListFixture {
    std::filesystem::path preferencesFile = std::filesystem::temp_directory_path() /
                                            ("tirelo-bench-filter-" + std::to_string(::getpid()) + ".ini");
    std::shared_ptr<InMemoryVaultStore> store = std::make_shared<InMemoryVaultStore>();
    std::unique_ptr<VaultSession> session;

    explicit ListFixture(std::int64_t size) {
        const int count = static_cast<int>(bench::upTo(size, bench::smokeEntries));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("fr_FR"), status);
        static const char* const words[] = {"Banque",    "École",  "impôts", "Mutuelle",  "Énergie",
                                            "opérateur", "Caisse", "Forum",  "Hébergeur", "voyages"};
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        const Date start(720000000);
        for (int i = 0; i < count; ++i) {
            const std::string subject =
                std::string(words[(i * 7) % 10]) + " " + std::to_string(i % 10 == 9 ? i - 1 : i);
            std::vector<EntryVersion> versions;
            for (int v = 0; v < 10; ++v) {
                versions.emplace_back(
                    EntryFields{{EntryField::subject, subject},
                                {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                                {EntryField::password, "ancien-" + std::to_string(v)}},
                    start.addingSeconds(v));
            }
            vault->saveEntry(
                Entry(Uuid::random(),
                      {{EntryField::subject, subject},
                       {EntryField::url, "https://site" + std::to_string(i % 97) + ".example.org"},
                       {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                       {EntryField::password, "actuel-" + std::to_string(i)},
                       {EntryField::comment, "Une note de quelques mots, numéro " + std::to_string(i)}},
                      std::nullopt, std::move(versions), std::nullopt, start, start.addingSeconds(10),
                      start.addingSeconds(i), false));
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
        session->refresh();
    }
    ~ListFixture() {
        session.reset();
        std::filesystem::remove(preferencesFile);
    }
};

// One keystroke in the filter: the query changes, the column reads its list. The two queries
// alternate, as typing and erasing one letter do. "example" keeps every entry (the sort of the
// whole list is the worst case), "Banque 1" a few hundred.
void BM_FilterKeystroke(benchmark::State& state, const char* shorter, const char* longer) {
    ListFixture fixture(state.range(0));
    VaultSession& session = *fixture.session;
    bool flip = false;
    std::size_t shown = 0;
    for (auto _ : state) {
        session.setQuery((flip = !flip) ? longer : shorter);
        const auto list = entries::fichesAffichees(session);
        shown = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK_CAPTURE(BM_FilterKeystroke, everything, "exampl", "example")
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, no_query, "", " ")
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, some, "Banque ", "Banque 1")->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, nothing, "zzzzq", "zzzzqx")
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The same keystroke through the column's list model, which follows the query: the filter, then
// the model's row changes. From no match to every entry and back, as typing a letter after a
// term that matches nothing and erasing it; and between two terms that match every entry.
void BM_FilterKeystrokeInTheModel(benchmark::State& state, const char* first, const char* second) {
    ListFixture fixture(state.range(0));
    VaultSession& session = *fixture.session;
    EntriesListModel model(session);
    bool flip = false;
    for (auto _ : state) {
        session.setQuery((flip = !flip) ? second : first);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = static_cast<double>(model.rowCount());
}
BENCHMARK_CAPTURE(BM_FilterKeystrokeInTheModel, everything, "exampl", "example")
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterKeystrokeInTheModel, nothing_then_everything, "zzzzq", "example")
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The two lookups one card makes (its layout and its deletion warning), for a card halfway down
// the list: answered from the loaded list, without reading the store.
void BM_CardLookups(benchmark::State& state) {
    ListFixture fixture(state.range(0));
    VaultSession& session = *fixture.session;
    const Uuid card = session.fiches()[session.fiches().size() / 2].id();
    for (auto _ : state) {
        benchmark::DoNotOptimize(entries::ficheSansIdentifiants(session, card));
        benchmark::DoNotOptimize(entries::avertissementDeSuppression(session, card));
    }
}
BENCHMARK(BM_CardLookups)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirelo
