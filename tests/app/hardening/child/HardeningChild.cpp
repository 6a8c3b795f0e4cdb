// The program as the hardening tests run it apart: the composition root the shipped binary
// builds, over a vault on disk, driven from inside. Reports go to file descriptor 3, one line per
// write, so a line killed half-way never arrives.
//
//   hardening           reports the process flags, then crashes (no core file may appear)
//   plain-crash         crashes unhardened: whether this system writes core files at all
//   keys-unlocked       keys made where memory may not be locked ("ok" when they work)
//   journey             first run through the real pages, entries, a file, lock, unlock, quit;
//                       reports every secret it typed or was shown ("secret <text>").
//   saver <folder> <run> <password>
//                       unlocks the vault in <folder>, then saves entries, changes and files
//                       until killed: "B <what>" before each save, "D" once it is done.
//   whole <folder> <password> <operation> [<file>]
//                       unlocks the vault in <folder>, says "ready", then runs one operation of
//                       many writes (restore <file>, reset, family, import <file>) and says
//                       "done", or "failed <why>".

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/session/VaultSessionRevelations.h"
#include "Tirelo/shell/MainWindow.h"
#include "Tirelo/shell/ProcessHardening.h"
#include "Tirelo/shell/Resources.h"
#include "Tirelo/shell/RootView.h"
#include "Tirelo/shell/TireloApp.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "tests/app/hardening/ChildProcess.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/FakeKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

// Text and newline are joined first so that both leave in a single unbuffered write. The line is
// therefore out before the caller goes on, which lets saver announce a save that may then be cut
// short by the kill.
void report(const std::string& line) {
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(reportFd, whole.data(), whole.size());
}

// Leaves through _Exit, so no destructor or exit handler runs and nothing gets closed or saved on
// the way out. Being noreturn, it lets callers dereference a pointer or optional right after
// testing it.
[[noreturn]] void fail(const std::string& why) {
    report("failed " + why);
    std::_Exit(2);
}

std::string randomWord(std::mt19937& generator, std::size_t length) {
    // I, O, l, o, 0 and 1 are left out. There is no space either, so a word stays a single field
    // in the space-separated lines saver reports.
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    // The bounds are inclusive and sizeof counts the closing null: 56 characters give a sizeof of
    // 57, hence indexes 0 to 55.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string word;
    for (std::size_t i = 0; i < length; ++i) word += letters[pick(generator)];
    return word;
}

// Looked up afresh on each call, since the page changes with the stage of the session. Keep no
// pointer to it across a lock, an unlock or a creation; it is null while there is no main window.
QWidget* page(TireloApp& root) {
    const auto windows = root.mainWindows();
    return windows.isEmpty() ? nullptr : windows.first()->rootView()->page();
}

// Finds a descendant by type and object name. It never returns null: a null parent counts as a
// missing widget and ends the process, so callers use the result at once.
template <class T>
T* widget(QWidget* parent, const char* name) {
    T* found = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found) fail(std::string("no widget ") + name);
    return found;
}

void type(QWidget* parent, const char* field, const std::string& text) {
    auto* edit = widget<QLineEdit>(parent, field);
    edit->setFocus();
    // insert() adds to what is there, so the field is emptied first; journey relies on it when it
    // types the right password after the wrong one.
    edit->clear();
    edit->insert(QString::fromStdString(text));
}

// Searches the list the session holds, not the vault file, so after a save it must wait until that
// list has been read again. With equal subjects the first one listed wins.
std::optional<Uuid> idOf(const VaultSession& session, const std::string& subject) {
    for (const Entry& e : session.fiches())
        if (e.value(EntryField::subject) == subject) return e.id();
    return std::nullopt;
}

// Saves a new entry through the editor's draft, in field or free-text mode.
Uuid saveEntry(VaultSession& session, const std::string& subject, const std::string& password,
               bool freeText) {
    drafts::nouvelleFiche(session);
    auto draft = session.brouillon();
    if (!draft) fail("no draft");
    if (freeText) {
        // The free text stands for the fields after the subject.
        draft->setModeTexteActif(true);
        draft->setChamp(EntryField::subject, subject);
        draft->setTexteLibre("https://exemple.fr\nmoi@exemple.fr\n" + password);
    } else {
        draft->setModeTexteActif(false);
        draft->setChamp(EntryField::subject, subject);
        draft->setChamp(EntryField::login, "moi@exemple.fr");
        draft->setChamp(EntryField::password, password);
    }
    drafts::enregistrerLeBrouillon(session);
    // A save that succeeds closes the draft, so a draft still open is a failure even when no error
    // message is set.
    if (session.errorMessage() || session.brouillon()) fail("entry not saved");
    // Lists that a write past the session left stale are read again by a worker.
    if (!waitUntil([&] { return !session.travail(); })) fail("lists not read again");
    const auto id = idOf(session, subject);
    if (!id) fail("entry not listed: " + subject);
    return *id;
}

