// Every block this program frees is searched, while a probe is armed, for texts that must have
// been overwritten first, in UTF-8 and in UTF-16 (Qt's strings). Its own program: the allocator of
// the whole binary is replaced, C++'s and, outside the sanitizer's builds, the C library's free and
// realloc, which Qt's strings go through.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tirelo/services/QtRecoverySheetPrinter.h"
#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/TexteLibreDeFiche.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "Tirelo/views/access/FirstRunView.h"
#include "Tirelo/views/access/UnlockView.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/readers/CSVText.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "TireloCore/readers/SpreadsheetImport.h"
#include "tests/support/XlsxBuilder.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace {

constexpr std::size_t maxMarkers = 16;
std::atomic<bool> armed{false};
std::atomic<int> unwiped{0};
// The blocks freed, while armed, by the thread that armed the probe.
pthread_t armingThread;
std::atomic<long> freedByArmingThread{0};
char markers[maxMarkers][128];
std::size_t markerLengths[maxMarkers];
std::size_t markerCount = 0;

void release(void* block) noexcept;

// WIPE_TRACE=1 prints where each unwiped block was freed (file and offset, for addr2line).
const bool tracing = std::getenv("WIPE_TRACE") != nullptr;
// Whether the Qt strings that Qt's own text classes free (a text document's buffer, the layout of
// its lines) are left out: Qt gives the program no way to overwrite them.
std::atomic<bool> sparingQtText{false};
thread_local bool inBacktrace = false;

bool in(const Dl_info& info, const char* library) {
    return info.dli_fname && std::strstr(info.dli_fname, library) != nullptr;
}

// The replaced allocator's own frames: what lies within a short distance of its functions.
bool inAllocator(void* frame) {
    static const std::uintptr_t starts[] = {
        reinterpret_cast<std::uintptr_t>(&release),
        reinterpret_cast<std::uintptr_t>(static_cast<void (*)(void*)>(&free)),
        reinterpret_cast<std::uintptr_t>(static_cast<void* (*)(void*, std::size_t)>(&realloc)),
        reinterpret_cast<std::uintptr_t>(static_cast<void (*)(void*) noexcept>(&::operator delete)),
        reinterpret_cast<std::uintptr_t>(
            static_cast<void (*)(void*, std::size_t) noexcept>(&::operator delete)),
        reinterpret_cast<std::uintptr_t>(static_cast<void (*)(void*) noexcept>(&::operator delete[])),
        reinterpret_cast<std::uintptr_t>(
            static_cast<void (*)(void*, std::size_t) noexcept>(&::operator delete[])),
    };
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    for (std::uintptr_t start : starts)
        if (at >= start && at - start < 512) return true;
    return false;
}

// A block that Qt's widgets or text classes free themselves: the first caller outside the
// allocator (Qt Core's deallocation aside) is in Qt Gui or Qt Widgets.
bool freedByQtText(void* const* frames, int n) {
    int i = 1;  // the first frame is the probe's own
    while (i < n && inAllocator(frames[i])) ++i;
    Dl_info info{};
    while (i < n && dladdr(frames[i], &info) && in(info, "libQt6Core")) ++i;
    return i < n && dladdr(frames[i], &info) && (in(info, "libQt6Gui") || in(info, "libQt6Widgets"));
}

void report(std::size_t marker, void* const* frames, int n) {
    std::fprintf(stderr, "--- unwiped block, marker %zu\n", marker);
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname)
            std::fprintf(stderr, "%s 0x%lx\n", info.dli_fname,
                         static_cast<unsigned long>(static_cast<char*>(frames[i]) -
                                                    static_cast<char*>(info.dli_fbase)));
    }
}

void inspect(void* block) noexcept {
    if (!block || !armed.load(std::memory_order_relaxed) || inBacktrace) return;
    if (pthread_equal(pthread_self(), armingThread))
        freedByArmingThread.fetch_add(1, std::memory_order_relaxed);
    const std::size_t size = malloc_usable_size(block);
    for (std::size_t m = 0; m < markerCount; ++m) {
        if (!memmem(block, size, markers[m], markerLengths[m])) continue;
        if (tracing || sparingQtText) {
            inBacktrace = true;
            void* frames[48];
            const int n = backtrace(frames, 48);
            const bool spared = sparingQtText && freedByQtText(frames, n);
            if (tracing && !spared) report(m, frames, n);
            inBacktrace = false;
            if (spared) return;
        }
        unwiped.fetch_add(1);
        return;
    }
}

void* allocate(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    const auto alignment = static_cast<std::size_t>(align);
    if (void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))
        return block;
    throw std::bad_alloc();
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool cLibraryProbed = false;
void release(void* block) noexcept {
    inspect(block);
    std::free(block);
}
#else
constexpr bool cLibraryProbed = true;
// free() below inspects every block.
void release(void* block) noexcept { std::free(block); }
#endif

}  // namespace

#ifndef __SANITIZE_ADDRESS__
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);

void free(void* block) {
    inspect(block);
    __libc_free(block);
}

// A block that moves leaves its old copy behind: it goes through free() to be inspected.
void* realloc(void* block, std::size_t size) {
    if (!block) return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    void* moved = __libc_malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    free(block);
    return moved;
}
}
#endif

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace tirelo::test {
namespace {

// A short text (kept inside the string itself) and a long one (in a buffer of its own).
constexpr const char* shortSecret = "Qz7#kW";
constexpr const char* longSecret = "Qz7#kW-un-mot-de-passe-bien-plus-long-que-seize";

// Counts the freed blocks that still held a marker while `run` ran.
// The texts are views (a list on the stack): no copy of them is left on the heap.
template <class Run>
int unwipedDuring(std::initializer_list<std::string_view> texts, Run run) {
    markerCount = 0;
    for (const std::string_view text : texts) {
        std::memcpy(markers[markerCount], text.data(), text.size());
        markerLengths[markerCount++] = text.size();
        // The same ASCII text as UTF-16, little-endian.
        for (std::size_t i = 0; i < text.size(); ++i) {
            markers[markerCount][2 * i] = text[i];
            markers[markerCount][2 * i + 1] = 0;
        }
        markerLengths[markerCount++] = 2 * text.size();
    }
    void* warm[1];
    backtrace(warm, 1);  // loads what it needs now, not from inside free()
    unwiped = 0;
    armingThread = pthread_self();
    freedByArmingThread = 0;
    armed = true;
    run();
    armed = false;
    return unwiped.load();
}

// The one application of the program, made before anything asks for an event loop, and kept to
// the end (Qt's own statics go before a static application would).
QApplication& widgets() {
    static int argc = 1;
    static char name[] = "test_app_session_wipe";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

class WipeTest : public SessionFixture {
protected:
    WipeTest() { widgets(); }

    // A session listing as many entries as a list that is freed off the main thread, each but the
    // first `plain` holding the long secret as its password, in its comment (which its search text
    // holds) and in a version; ten more in the trash, which the entry cache holds decoded. The
    // first ones hold a password of their own ("court-" and their number) alone.
    static constexpr int plain = 200;
    VaultSession& longListSession() {
        VaultSession& s = unlockedSession();
        s.store()->inOneCommit([&] {
            for (std::size_t i = 0; i < VaultSession::droppedOffThread + 10; ++i) {
                // The texts written in place and wiped after: no block this makes is reused, later,
                // with the secret still in it.
                Entry entry(Uuid::random(), {{EntryField::subject, "Fiche " + std::to_string(i)}},
                            std::nullopt, {}, std::nullopt, Date(10), Date(20), Date(20), false);
                if (i < plain) {
                    entry.fields[EntryField::password] = "court-" + std::to_string(i);
                } else {
                    EntryVersion version({}, Date(10));
                    version.fields[EntryField::password] = longSecret;
                    entry.fields[EntryField::password] = longSecret;
                    entry.fields[EntryField::comment] = longSecret;
                    entry.versions.push_back(std::move(version));
                }
                s.vault()->saveEntry(entry);
                if (i >= VaultSession::droppedOffThread) s.vault()->trashEntry(entry.id(), Date(30));
                wipeTexts(entry);
            }
        });
        s.refresh();
        deriveSearchTexts(s);
        return s;
    }
    // The search texts of the whole list, made as the filter makes them.
    static void deriveSearchTexts(const VaultSession& s) {
        EXPECT_EQ(s.fiches().size(), VaultSession::droppedOffThread);
        for (std::size_t i = 0; i < s.fiches().size(); ++i) s.searchText(i);
    }
    // Where the listed passwords and search texts lie now: what replaces or empties the list
    // leaves them where they are until their blocks are freed.
    static std::vector<std::string_view> textsOf(const VaultSession& s) {
        std::vector<std::string_view> held;
        for (std::size_t i = 0; i < s.fiches().size(); ++i) {
            held.push_back(s.fiches()[i].fields.at(EntryField::password));
            held.push_back(s.searchText(i));
        }
        return held;
    }
    // How many of them still hold the long secret; read only while their blocks stand.
    static std::size_t readableAmong(const std::vector<std::string_view>& held) {
        std::size_t readable = 0;
        for (const std::string_view text : held)
            readable += std::search(text.begin(), text.end(), longSecret,
                                    longSecret + std::strlen(longSecret)) != text.end();
        return readable;
    }
};

// Holds every thread of the global pool until released, so that what is handed to it waits.
class BusyPool {
public:
    BusyPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i)
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                go_.acquire();
            });
        started_.acquire(threads_);
    }
    ~BusyPool() { release(); }
    void release() {
        go_.release(threads_);
        threads_ = 0;
    }

private:
    int threads_;
    QSemaphore started_;
    QSemaphore go_;
};

// Types as a user does, one key at a time (no string of the test's own holds the text).
void typeInto(QLineEdit* field, const char* text) {
    field->setFocus();
    for (const char* key = text; *key; ++key) QTest::keyClick(field, *key);
}

void typeInto(QPlainTextEdit* field, const char* text) {
    field->setFocus();
    for (const char* key = text; *key; ++key) {
        if (*key == '\n')
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::keyClick(field, *key);
    }
}

// Another program asks the X server for the clipboard as UTF-8 text, as a clipboard manager does,
// while this one answers from its event loop: whether it got exactly `expected`. A process of its
// own, so that what it reads is not in this one's memory. False where there is no X server.
bool anotherProgramReadsTheClipboard(const char* expected) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    int answer[2];
    if (::pipe(answer) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        armed = false;  // the probe counts this process's blocks only
        ::close(answer[0]);
        char same = 0;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            const auto atom = [c](const char* name) {
                xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                    c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
                const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
                std::free(reply);
                return found;
            };
            const xcb_atom_t into = atom("TIRELO_LECTURE");
            xcb_convert_selection(c, window, atom("CLIPBOARD"), atom("UTF8_STRING"), into, XCB_CURRENT_TIME);
            xcb_flush(c);
            while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
                const bool notified = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                std::free(event);
                if (notified) break;
            }
            if (xcb_get_property_reply_t* property = xcb_get_property_reply(
                    c, xcb_get_property(c, 1, window, into, XCB_ATOM_ANY, 0, 1 << 16), nullptr)) {
                const auto length = static_cast<std::size_t>(xcb_get_property_value_length(property));
                same = length == std::strlen(expected) &&
                       std::memcmp(xcb_get_property_value(property), expected, length) == 0;
                std::free(property);
            }
        }
        xcb_disconnect(c);
        [[maybe_unused]] const ssize_t written = ::write(answer[1], &same, 1);
        ::_exit(0);
    }
    ::close(answer[1]);
    char same = 0;
    if (child > 0) {
        // The event loop serves the request meanwhile.
        waitUntil([&] {
            pollfd ready{answer[0], POLLIN, 0};
            return ::poll(&ready, 1, 0) > 0;
        });
        if (::read(answer[0], &same, 1) != 1) same = 0;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(answer[0]);
    return same != 0;
}

