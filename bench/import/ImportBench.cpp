/*
 * Measures how long a table file takes to be imported into a new vault, how fast the import
 * assistant paints, and how much memory the whole path needs at its peak. The timed imports share
 * files that are written once, and each pass gets a store of its own. The memory jobs are looked
 * up by name and run in a fresh process, where main hands over to the job before it creates a
 * QApplication; the job sends back three numbers, which become counters. What is written goes
 * under one folder named after the process.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/AssistantDImport.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/FreshProcess.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/XlsxBuilder.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

// The readers' limit is 50,000 rows, the title row included (a few thousand in the smoke).
const int rowCount = bench::upTo(49'999, bench::smokeEntries);
// The rows of the files for the assistant's peak memory.
const int peakRows = bench::upTo(50'000, bench::smokeEntries);
// Account i goes to family i % 20, so account 23 is in "Famille 3", and a full import names 20
// families.
constexpr int familyCount = 20;

// Created on the first call, then the same path for the rest of the process. The process id keeps
// runs at the same time, and the fresh processes of the memory jobs, out of each other's files.
fs::path benchFolder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("tirelo-bench-import-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// The cells follow the order of the titles below; a column added to one must be added to the
// other. None holds a semicolon, a quote or a line break, so csvFile() can join them as they are.
std::vector<std::string> account(int i) {
    const std::string n = std::to_string(i);
    return {"Compte " + n,
            "https://site" + n + ".example.org",
            "utilisateur" + n + "@example.org",
            "mdp-" + n + "-Zq7!",
            "Une note pour le compte " + n,
            "Famille " + std::to_string(i % familyCount)};
}

const std::vector<std::string> titles = {"Libellé", "URL", "Identifiant", "Mot de passe", "Notes", "Famille"};

fs::path workbookFile() {
    static const fs::path path = [] {
        std::string data = test::XlsxBuilder::inlineRow(1, titles);
        // Sheet rows count from 1 and the titles take the first, so account 0 is on row 2 and
        // account 49,998 on row 50,000, the last one within the limit.
        for (int i = 0; i < rowCount; ++i) data += test::XlsxBuilder::inlineRow(i + 2, account(i));
        const Bytes bytes = test::XlsxBuilder().sheet("Comptes", data).build();
        const fs::path p = benchFolder() / "comptes.xlsx";
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

// The same titles and accounts as the workbook, so the two imports differ by the file format
// alone.
fs::path csvFile() {
    static const fs::path path = [] {
        const auto line = [](const std::vector<std::string>& cells) {
            std::string out;
            // The separator goes before each cell but the first, so a line has no empty cell at
            // its end.
            for (std::size_t c = 0; c < cells.size(); ++c) out += (c ? ";" : "") + cells[c];
            return out + "\n";
        };
        std::string text = line(titles);
        for (int i = 0; i < rowCount; ++i) text += line(account(i));
        const fs::path p = benchFolder() / "comptes.csv";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

// A new SQLite store on disk (WAL, as the program opens it), or in memory to leave the disk's
// flushes out, with an unlocked vault, in a session.
struct OnDisk {
    fs::path folder;
    std::shared_ptr<PersistentVaultStore> store;
    std::unique_ptr<VaultSession> session;

    // Makes the store, the vault and the session in that order, as each is built on the one
    // before. The vault is created here and handed to the session already unlocked, without going
    // through a password screen.
    explicit OnDisk(bool inMemory) {
        // Numbers the folders, so that no two stores of one process share a database file or
        // preferences.
        static int run = 0;
        folder = benchFolder() / ("store-" + std::to_string(run++));
        // Clears what an earlier process with the same id may have left, so that the store starts
        // empty.
        fs::remove_all(folder);
        fs::create_directories(folder);
        store = std::make_shared<PersistentVaultStore>(
            inMemory ? ModelContainer::inMemory() : ModelContainer::open(folder / "tirelo.sqlite"));
        // The cheapest key derivation keeps its cost out of the figures; the session's services
        // get the same parameters below.
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        VaultSession::Services services;
        // The preferences are kept in the store's folder, so a run neither reads nor changes the
        // user's own.
        services.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<bench::NoKeyCache>(), nullptr,
                                                 folder, std::chrono::seconds(120), std::move(services));
        session->setVault(std::move(vault));
        session->setIsUnlocked(true);
        session->setStage(VaultSession::Stage::unlocked);
        // Comes last, once the vault, the unlocked flag and the stage are all set.
        session->refresh();
    }
    // The session was given a share of the store, so it goes first, then the share held here; the
    // folder is deleted only after both.
    ~OnDisk() {
        session.reset();
        store.reset();
        fs::remove_all(folder);
    }
};

// Open, map, import and report: the whole road of one file, into the store on disk.
void importWhole(benchmark::State& state, const fs::path& file, bool inMemory = false) {
    for (auto _ : state) {
        // Paused while the store is created. The inner block matters too: its end destroys the
        // session and deletes the folder, between the pause at its last line and the resume after
        // it.
        bench::pause(state);
        {
            OnDisk target(inMemory);
            bench::resume(state);
            const auto start = std::chrono::steady_clock::now();
            imports::ouvrirUnTableau(*target.session, file);
            const auto opened = std::chrono::steady_clock::now();
            // No model means that the file was refused. The session's own message is reported if
            // it has one.
            if (!target.session->importDeTableau()) {
                bench::fail(state, target.session->errorMessage().value_or("the file did not open").c_str());
                break;
            }
            target.session->importDeTableau()->setRangerDansLaFamilleDeLaFeuille(false);
            imports::importerLaFeuille(*target.session, Date(760000000));
            // The import goes on after the call that starts it, so the events are run until the
            // session has no work left; only then are the end time and the listing read.
            bench::runUntil([&] { return !target.session->travail(); });
            const auto done = std::chrono::steady_clock::now();
            // Needs both the final report and a listing of exactly rowCount entries, which holds
            // because the vault was empty before.
            if (!target.session->finDImportDeTableau() ||
                target.session->fiches().size() != static_cast<std::size_t>(rowCount)) {
                bench::fail(state, "not every row was imported");
                break;
            }
            // The two counters split the pass at the moment the file was opened: open_s is the
            // reading, import_s all that follows up to the end of the work.
            state.counters["open_s"] = std::chrono::duration<double>(opened - start).count();
            state.counters["import_s"] = std::chrono::duration<double>(done - opened).count();
            bench::pause(state);
        }
        bench::resume(state);
    }
    state.counters["rows"] = rowCount;
}

// The file is made while the argument is evaluated, before the timed loop starts, so writing it is
// not counted.
void BM_ImportWorkbookIntoSqlite(benchmark::State& state) { importWhole(state, workbookFile()); }
BENCHMARK(BM_ImportWorkbookIntoSqlite)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportCsvIntoSqlite(benchmark::State& state) { importWhole(state, csvFile()); }
BENCHMARK(BM_ImportCsvIntoSqlite)->Unit(benchmark::kSecond)->Iterations(1);

// The same without the disk: what the flush of each row's commit costs is the difference.
void BM_ImportCsvIntoSqliteInMemory(benchmark::State& state) { importWhole(state, csvFile(), true); }
// To be read beside the bench above: same file, same steps, only the store differs.
BENCHMARK(BM_ImportCsvIntoSqliteInMemory)->Unit(benchmark::kSecond)->Iterations(1);

// The assistant over a 50,000 by 20 sheet, shown offscreen.
struct Sheet {
    fs::path folder = benchFolder() / "sheet";
    std::unique_ptr<VaultSession> session;
    std::unique_ptr<AssistantDImport> view;

    // Builds the sheet in memory and gives the model to the session directly: no file is read, and
    // the workbook's path is just a name. The session gets no vault, since these benches only show
    // and repaint the assistant.
    Sheet() {
        fs::create_directories(folder);
        SpreadsheetSheet::Grid grid;
        std::vector<std::string> header = {"Libellé", "URL", "Identifiant", "Mot de passe"};
        // Sixteen free columns after the four named ones, numbered 4 to 19, which makes 20.
        for (int c = 4; c < 20; ++c) header.push_back("Colonne libre " + std::to_string(c));
        grid.push_back(header);
        for (int r = 0; r < rowCount; ++r) {
            std::vector<std::string> row = {"Compte " + std::to_string(r),
                                            "https://example.org/" + std::to_string(r),
                                            "lea" + std::to_string(r), "secret-" + std::to_string(r)};
            // A different text in each free cell: row 2, column 5 holds "valeur 45".
            for (int c = 4; c < 20; ++c) row.push_back("valeur " + std::to_string(r * 20 + c));
            grid.push_back(std::move(row));
        }
        auto model = std::make_shared<ImportDeTableau>(
            std::vector<SpreadsheetSheet>{SpreadsheetSheet("Comptes", std::move(grid))},
            folder / "comptes.xlsx");
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        services.kdfParams = KdfParams::cheapest();
        auto store = std::make_shared<PersistentVaultStore>(ModelContainer::inMemory());
        session = std::make_unique<VaultSession>(store, std::make_shared<bench::NoKeyCache>(), nullptr,
                                                 folder, std::chrono::seconds(120), std::move(services));
        session->setImportDeTableau(model);
        view = std::make_unique<AssistantDImport>(*session, model);
        view->show();
        // Lets the events of the first showing run here, so that they do not fall into the first
        // timed repaint.
        QCoreApplication::processEvents();
    }
    // The view was built on a reference to the session, so it has to go first.
    ~Sheet() {
        view.reset();
        session.reset();
        fs::remove_all(folder);
    }
};

void BM_AssistantRepaint(benchmark::State& state) {
    Sheet sheet;
    // repaint() paints before it returns, where update() would only queue a paint and let several
    // merge into one.
    for (auto _ : state) sheet.view->repaint();
}
BENCHMARK(BM_AssistantRepaint)->Unit(benchmark::kMillisecond);

// A role picked: the model's plan changes, the derived values are computed once and the sheet
// refreshed, then painted.
void BM_AssistantRoleChange(benchmark::State& state) {
    Sheet sheet;
    bool comment = false;
    for (auto _ : state) {
        // Switches between the two roles, so that each pass really changes the plan; setting the
        // same role twice would not.
        comment = !comment;
        sheet.view->assistant()->attribuer(
            comment ? SpreadsheetImport::ColumnRole::comment : SpreadsheetImport::ColumnRole::other, 10);
        // What the change has queued is run first, then the painting is forced, so both are inside
        // the timed pass.
        QCoreApplication::processEvents();
        sheet.view->repaint();
    }
}
BENCHMARK(BM_AssistantRoleChange)->Unit(benchmark::kMillisecond);

// Files for the whole assistant's peak memory, each of 50,000 rows.
std::string stairsThenOneColumn() {  // 132,640 bytes padded into 50,000 by 256: refused
    // Row r has r commas before its "a" up to row 255, which is 256 fields wide; the later rows
    // have one field. The commas add up to 32,640 and the "a" and line break of 50,000 rows to
    // 100,000 bytes.
    std::string text;
    for (int r = 0; r < peakRows; ++r)
        text += std::string(r < 256 ? static_cast<std::size_t>(r) : 0, ',') + "a\n";
    return text;
}

std::string widestPadded() {  // one full row of 83 columns, then one column: the most padding read
    std::string text = "sep=,\na";
    // Starts at 1 because the first "a" is already in the text: 82 more make 83 columns.
    for (int c = 1; c < 83; ++c) text += ",a";
    for (int r = 1; r < peakRows; ++r) text += "\na";
    return text;
}

std::string export20() {  // 50,000 rows of 20 fields of 16 bytes or so: 16 MiB
    std::string text;
    for (int r = 0; r < peakRows; ++r) {
        for (int c = 0; c < 20; ++c) {
            std::string field = std::to_string(r * 20 + c);
            // Pads with "x" and never cuts: the largest number is 999,999, six digits. A row is 8
            // + 19 × 16 bytes of fields, 19 separators and a line break, 332 bytes, so 50,000 rows
            // make 16,600,000.
            field.resize(c == 0 ? 8 : 16, 'x');
            text += (c ? ";" : "") + field;
        }
        text += "\n";
    }
    return text;
}

// 83 titled columns, the first two named as login and password, over 49,999 rows of "a" in
// every cell: each value goes to the comment behind its column's title.
std::string titledFullGrid() {
    std::string text = "sep=;\nIdentifiant;Mot de passe";
    for (int c = 2; c < 83; ++c) text += ";Champ libre " + std::to_string(c);
    text += "\n";
    std::string row = "a";
    for (int c = 1; c < 83; ++c) row += ";a";
    // Starts at 1 because the title row takes one of the 50,000. A row is 83 letters, 82
    // separators and a line break, 166 bytes.
    for (int r = 1; r < peakRows; ++r) text += row + "\n";
    return text;
}

// In a fresh process: the file opened by the session, shown in the assistant and imported into
// the vault on disk, to the listing that follows. The peak over what the session held before
// the file was opened, the file's size, and 1 when it was refused.
std::vector<double> assistantPeak(std::string (*make)()) {
    // The job makes its own QApplication, which takes argc by reference and keeps using argv, so
    // both live as long as it does in this function.
    int argc = 1;
    char name[] = "bench_import";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::vector<double> result;
    {
        // The store is held in memory here, so what it gains from the import counts in the peak.
        OnDisk target(true);
        const fs::path file = benchFolder() / "peak.csv";
        std::size_t size = 0;
        {
            // The text lives in a block of its own, so it is freed before the first reading. Only
            // its size is kept.
            const std::string text = make();
            size = text.size();
            std::ofstream(file, std::ios::binary) << text;
        }
        // Hands the freed heap back to the system; otherwise the memory of the text would raise
        // the starting figure and hide part of the import's growth.
        malloc_trim(0);
        const std::int64_t before = bench::residentBytes();
        // The peak must be reset after the starting figure is read and before the file is opened.
        // If it cannot be, the empty result makes the calling bench fail, as it expects three
        // numbers.
        if (!bench::resetPeak()) return {};
        imports::ouvrirUnTableau(*target.session, file);
        // Stays true when the session makes no model, that is when the file is refused on opening.
        // An import that reports failure sets it again below.
        bool refused = true;
        if (const std::shared_ptr<ImportDeTableau> model = target.session->importDeTableau()) {
            refused = false;
            // The sheet deletes itself once its import has ended.
            QPointer<AssistantDImport> view = new AssistantDImport(*target.session, model);
            view->show();
            QCoreApplication::processEvents();
            view->repaint();
            bool ended = false;
            imports::importerLaFeuille(*target.session, Date(0), [&](bool imported) {
                refused = !imported;
                ended = true;
            });
            // Bounds the wait to ten minutes, in case the import never calls back.
            QDeadlineTimer deadline(600'000);
            bench::runUntil([&] { return ended || deadline.hasExpired(); });
            // Deferred deletions wait for a return to the event loop, which this function never
            // makes, so they are sent by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // If the assistant has already deleted itself, the QPointer is null and this does
            // nothing; if not, it is deleted before the session it refers to.
            delete view.data();
        }
        // Read while the session and the store are still alive. The order of the three numbers is
        // the one the bench reads them in.
        result = {static_cast<double>(bench::peakResidentBytes() - before), static_cast<double>(size),
                  refused ? 1.0 : 0.0};
    }
    std::error_code ignored;
    // main returns right after a job, ahead of its own removal, so the job removes its folder
    // itself.
    fs::remove_all(benchFolder(), ignored);
    return result;
}

// The keys must match the strings given to BENCHMARK_CAPTURE below, since a job is found by name
// in the fresh process. Each needs a process to itself because memory left by an earlier job would
// blur the starting figure.
const std::map<std::string, bench::FreshJob> jobs = {
    {"assistant-stairs", [] { return assistantPeak(stairsThenOneColumn); }},
    {"assistant-widest-padded", [] { return assistantPeak(widestPadded); }},
    {"assistant-export-20", [] { return assistantPeak(export20); }},
    {"assistant-titled-full-grid", [] { return assistantPeak(titledFullGrid); }},
};

void BM_AssistantPeakMemory(benchmark::State& state, const std::string& job) {
    for (auto _ : state) {
        const std::vector<double> result = bench::inFreshProcess(job);
        // A job that could not reset the peak sends nothing back, so anything but three numbers is
        // a failure.
        if (result.size() != 3) {
            bench::fail(state, "could not read the resident memory");
            break;
        }
        state.counters["peak_bytes"] = result[0];
        state.counters["file_bytes"] = result[1];
        state.counters["refused"] = result[2];
    }
}
// The work is done in another process, so real time is reported: this process's CPU time would
// leave it out.
BENCHMARK_CAPTURE(BM_AssistantPeakMemory, stairs_then_one_column, std::string("assistant-stairs"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AssistantPeakMemory, widest_padded, std::string("assistant-widest-padded"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AssistantPeakMemory, export_50000_by_20, std::string("assistant-export-20"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AssistantPeakMemory, titled_full_grid, std::string("assistant-titled-full-grid"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tirelo

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr", "FR"), status);
    // Must come before the QApplication below, as the job creates its own and Qt allows one at a
    // time. The platform and the locale are set earlier, so they hold for the jobs too.
    if (tirelo::bench::runFreshJob(argc, argv, tirelo::jobs)) return 0;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Removes the shared files once the benches are done; a failure is ignored instead of thrown.
    std::filesystem::remove_all(tirelo::benchFolder(), ignored);
    return 0;
}
