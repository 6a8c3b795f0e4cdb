#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/common/SqliteSession.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

// A vault of `count` entries in the program's SQLite store, the lists loaded as after an unlock.
struct Filled {
    bench::SqliteSession sqlite;
    std::shared_ptr<Vault> vault;

    explicit Filled(int count)
        : sqlite(std::filesystem::temp_directory_path() /
                 ("tirelo-bench-after-import-" + std::to_string(::getpid()))) {
        vault = std::make_shared<Vault>(Vault::create(sqlite.store, "mot de passe", KdfParams::cheapest()));
        const Date start(720000000);
        sqlite.store->inOneCommit([&] {
            for (int i = 0; i < count; ++i) vault->saveEntry(bench::sampleEntry(i, start, 1));
        });
        VaultSession& session = *sqlite.session;
        session.setVault(vault);
        session.setIsUnlocked(true);
        session.setStage(VaultSession::Stage::unlocked);
        session.refresh();
    }
};

// The path the testers took, at `range(0)` entries in the SQLite store with the list model bound:
// a sheet import of a few rows, then a save of one entry, then the deletion of a family of
// `range(1)` entries. The family is filled outside the time, and the lists loaded after it. The
// time is the three steps to the end of the work each started; `longest_gap_ms` the longest wait
// of the event loop over the three (each step's own: `import_gap_ms`, `save_gap_ms`,
// `deletion_gap_ms`), sampled by a 5 ms timer.
void BM_ImportThenSaveThenDeleteAFamily(benchmark::State& state) {
    test::now::ensureEventLoop();
    static std::unique_ptr<Filled> filled;
    if (!filled)
        filled = std::make_unique<Filled>(static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries)));
    VaultSession& session = *filled->sqlite.session;
    EntriesListModel model(session);
    const auto members = static_cast<std::size_t>(bench::upTo(state.range(1), bench::smokeEntries / 10));
    const std::filesystem::path sheet = filled->sqlite.folder / "comptes.csv";
    static int round = 0;
    static Date at(750000000);
    double importGap = 0, saveGap = 0, deletionGap = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        bench::pause(state);
        ++round;
        at = at.addingSeconds(1);
        // A family of `members` entries, and a sheet of new rows.
        const Uuid family = filled->vault->createFamily("Famille " + std::to_string(round)).id;
        const std::size_t size = session.fiches().size();
        std::vector<Uuid> chosen;
        for (std::size_t i = 0; i < members; ++i)
            chosen.push_back(session.fiches()[(static_cast<std::size_t>(round) * 7919 + i * 5) % size].id());
        filled->sqlite.store->inOneCommit([&] {
            for (const Uuid& id : chosen) filled->vault->moveEntry(id, family, at);
        });
        session.refresh();
        {
            std::ofstream out(sheet, std::ios::binary);
            out << "Libellé;Identifiant;Mot de passe\n";
            for (int r = 0; r < 10; ++r)
                out << "Importé " << round << "-" << r << ";lea;pw-" << round << "-" << r << "\n";
        }
        imports::ouvrirUnTableau(session, sheet);
        const Uuid edited = session.fiches()[static_cast<std::size_t>(round) * 104729 % size].id();
        QCoreApplication::processEvents();
        bench::resume(state);

        const auto start = Clock::now();
        importGap =
            std::max(importGap, bench::longestGapWhile([&] { imports::importerLaFeuille(session, at); },
                                                       [&] { return !session.travail(); }));
        saveGap = std::max(saveGap, bench::longestGapWhile(
                                        [&] {
                                            drafts::ouvrirLaFiche(session, edited);
                                            session.brouillon()->setChamp(EntryField::subject,
                                                                          "Modifié " + std::to_string(round));
                                            drafts::enregistrerLeBrouillon(session, at.addingSeconds(0.5));
                                        },
                                        [&] { return !session.travail() && !session.brouillon(); }));
        deletionGap = std::max(deletionGap,
                               bench::longestGapWhile([&] { families::supprimerLaFamille(session, family); },
                                                      [&] { return !session.travail(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (session.errorMessage()) {
            bench::fail(state, session.errorMessage()->c_str());
            break;
        }
    }
    state.counters["import_gap_ms"] = importGap;
    state.counters["save_gap_ms"] = saveGap;
    state.counters["deletion_gap_ms"] = deletionGap;
    state.counters["longest_gap_ms"] = std::max({importGap, saveGap, deletionGap});
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_ImportThenSaveThenDeleteAFamily)
    ->Args({100000, 20000})
    ->Iterations(bench::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo
