// How long the event loop goes without a turn while the long operations run: a 5 ms repeating
// timer, and the longest interval between two of its ticks (`gap_ms`), while 50,000 rows are
// imported into the SQLite store on disk, while 200 MB of attached files are restored over a
// vault of the same size and exported, through the backup pane, and while a file of 100,000,000
// bytes is attached and saved back through the attachments view, and while a vault of 10,000
// entries is reset through its pane.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/FichiersJoints.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/settings/BackupPane.h"
#include "Tirelo/views/settings/ResetPane.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/AnsweringChooser.h"
#include "bench/common/Smoke.h"
#include "bench/common/SqliteSession.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
using bench::pattern;
// Must stay plain ASCII: the reset bench converts it with fromLatin1, which would turn an accented
// letter in UTF-8 into two characters, while the other uses pass the bytes as they are. The vaults
// share it, which is what lets a restored vault be unlocked with it too.
constexpr const char* password = "mot de passe";
// With the title row, the readers' limit (a few thousand in the smoke).
const int rowCount = bench::upTo(49'999, bench::smokeEntries);
// The files of a vault to restore and export, and the one attached and saved back.
const std::size_t largeFileSize = bench::upTo(std::size_t{50'000'000}, bench::smokeBytes / 4);
const std::size_t attachedSize = bench::upTo(std::size_t{100'000'000}, bench::smokeBytes);

// The process id in the name keeps two runs at once apart. The static local creates the folder on
// the first call and returns the same path afterwards; main removes it with all it holds.
fs::path scratch() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("tirelo-bench-eventloop-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

using bench::AnsweringChooser;

// A session over a new SQLite store on disk, its vault created and open.
struct Fixture : bench::SqliteSession {
    // The name becomes a path under scratch(), so fixtures alive at the same time need different
    // names: the one of large() stays alive beside those of the later benches.
    explicit Fixture(const std::string& name) : SqliteSession(scratch() / name) {
        test::now::createVault(*session, password, password, true, false);
    }
    // 1,000 entries (each its own commit) and four files of 50 MB.
    void fill(std::uint8_t seed) {
        Vault& vault = *session->vault();
        // Entry i is dated i seconds after this, so no two entries share a creation date.
        const Date start(720000000);
        Uuid first;
        for (int i = 0, count = bench::upTo(1000, bench::smokeCommits); i < count; ++i) {
            const std::string n = std::to_string(i);
            Entry entry = vault.createEntry({{EntryField::subject, "Compte " + n},
                                             {EntryField::login, "lea" + n + "@example.org"},
                                             {EntryField::password, "secret-" + n}},
                                            std::nullopt, start.addingSeconds(i));
            // Kept because the four files below all go to the first entry.
            if (i == 0) first = entry.id();
        }
        // The seeds are seed to seed + 3: 0 to 3 in the vault of large() and 100 to 103 in the one
        // behind otherArchive(), so the two vaults are not filled from the same patterns.
        for (int i = 0; i < 4; ++i)
            vault.addAttachment(first, "piece-" + std::to_string(i) + ".bin",
                                pattern(largeFileSize, static_cast<std::uint8_t>(seed + i)), start);
        // The entries and files were written through the vault, past the session, so the session
        // is refreshed before a pane works on it.
        session->refresh();
    }
};

fs::path csvFile() {
    static const fs::path path = [] {
        std::string text = "Libellé;URL;Identifiant;Mot de passe;Notes\n";
        for (int i = 0; i < rowCount; ++i) {
            const std::string n = std::to_string(i);
            text += "Compte " + n + ";https://site" + n + ".example.org;utilisateur" + n +
                    "@example.org;mdp-" + n + "-Zq7!;Une note pour le compte " + n + "\n";
        }
        const fs::path p = scratch() / "comptes.csv";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

// The rows written into the store on disk, from the click's call to the report; the file is read
// and the assistant opened before.
void BM_ImportFiftyThousandRows(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f("import");
        imports::ouvrirUnTableau(*f.session, csvFile());
        // A null model means that no table was opened; importing would then measure nothing, so
        // the bench stops here.
        if (!f.session->importDeTableau()) {
            bench::fail(state, "the file did not open");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        // The first function starts the import, the second tells when it is over: once the session
        // has no work in progress. The clock for whole_s starts just before and is read just
        // after, so both counters cover the same stretch.
        const double gap =
            bench::longestGapWhile([&] { imports::importerLaFeuille(*f.session, Date(760000000)); },
                                   [&] { return !f.session->travail(); });
        state.counters["gap_ms"] = gap;
        state.counters["whole_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The vault was new, so its listing must hold exactly the imported rows: 49,999 in a full
        // run, the title row not counted.
        if (f.session->fiches().size() != static_cast<std::size_t>(rowCount)) {
            bench::fail(state, "not every row was imported");
            break;
        }
    }
}
// The counters are assigned, not summed, so with several passes only the last would show. One pass
// makes the time and the counters speak of the same import.
BENCHMARK(BM_ImportFiftyThousandRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// The vault to restore over and export, and a backup of another vault of the same size.
Fixture& large() {
    // Built on first use, shared by the restore and the export, and never deleted: its destructor
    // does not run among the static ones, after main's QApplication is gone.
    static Fixture* fixture = [] {
        auto* f = new Fixture("large");
        f->fill(0);
        return f;
    }();
    return *fixture;
}

// Makes the archive by a real export from a second vault, once. The fixture is local to the
// initialiser, so that vault is closed before the path is returned; only the archive file stays.
fs::path otherArchive() {
    static const fs::path path = [] {
        Fixture other("other");
        other.fill(100);
        const fs::path p = scratch() / "autre.tirelo";
        auto chooser = std::make_shared<AnsweringChooser>();
        chooser->answer = QString::fromStdString(p.string());
        // Declared after the fixture whose session it is given, so it is destroyed before that
        // session.
        BackupPane pane(*other.session, chooser, nullptr);
        pane.findChild<QPushButton*>(QStringLiteral("exporter"))->click();
        // The click only starts the export. Leaving before the work ends would destroy the pane
        // and the session under it, and give out the path of an unfinished archive.
        bench::runUntil([&] { return !other.session->travail(); });
        return p;
    }();
    return path;
}

// Changes the vault of large() for what follows: the export bench, registered next, then works on
// the restored content (seeds 100 to 103). Run alone through a filter, it exports the content of
// fill(0), which has the same size.
void BM_RestoreTwoHundredMegabytesOverAVault(benchmark::State& state) {
    // Asked for before the loop, so that filling the second vault and exporting it stay out of the
    // measured time; the same holds for the filling of large().
    const fs::path archive = otherArchive();
    Fixture& f = large();
    auto chooser = std::make_shared<AnsweringChooser>();
    chooser->answer = QString::fromStdString(archive.string());
    BackupPane pane(*f.session, chooser, nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double gap = bench::longestGapWhile(
            [&] { pane.findChild<QPushButton*>(QStringLiteral("restaurer"))->click(); },
            // The confirmation comes once the archive is checked, on its worker.
            [&] {
                // This condition also plays the user: it is called again and again, finds no box
                // at first, and clicks the confirming button once one is there.
                if (QMessageBox* box = pane.confirmation())
                    box->findChild<QPushButton*>(QStringLiteral("remplacerLeTirelo"))->click();
                // Two ways to end the wait: the pane's success message, or an error set on the
                // session. The test after the counters tells which of them it was.
                return (pane.message() && pane.message()->startsWith(QStringLiteral("Tirelo restauré"))) ||
                       f.session->errorMessage().has_value();
            });
        state.counters["gap_ms"] = gap;
        state.counters["whole_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
        if (!pane.message() || !pane.message()->startsWith(QStringLiteral("Tirelo restauré"))) {
            bench::fail(state, "the restore failed");
            break;
        }
        bench::pause(state);
        // The restored vault has to be unlocked again, with the password common to both vaults. It
        // is done with the timing paused, and leaves large() open for the next bench.
        test::now::unlock(*f.session, password);
        bench::resume(state);
    }
}
BENCHMARK(BM_RestoreTwoHundredMegabytesOverAVault)->Iterations(1)->Unit(benchmark::kMillisecond);

// Exports the vault of large(), as filled or as restored by the bench above, to a file that is
// removed at the end.
void BM_ExportTwoHundredMegabytes(benchmark::State& state) {
    Fixture& f = large();
    const fs::path path = scratch() / "export.tirelo";
    auto chooser = std::make_shared<AnsweringChooser>();
    chooser->answer = QString::fromStdString(path.string());
    BackupPane pane(*f.session, chooser, nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double gap =
            bench::longestGapWhile([&] { pane.findChild<QPushButton*>(QStringLiteral("exporter"))->click(); },
                                   [&] { return !f.session->travail(); });
        state.counters["gap_ms"] = gap;
        state.counters["whole_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With no message at all the comparison is unequal too, so silence counts as a failure,
        // like any other text.
        if (pane.message() != QStringLiteral("Sauvegarde écrite.")) {
            bench::fail(state, "the export failed");
            break;
        }
        state.counters["archive_bytes"] = static_cast<double>(fs::file_size(path));
    }
    // A file that was never written is no error for remove, so this also holds after a failed
    // export.
    fs::remove(path);
}
BENCHMARK(BM_ExportTwoHundredMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The file panels of the attachments view, answered at once.
class AnsweringPanels final : public FileChooser {
public:
    std::vector<fs::path> toOpen;
    fs::path toSave;
    // The answer is given inside the call, before it returns, so the click that asks for files
    // goes on without a dialog or a turn of the loop. The list is built from toOpen, which must be
    // set before the click.
    void chooseFilesToOpen(QWidget*, const Panel&, Answers chosen) override {
        QStringList paths;
        for (const fs::path& path : toOpen) paths << QString::fromStdString(path.string());
        chosen(paths);
    }
    // Answers with toSave, in the same call; it must be set before the save button is clicked.
    void chooseFileToSave(QWidget*, const Panel&, Answer chosen) override {
        chosen(QString::fromStdString(toSave.string()));
    }
    void chooseFileToOpen(QWidget*, const Panel&, Answer chosen) override { chosen(QString()); }
};

// 100,000,000 bytes attached through "Ajouter..." of the entry's attachments view, then saved
// back through its "Enregistrer une copie", into the SQLite store on disk.
void BM_AttachAndSaveOneHundredMegabytes(benchmark::State& state) {
    const fs::path file = scratch() / "film.bin";
    // The pattern's buffer is a temporary that lives until the end of the whole statement, so the
    // pointer stays valid during the write. The stream is closed at the same point, before the
    // file is attached.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pattern(attachedSize, 3).data()),
               static_cast<std::streamsize>(attachedSize));
    for (auto _ : state) {
        Fixture f("attach");
        const Uuid id = f.session->vault()
                            ->createEntry({{EntryField::subject, "Film"}}, std::nullopt, Date(760000000))
                            .id();
        f.session->refresh();
        // The entry was created through the vault itself, so the session is refreshed first, then
        // its sheet is opened by id.
        drafts::ouvrirLaFiche(*f.session, id);
        auto panels = std::make_shared<AnsweringPanels>();
        panels->toOpen = {file};
        // The copy goes into the fixture's own folder, apart from the source file in scratch().
        panels->toSave = f.folder / "copie.bin";
        FichiersJoints view(*f.session, panels);
        view.setFicheID(id);
        bench::runUntil([&] { return true; });
        const auto start = std::chrono::steady_clock::now();
        // Waits for two things: no work in progress and the file listed by the view. The gap thus
        // covers the listing as well as the writing.
        state.counters["attach_gap_ms"] =
            bench::longestGapWhile([&] { view.findChild<QPushButton*>(QStringLiteral("ajouter"))->click(); },
                                   [&] { return !f.session->travail() && view.piecesJointes().size() == 1; });
        state.counters["attach_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (f.session->errorMessage() || view.piecesJointes().size() != 1) {
            bench::fail(state, "the file was not attached");
            break;
        }
        // The save has its own gap, apart from attach_gap_ms. It is reached only when the view
        // lists the file, since a failed attachment leaves the loop above.
        state.counters["save_gap_ms"] = bench::longestGapWhile(
            [&] { view.findChild<QToolButton*>(QStringLiteral("enregistrerUneCopie"))->click(); },
            [&] { return !f.session->travail(); });
        // The size is read only when the session reports no error, as file_size throws for a
        // missing file. The comparison is on the length: 100,000,000 bytes in a full run.
        if (f.session->errorMessage() || fs::file_size(panels->toSave) != attachedSize) {
            bench::fail(state, "the copy was not saved");
            break;
        }
    }
    fs::remove(file);
}
BENCHMARK(BM_AttachAndSaveOneHundredMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reset through its pane, over 10,000 entries and 1,000 files of 1 KB in the SQLite store on
// disk: the password's check (the cheapest derivation), the safety copy, the deletions.
void BM_ResetTenThousandEntries(benchmark::State& state) {
    for (auto _ : state) {
        // Filling the vault and preparing the pane are kept out of the time; the timing resumes
        // just before the reset.
        bench::pause(state);
        Fixture f("reset");
        Vault& vault = *f.session->vault();
        const Date start(720000000);
        const int count = bench::upTo(10000, bench::smokeEntries);
        const int files = bench::upTo(1000, bench::smokeFiles);
        // One commit for the whole filling, where fill() above pays for one per entry.
        f.store->inOneCommit([&] {
            for (int i = 0; i < count; ++i) {
                const std::string n = std::to_string(i);
                const Entry entry = vault.createEntry({{EntryField::subject, "Compte " + n},
                                                       {EntryField::login, "lea" + n + "@example.org"},
                                                       {EntryField::password, "secret-" + n}},
                                                      std::nullopt, start.addingSeconds(i));
                // The first 1,000 entries get one file of 1,000 bytes each, the other 9,000 none.
                // The seed is cut to a byte, so entry 256 has the same content as entry 0.
                if (i < files)
                    vault.addAttachment(entry.id(), "note.txt", pattern(1000, static_cast<std::uint8_t>(i)),
                                        start);
            }
        });
        f.session->refresh();
        ResetPane pane(*f.session);
        pane.show();
        // The two fields are filled by object name, as a user would before confirming: the
        // password, then the phrase, built from its pointer and length.
        pane.findChild<QLineEdit*>(QStringLiteral("motDePasse"))->setText(QString::fromLatin1(password));
        pane.findChild<QLineEdit*>(QStringLiteral("phrase"))
            ->setText(QString::fromUtf8(messages::resetPhrase.data(), messages::resetPhrase.size()));
        bench::runUntil([] { return true; });
        bench::resume(state);
        const auto begin = std::chrono::steady_clock::now();
        // Calls the pane's reset directly instead of clicking a button, then waits until the pane
        // is no longer busy.
        state.counters["gap_ms"] =
            bench::longestGapWhile([&] { pane.reset(); }, [&] { return !pane.isBusy(); });
        state.counters["whole_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // A vault that has been reset leaves the session at its first-run stage; any other stage
        // means that the reset did not go through.
        if (f.session->stage() != VaultSession::Stage::firstRun) {
            bench::fail(state, "the reset failed");
            break;
        }
    }
}
BENCHMARK(BM_ResetTenThousandEntries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

// The order matters: the platform is chosen before QApplication reads it, and the locale is set
// before a bench can use ICU's default, so the results do not hang on the machine's language.
// Initialize comes after QApplication and takes its own options out of argv.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr_FR"), status);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of main. If no bench ran,
    // scratch() creates the folder here and it is removed at once.
    std::filesystem::remove_all(tirelo::scratch(), ignored);
    return 0;
}
