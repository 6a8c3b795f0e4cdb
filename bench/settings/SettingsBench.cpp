// The settings' file operations through their panes, over the SQLite store on disk: the export
// and the restore of 1,000 entries with three 50 MB attachments (time, and peak memory over the
// archive's size), and the reset pane's inventory of 10,000 entries and 1,000 attachments.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/settings/BackupPane.h"
#include "Tirelo/views/settings/ResetPane.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/AnsweringChooser.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"
#include "bench/common/SqliteSession.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
using bench::pattern;
// Both the vault's creation and the unlock after each restore use this value, so a change here
// reaches the two together.
constexpr const char* password = "mot de passe";

using bench::AnsweringChooser;

// The process id keeps two runs at once apart. The path is worked out on the first call and then
// kept, so the fixtures, the archive and the removal in `main` all agree on one folder.
fs::path scratch() {
    static const fs::path folder =
        fs::temp_directory_path() / ("tirelo-bench-settings-" + std::to_string(::getpid()));
    return folder;
}

// A session over a SQLite store in its own folder, with its vault open.
struct Fixture : bench::SqliteSession {
    explicit Fixture(const std::string& name) : SqliteSession(scratch() / name) {}
    // To be called once per fixture, before anything uses the vault. The reference points into the
    // vault the session holds, so it must not be kept across a restore or anything else that may
    // give the session another vault.
    Vault& create() {
        test::now::createVault(*session, password, password, true, false);
        return *session->vault();
    }
};