// The probe itself finds what is freed as it was, short texts inside a map's nodes included.
TEST_F(WipeTest, TheProbeSeesTextsFreedUnwiped) {
    auto* text = new std::string(longSecret);
    EXPECT_GT(unwipedDuring({longSecret}, [&] { delete text; }), 0);
    auto* fields = new EntryFields{{EntryField::password, shortSecret}};
    EXPECT_GT(unwipedDuring({shortSecret}, [&] { delete fields; }), 0);
    auto* wiped = new EntryFields{{EntryField::password, shortSecret}};
    EXPECT_EQ(unwipedDuring({shortSecret},
                            [&] {
                                wipeFields(*wiped);
                                delete wiped;
                            }),
              0);
}

TEST_F(WipeTest, LockingOverwritesEverySecretTheSessionHeld) {
    VaultSession& s = unlockedSession();
    std::vector<EntryVersion> versions{EntryVersion({{EntryField::password, longSecret}}, Date(10))};
    const Entry entry(Uuid::random(), {{EntryField::subject, "Banque"}, {EntryField::password, shortSecret}},
                      std::nullopt, std::move(versions), std::nullopt, Date(10), Date(20), Date(20), false);
    s.vault()->saveEntry(entry);
    s.refresh();
    ASSERT_EQ(s.fiches().size(), 1u);
    revelations::basculerLaRevelation(s, entry.id(), std::nullopt, shortSecret);
    revelations::basculerLaRevelation(s, entry.id(), 0, longSecret);
    drafts::ouvrirLaFiche(s, entry.id());
    ASSERT_NE(s.brouillon(), nullptr);
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
    const std::string code = *s.codeDeSecoursAffiche();
    ASSERT_EQ(s.revealedValues().size(), 2u);

    EXPECT_EQ(unwipedDuring({shortSecret, longSecret, code}, [&] { access::lock(s, true); }), 0);
    EXPECT_TRUE(s.fiches().empty());
    EXPECT_EQ(s.codeDeSecoursAffiche(), std::nullopt);
}

// A long list locks with every text it held overwritten before the lock returns: its entries', the
// search texts derived from them and the trashed entries' in the entry cache, whether the pool's
// threads share the work or are all busy elsewhere. What frees them afterwards finds nothing.
TEST_F(WipeTest, LockingALongListLeavesNothingReadable) {
    VaultSession& s = longListSession();
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "pool busy" : "pool free");
        if (busy) {
            now::unlock(s, password);
            deriveSearchTexts(s);
        }
        // With the pool held, their blocks outlive the lock.
        const std::vector<std::string_view> held = textsOf(s);
        std::size_t readable = 0;
        const int found = unwipedDuring({longSecret}, [&] {
            std::optional<BusyPool> pool;
            if (busy) pool.emplace();
            access::lock(s, true);
            EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
            if (busy) {
                readable = readableAmong(held);
                pool->release();
            }
            QThreadPool::globalInstance()->waitForDone();
        });
        EXPECT_EQ(readable, 0u);
        EXPECT_EQ(found, 0);
    }
}

// A job's relisting that finds the list shown (a sheet whose rows were all already there) takes
// it whole: silently, each entry's derived values those of a whole listing, and none of the long
// list it replaces freed on the main thread; a worker overwrites it before it frees it.
TEST_F(WipeTest, AnUnchangedRelistingOfALongListGoesOffTheMainThreadOverwritten) {
    VaultSession& s = longListSession();
    std::vector<Uuid> shown;
    for (const Entry& entry : s.fiches()) shown.push_back(entry.id());
    VaultSession::Relisting relisting;
    std::vector<Entry> none;
    relisting.make(*s.vault(), none, s.entryCache());
    ASSERT_TRUE(relisting.listing);
    SignalRecorder recorder(s);
    long freedHere = 0;
    const int found = unwipedDuring({longSecret}, [&] {
        relisting.handTo(s);
        freedHere = freedByArmingThread.load();
        QThreadPool::globalInstance()->waitForDone();
    });
    EXPECT_EQ(found, 0);
    EXPECT_LT(freedHere, 100);
    EXPECT_EQ(recorder.count("fiches"), 0);

    const VaultSession::Listing fresh = VaultSession::Listing::prepare(s.vault()->entries());
    ASSERT_EQ(s.fiches().size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(s.fiches()[i].id(), shown[i]);
        ASSERT_EQ(s.fiche(shown[i]), &s.fiches()[i]);
        ASSERT_EQ(s.titleSortKey(i), *fresh.derived[i].titleKey);
        ASSERT_EQ(s.searchText(i), *fresh.derived[i].searchText);
    }
    EXPECT_EQ(s.titleOrder(), fresh.titleOrder);
    EXPECT_EQ(s.entriesIn(ChoixDeFamille::sansFamille()), static_cast<std::int64_t>(shown.size()));
}