void reportHardening();

// Walks the pages in the order a user meets them, waiting after each step for the page or session
// state that proves it took effect. Steps depend on the ones before: the entries need the recovery
// card dismissed, and the attachment and the revelation need the ids of saved entries.
int journey(int argc, char** argv) {
    reportHardening();
    QApplication app(argc, argv);
    initShellResources();
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);

    AppOptions options;
    options.testRun = true;
    // The password is derived several times on this path (creation, two unlock attempts, a
    // change), so the cheapest parameters keep the run short.
    options.kdfParams = KdfParams::cheapest();
    QString failure;
    std::unique_ptr<TireloApp> root = TireloApp::create(std::move(options), &failure);
    if (!root) fail("no root: " + failure.toStdString());
    VaultSession& session = root->session();
    root->showMainWindow();
    if (!waitUntil([&] { return page(*root) && page(*root)->objectName() == "firstRunView"; }))
        fail("no first-run page");

    // Seeded from the system, so the secrets differ from run to run, whereas saver needs a
    // repeatable sequence.
    std::mt19937 generator(std::random_device{}());
    const std::string password = "Mdp-" + randomWord(generator, 20);
    // Each secret is reported before it is typed or stored, so that it is known to the reader even
    // if the very next step fails.
    report("secret " + password);
    type(page(*root), "motDePasse", password);
    type(page(*root), "confirmation", password);
    widget<QCheckBox>(page(*root), "avecCodeDeSecours")->setChecked(true);
    widget<QPushButton>(page(*root), "creer")->click();
    if (!waitUntil([&] { return session.stage() == VaultSession::Stage::unlocked; })) fail("not created");
    if (!session.codeDeSecoursAffiche()) fail("no recovery code");
    report("secret " + *session.codeDeSecoursAffiche());
    QWidget* window = root->mainWindows().first();
    // The card appears some time after the unlocked stage is reached, so its button is waited for
    // rather than assumed, and it is looked for in the whole window.
    if (!waitUntil([&] { return window->findChild<QPushButton*>(QStringLiteral("jAiImprime")) != nullptr; }))
        fail("no recovery card");
    window->findChild<QPushButton*>(QStringLiteral("jAiImprime"))->click();
    if (!waitUntil([&] { return !session.codeDeSecoursAffiche(); })) fail("card stays");

    std::vector<Uuid> ids;
    for (int i = 0; i < 3; ++i) {
        const std::string secret = "Secret-" + randomWord(generator, 18);
        report("secret " + secret);
        // Entries 0 and 1 are saved field by field and entry 2 as free text, so that a secret
        // passes through both editing modes.
        ids.push_back(saveEntry(session, "Fiche " + std::to_string(i), secret, i == 2));
    }
    const std::string fileSecret = "Fichier-" + randomWord(generator, 18);
    report("secret " + fileSecret);
    session.vault()->addAttachment(ids[0], "note.txt", bytesOf(fileSecret), session.clock().now());
    // The password of entry 1 is revealed just before the lock, so that the session locks with a
    // secret on show.
    revelations::basculerLaRevelation(session, ids[1], std::nullopt,
                                      session.fiche(ids[1])->value(EntryField::password));

    access::lock(session, false);
    if (!waitUntil([&] { return page(*root) && page(*root)->objectName() == "unlockView"; }))
        fail("no unlock page");
    // One letter too many makes a near miss. It is reported as a secret too, because it is typed
    // into the same field as the real password.
    const std::string wrong = password + "x";
    report("secret " + wrong);
    type(page(*root), "motDePasse", wrong);
    widget<QPushButton>(page(*root), "deverrouiller")->click();
    if (!waitUntil([&] { return session.errorMessage().has_value(); })) fail("wrong password taken");
    type(page(*root), "motDePasse", password);
    widget<QPushButton>(page(*root), "deverrouiller")->click();
    if (!waitUntil([&] { return session.stage() == VaultSession::Stage::unlocked; })) fail("not unlocked");

    const std::string newPassword = "Nouveau-" + randomWord(generator, 20);
    report("secret " + newPassword);
    if (!now::changePassword(session, password, newPassword, newPassword)) fail("password not changed");

    // A quit asked for before exec() starts would have no effect, so it is queued to run as the
    // loop's first work.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    // Nothing here locks the vault a second time, so quitting must have done it by itself.
    if (session.stage() != VaultSession::Stage::locked) fail("not locked at quit");
    // Destroyed before "done" is reported, so that the report also covers the teardown. `session`
    // refers into the root and must not be used after this line.
    root.reset();
    report("done");
    return 0;
}