// 1,000 entries, three 50 MB attachments.
Fixture& large() {
    // Built on the first call and then shared by the export and both restore benchmarks, so what
    // one of them leaves in the store is what the next one finds. It is never deleted, so no
    // session destructor runs after the QApplication of `main` is gone.
    static Fixture* fixture = [] {
        auto* f = new Fixture("large");
        Vault& vault = f->create();
        const Date start(720000000);
        Uuid first;
        for (int i = 0, count = bench::upTo(1000, bench::smokeCommits); i < count; ++i) {
            Entry entry =
                vault.createEntry({{EntryField::subject, "Compte " + std::to_string(i)},
                                   {EntryField::url, "https://site" + std::to_string(i) + ".example.org"},
                                   {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                                   {EntryField::password, "secret-" + std::to_string(i)}},
                                  std::nullopt, start.addingSeconds(i));
            // All three attachments go to the first entry, so its id is the only one kept.
            if (i == 0) first = entry.id();
        }
        // At full size this gives 3 x 50,000,000 = 150,000,000 bytes of content, far more than the
        // entries' text, so the attachments decide the archive's size.
        for (int i = 0; i < 3; ++i)
            vault.addAttachment(first, "piece-" + std::to_string(i) + ".bin",
                                pattern(bench::upTo(std::size_t{50'000'000}, bench::smokeBytes / 4),
                                        static_cast<std::uint8_t>(i)),
                                start);
        // The entries were written straight to the vault, so the session has to read them before a
        // pane works on it.
        f->session->refresh();
        return f;
    }();
    return *fixture;
}

// The first call does the export through a pane and waits for its end; later calls only return the
// path. Callers ask for it before their baseline and their loop, so the export is neither timed
// nor counted in their peak.
fs::path exportedArchive() {
    static const fs::path file = [] {
        Fixture& f = large();
        const fs::path path = scratch() / "archive.tirelo";
        auto shared = std::make_shared<AnsweringChooser>();
        shared->answer = QString::fromStdString(path.string());
        BackupPane pane(*f.session, shared, nullptr);
        pane.findChild<QPushButton*>(QStringLiteral("exporter"))->click();
        bench::runUntil([&] { return !f.session->travail(); });
        return path;
    }();
    return file;
}

// `before` is the resident memory ahead of the work. With an archive of 200 MB, 100 MB before and
// a peak of 500 MB, `peak_over_archive` is 500 / 200 = 2.5 and `added_over_archive` is (500 - 100)
// / 200 = 2.0.
void reportPeak(benchmark::State& state, std::int64_t before, std::uint64_t archive) {
    const std::int64_t top = bench::peakResidentBytes();
    // A negative reading means failure, and a ratio made from it would look like a result.
    if (top < 0 || before < 0) {
        bench::fail(state, "could not read the resident memory");
        return;
    }
    state.counters["archive_bytes"] = static_cast<double>(archive);
    state.counters["peak_over_archive"] = static_cast<double>(top) / static_cast<double>(archive);
    state.counters["added_over_archive"] = static_cast<double>(top - before) / static_cast<double>(archive);
}

void BM_ExportThroughThePane(benchmark::State& state) {
    Fixture& f = large();
    auto chooser = std::make_shared<AnsweringChooser>();
    const fs::path path = f.folder / "export.tirelo";
    chooser->answer = QString::fromStdString(path.string());
    BackupPane pane(*f.session, chooser, nullptr);
    auto* button = pane.findChild<QPushButton*>(QStringLiteral("exporter"));
    // Taken once the fixture and the pane exist, so that their memory is left out of
    // `added_over_archive`. The reset that follows drops the higher peak that building the fixture
    // may have left.
    std::int64_t before = bench::residentBytes();
    bench::resetPeak();
    for (auto _ : state) {
        button->click();
        // The click can return while the session still works, so events are run until `travail()`
        // is empty; only then is the pane's message the outcome of this round.
        bench::runUntil([&] { return !f.session->travail(); });
        // Compared as a whole: a change to the pane's wording has to be made here too.
        if (pane.message() != QStringLiteral("Sauvegarde écrite.")) {
            bench::fail(state, "the export failed");
            break;
        }
    }
    // One peak for all rounds, as it was reset only before the loop. The file must stay until its
    // size has been read for both figures.
    reportPeak(state, before, fs::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
    fs::remove(path);
}
BENCHMARK(BM_ExportThroughThePane)->Iterations(bench::iterations(3))->Unit(benchmark::kMillisecond);

// Over the open vault, which writes its safety copy first.
void BM_RestoreThroughThePane(benchmark::State& state) {
    // The archive comes from the same vault it is restored over, so every round puts back the same
    // contents.
    const fs::path archive = exportedArchive();
    Fixture& f = large();
    auto chooser = std::make_shared<AnsweringChooser>();
    chooser->answer = QString::fromStdString(archive.string());
    BackupPane pane(*f.session, chooser, nullptr);
    auto* restore = pane.findChild<QPushButton*>(QStringLiteral("restaurer"));
    const std::int64_t before = bench::residentBytes();
    // The peak is reset after each round, so the highest one is carried here.
    double highest = -1;
    bench::resetPeak();
    for (auto _ : state) {
        restore->click();
        // The archive is read and checked on a worker before the confirmation is shown.
        QDeadlineTimer deadline(test::longWorkWaitMs);
        // The deadline ends the wait when no confirmation comes, for instance if the archive is
        // refused; the null box below then fails the benchmark instead of hanging it.
        bench::runUntil([&] { return pane.confirmation() || deadline.hasExpired(); });
        QMessageBox* box = pane.confirmation();
        if (!box) {
            bench::fail(state, "no confirmation");
            break;
        }
        box->findChild<QPushButton*>(QStringLiteral("remplacerLeTirelo"))->click();
        bench::runUntil([&] { return !f.session->travail(); });
        // Only the start of the message is compared, and an absent message counts as a failure.
        if (!pane.message() || !pane.message()->startsWith(QStringLiteral("Tirelo restauré"))) {
            bench::fail(state, "the restore failed");
            break;
        }
        bench::pause(state);
        // Read before the unlock, whose own memory would otherwise raise the figure.
        highest = std::max(highest, static_cast<double>(bench::peakResidentBytes()));
        // Opened again for the next round; the unlock does not count towards the restore's peak.
        test::now::unlock(*f.session, password);
        // Each round starts without the files the previous one left in this folder.
        fs::remove_all(f.folder / "Tirelo");
        // Objects given to `deleteLater()` are destroyed now, since these hand-run event loops may
        // leave them waiting. This comes before the reset, so that their memory does not weigh on
        // the next round's peak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::resetPeak();
        bench::resume(state);
    }
    const double archiveSize = static_cast<double>(fs::file_size(archive));
    state.counters["archive_bytes"] = archiveSize;
    state.counters["peak_over_archive"] = highest / archiveSize;
    state.counters["added_over_archive"] = (highest - static_cast<double>(before)) / archiveSize;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(archive)));
}
BENCHMARK(BM_RestoreThroughThePane)->Iterations(bench::iterations(3))->Unit(benchmark::kMillisecond);

