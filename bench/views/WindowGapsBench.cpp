#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/EntriesWindow.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/common/SqliteSession.h"
#include "bench/session/BenchSupport.h"
#include "bench/views/WindowSupport.h"
#include "tests/support/EventLoopWait.h"

namespace tirelo {
namespace {

constexpr std::string_view password = "mot de passe";
constexpr std::string_view largeFamily = "Grande famille";
constexpr std::string_view smallFamily = "Petite famille";
constexpr int smallFamilySize = 500;

std::filesystem::path scratch() {
    return std::filesystem::temp_directory_path() /
           ("tirelo-bench-window-gaps-" + std::to_string(::getpid()));
}

// The vault's SQLite files, built once per size and process (each case opens a copy), gone at exit.
struct Built {
    std::map<int, std::filesystem::path> files;
    ~Built() {
        std::error_code ignored;
        std::filesystem::remove_all(scratch(), ignored);
    }
};

// `count` entries of the session benchmarks' shape, in one commit: every fifth in a family of a
// fifth of the vault, 500 in a family of their own, two more families sharing two fifths, the rest
// in none. The store is closed at the end, so that the file holds it all.
const std::filesystem::path& vaultFile(int count) {
    static Built built;
    std::filesystem::path& file = built.files[count];
    if (!file.empty()) return file;
    const std::filesystem::path folder = scratch() / ("vault-" + std::to_string(count));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    file = folder / "tirelo.sqlite";
    auto store = std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(false, file));
    {
        Vault vault = Vault::create(store, password, KdfParams::cheapest());
        const Uuid large = vault.createFamily(largeFamily).id;
        const Uuid small = vault.createFamily(smallFamily).id;
        const Uuid banque = vault.createFamily("Banque").id;
        const Uuid maison = vault.createFamily("Maison").id;
        const Date start(720000000);
        store->inOneCommit([&] {
            for (int i = 0; i < count; ++i) {
                Entry entry = bench::sampleEntry(i, start, 1);
                switch (i % 5) {
                    case 0: entry.familyID = large; break;
                    case 1:
                        if (i / 5 < smallFamilySize) entry.familyID = small;
                        break;
                    case 2: entry.familyID = banque; break;
                    case 3: entry.familyID = maison; break;
                    default: break;
                }
                vault.saveEntry(entry);
            }
        });
    }
    store.reset();
    return file;
}

// The paints of the secrets list's viewport once it holds rows: the listed window is painted.
struct PaintWatch : QObject {
    QPointer<QListView> list;
    int paints = 0;

    void watch(EntriesWindow& window) {
        paints = 0;
        list = window.findChild<QListView*>(QStringLiteral("listeDesCartes"));
        if (list) list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && list && list->model()->rowCount() > 0) ++paints;
        return false;
    }
};

// The longest wait of the event loop (`bench::longestGapWhile`) from `start` until `done` holds and
// the loop has run 100 ms more, so that the relayout and repaint a change posts count too; none
// when `done` did not hold within the long-work bound.
std::optional<double> gapUntilSettled(const std::function<void()>& start, const std::function<bool()>& done) {
    QDeadlineTimer deadline(test::longWorkWaitMs);
    bool expired = false;
    std::optional<QElapsedTimer> since;
    const double gap = bench::longestGapWhile(start, [&] {
        if (deadline.hasExpired()) return expired = true;
        if (!done()) return false;
        if (!since) {
            since.emplace();
            since->start();
        }
        return since->elapsed() >= 100;
    });
    if (expired) return std::nullopt;
    return gap;
}

std::optional<Uuid> familyNamed(const VaultSession& session, std::string_view name) {
    for (const Family& family : session.families())
        if (family.name == name) return family.id;
    return std::nullopt;
}

// A sheet: the given rows under the headings the import assistant maps onto the five fields.
void writeSheet(const std::filesystem::path& file, const std::function<void(std::ofstream&)>& rows) {
    std::ofstream out(file, std::ios::binary);
    out << "Libellé;Lien;Identifiant;Mot de passe;Commentaire\n";
    rows(out);
}