// A listing handed over keeps none of the records the session read before, trashed entries
// decoded among them: a short list's go as it is taken, not with the job that brought it, which
// lives on past the lock that may follow its end.
TEST_F(WipeTest, AHandedOverListingKeepsNoneOfTheRecordsReadBefore) {
    VaultSession& s = unlockedSession();
    Entry entry(Uuid::random(), {{EntryField::subject, "Banque"}}, std::nullopt, {}, std::nullopt, Date(10),
                Date(20), Date(20), false);
    entry.fields[EntryField::password] = longSecret;
    s.vault()->saveEntry(entry);
    s.vault()->trashEntry(entry.id(), Date(30));
    wipeTexts(entry);
    s.vault()->createEntry({{EntryField::subject, "Club"}}, std::nullopt, Date(40));
    s.refresh();
    const std::size_t read = s.entryCache().size();
    ASSERT_EQ(read, 2u);
    VaultSession::Relisting relisting;
    std::vector<Entry> none;
    relisting.make(*s.vault(), none, s.entryCache());
    EXPECT_EQ(unwipedDuring({longSecret}, [&] { relisting.handTo(s); }), 0);
    EXPECT_EQ(relisting.cache.size(), 0u);
    EXPECT_EQ(s.entryCache().size(), read);
}

// A job whose end replaces the long list shown, which the lock then follows.
class AJobThenALock : public WipeTest, public ::testing::WithParamInterface<const char*> {
public:
    using SessionFixture::folder;
    using SessionFixture::password;
    using SessionFixture::spy;

    AJobThenALock() { spy->forwardsChangeStamp = true; }

    void idle(VaultSession& s) {
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
        ASSERT_EQ(s.errorMessage(), std::nullopt);
    }
    // Every row already in the vault: the listing after it is the one shown. The rows hold none of
    // the secret, which only the vault's texts bring.
    void importNothingNew(VaultSession& s) {
        const std::filesystem::path sheet = folder / "deja-presents.csv";
        {
            std::ofstream out(sheet, std::ios::binary);
            out << "Libellé;Mot de passe\n";
            for (int i = 0; i < plain; ++i) out << "Fiche " << i << ";court-" << i << "\n";
        }
        imports::ouvrirUnTableau(s, sheet);
        ASSERT_TRUE(s.importDeTableau());
        const std::size_t listed = s.fiches().size();
        ASSERT_TRUE(imports::importerLaFeuille(s, Date(100)));
        idle(s);
        EXPECT_EQ(s.fiches().size(), listed);
    }
    // Another program rewrote an entry: the session lists again on a worker, and its list changes.
    void relistAfterAnotherProgramWrote(VaultSession& s) {
        Entry changed = s.fiches().front();
        changed.fields[EntryField::subject] = "Fiche renommée ailleurs";
        s.vault()->saveEntry(changed);
        wipeTexts(changed);
        ++spy->otherWrites;
        s.refreshOffTheMainThread();
        ASSERT_TRUE(s.travail());
        idle(s);
        ASSERT_NE(s.fiche(changed.id()), nullptr);
        EXPECT_EQ(s.fiche(changed.id())->title(), "Fiche renommée ailleurs");
    }
    // A restore ends locked.
    void restore(VaultSession& s) {
        const std::filesystem::path file = folder / "sauvegarde.tirelo";
        std::filesystem::remove(file);
        Backup::exportTo(spy->inner(), file);
        std::optional<bool> restored;
        auto task = restore::restaurerUneSauvegarde(s, file, [&](bool r) { restored = r; });
        ASSERT_TRUE(waitForWork(s, [&] { return restored.has_value() && !s.travail(); }));
        EXPECT_TRUE(*restored);
    }
    void run(VaultSession& s, std::string_view job) {
        if (job == "importOfNothingNew") return importNothingNew(s);
        if (job == "relistingAfterAnotherProgramWrote") return relistAfterAnotherProgramWrote(s);
        if (job == "restore") return restore(s);
        FAIL() << job;
    }
};

