#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

using bench::NoKeyCache;
// An unlocked vault of `count` entries with ten earlier versions each, in a session.
struct Fixture {
    std::filesystem::path preferencesFile = std::filesystem::temp_directory_path() /
                                            ("tirelo-bench-session-" + std::to_string(::getpid()) + ".ini");
    std::shared_ptr<InMemoryVaultStore> store = std::make_shared<InMemoryVaultStore>();
    std::unique_ptr<VaultSession> session;

    explicit Fixture(std::int64_t size) {
        const int count = static_cast<int>(bench::upTo(size, bench::smokeEntries));
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        const Date start(720000000);
        for (int i = 0; i < count; ++i) vault->saveEntry(bench::sampleEntry(i, start, 10));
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
    Fixture fixture(state.range(0));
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

// One fixture per size for the whole run: a vault of 100,000 entries takes seconds to make.
Fixture& sharedFixture(std::int64_t size) {
    const std::int64_t count = bench::upTo(size, bench::smokeEntries);
    static std::map<std::int64_t, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& fixture = made[count];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(count);
        fixture->session->refresh();
    }
    return *fixture;
}

// The refresh that follows a save of one entry, as the editor makes it: only its record is read
// and decoded again.
void BM_RefreshAfterOneSave(benchmark::State& state) {
    Fixture& fixture = sharedFixture(state.range(0));
    VaultSession& session = *fixture.session;
    session.refresh();
    static Date at(730000000);
    static int round = 0;
    for (auto _ : state) {
        bench::pause(state);
        at = at.addingSeconds(1);
        // A different entry each time, so that no history grows long.
        const Uuid edited =
            session.fiches()[static_cast<std::size_t>(round) * 7919 % session.fiches().size()].id();
        const VaultSession::BeforeWriting before = session.beforeWriting();
        session.vault()->updateEntry(
            edited, {{EntryField::subject, "Compte modifié " + std::to_string(++round)}}, at);
        bench::resume(state);
        session.refreshAfter(before, {edited});
        benchmark::DoNotOptimize(session.fiches().data());
    }
    state.counters["entries"] = static_cast<double>(session.fiches().size());
}
BENCHMARK(BM_RefreshAfterOneSave)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A save through the editor with the list model bound, as the window has it: the entry's label
// changes so that it moves in the title order. The time runs from the save to the model's last
// row signal (or the end of any work it started); `longest_gap_ms` is the longest wait of the
// event loop over three more saves, sampled by a 5 ms timer.
void BM_SaveThroughTheListModel(benchmark::State& state) {
    test::now::ensureEventLoop();
    Fixture& fixture = sharedFixture(state.range(0));
    VaultSession& session = *fixture.session;
    session.refresh();
    EntriesListModel model(session);
    bench::timeSavesOfOneEntry(state, session);
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_SaveThroughTheListModel)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Deleting a family of `range(1)` entries from the list's own menu, with the list model bound:
// the family is made and filled outside the time. The time runs from the deletion to the end of
// any work it started; `longest_gap_ms` is the longest wait of the event loop over three more
// deletions, sampled by a 5 ms timer.
void BM_DeleteAFamilyThroughTheListModel(benchmark::State& state) {
    test::now::ensureEventLoop();
    Fixture& fixture = sharedFixture(state.range(0));
    VaultSession& session = *fixture.session;
    const auto members = static_cast<std::size_t>(bench::upTo(state.range(1), bench::smokeEntries / 10));
    session.refresh();
    EntriesListModel model(session);
    static Date at(750000000);
    static int round = 0;
    Uuid family = Uuid::random();
    const auto fill = [&] {
        at = at.addingSeconds(1);
        ++round;
        const std::shared_ptr<Vault> vault = session.vault();
        family = vault->createFamily("Famille " + std::to_string(round)).id;
        const std::size_t size = session.fiches().size();
        for (std::size_t i = 0; i < members; ++i) {
            const Uuid id = session.fiches()[(static_cast<std::size_t>(round) * 7919 + i * 97) % size].id();
            vault->moveEntry(id, family, at);
        }
        session.refresh();
        bench::runUntil([&] { return !session.travail(); });
        QCoreApplication::processEvents();
    };
    bench::timeRounds(
        state, fill, [&] { families::supprimerLaFamille(session, family); },
        [&] { return !session.travail(); });
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_DeleteAFamilyThroughTheListModel)
    ->Args({10000, 5})
    ->Args({100000, 5})
    ->Args({100000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The list model's part of a change that many entries scattered through the title order make at
// once, as a family deleted lets go of its entries: `range(1)` of `range(0)` entries come into
// "Sans famille" (`range(2)` 0) or, as after a deletion of as many, leave "Tous les secrets" (1),
// in as many runs of rows. The time runs from the session's `fichesChanged` (its title order made
// first) to the end of the model's signals, with a selection and a few persistent indexes held as
// a view holds them.
void BM_ManyRunsOfRowsThroughTheListModel(benchmark::State& state) {
    Fixture fixture(0);
    VaultSession& session = *fixture.session;
    const auto count = static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries));
    // The same share of the list, when the smoke makes it smaller.
    const auto moving = static_cast<int>(state.range(1) * count / state.range(0));
    const bool leave = state.range(2) != 0;
    const Uuid family = Uuid::random();
    const Date start(720000000);
    // Titles in list order, so that a multiplicative walk scatters the moving ones.
    std::vector<Entry> before;
    before.reserve(static_cast<std::size_t>(count));
    std::vector<char> moves(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        moves[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<std::int64_t>(i) * 7919 % count) < moving;
        before.emplace_back(Uuid::random(), EntryFields{{EntryField::subject, "Compte " + std::to_string(i)}},
                            std::nullopt, std::vector<EntryVersion>{}, std::nullopt, start, start,
                            start.addingSeconds(i), false);
    }
    std::vector<Entry> after;
    for (int i = 0; i < count; ++i) {
        Entry& entry = before[static_cast<std::size_t>(i)];
        if (!moves[static_cast<std::size_t>(i)]) {
            after.push_back(entry);
        } else if (!leave) {
            entry.familyID = family;
            after.push_back(entry);
            after.back().familyID.reset();
            after.back().updatedAt = start.addingSeconds(1);
        }
    }
    session.setChoixDeFamille(leave ? ChoixDeFamille::toutes() : ChoixDeFamille::sansFamille());
    using Clock = std::chrono::steady_clock;
    Clock::time_point changed;
    // Connected before the model: runs first.
    QObject::connect(&session, &VaultSession::fichesChanged, [&] {
        benchmark::DoNotOptimize(session.titleOrder().data());
        changed = Clock::now();
    });
    EntriesListModel model(session);
    QItemSelectionModel selection(&model);
    for (auto _ : state) {
        bench::pause(state);
        session.setFiches(before);
        selection.select(model.index(model.rowCount() / 2), QItemSelectionModel::ClearAndSelect);
        const std::vector<QPersistentModelIndex> held = {model.index(0), model.index(model.rowCount() / 3),
                                                         model.index(model.rowCount() - 1)};
        std::vector<Entry> next = after;
        bench::resume(state);
        session.setFiches(std::move(next));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - changed).count());
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_ManyRunsOfRowsThroughTheListModel)
    ->Args({10000, 1750, 0})
    ->Args({100000, 17487, 0})
    ->Args({100000, 20000, 0})
    ->Args({300000, 30001, 0})
    ->Args({100000, 17487, 1})
    ->Args({300000, 30001, 1})
    ->Iterations(bench::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
