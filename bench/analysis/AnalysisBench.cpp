#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/services/PasteboardWriting.h"
#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/EntriesWindow.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/common/SqliteSession.h"
#include "bench/session/BenchSupport.h"

namespace tirelo {
namespace {

class NoPasteboard final : public PasteboardWriting {
public:
    std::int64_t changeCount() override { return 0; }
    void writeConcealed(std::string_view) override {}
    void clearContents() override {}
};

// `count` live entries with ten earlier versions each (every one with a password), one password
// in five shared with another entry, then 20 more entries in the trash.
void fillVault(Vault& vault, int count) {
    const Date start(720000000);
    for (int i = 0; i < count + 20; ++i) {
        const std::string subject = "Site " + std::to_string(i);
        std::vector<EntryVersion> versions;
        for (int v = 0; v < 10; ++v) {
            versions.emplace_back(
                EntryFields{{EntryField::subject, subject},
                            {EntryField::login, "lea" + std::to_string(v) + "@example.org"},
                            {EntryField::password, "ancien-" + std::to_string(i) + "-" + std::to_string(v)}},
                start.addingSeconds(v));
        }
        std::optional<Date> deleted;
        if (i >= count) deleted = start.addingSeconds(100 + i);
        vault.saveEntry(Entry(Uuid::random(),
                              {{EntryField::subject, subject},
                               {EntryField::url, "https://site" + std::to_string(i % 97) + ".example.org"},
                               {EntryField::login, "lea@example.org"},
                               {EntryField::password, "actuel-" + std::to_string(i % 5 == 0 ? i + 1 : i)},
                               {EntryField::comment, "Une note"}},
                              std::nullopt, std::move(versions), deleted, start, start.addingSeconds(10 + i),
                              start.addingSeconds(i), false));
    }
}

// An unlocked session over `count` entries with ten earlier versions each (every one with a
// password), one password in five shared with another entry, and 20 more entries in the trash.
struct AnalysisFixture {
    std::filesystem::path preferencesFile = std::filesystem::temp_directory_path() /
                                            ("tirelo-bench-analysis-" + std::to_string(::getpid()) + ".ini");
    std::shared_ptr<InMemoryVaultStore> store = std::make_shared<InMemoryVaultStore>();
    std::unique_ptr<VaultSession> session;
    SecretClipboard clipboard{std::make_shared<NoPasteboard>()};

    explicit AnalysisFixture(int count) {
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        fillVault(*vault, count);
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile(preferencesFile.string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<bench::NoKeyCache>(), nullptr,
                                                 std::filesystem::temp_directory_path(),
                                                 std::chrono::seconds(120), std::move(services));
        session->setVault(vault);
        session->setIsUnlocked(true);
        session->setStage(VaultSession::Stage::unlocked);
        session->refresh();
    }
    ~AnalysisFixture() {
        session.reset();
        std::filesystem::remove(preferencesFile);
    }
};

// Opening the sheet: its rows and trash read (on a worker), its widgets built, shown and painted
// once.
void BM_OpenAnalysisSheet(benchmark::State& state) {
    AnalysisFixture fixture(static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries)));
    for (auto _ : state) {
        auto sheet = std::make_unique<AnalyseSheet>(*fixture.session, fixture.clipboard);
        sheet->resize(720, 600);
        sheet->show();
        // The rows come from a worker.
        bench::runUntil([&] { return !sheet->pane()->enCalcul(); });
        sheet->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet->pane()->cartes().size());
        bench::pause(state);
        sheet.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::resume(state);
    }
}
BENCHMARK(BM_OpenAnalysisSheet)->Arg(1000)->Unit(benchmark::kMillisecond);

// One repaint of the open sheet, folded, then with the top card's history expanded.
void BM_RepaintAnalysisSheet(benchmark::State& state) {
    AnalysisFixture fixture(static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries)));
    AnalyseSheet sheet(*fixture.session, fixture.clipboard);
    sheet.resize(720, 600);
    sheet.show();
    bench::runUntil([&] { return !sheet.pane()->enCalcul(); });
    QApplication::processEvents();
    if (state.range(1)) {
        sheet.pane()->basculerLHistorique(sheet.pane()->cartes().front().ficheID);
        QApplication::processEvents();
    }
    for (auto _ : state) {
        sheet.repaint();
    }
}
BENCHMARK(BM_RepaintAnalysisSheet)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

// The rows alone, from the loaded list.
void BM_AnalysisRows(benchmark::State& state) {
    AnalysisFixture fixture(static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries)));
    for (auto _ : state) benchmark::DoNotOptimize(analysis::analyseDesMotsDePasse(*fixture.session).size());
}
BENCHMARK(BM_AnalysisRows)->Arg(1000)->Unit(benchmark::kMillisecond);

// The longest interval between two ticks of a 5 ms timer (`gap_ms`) while the analysis sheet
// opens from the main window's button over `count` entries in SQLite on disk, until its rows
// are shown, then while one deleted secret comes back through its "Restaurer", until the sheet
// shows it gone from the trash.
void BM_AnalysisGaps(benchmark::State& state) {
    const int count = static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries));
    static std::unique_ptr<bench::SqliteSession> fixture;
    if (!fixture) {
        fixture = std::make_unique<bench::SqliteSession>(
            std::filesystem::temp_directory_path() / ("tirelo-bench-analysis-" + std::to_string(::getpid())));
        VaultSession& session = *fixture->session;
        auto vault =
            std::make_shared<Vault>(Vault::create(fixture->store, "mot de passe", KdfParams::cheapest()));
        fixture->store->inOneCommit([&] { fillVault(*vault, count); });
        session.setVault(vault);
        session.setIsUnlocked(true);
        session.setStage(VaultSession::Stage::unlocked);
        session.refresh();
    }
    VaultSession& session = *fixture->session;
    SecretClipboard clipboard{std::make_shared<NoPasteboard>()};
    EntriesWindow window(session, clipboard, {});
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    // What the root view does with the flag.
    std::unique_ptr<AnalyseSheet> sheet;
    QObject::connect(&session, &VaultSession::isAnalyseOpenChanged, &window, [&] {
        if (!session.isAnalyseOpen() || sheet) return;
        sheet = std::make_unique<AnalyseSheet>(session, clipboard, &window);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    });
    for (auto _ : state) {
        const std::size_t live = session.fiches().size();
        const double opening = bench::longestGapWhile(
            [&] { window.findChild<QToolButton*>(QStringLiteral("analyse"))->click(); },
            [&] {
                return sheet && sheet->pane()->cartes().size() == live && !sheet->pane()->corbeille().empty();
            });
        const std::size_t trashed = sheet->pane()->corbeille().size();
        const Uuid back = sheet->pane()->corbeille().front().id;
        const double restoring = bench::longestGapWhile(
            [&] {
                sheet
                    ->findChild<QPushButton*>(QStringLiteral("restaurer-") +
                                              QString::fromStdString(back.uuidString()))
                    ->click();
            },
            [&] { return sheet->pane()->corbeille().size() == trashed - 1 && session.fiche(back); });
        state.counters["open_gap_ms"] = opening;
        state.counters["restore_gap_ms"] = restoring;
        state.counters["gap_ms"] = std::max(opening, restoring);
        bench::pause(state);
        // Back in the trash, the sheet closed, for the next round.
        entries::supprimerLaFiche(session, back, Date(760000000));
        session.setIsAnalyseOpen(false);
        sheet.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        bench::resume(state);
    }
}
BENCHMARK(BM_AnalysisGaps)
    ->Arg(100000)
    ->Iterations(bench::iterations(2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tirelo

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr_FR"), status);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