// Whatever the job's end replaced of a long list (the list shown, the records read before) is
// overwritten before the lock that follows says it is locked, even when every thread of the pool
// is busy and its worker has not started; the session going at the program's end overwrites it
// too. Nothing of it is freed unwiped, whether the pool's threads are held or free (the lock
// then meets the worker as it overwrites).
TEST_P(AJobThenALock, LeavesNoneOfTheReplacedTextsReadable) {
    longListSession();
    for (const bool busy : {true, false}) {
        for (const bool quit : {false, true}) {
            SCOPED_TRACE(std::string(busy ? "pool busy" : "pool free") +
                         (quit ? ", session gone" : ", lock"));
            // The session going is its program's end: one made for it over the same store.
            VaultSession& open = quit ? makeSession() : session();
            if (open.stage() != VaultSession::Stage::unlocked) {
                ASSERT_TRUE(now::unlock(open, password));
                deriveSearchTexts(open);
            }
            const std::vector<std::string_view> held = textsOf(open);
            std::size_t readable = 0;
            const int found = unwipedDuring({longSecret}, [&] {
                std::optional<BusyPool> pool;
                if (busy) pool.emplace();
                run(open, GetParam());
                if (HasFatalFailure()) return;
                if (quit) {
                    makeSession();
                } else {
                    if (open.stage() == VaultSession::Stage::unlocked) access::lock(open, true);
                    EXPECT_EQ(open.stage(), VaultSession::Stage::locked);
                }
                if (busy) readable = readableAmong(held);
                pool.reset();
                QThreadPool::globalInstance()->waitForDone();
            });
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(readable, 0u);
            EXPECT_EQ(found, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, AJobThenALock,
                         ::testing::Values("importOfNothingNew", "relistingAfterAnotherProgramWrote",
                                           "restore"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// What was typed on the creation and unlock screens, the way to the key derivation included, is
// overwritten before it is freed: at a failed try, at the opening and at the lock.
TEST_F(WipeTest, TheAccessScreensLeaveNoTypedPasswordBehind) {
    if (!cLibraryProbed) GTEST_SKIP() << "the sanitizer keeps the C library's allocator";
    VaultSession& s = makeSession();
    ASSERT_EQ(s.stage(), VaultSession::Stage::firstRun);
    const int created = unwipedDuring({longSecret}, [&] {
        {
            FirstRunView view(s);
            view.show();
            typeInto(view.findChild<QLineEdit*>("motDePasse"), longSecret);
            typeInto(view.findChild<QLineEdit*>("confirmation"), longSecret);
            view.creer();
            ASSERT_TRUE(waitUntil([&] { return s.stage() == VaultSession::Stage::unlocked; }));
        }
        access::lock(s, true);
        settle();
    });
    EXPECT_EQ(created, 0);

    // The wrong try is not looked for: typing over it, selected, makes Qt copy it into an
    // accessibility event it frees as it is, out of the program's reach.
    const int unlocked = unwipedDuring({longSecret}, [&] {
        {
            SecretClipboard presse(std::make_shared<SystemPasteboard>());
            UnlockView view(s, presse);
            view.show();
            auto* field = view.findChild<QLineEdit*>("motDePasse");
            typeInto(field, shortSecret);
            view.deverrouiller();
            ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }));
            ASSERT_EQ(s.stage(), VaultSession::Stage::locked);
            typeInto(field, longSecret);  // over the selected wrong one
            view.deverrouiller();
            ASSERT_TRUE(waitUntil([&] { return s.stage() == VaultSession::Stage::unlocked; }));
        }
        access::lock(s, true);
        settle();
    });
    EXPECT_EQ(unlocked, 0);
}

// Decoding a record leaves nothing of its texts behind but the entry it gives.
TEST_F(WipeTest, DecodingAnEntryWipesItsDocument) {
    auto vault = createVault();
    std::vector<EntryVersion> versions{EntryVersion({{EntryField::password, shortSecret}}, Date(10))};
    const Entry entry(Uuid::random(), {{EntryField::password, longSecret}, {EntryField::comment, longSecret}},
                      std::nullopt, std::move(versions), std::nullopt, Date(10), Date(20), Date(20), false);
    vault->saveEntry(entry);
    std::optional<Entry> read;
    EXPECT_EQ(unwipedDuring({shortSecret, longSecret}, [&] { read = vault->entry(entry.id()); }), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(EntryField::password), longSecret);
}

// A draft typed as free text in the editor, saved, then the lock: nothing of what was typed is
// freed as it was, by the draft, the parser, the preview or the field.
TEST_F(WipeTest, AFreeTextTypedSavedAndLockedLeavesNoPasswordBehind) {
    if (!cLibraryProbed) GTEST_SKIP() << "the sanitizer keeps the C library's allocator";
    VaultSession& s = unlockedSession();
    sparingQtText = true;
    const int found = unwipedDuring({longSecret}, [&] {
        drafts::nouvelleFiche(s);
        {
            EditeurDeFiche editor(s, EditeurDeFiche::Services{});
            editor.show();
            auto* texte = editor.findChild<QPlainTextEdit*>("texteLibre");
            ASSERT_NE(texte, nullptr);
            typeInto(texte, "Login : marie\nMot de passe : ");
            typeInto(texte, longSecret);
            typeInto(texte, "\nCode porte 1234");
            editor.findChild<QPushButton*>("enregistrer")->click();
            ASSERT_EQ(s.brouillon(), nullptr);
            ASSERT_EQ(s.fiches().size(), 1u);
            access::lock(s, true);
            settle();
        }
        settle();
    });
    sparingQtText = false;
    EXPECT_EQ(found, 0);
}

// What is copied by hand out of the free text and out of a shown password, read by another program,
// then cleared after its delay, leaves nothing behind once the draft is saved and the vault locked.
TEST_F(WipeTest, CopiesByHandLeaveNoPasswordBehind) {
    if (!cLibraryProbed) GTEST_SKIP() << "the sanitizer keeps the C library's allocator";
    VaultSession& s = unlockedSession();
    SecretClipboard presse(std::make_shared<SystemPasteboard>());
    presse.setClearDelay(std::chrono::milliseconds(100));
    const bool readable = QGuiApplication::platformName() == QLatin1String("xcb");
    QClipboard& bureau = *QGuiApplication::clipboard();
    // Copies the selection, lets another program read it, then waits for the clear.
    const auto copyReadAndClear = [&](QWidget* field, const char* expected) {
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* held = bureau.mimeData();
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(held->hasFormat(SystemPasteboard::concealedType));
        if (readable) {
            EXPECT_TRUE(anotherProgramReadsTheClipboard(expected));
        }
        EXPECT_TRUE(waitUntil([&] { return presse.pendingCount() == 0; }));
        const QMimeData* after = bureau.mimeData();
        EXPECT_TRUE(!after || !after->hasFormat(QStringLiteral("text/plain")));
    };
    // What Qt's text classes keep of a field's text (its layout, its document) is out of reach.
    sparingQtText = true;
    const int shown = unwipedDuring({longSecret}, [&] {
        drafts::nouvelleFiche(s);
        s.brouillon()->setModeTexteActif(false);
        {
            EditeurDeFiche editor(s, EditeurDeFiche::Services{{}, {}, &presse});
            editor.show();
            editor.findChild<QToolButton*>("oeil")->click();
            auto* field = editor.findChild<QLineEdit*>("champ_password");
            ASSERT_NE(field, nullptr);
            typeInto(field, longSecret);
            field->selectAll();
            copyReadAndClear(field, longSecret);
            editor.findChild<QPushButton*>("enregistrer")->click();
            ASSERT_EQ(s.brouillon(), nullptr);
            access::lock(s, true);
            settle();
        }
        settle();
    });
    EXPECT_EQ(shown, 0);

    now::unlock(s, password);
    const int typed = unwipedDuring({longSecret}, [&] {
        drafts::nouvelleFiche(s);
        {
            EditeurDeFiche editor(s, EditeurDeFiche::Services{{}, {}, &presse});
            editor.show();
            auto* texte = editor.findChild<QPlainTextEdit*>("texteLibre");
            ASSERT_NE(texte, nullptr);
            typeInto(texte, longSecret);
            texte->selectAll();
            copyReadAndClear(texte, longSecret);
            typeInto(texte, "Login : marie\nMot de passe : ");
            typeInto(texte, longSecret);
            editor.findChild<QPushButton*>("enregistrer")->click();
            ASSERT_EQ(s.brouillon(), nullptr);
            access::lock(s, true);
            settle();
        }
        settle();
    });
    sparingQtText = false;
    EXPECT_EQ(typed, 0);
}

// Parsing a free text leaves only the fields it gives, whatever path a line takes through it.
TEST_F(WipeTest, TheFreeTextParserWipesItsCopies) {
    const std::string text = std::string("Mot de passe : ") + longSecret +
                             "\nbanque.exemple.fr\nmarie@exemple.fr\n" + longSecret +
                             "\nCommentaire : " + shortSecret + "\n" + longSecret + "\tencore";
    EXPECT_EQ(unwipedDuring({longSecret, shortSecret},
                            [&] {
                                EntryFields parsed = TexteLibreDeFiche::analyser(text);
                                EntryFields shown = parsed;
                                auto rows = TexteLibreDeFiche::champsCompris(shown);
                                std::string written = TexteLibreDeFiche::texte(parsed);
                                wipe(written);
                                for (auto& row : rows) wipe(row.texte);
                                wipeFields(shown);
                                wipeFields(parsed);
                            }),
              0);
}

// The card that shows a new recovery code, and its sheet printed, overwrite the code before they
// let it go. Nothing is spared: the sheet never hands the code to Qt's text classes.
TEST_F(WipeTest, TheRecoveryCodeCardAndSheetLeaveNoCodeBehind) {
    if (!cLibraryProbed) GTEST_SKIP() << "the sanitizer keeps the C library's allocator";
    VaultSession& s = unlockedSession();
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
    const std::string code = *s.codeDeSecoursAffiche();
    const std::filesystem::path pdf =
        std::filesystem::temp_directory_path() / ("tirelo-wipe-" + std::to_string(::getpid()) + ".pdf");
    const int found = unwipedDuring({code}, [&] {
        {
            CarteDuCodeDeSecours card(s, *s.codeDeSecoursAffiche(), [] {});
            card.show();
            settle();
            ASSERT_EQ(static_cast<std::size_t>(card.findChild<QLabel*>("code")->text().size()), code.size());
        }
        RecoverySheet sheet = recovery::feuilleDuCodeDeSecours(code, Date(10));
        RecoverySheet copy = sheet;
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            QtRecoverySheetPrinter::prepare(printer);
            EXPECT_TRUE(QtRecoverySheetPrinter::render(copy, printer));
        }
        access::lock(s, true);
        settle();
    });
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    std::filesystem::remove(pdf);
}

// The texts an imported file brings, found nowhere else: a password too short for a block of its
// own, and a long one, a login, an address and a note.
constexpr const char* fileShortPassword = "Jx5#pq";
constexpr const char* filePassword = "Mdp-du-fichier-Rt5@vX-assez-long";
constexpr const char* fileLogin = "identifiant.du.fichier.Wm4";
constexpr const char* fileUrl = "https://importe.exemple.fr/Zt8";
constexpr const char* fileNote = "Note-du-fichier-Pk2-en-commentaire";

// Where the probe's texts still lie, once the vault is locked, in the process's writable memory
// (the heaps, the stacks of every thread, the libraries' data), freed or not; the probe's own
// copies aside. The C library keeps a thread's stack once it ends, and a pool's threads live on,
// with whatever their tasks left there. Read through /proc/self/mem, which fails on a region
// gone meanwhile rather than fault. Outside the sanitizer's builds only: their allocator keeps
// freed blocks aside and maps far more.
char scanned[1 << 20];
char maps[1 << 16];
std::size_t readableInMemory() {
    std::size_t filled = 0;
    {
        const int fd = ::open("/proc/self/maps", O_RDONLY);
        if (fd < 0) return 0;
        for (ssize_t got; (got = ::read(fd, maps + filled, sizeof maps - 1 - filled)) > 0;)
            filled += static_cast<std::size_t>(got);
        ::close(fd);
    }
    maps[filled] = 0;
    const int memory = ::open("/proc/self/mem", O_RDONLY);
    if (memory < 0) return 0;
    // The probe's texts, its own buffers excepted.
    const auto own = [](std::uintptr_t at) {
        const auto inside = [at](const void* start, std::size_t size) {
            const auto from = reinterpret_cast<std::uintptr_t>(start);
            return at >= from && at < from + size;
        };
        return inside(markers, sizeof markers) || inside(scanned, sizeof scanned) ||
               inside(maps, sizeof maps);
    };
    constexpr std::size_t overlap = sizeof markers[0];
    std::size_t found = 0;
    for (char* line = maps; line && *line;) {
        char* next = std::strchr(line, '\n');
        if (next) *next++ = 0;
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        int named = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &named) < 3) break;
        if (perms[0] == 'r' && perms[1] == 'w') {
            for (unsigned long at = start; at < end;) {
                const std::size_t want = std::min<std::size_t>(sizeof scanned, end - at);
                const ssize_t got = ::pread(memory, scanned, want, static_cast<off_t>(at));
                if (got <= 0) break;
                const auto size = static_cast<std::size_t>(got);
                for (std::size_t m = 0; m < markerCount; ++m) {
                    for (std::size_t from = 0; from < size;) {
                        const void* hit = memmem(scanned + from, size - from, markers[m], markerLengths[m]);
                        if (!hit) break;
                        const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - scanned);
                        if (!own(at + offset)) {
                            ++found;
                            if (tracing)
                                std::fprintf(stderr, "--- readable, marker %zu, at %lx in %s\n", m,
                                             at + offset, line);
                        }
                        from = offset + 1;
                    }
                }
                // A text across two reads is read whole with the next one.
                at += size > overlap && size == want && at + size < end ? size - overlap : size;
            }
        }
        line = next;
    }
    ::close(memory);
    return found;
}