// The composition root over the vault in `folder`, unlocked with `password`.
std::unique_ptr<TireloApp> unlockedRoot(const std::filesystem::path& folder, const std::string& password) {
    AppOptions options;
    options.testRun = true;
    auto cache = std::make_shared<FakeKeyCache>();
    // With no key cache available, the vault can be opened only by the password given.
    cache->available = false;
    options.keyCacheFactory = [cache] { return cache; };
    // Preferences, store and rescue copies all lie under `folder`, so successive runs given the
    // same folder meet the same vault.
    options.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
    options.storeFile = folder / "tirelo.sqlite";
    options.rescueFolder = folder / "Tirelo";
    options.kdfParams = KdfParams::cheapest();
    QString failure;
    std::unique_ptr<TireloApp> root = TireloApp::create(std::move(options), &failure);
    if (!root) fail("no root: " + failure.toStdString());
    root->showMainWindow();
    // The unlock has finished when the call returns, which is why the stage is tested at once
    // instead of being waited for.
    now::unlock(root->session(), password);
    if (root->session().stage() != VaultSession::Stage::unlocked) fail("not unlocked");
    return root;
}

// Does one random operation per timer tick, each framed by a "B" line and a "D" line. It needs
// three arguments after the mode, hence at least five in argv.
int saver(int argc, char** argv) {
    if (argc < 5) fail("usage");
    const std::filesystem::path folder = argv[2];
    const std::string run = argv[3];
    const std::string password = argv[4];
    QApplication app(argc, argv);
    initShellResources();
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<TireloApp> root = unlockedRoot(folder, password);
    VaultSession& session = root->session();
    report("ready");

    // The same run number over the same vault repeats the same choices. Run 3, for instance, seeds
    // with 3 * 7919 + 17 = 23774.
    std::mt19937 generator(static_cast<std::uint32_t>(std::stoul(run)) * 7919u + 17u);
    std::vector<std::string> subjects;
    // Entries already in the vault can be picked too, so a run also changes what earlier runs
    // saved.
    for (const Entry& e : session.fiches()) subjects.push_back(e.value(EntryField::subject));
    // Shared by entries and files, so no number is used twice in a run: run 3 may make Fiche-3-0
    // and then fichier-3-1.bin. The run number keeps the names of different runs apart.
    int made = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        // Of the ten values, 0 to 3 create an entry, 4 to 6 change a password and 7 to 9 attach a
        // file. An empty vault always gets a new entry, which also keeps `subjects.size() - 1`
        // below from wrapping around.
        const int choice = std::uniform_int_distribution<int>(0, 9)(generator);
        if (subjects.empty() || choice < 4) {
            const std::string subject = "Fiche-" + run + "-" + std::to_string(made++);
            const std::string secret = randomWord(generator, 16);
            report("B new " + subject + " " + secret);
            saveEntry(session, subject, secret, false);
            // Added only once the save has succeeded, so later operations pick subjects that are
            // known to be in the vault.
            subjects.push_back(subject);
        } else if (choice < 7) {
            const std::string& subject =
                subjects[std::uniform_int_distribution<std::size_t>(0, subjects.size() - 1)(generator)];
            const std::string secret = randomWord(generator, 16);
            report("B upd " + subject + " " + secret);
            const auto id = idOf(session, subject);
            if (!id) fail("lost " + subject);
            drafts::ouvrirLaFiche(session, *id);
            if (!session.brouillon()) fail("no draft for " + subject);
            // In free-text mode the text stands for the password, so field mode is set before the
            // password field is changed.
            session.brouillon()->setModeTexteActif(false);
            session.brouillon()->setChamp(EntryField::password, secret);
            drafts::enregistrerLeBrouillon(session);
            if (session.errorMessage() || session.brouillon()) fail("change not saved");
            if (!waitUntil([&] { return !session.travail(); })) fail("lists not read again");
        } else {
            const std::string& subject =
                subjects[std::uniform_int_distribution<std::size_t>(0, subjects.size() - 1)(generator)];
            const std::string name = "fichier-" + run + "-" + std::to_string(made++) + ".bin";
            // Size and seed determine the content through attachmentBytes, so the reader can
            // rebuild the expected bytes without their being sent.
            const auto seed = static_cast<std::uint32_t>(generator());
            // From 1 to 98304 bytes, so never an empty file.
            const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 96 * 1024)(generator);
            report("B att " + subject + " " + name + " " + std::to_string(size) + " " + std::to_string(seed));
            const auto id = idOf(session, subject);
            if (!id) fail("lost " + subject);
            // The session has no attachment operation of its own yet: the open vault's.
            try {
                session.vault()->addAttachment(*id, name, attachmentBytes(seed, size), session.clock().now());
            } catch (const std::exception& error) {
                // addAttachment reports failure by throwing, unlike the draft operations, and an
                // exception must not travel out through Qt's event loop.
                fail(std::string("file not saved: ") + error.what());
            }
        }
        // Reached only when the operation succeeded. After a kill, at most the last "B" line lacks
        // its "D": that one save may or may not be there, while the earlier ones must be.
        report("D");
        // Bounded, should the kill never come.
        if (made > 2000) app.quit();
    });
    // An interval of zero starts the next operation as soon as the event loop comes round again,
    // leaving little idle time for a kill to fall into.
    tick.start(0);
    return app.exec();
}

