#include <benchmark/benchmark.h>
#include <time.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/EntriesWindow.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/FreshProcess.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"
#include "bench/views/WindowSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view password = "mot de passe";

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::filesystem::path scratch(const char* suffix) {
    // In a folder of its own: the store refuses a vault in a folder others may write to.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tirelo-bench-views-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder / (std::string("tirelo") + suffix);
}

std::shared_ptr<VaultStore> newStore(bool onDisk) {
    if (!onDisk) return std::make_shared<InMemoryVaultStore>();
    std::filesystem::remove_all(scratch(".sqlite"));
    std::filesystem::remove_all(scratch(".sqlite-wal"));
    std::filesystem::remove_all(scratch(".sqlite-shm"));
    return std::make_shared<PersistentVaultStore>(
        PersistentVaultStore::makeContainer(false, scratch(".sqlite")));
}

// A store (in memory, or the SQLite file the program uses) holding a vault of `count` entries with
// varied titles, each with five fields and ten earlier versions, and a session over it, locked.
struct VaultFixture {
    std::filesystem::path preferencesFile = scratch(".ini");
    std::shared_ptr<VaultStore> store;
    std::unique_ptr<VaultSession> session;

    explicit VaultFixture(std::int64_t size, bool onDisk = false) : store(newStore(onDisk)) {
        // On disk, each entry is its own commit.
        const int count =
            static_cast<int>(bench::upTo(size, onDisk ? bench::smokeCommits : bench::smokeEntries));
        static const char* const words[] = {"Banque",    "École",  "impôts", "Mutuelle",  "Énergie",
                                            "opérateur", "Caisse", "Forum",  "Hébergeur", "voyages"};
        Vault vault = Vault::create(store, password, KdfParams::cheapest());
        std::vector<Uuid> families;
        for (const char* name : {"Banque", "Maison", "Travail", "Loisirs"})
            families.push_back(vault.createFamily(name).id);
        const Date start(720000000);
        for (int i = 0; i < count; ++i) {
            const std::string subject = std::string(words[(i * 7) % 10]) + " " + std::to_string(i);
            std::vector<EntryVersion> versions;
            for (int v = 0; v < 10; ++v) {
                versions.emplace_back(EntryFields{{EntryField::subject, subject},
                                                  {EntryField::password, "ancien-" + std::to_string(v)}},
                                      start.addingSeconds(v));
            }
            std::optional<Uuid> family;
            if (i % 3 != 0) family = families[static_cast<std::size_t>(i) % families.size()];
            vault.saveEntry(
                Entry(Uuid::random(),
                      {{EntryField::subject, subject},
                       {EntryField::url, "https://site" + std::to_string(i % 97) + ".example.org"},
                       {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                       {EntryField::password, "actuel-" + std::to_string(i)},
                       {EntryField::comment, "Une note de quelques mots, numéro " + std::to_string(i)}},
                      family, std::move(versions), std::nullopt, start, start.addingSeconds(10),
                      start.addingSeconds(i), false));
        }
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile(preferencesFile.string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<bench::NoKeyCache>(), nullptr,
                                                 std::filesystem::temp_directory_path(),
                                                 std::chrono::seconds(120), services);
    }
    ~VaultFixture() {
        session.reset();
        store.reset();
        std::filesystem::remove(preferencesFile);
        for (const char* suffix : {".sqlite", ".sqlite-wal", ".sqlite-shm"})
            std::filesystem::remove(scratch(suffix));
        std::error_code ignored;
        std::filesystem::remove(scratch("").parent_path(), ignored);
    }
};

using bench::presse;
using bench::Root;
using bench::settleAndPaint;

// One filter keystroke: from the key press in the field to the end of the column's repaint.
// `window_ms` is what the window adds: the same keystroke's session work (the reload and the
// displayed list), timed again right after, taken off.
// The second argument 1: over the SQLite file.
void BM_FilterKeystroke(benchmark::State& state) {
    VaultFixture fixture(state.range(0), state.range(1) != 0);
    VaultSession& session = *fixture.session;
    Root root(session);
    test::now::unlock(session, password);
    settleAndPaint(*root.window);
    QLineEdit* field = root.window->findChild<QLineEdit*>(QStringLiteral("filtre"));
    QWidget* column = root.window->colonne();
    bool narrow = true;
    double window = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QTest::keyClick(field, narrow ? Qt::Key_B : Qt::Key_Backspace);
        QApplication::processEvents();
        column->repaint();
        const auto painted = Clock::now();
        session.refresh();
        benchmark::DoNotOptimize(entries::fichesAffichees(session));
        const double sessionWork = seconds(painted, Clock::now());
        state.SetIterationTime(seconds(start, painted));
        window += seconds(start, painted) - sessionWork;
        narrow = !narrow;
    }
    state.counters["window_ms"] = 1000 * window / static_cast<double>(state.iterations());
    session.setQuery("b");
    state.counters["rows_after_b"] = root.window->colonne()->modele().rowCount();
}
BENCHMARK(BM_FilterKeystroke)
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The sort toggle: every row moves, nothing is reloaded; to the end of the column's repaint.
void BM_SortToggle(benchmark::State& state) {
    VaultFixture fixture(state.range(0));
    VaultSession& session = *fixture.session;
    Root root(session);
    test::now::unlock(session, password);
    settleAndPaint(*root.window);
    QToolButton* toggle = root.window->findChild<QToolButton*>(QStringLiteral("tri"));
    QWidget* column = root.window->colonne();
    for (auto _ : state) {
        toggle->click();
        QApplication::processEvents();
        column->repaint();
    }
}
BENCHMARK(BM_SortToggle)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same toggle with the list model alone, no view.
void BM_SortToggleModelOnly(benchmark::State& state) {
    VaultFixture fixture(state.range(0));
    VaultSession& session = *fixture.session;
    test::now::unlock(session, password);
    EntriesListModel model(session);
    for (auto _ : state) session.setTriDescendant(!session.triDescendant());
}
BENCHMARK(BM_SortToggleModelOnly)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The session's share of a keystroke, no window: the filter text, the reload and the list.
void BM_FilterKeystrokeWithoutWindow(benchmark::State& state) {
    VaultFixture fixture(state.range(0), state.range(1) != 0);
    VaultSession& session = *fixture.session;
    test::now::unlock(session, password);
    bool narrow = true;
    for (auto _ : state) {
        session.setQuery(narrow ? "b" : "");
        session.refresh();
        benchmark::DoNotOptimize(entries::fichesAffichees(session));
        narrow = !narrow;
    }
}
BENCHMARK(BM_FilterKeystrokeWithoutWindow)
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Unlocking into the window: `painted_after_refresh` from the end of the unlock (its refresh is
// its last step) to the end of the first full paint; the time itself covers the whole unlock.
void BM_UnlockIntoWindow(benchmark::State& state) {
    VaultFixture fixture(state.range(0));
    Root root(*fixture.session);
    double afterRefresh = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        test::now::unlock(*fixture.session, password);
        const auto refreshed = Clock::now();
        settleAndPaint(*root.window);
        const auto painted = Clock::now();
        state.SetIterationTime(seconds(start, painted));
        afterRefresh += seconds(refreshed, painted);
        bench::pause(state);
        access::lock(*fixture.session, true);
        root.window.reset();
        QApplication::processEvents();
        bench::resume(state);
    }
    state.counters["painted_after_refresh_ms"] =
        1000 * afterRefresh / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnlockIntoWindow)->Arg(5000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same unlock with no window, for comparison.
void BM_UnlockWithoutWindow(benchmark::State& state) {
    VaultFixture fixture(state.range(0));
    for (auto _ : state) {
        test::now::unlock(*fixture.session, password);
        bench::pause(state);
        access::lock(*fixture.session, true);
        bench::resume(state);
    }
}
BENCHMARK(BM_UnlockWithoutWindow)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The time the calling thread has run, in seconds.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A window kept open over a vault for the whole run (one per size): made once, and gone before the
// application object (main empties them).
struct OpenedWindow {
    VaultFixture fixture;
    Root root;
    explicit OpenedWindow(int count) : fixture(count), root(*fixture.session) {
        test::now::unlock(*fixture.session, password);
        settleAndPaint(*root.window);
    }
};
std::map<int, std::unique_ptr<OpenedWindow>>& openedWindows() {
    static std::map<int, std::unique_ptr<OpenedWindow>> opened;
    return opened;
}
OpenedWindow& openedWindow(int size) {
    const int count = bench::upTo(size, bench::smokeEntries);
    std::unique_ptr<OpenedWindow>& made = openedWindows()[count];
    if (!made) made = std::make_unique<OpenedWindow>(count);
    return *made;
}

// A save through the editor with the window open: the entry's label changes so that it moves in
// the title order, and the editor's "Enregistrer" is clicked. The time runs from the click to the
// end of a paint of the whole window (column, sidebar and subtitle), once every queued step, every
// deferred deletion (the closed editor) and any work the save started have run; `main_cpu_ms` is
// the main thread's own processor time over the same span. `longest_gap_ms` is the longest wait
// of the event loop over three more saves, sampled by a 5 ms timer.
void BM_SaveThroughTheWindow(benchmark::State& state) {
    OpenedWindow& opened = openedWindow(static_cast<int>(state.range(0)));
    VaultSession& session = *opened.fixture.session;
    EntriesWindow& window = *opened.root.window;
    static int round = 0;
    QString expected;
    QPushButton* enregistrer = nullptr;
    const auto open = [&] {
        ++round;
        const Uuid edited =
            session.fiches()[static_cast<std::size_t>(round) * 7919 % session.fiches().size()].id();
        drafts::ouvrirLaFiche(session, edited);
        const std::string label = (round % 2 ? "Abricot " : "Zèbre ") + std::to_string(round);
        session.brouillon()->setChamp(EntryField::subject, label);
        expected = QString::fromStdString(label);
        settleAndPaint(window);
        enregistrer = nullptr;
        for (auto* editor : window.findChildren<EditeurDeFiche*>())
            if (editor->isVisible())
                enregistrer = editor->findChild<QPushButton*>(QStringLiteral("enregistrer"));
    };
    const auto saved = [&] { return !session.travail() && !session.brouillon(); };
    double cpu = 0;
    for (auto _ : state) {
        bench::pause(state);
        open();
        bench::resume(state);
        if (!enregistrer) {
            bench::fail(state, "no editor to save from");
            break;
        }
        const auto start = Clock::now();
        const double startCpu = threadSeconds();
        enregistrer->click();
        bench::runUntil(saved);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.repaint();
        cpu += threadSeconds() - startCpu;
        state.SetIterationTime(seconds(start, Clock::now()));
        bench::pause(state);
        const EntriesListModel& model = window.colonne()->modele();
        bool shown = false;
        for (int row = 0; row < model.rowCount() && !shown; ++row)
            shown = model.data(model.index(row), EntriesListModel::TitleRole).toString() == expected;
        bench::resume(state);
        if (!shown) {
            bench::fail(state, "the list does not show the saved label");
            break;
        }
    }
    state.counters["main_cpu_ms"] =
        1000 * cpu / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        open();
        longest = std::max(longest, bench::longestGapWhile([&] { enregistrer->click(); }, saved));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["rows"] = window.colonne()->modele().rowCount();
}
BENCHMARK(BM_SaveThroughTheWindow)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory, in a fresh process so that no earlier window's freed heap is reused:
// `window_bytes` is what building and painting the window adds to the open session; `peak_bytes`
// the process's peak once two keystrokes have reloaded the list.
std::vector<double> windowMemoryJob(int count) {
    VaultFixture fixture(count);
    test::now::unlock(*fixture.session, password);
    QApplication::processEvents();
    bench::resetPeak();
    SecretClipboard& clipboard = presse();
    const std::int64_t before = bench::residentBytes();
    EntriesWindow window(*fixture.session, clipboard, {});
    window.resize(1200, 800);
    window.show();
    settleAndPaint(window);
    const auto added = static_cast<double>(bench::residentBytes() - before);
    QLineEdit* field = window.findChild<QLineEdit*>(QStringLiteral("filtre"));
    QTest::keyClick(field, Qt::Key_B);
    settleAndPaint(window);
    QTest::keyClick(field, Qt::Key_Backspace);
    settleAndPaint(window);
    return {added, static_cast<double>(bench::peakResidentBytes())};
}

void BM_WindowMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<double> result = bench::inFreshProcess("window-" + std::to_string(state.range(0)));
        if (result.size() != 2) {
            bench::fail(state, "the fresh process failed");
            break;
        }
        state.counters["window_bytes"] = result[0];
        state.counters["peak_bytes"] = result[1];
    }
}
BENCHMARK(BM_WindowMemory)->Arg(5000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::map<std::string, bench::FreshJob> jobs = {
    {"window-5000", [] { return windowMemoryJob(5000); }},
    {"window-10000", [] { return windowMemoryJob(10000); }},
};

}  // namespace
}  // namespace tirelo

// The widgets need an application object, offscreen and in French.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr_FR"), status);
    QApplication app(argc, argv);
    if (tirelo::bench::runFreshJob(argc, argv, tirelo::jobs)) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The windows go while the application object stands.
    tirelo::openedWindows().clear();
    return 0;
}