// The proposal of a plan folds the first rows' cells to match them with titles: a password among
// them, already folded, leaves nothing of what was made of it.
TEST_F(WipeTest, ProposingAPlanLeavesNoneOfTheCellsFolded) {
    constexpr const char* folded = "motdepassedufichierdeja42plie";
    const SpreadsheetSheet sheet("comptes", {{"Banque", folded}, {"Club", folded}});
    SpreadsheetImport::Plan plan;
    EXPECT_EQ(unwipedDuring({folded}, [&] { plan = SpreadsheetImport::suggestedPlan(sheet); }), 0);
    EXPECT_EQ(plan.roles.size(), 2u);
}

// How an import goes before the lock.
enum class Outcome { adds, addsNothing, cancelled, refused, assistantOpen };

struct ImportCase {
    const char* name;
    const char* file;  // one of the files below
    Outcome outcome;
};

// The files, written as another program would: in a process of its own, so that none of their
// texts passes through this one's memory but through the import.
void writeTheFiles(const std::filesystem::path& folder) {
    const auto rows = [](auto line) {
        for (int i = 0; i < 40; ++i) line(i, i % 2 ? fileShortPassword : filePassword);
    };
    const auto put = [&](const char* name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
    };
    std::string csv = "Libellé;URL;Identifiant;Mot de passe;Notes\n";
    rows([&](int i, const char* pw) {
        csv +=
            "Fiche " + std::to_string(i) + ";" + fileUrl + ";" + fileLogin + ";" + pw + ";" + fileNote + "\n";
    });
    put("comptes.csv", csv);
    std::string longer = csv;
    for (std::size_t i = 0; i <= CSVText::maxRows; ++i) longer += std::string("x;") + filePassword + "\n";
    put("trop-long.csv", longer);
    // UTF-16 cut off by a lone surrogate: undecodable once the rows are read.
    std::string utf16 = "\xFF\xFE";
    for (const char c : csv) utf16 += std::string{c, 0};
    put("abime.csv", utf16 + std::string("\x00\xD8", 2));

    // Logins and passwords as shared strings, the rest inline.
    const std::vector<std::string> shared = {fileLogin, filePassword, fileShortPassword};
    std::string data =
        test::XlsxBuilder::inlineRow(1, {"Libellé", "URL", "Identifiant", "Mot de passe", "Notes"});
    rows([&](int i, const char* pw) {
        const std::string n = std::to_string(i + 2);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Fiche " + std::to_string(i) +
                "</t></is></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>" + fileUrl +
                "</t></is></c><c r=\"C" + n + "\" t=\"s\"><v>0</v></c><c r=\"D" + n + "\" t=\"s\"><v>" +
                (pw == filePassword ? "1" : "2") + "</v></c><c r=\"E" + n + "\" t=\"inlineStr\"><is><t>" +
                fileNote + "</t></is></c></row>";
    });
    const auto workbook = [&](const std::string& sheetData) {
        const Bytes bytes = test::XlsxBuilder().sharedStrings(shared).sheet("Comptes", sheetData).build();
        return std::string(bytes.begin(), bytes.end());
    };
    put("comptes.xlsx", workbook(data));
    put("trop-long.xlsx",
        workbook(data + "<row r=\"50001\"><c r=\"A50001\" t=\"inlineStr\"><is><t>x</t></is></c></row>"));
    put("abime.xlsx", workbook(data + "<row><c><is><t>" + fileNote + "</row>"));

    std::string onePif;
    std::string trashed;
    rows([&](int i, const char* pw) {
        const std::string record = std::string(R"({"typeName":"webforms.WebForm","title":"Fiche )") +
                                   std::to_string(i) + R"(","location":")" + fileUrl +
                                   R"(","secureContents":{"notesPlain":")" + fileNote +
                                   R"(","fields":[{"designation":"username","value":")" + fileLogin +
                                   R"("},{"designation":"password","value":")" + pw + R"("}]})";
        onePif += record + "}\n" + std::string(OnePasswordImport::recordSeparator) + "\n";
        trashed += record + ",\"trashed\":true}\n" + std::string(OnePasswordImport::recordSeparator) + "\n";
    });
    put("export.1pif", onePif);
    put("corbeille.1pif", trashed);
    put("abime.1pif", onePif + "\xFF");
}