int whole(int argc, char** argv) {
    if (argc < 5) fail("usage");
    const std::filesystem::path folder = argv[2];
    const std::string password = argv[3];
    const std::string operation = argv[4];
    // Only restore and import read it; the other operations leave it empty.
    const std::filesystem::path file = argc > 5 ? argv[5] : "";
    QApplication app(argc, argv);
    initShellResources();
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<TireloApp> root = unlockedRoot(folder, password);
    VaultSession& session = root->session();
    // Sent after the unlock, so that a kill timed from this line falls in the operation and not in
    // the opening of the vault.
    report("ready");

    if (operation == "restore") {
        // Empty means still running and false means finished without success; both the timeout and
        // the refusal end in the same failure below.
        std::optional<bool> restored;
        auto task = restore::restaurerUneSauvegarde(session, file, [&](bool done) { restored = done; });
        if (!waitUntil([&] { return restored.has_value(); }) || !*restored)
            fail("not restored: " + session.errorMessage().value_or(""));
    } else if (operation == "reset") {
        if (!now::remettreAZero(session, password, "NMDAQVGRV YXX JTLMJC XTDXDVN"))
            fail("not reset: " + session.errorMessage().value_or(""));
    } else if (operation == "family") {
        std::optional<Uuid> family;
        for (const Family& f : session.vault()->families())
            if (f.name == "Famille 0") family = f.id;
        // The vault must have been prepared with a family of exactly that name.
        if (!family) fail("no family");
        families::supprimerLaFamille(session, *family);
        if (session.errorMessage()) fail("family not deleted: " + *session.errorMessage());
    } else if (operation == "import") {
        imports::ouvrirUnTableau(session, file);
        if (!session.importDeTableau()) fail("sheet not opened: " + session.errorMessage().value_or(""));
        imports::importerLaFeuille(session, session.clock().now());
        // The result of the wait is not tested: a timeout shows in the next check, as the import
        // then has no outcome to give.
        waitUntil([&] { return !session.travail(); });
        if (!session.finDImportDeTableau())
            fail("sheet not imported: " + session.errorMessage().value_or(""));
    } else {
        fail("unknown operation " + operation);
    }
    // Comes before the root is destroyed, unlike in journey: it says that the operation is
    // complete, not that the program has closed.
    report("done");
    return 0;
}