// The main-thread gaps of five steps with the entries window shown, at `range(0)` entries in the
// SQLite store on disk, each the longest wait of the event loop, sampled by a 5 ms timer:
// `unlock_gap_ms`, unlocking (cheapest derivation) to the painted list; `first_build_gap_ms`, the
// window built again over the open vault to its painted list; `import_duplicates_gap_ms`,
// `import_nothing_new_gap_ms` and `import_500_gap_ms`, a sheet import of 2,000 rows already in the
// vault (no more than it holds) and 10 new ones, then of 200 rows all already in it (the listing
// stays the same), then of 500 new rows; `large_family_gap_ms` and `family_500_gap_ms`, deleting the
// family of a fifth of the vault, then one of 500 entries; `save_gap_ms`, a save from the editor's
// "Enregistrer"; `lock_gap_ms` and `unlock_again_gap_ms`, a lock after all that and the unlock back
// into the same rows. The vault's size is the registered argument alone.
void BM_WindowGaps(benchmark::State& state) {
    const int count = static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries));
    const std::filesystem::path& file = vaultFile(count);
    bench::SqliteSession sqlite(scratch() / "case", file);
    VaultSession& session = *sqlite.session;
    bench::Root root(session);
    PaintWatch painted;
    root.built = [&](EntriesWindow& window) { painted.watch(window); };
    const auto listed = [&] { return root.window && painted.paints > 0; };
    const auto rows = [&] { return root.window ? root.window->colonne()->modele().rowCount() : 0; };
    const auto fail = [&](const std::string& what) {
        bench::fail(state, what.c_str());
        return false;
    };
    // Rows already in the vault, as many as it holds up to 2,000.
    const int duplicates = std::min(2000, count);

    // The steps in order; false, the case skipped, at the first that fails.
    const auto steps = [&]() -> bool {
        if (session.stage() != VaultSession::Stage::locked) return fail("the copied vault is not locked");

        // Unlocking into the window.
        bool answered = false, unlocked = false;
        const std::optional<double> unlock = gapUntilSettled(
            [&] {
                access::unlock(session, SecureBytes(password), [&](bool ok) {
                    answered = true;
                    unlocked = ok;
                });
            },
            [&] { return answered && listed(); });
        if (!unlock || !unlocked) return fail("the unlock did not end in a painted list");
        state.counters["unlock_gap_ms"] = *unlock;
        const int listedRows = rows();

        // The window built again over the open vault.
        root.window.reset();
        test::settle();
        const std::optional<double> build = gapUntilSettled([&] { root.build(); }, listed);
        if (!build) return fail("the window was never painted");
        state.counters["first_build_gap_ms"] = *build;

        // Two sheet imports, each from its assistant opened outside the gap to the end of its job.
        const auto importGap =
            [&](const std::string& name,
                const std::function<void(std::ofstream&)>& sheetRows) -> std::optional<double> {
            const std::filesystem::path sheet = sqlite.folder / name;
            writeSheet(sheet, sheetRows);
            imports::ouvrirUnTableau(session, sheet);
            if (!session.importDeTableau()) return std::nullopt;
            test::settle();
            bool ended = false, imported = false;
            const std::optional<double> gap = gapUntilSettled(
                [&] {
                    imports::importerLaFeuille(session, session.clock().now(), [&](bool ok) {
                        ended = true;
                        imported = ok;
                    });
                },
                [&] { return ended && !session.travail(); });
            session.setFinDImportDeTableau(std::nullopt);
            test::settle();
            if (!imported) return std::nullopt;
            return gap;
        };
        const std::optional<double> again = importGap("doublons.csv", [&](std::ofstream& out) {
            for (int i = 0; i < duplicates; ++i)
                out << "Compte " << i << ";https://example.org;lea@example.org;actuel-" << i
                    << ";Une note de quelques mots.\n";
            for (int r = 0; r < 10; ++r) out << "Nouveau " << r << ";;lea;pw-" << r << ";\n";
        });
        if (!again || rows() != listedRows + 10)
            return fail("the sheet of duplicates did not add its 10 new rows");
        state.counters["import_duplicates_gap_ms"] = *again;
        // A sheet that adds nothing: every row already in the vault, the listing the same as before.
        const std::optional<double> nothingNew = importGap("deja-presents.csv", [&](std::ofstream& out) {
            for (int i = 0; i < std::min(200, count); ++i)
                out << "Compte " << i << ";https://example.org;lea@example.org;actuel-" << i
                    << ";Une note de quelques mots.\n";
        });
        if (!nothingNew || rows() != listedRows + 10) return fail("the sheet of duplicates alone added rows");
        state.counters["import_nothing_new_gap_ms"] = *nothingNew;
        const std::optional<double> fiveHundred = importGap("nouveaux.csv", [](std::ofstream& out) {
            for (int r = 0; r < 500; ++r) out << "Importé " << r << ";;lea;mdp-" << r << ";\n";
        });
        if (!fiveHundred || rows() != listedRows + 510) return fail("the sheet of 500 rows did not add them");
        state.counters["import_500_gap_ms"] = *fiveHundred;

        // Two family deletions: a fifth of the vault, then 500 entries.
        const auto deletionGap = [&](std::string_view name) -> std::optional<double> {
            const std::optional<Uuid> family = familyNamed(session, name);
            if (!family) return std::nullopt;
            const std::optional<double> gap =
                gapUntilSettled([&] { families::supprimerLaFamille(session, *family); },
                                [&] { return !session.travail() && !familyNamed(session, name); });
            if (session.errorMessage()) return std::nullopt;
            return gap;
        };
        const std::optional<double> large = deletionGap(largeFamily);
        if (!large) return fail("the large family was not deleted");
        state.counters["large_family_gap_ms"] = *large;
        const std::optional<double> small = deletionGap(smallFamily);
        if (!small) return fail("the family of 500 was not deleted");
        state.counters["family_500_gap_ms"] = *small;

        // One save through the window's editor, the label changed so that the entry moves.
        const Uuid edited = session.fiches()[session.fiches().size() / 2].id();
        drafts::ouvrirLaFiche(session, edited);
        if (!session.brouillon()) return fail("no draft to save");
        session.brouillon()->setChamp(EntryField::subject, "Abricot enregistré");
        bench::settleAndPaint(*root.window);
        QPushButton* enregistrer = nullptr;
        for (auto* editor : root.window->findChildren<EditeurDeFiche*>())
            if (editor->isVisible())
                enregistrer = editor->findChild<QPushButton*>(QStringLiteral("enregistrer"));
        if (!enregistrer) return fail("no editor to save from");
        const std::optional<double> save = gapUntilSettled(
            [&] { enregistrer->click(); }, [&] { return !session.travail() && !session.brouillon(); });
        if (!save || session.errorMessage()) return fail("the save did not end");
        state.counters["save_gap_ms"] = *save;
        state.counters["rows"] = rows();

        // After all that, a lock, then the unlock again into the same rows.
        const int before = rows();
        const std::optional<double> lock = gapUntilSettled(
            [&] { access::lock(session, true); },
            [&] { return session.stage() == VaultSession::Stage::locked && !session.travail(); });
        if (!lock || !session.fiches().empty()) return fail("the vault did not lock");
        state.counters["lock_gap_ms"] = *lock;
        answered = unlocked = false;
        const std::optional<double> reopened = gapUntilSettled(
            [&] {
                access::unlock(session, SecureBytes(password), [&](bool ok) {
                    answered = true;
                    unlocked = ok;
                });
            },
            [&] { return answered && root.window && rows() == before; });
        if (!reopened || !unlocked) return fail("the vault did not unlock again into its rows");
        state.counters["unlock_again_gap_ms"] = *reopened;
        return true;
    };
    for (auto _ : state)
        if (!steps()) break;
    root.window.reset();
    test::settle();
}
BENCHMARK(BM_WindowGaps)
    ->Arg(100000)
    ->Arg(300000)
    ->Iterations(bench::iterations(1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo
