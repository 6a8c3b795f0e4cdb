/*
 * Times attaching and saving a large file through a vault session, counting attachments and
 * unfolding cards in Qt widgets, and reports the peak memory of the two file jobs. Fixture builds
 * an unlocked session over the store it is given, and the benchmarks then drive that session. The
 * file jobs report back through callbacks, so their loops wait on a flag, while the widget loops
 * run the event loop a set number of times. Temporary files share a folder named after the
 * process, which main deletes at the end.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

// In a folder of its own: the store refuses a vault in a folder others may write to.
fs::path scratch(const std::string& name) {
    // The process id in the name keeps two runs at the same time apart. The mode is set again on
    // each call, replacing what the umask gave, so the folder is open to its owner alone before a
    // store is made in it.
    const fs::path folder = fs::temp_directory_path() / ("tirelo-bench-cards-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder / name;
}

// Resident bytes now, and the peak since the last reset.
std::int64_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // A line such as "VmRSS:   2048 kB" is matched by its start; stoll skips the blanks, stops at
    // the unit and gives 2048, which the factor turns into 2,097,152 bytes. The key carries its
    // own colon.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size())) * 1024;
    // Also the result when the status file cannot be opened, since getline then fails at once.
    return 0;
}
// Makes Linux lower VmHWM to the current resident size, so that a later reading covers what came
// after. The temporary stream closes at the end of the statement, which pushes the write out
// before the function returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An unlocked session over `store` holding `count` entries with a login and a password.
struct Fixture {
    fs::path preferencesFile = scratch("prefs.ini");
    std::unique_ptr<VaultSession> session;
    // In creation order: ids[i] is the entry "Compte i".
    std::vector<Uuid> ids;
    SecretClipboard presse{std::make_shared<SystemPasteboard>()};

    Fixture(std::shared_ptr<VaultStore> store, int size) {
        // A size of 5,000 becomes 2,000 in the smoke while 1 stays 1, so a benchmark must take its
        // bounds from ids.size(), not from the number it passed.
        const int count = bench::upTo(size, bench::smokeEntries);
        auto vault = std::make_shared<Vault>(Vault::create(store, "mot de passe", KdfParams::cheapest()));
        for (int i = 0; i < count; ++i)
            ids.push_back(vault
                              ->createEntry({{EntryField::subject, "Compte " + std::to_string(i)},
                                             {EntryField::url, "https://example.org/" + std::to_string(i)},
                                             {EntryField::login, "lea@example.org"},
                                             {EntryField::password, "actuel-" + std::to_string(i)},
                                             {EntryField::comment, "Une note de quelques mots."}},
                                            std::nullopt, Date(720000000 + i))
                              .id());
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile(preferencesFile.string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<bench::NoKeyCache>(), nullptr,
                                                 fs::temp_directory_path(), std::chrono::seconds(120),
                                                 std::move(services));
        // The session is opened through its setters instead of a password, with the vault in place
        // before it is marked unlocked. The refresh comes last, so that it works on the finished
        // state.
        session->setVault(vault);
        session->setIsUnlocked(true);
        session->setStage(VaultSession::Stage::unlocked);
        session->refresh();
    }
    ~Fixture() {
        // The session goes first, so that it no longer holds the preferences when their file is
        // removed.
        session.reset();
        fs::remove(preferencesFile);
    }
};

// Computed before main starts, so the smoke switch must already be in the environment by then. The
// peak ratios and byte rates use this value and so hold at the smoke's size too.
const std::int64_t fileSize = bench::upTo(std::int64_t{attachments::limite}, bench::smokeBytes);

// Made on the first call and reused by later ones. The stream closes when the lambda returns, so
// the file is complete before a caller reads it.
fs::path bigFile() {
    static const fs::path path = [] {
        const fs::path made = scratch("100MB.bin");
        std::ofstream out(made, std::ios::binary);
        // The fixed seed gives the same contents in each run, and random words leave a compressor
        // nothing to gain.
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 16);
        for (std::int64_t written = 0; written < fileSize;) {
            for (auto& word : block) word = random();
            // The last block may be cut short. A block is 65,536 words of 8 bytes, or 524,288
            // bytes, so a size of 100,000,000 takes 190 full blocks and one of 385,280.
            const auto n = std::min<std::int64_t>(fileSize - written, block.size() * 8);
            out.write(reinterpret_cast<const char*>(block.data()), n);
            written += n;
        }
        return made;
    }();
    return path;
}

// A file left under the same name by an earlier case is deleted first; removing an absent one is
// not an error.
std::shared_ptr<VaultStore> persistentStore(const fs::path& file) {
    fs::remove(file);
    return std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(false, file));
}

// Attaching 100,000,000 bytes through the session, into the SQLite store (arg 0) or the store in
// memory (arg 1, which keeps its own copy): time, and the peak resident memory above the start
// of the call, as a multiple of the file's size.
void BM_AttachThroughTheSession(benchmark::State& state) {
    const fs::path db = scratch("attach.sqlite");
    Fixture f(state.range(0) ? std::shared_ptr<VaultStore>(std::make_shared<InMemoryVaultStore>())
                             : persistentStore(db),
              1);
    // Fetched before the loop, so that writing the file is not timed.
    const fs::path file = bigFile();
    double worst = 0;
    for (auto _ : state) {
        bench::pause(state);
        // The baseline and the lowered mark are both taken with the clock stopped, just before the
        // job, so that the peak read afterwards belongs to this attachment.
        const std::int64_t before = statusBytes("VmRSS:");
        resetPeak();
        bench::resume(state);
        // Empty until the callback runs, then true or false, so the wait below ends on a refusal
        // as well as on a success.
        std::optional<bool> joint;
        attachments::joindreUnFichier(*f.session, file, f.ids[0], Date(1), std::nullopt,
                                      [&](bool ok) { joint = ok; });
        // The vault was written behind the session's back below: its relisting follows the job.
        bench::runUntil([&] { return joint.has_value() && !f.session->travail(); });
        if (!*joint) {
            bench::fail(state, "refused");
            break;
        }
        bench::pause(state);
        // Keeps the highest ratio of the iterations, not their mean. Growing from 50,000,000 to
        // 250,000,000 resident bytes for a file of 100,000,000 gives 2.
        worst = std::max(worst, double(statusBytes("VmHWM:") - before) / fileSize);
        // Deleted off the clock, so that the next iteration attaches to an entry without files
        // again.
        for (const Attachment& a : f.session->vault()->attachments(f.ids[0]))
            f.session->vault()->deleteAttachment(a.id);
        bench::resume(state);
    }
    state.counters["peak_over_file"] = worst;
    state.SetBytesProcessed(state.iterations() * fileSize);
    // The session is dropped before its database file is deleted. The fixture's own reset then
    // finds an empty pointer and does nothing.
    f.session.reset();
    fs::remove(db);
}
BENCHMARK(BM_AttachThroughTheSession)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

// Saving that attachment back to a file.
void BM_SaveThroughTheSession(benchmark::State& state) {
    const fs::path db = scratch("save.sqlite");
    Fixture f(persistentStore(db), 1);
    // The attachment is made before the loop and stays out of the time. The wait ends whatever the
    // outcome, and at(0) below throws if no attachment is there.
    bool joint = false;
    attachments::joindreUnFichier(*f.session, bigFile(), f.ids[0], Date(1), std::nullopt,
                                  [&](bool) { joint = true; });
    bench::runUntil([&] { return joint; });
    const Attachment piece = f.session->vault()->attachments(f.ids[0]).at(0);
    const fs::path out = scratch("copie.bin");
    double worst = 0;
    for (auto _ : state) {
        bench::pause(state);
        const std::int64_t before = statusBytes("VmRSS:");
        resetPeak();
        bench::resume(state);
        bool fini = false;
        attachments::enregistrerLaPieceJointe(*f.session, piece, out, [&] { fini = true; });
        bench::runUntil([&] { return fini; });
        bench::pause(state);
        worst = std::max(worst, double(statusBytes("VmHWM:") - before) / fileSize);
        // The callback carries no result, so a failed save shows only in the session's error
        // message.
        if (f.session->errorMessage()) {
            bench::fail(state, "not saved");
            break;
        }
        bench::resume(state);
    }
    state.counters["peak_over_file"] = worst;
    state.SetBytesProcessed(state.iterations() * fileSize);
    f.session.reset();
    fs::remove(db);
    fs::remove(out);
}
BENCHMARK(BM_SaveThroughTheSession)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

// The attachment count of a card, 5,000 entries and 500 files: from the cache within one
// generation (arg 1), and as a fresh read of the vault's list per card (arg 0).
void BM_AttachmentCount(benchmark::State& state) {
    Fixture f(std::make_shared<InMemoryVaultStore>(), 5000);
    const std::vector<std::uint8_t> bytes(16, 1);
    // Every tenth entry gets one file: 500 of 5,000, or 200 of the smoke's 2,000.
    for (std::size_t i = 0; i < f.ids.size() / 10; ++i)
        f.session->vault()->addAttachment(f.ids[i * 10], "f.txt", bytes, Date(static_cast<double>(i)));
    // Set once the files are in and left alone in the loop, so that the counts fall within one
    // generation.
    f.session->setAttachmentsGeneration(1);
    std::size_t i = 0;
    for (auto _ : state) {
        // Walks the entries in order and starts over at the end, so nine lookups in ten are for an
        // entry without a file.
        const Uuid& id = f.ids[i++ % f.ids.size()];
        if (state.range(0))
            benchmark::DoNotOptimize(attachments::fileCount(*f.session, id));
        else
            benchmark::DoNotOptimize(f.session->vault()->attachments(id).size());
    }
    state.counters["vault_reads"] = static_cast<double>(f.session->attachmentCounts().reads());
}
BENCHMARK(BM_AttachmentCount)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One card unfolded then folded again, redrawn both times, in a session of 5,000 entries: the
// card alone.
void BM_CardUnfoldAndFold(benchmark::State& state) {
    Fixture f(std::make_shared<InMemoryVaultStore>(), 5000);
    const Uuid id = f.ids[f.ids.size() / 2];
    auto* card = new CarteDeFiche(*f.session, f.presse, id, true, {});
    card->resize(640, 60);
    card->show();
    QApplication::processEvents();
    for (auto _ : state) {
        // The second toggle undoes the first, so each iteration starts from the same folding
        // state.
        entries::basculerLeDepliage(*f.session, id);
        QApplication::processEvents();
        entries::basculerLeDepliage(*f.session, id);
        QApplication::processEvents();
    }
    // Deleted by hand while the session and clipboard it was built with still exist, since the
    // fixture ends with the function.
    delete card;
}
BENCHMARK(BM_CardUnfoldAndFold)->Unit(benchmark::kMillisecond);

// One card of the secrets column unfolded (arg 1) or folded back (arg 0), until the column has
// laid its rows and cards out again and repainted, over 5,000 entries.
void BM_ColumnCardToggle(benchmark::State& state) {
    Fixture f(std::make_shared<InMemoryVaultStore>(), 5000);
    auto* column = new ColonneDesSecrets(*f.session, f.presse, {});
    column->resize(700, 800);
    column->show();
    // Several passes, because handling one round of events can post more.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // Row 3 must exist, as the optional is dereferenced; this is why the column is shown and
    // settled first.
    const Uuid id = *column->modele().identifier(3);
    const bool unfold = state.range(0) != 0;
    for (auto _ : state) {
        bench::pause(state);
        // Puts the card in the opposite state off the clock, so that the timed toggle goes the
        // same way each time: an empty set makes it unfold, a set holding the id makes it fold.
        f.session->setSecretsDeplies(unfold ? std::unordered_set<Uuid>{} : std::unordered_set<Uuid>{id});
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        bench::resume(state);
        entries::basculerLeDepliage(*f.session, id);
        // The layout, the cards and the repaint all run from the event loop.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    delete column;
}
BENCHMARK(BM_ColumnCardToggle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when it is built; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(tirelo::bigFile());
    std::error_code ignored;
    // scratch("") ends in a separator, so parent_path gives the folder itself and not the
    // temporary directory above it. With the error code, a failed removal does not throw.
    std::filesystem::remove_all(tirelo::scratch("").parent_path(), ignored);
    return 0;
}