// Gives the dumpable flag, then the soft and hard core limits. "hardened 0 0 0" is a process that
// may not be dumped and whose core size limit is zero and cannot be raised without privilege.
void reportHardening() {
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    report("hardened " + std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) + " " +
           std::to_string(core.rlim_cur) + " " + std::to_string(core.rlim_max));
}

// Ends the way a crash does, so that the system writes a core file if it may.
[[noreturn]] void crash() {
    // A handler installed earlier could swallow the signal, so the default action is put back
    // first. The exit below is reached only if the signal did not end the process, and its status
    // 3 differs from the 2 of fail.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
    std::_Exit(3);
}

// Drops the right to lock memory whatever the user's limit, then makes keys every way there is:
// they must work the same, unlocked, and still stay out of core dumps.
int keysUnlocked() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capabilities over two structures of 32 bits each, and
    // the index and mask macros find the right bit.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
        // With this capability a process, such as one run by root, locks memory regardless of the
        // limit, so lowering the limit alone would not be enough. Clearing the permitted set as
        // well keeps it from being taken back.
        data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
        data[CAP_TO_INDEX(CAP_IPC_LOCK)].permitted &= ~CAP_TO_MASK(CAP_IPC_LOCK);
        ::syscall(SYS_capset, &header, data);
    }
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_MEMLOCK, &none);
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Proves that locking is really refused here; otherwise the checks below would not be
    // exercising unlocked keys.
    if (probe != MAP_FAILED && ::mlock(probe, pageSize) == 0) fail("locking could not be refused");

    auto random = SymmetricKey::random();
    if (!random) fail("no random key");
    auto copy = SymmetricKey::fromBytes(random->bytes());
    if (!copy || !(*copy == *random)) fail("a copy differs");
    // Starts out as a different key, so that the assignment has to replace existing key bytes.
    SymmetricKey assigned = *SymmetricKey::random();
    assigned = *random;
    if (!(assigned == *random)) fail("an assigned key differs");
    const Bytes salt(KeyDerivation::saltLength, 7);
    const SymmetricKey derived = KeyDerivation::deriveKey("mot de passe", salt, 1, 8192);
    if (!(derived == KeyDerivation::deriveKey("mot de passe", salt, 1, 8192)))
        fail("derivation not repeatable");
    // Only the last letter differs, with the same salt and parameters.
    if (derived == KeyDerivation::deriveKey("mot de passf", salt, 1, 8192))
        fail("derivation ignores the password");
    // One key for each way of making it: random, from bytes, by assignment and by derivation.
    const SymmetricKey* keys[] = {&*random, &*copy, &assigned, &derived};
    for (const SymmetricKey* key : keys) {
        // First what the key says of itself, then what the kernel says of the page that holds it:
        // "lo" marks locked memory and "dd" memory left out of core dumps.
        if (key->isLocked()) fail("a key says it is locked");
        const auto flags = mappingFlags(key->bytes().data());
        if (hasFlag(flags, "lo")) fail("a key's page is locked");
        if (!hasFlag(flags, "dd")) fail("a key's page would go into a core dump");
    }
    report("ok");
    return 0;
}

}  // namespace
}  // namespace tirelo::test

// The order matters: the core limit is raised first, then the process is hardened, and only then
// does the mode run. A missing or unknown mode falls through to the usage text and status 64.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // As a user who allows core files would start it.
    if (mode == "hardening" || mode == "plain-crash") {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        // Any user may raise the soft limit up to the hard one. Done before hardening, so that a
        // missing core file is owed to the hardening and not to a low limit inherited from the
        // shell.
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    // What the shipped program does first; the control case alone goes without.
    if (mode != "plain-crash") tirelo::hardenProcess();
    if (mode == "hardening") {
        tirelo::test::reportHardening();
        tirelo::test::crash();
    }
    if (mode == "plain-crash") tirelo::test::crash();
    if (mode == "keys-unlocked") return tirelo::test::keysUnlocked();
    if (mode == "journey") return tirelo::test::journey(argc, argv);
    if (mode == "saver") return tirelo::test::saver(argc, argv);
    if (mode == "whole") return tirelo::test::whole(argc, argv);
    std::fputs(
        "usage: hardening | plain-crash | keys-unlocked | journey | saver <folder> <run> <password> | "
        "whole <folder> <password> <operation> [<file>]\n",
        stderr);
    return 64;
}