// The core's restore alone over the same store, the archive already in memory: what the pane and
// the session add on top of it.
void BM_CoreRestoreAlone(benchmark::State& state) {
    const fs::path archive = exportedArchive();
    Fixture& f = large();
    // Filled before the baseline is read: the archive's own buffer therefore counts in
    // `peak_over_archive` but not in `added_over_archive`.
    Bytes bytes(fs::file_size(archive));
    {
        std::ifstream in(archive, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::int64_t before = bench::residentBytes();
    bench::resetPeak();
    for (auto _ : state) {
        auto copy = Backup::restore(bytes, *f.store, true, f.folder / "Tirelo");
        benchmark::DoNotOptimize(copy);
    }
    const double top = static_cast<double>(bench::peakResidentBytes());
    fs::remove_all(f.folder / "Tirelo");
    state.counters["peak_over_archive"] = top / static_cast<double>(bytes.size());
    state.counters["added_over_archive"] =
        (top - static_cast<double>(before)) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_CoreRestoreAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10,000 entries and 1,000 attachments of 1 KB, stored as the vault stores them (each its own
// commit).
const int manyEntries = bench::upTo(10000, bench::smokeCommits);
// Both counts also serve as the expected inventory in `BM_ResetInventory`, so the filling and the
// check stay in step when the smoke run shrinks them.
const int manyFiles = bench::upTo(1000, bench::smokeFiles);

// A vault apart from that of `large()`, built once on first use. The inventory check needs exact
// counts, so no other benchmark may add to it.
Fixture& many() {
    static Fixture* fixture = [] {
        auto* f = new Fixture("many");
        Vault& vault = f->create();
        const Date start(720000000);
        for (int i = 0; i < manyEntries; ++i) {
            Entry entry = vault.createEntry({{EntryField::subject, "Compte " + std::to_string(i)},
                                             {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                                             {EntryField::password, "secret-" + std::to_string(i)}},
                                            std::nullopt, start.addingSeconds(i));
            // The first `manyFiles` entries get one attachment each: at full size, entry 999 has
            // one and entry 1000 has none. The seed wraps at 256, so entry 256 has the same
            // content as entry 0.
            if (i < manyFiles)
                vault.addAttachment(entry.id(), "note.txt", pattern(1000, static_cast<std::uint8_t>(i)),
                                    start);
        }
        return f;
    }();
    return *fixture;
}

void BM_ResetInventory(benchmark::State& state) {
    Fixture& f = many();
    ResetPane pane(*f.session);
    for (auto _ : state) pane.rafraichir();
    // Checked once after the loop, outside the time, on what the last refresh left in the pane.
    if (pane.inventaire() != InventaireDeLaRemise::ouvert(manyEntries, 0, manyFiles))
        bench::fail(state, "wrong inventory");
}
BENCHMARK(BM_ResetInventory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while it is constructed;
    // set later, it would have no effect and a display would be needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // With an error code the removal does not throw, so leftover files do not turn a finished run
    // into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(tirelo::scratch(), ignored);
    return 0;
}