class AnImportThenALock : public WipeTest, public ::testing::WithParamInterface<ImportCase> {
public:
    using SessionFixture::folder;
    using SessionFixture::spy;

    void SetUp() override {
        const pid_t child = ::fork();
        if (child == 0) {
            armed = false;
            writeTheFiles(folder);
            ::_exit(0);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    static bool isOnePassword(const std::filesystem::path& file) { return file.extension() == ".1pif"; }

    // The import as the user asks for it: a sheet through the assistant's window.
    std::optional<bool> import(VaultSession& s, const std::filesystem::path& file, test::WorkerGate* gate) {
        std::optional<bool> done;
        if (isOnePassword(file)) {
            imports::importerUnFichier1PIF(
                s, file, Date(100), [&](std::optional<std::string> bilan) { done = bilan.has_value(); });
        } else {
            imports::ouvrirUnTableau(s, file);
            if (!s.importDeTableau()) return false;
            // Through the window where Qt's strings are probed too.
            QPushButton* importer = nullptr;
            if (cLibraryProbed) {
                auto* window = new AssistantDImport(s, s.importDeTableau());
                window->show();
                settle();
                importer = window->findChild<QPushButton*>("importer");
            }
            if (importer)
                importer->click();
            else
                imports::importerLaFeuille(s, Date(100));
            if (gate) {
                if (!waitUntil([&] { return gate->atteinte(); })) return std::nullopt;
                s.travail()->cancel();
                gate->ouvrir();
            }
            waitForWork(s, [&] { return !s.travail(); });
            done = !gate && !s.errorMessage().has_value();
            if (s.importDeTableau()) imports::terminerLImportDeTableau(s);
            settle();
            return done;
        }
        if (gate) {
            if (!waitUntil([&] { return gate->atteinte(); })) return std::nullopt;
            s.travail()->cancel();
            gate->ouvrir();
        }
        waitForWork(s, [&] { return done.has_value(); });
        return done;
    }
};

// Nothing of an imported file is freed as it was read, and none of it is readable once the vault
// says it is locked: whether the import adds entries, adds none, is stopped or refused, or leaves
// the assistant open through the lock.
TEST_P(AnImportThenALock, LeavesNoneOfTheFilesTextsBehind) {
    const ImportCase& c = GetParam();
    // Qt's strings go through the C library's allocator, which the sanitizer keeps.
    if (c.outcome == Outcome::assistantOpen && !cLibraryProbed) GTEST_SKIP() << "no window probed";
    VaultSession& s = unlockedSession();
    const std::filesystem::path file = folder / c.file;
    // A sheet adds nothing the second time; the trashed records add nothing at once.
    if (c.outcome == Outcome::addsNothing && !isOnePassword(file)) {
        ASSERT_EQ(import(s, file, nullptr), std::optional<bool>(true));
        ASSERT_GT(s.fiches().size(), 0u);
    }
    const std::size_t before = s.fiches().size();
    std::optional<bool> imported;
    QPointer<AssistantDImport> window;
    const int found = unwipedDuring({fileShortPassword, filePassword, fileLogin, fileUrl, fileNote}, [&] {
        std::optional<test::WorkerGate> gate;
        if (c.outcome == Outcome::cancelled) {
            gate.emplace();
            spy->beforeCall(test::StoreOperation::saveLine, 1, gate->arret());
        }
        if (c.outcome == Outcome::assistantOpen) {
            imports::ouvrirUnTableau(s, file);
            ASSERT_TRUE(s.importDeTableau());
            window = new AssistantDImport(s, s.importDeTableau());
            window->show();
            settle();
            ASSERT_FALSE(window->extraitsDeLaColonne(2)->text().isEmpty());
        } else {
            imported = import(s, file, gate ? &*gate : nullptr);
        }
        access::lock(s, true);
        ASSERT_EQ(s.stage(), VaultSession::Stage::locked);
        settle();
        QThreadPool::globalInstance()->waitForDone();
    });
    ASSERT_FALSE(HasFatalFailure());
    switch (c.outcome) {
        case Outcome::adds: EXPECT_EQ(imported, std::optional<bool>(true)); break;
        case Outcome::addsNothing: EXPECT_EQ(imported, std::optional<bool>(true)); break;
        case Outcome::cancelled:
        case Outcome::refused: EXPECT_EQ(imported, std::optional<bool>(false)); break;
        case Outcome::assistantOpen: EXPECT_EQ(window, nullptr); break;
    }
    EXPECT_EQ(found, 0);
    if (cLibraryProbed) {
        EXPECT_EQ(readableInMemory(), 0u);
    }
    ASSERT_TRUE(now::unlock(s, password));
    EXPECT_EQ(s.fiches().size(), before + (c.outcome == Outcome::adds ? 40u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AnImportThenALock,
    ::testing::Values(ImportCase{"csvThatAdds", "comptes.csv", Outcome::adds},
                      ImportCase{"csvThatAddsNothing", "comptes.csv", Outcome::addsNothing},
                      ImportCase{"csvCancelled", "comptes.csv", Outcome::cancelled},
                      ImportCase{"csvTooLarge", "trop-long.csv", Outcome::refused},
                      ImportCase{"csvDamaged", "abime.csv", Outcome::refused},
                      ImportCase{"csvAssistantOpen", "comptes.csv", Outcome::assistantOpen},
                      ImportCase{"xlsxThatAdds", "comptes.xlsx", Outcome::adds},
                      ImportCase{"xlsxThatAddsNothing", "comptes.xlsx", Outcome::addsNothing},
                      ImportCase{"xlsxCancelled", "comptes.xlsx", Outcome::cancelled},
                      ImportCase{"xlsxTooLarge", "trop-long.xlsx", Outcome::refused},
                      ImportCase{"xlsxDamaged", "abime.xlsx", Outcome::refused},
                      ImportCase{"xlsxAssistantOpen", "comptes.xlsx", Outcome::assistantOpen},
                      ImportCase{"onePasswordThatAdds", "export.1pif", Outcome::adds},
                      ImportCase{"onePasswordThatAddsNothing", "corbeille.1pif", Outcome::addsNothing},
                      ImportCase{"onePasswordCancelled", "export.1pif", Outcome::cancelled},
                      ImportCase{"onePasswordDamaged", "abime.1pif", Outcome::refused}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirelo::test
