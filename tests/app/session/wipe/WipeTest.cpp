// Every block this program frees is searched, while a probe is armed, for texts that must have
// been overwritten first, in UTF-8 and in UTF-16 (Qt's strings). Its own program: the allocator of
// the whole binary is replaced, C++'s and, outside the sanitizer's builds, the C library's free and
// realloc, which Qt's strings go through.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "Tirelo/services/QtRecoverySheetPrinter.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/TexteLibreDeFiche.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "Tirelo/views/access/FirstRunView.h"
#include "Tirelo/views/access/UnlockView.h"
#include "tests/support/session/SessionFixture.h"

namespace {

constexpr std::size_t maxMarkers = 16;
std::atomic<bool> armed{false};
std::atomic<int> unwiped{0};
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
template <class Run>
int unwipedDuring(const std::vector<std::string>& texts, Run run) {
    markerCount = 0;
    for (const std::string& text : texts) {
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
            UnlockView view(s);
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
// let it go (what Qt's text document keeps of it inside Qt is out of the program's reach).
TEST_F(WipeTest, TheRecoveryCodeCardAndSheetLeaveNoCodeBehind) {
    if (!cLibraryProbed) GTEST_SKIP() << "the sanitizer keeps the C library's allocator";
    VaultSession& s = unlockedSession();
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
    const std::string code = *s.codeDeSecoursAffiche();
    const std::filesystem::path pdf =
        std::filesystem::temp_directory_path() / ("tirelo-wipe-" + std::to_string(::getpid()) + ".pdf");
    sparingQtText = true;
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
            QtRecoverySheetPrinter::render(copy, printer);
        }
        access::lock(s, true);
        settle();
    });
    sparingQtText = false;
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    std::filesystem::remove(pdf);
}

}  // namespace
}  // namespace tirelo::test
