/*
 * Checks that a copied secret leaves the clipboard when its delay is over, and that something
 * copied since then is left alone. SecretClipboard works through a PasteboardWriting: most tests
 * give it a board in memory, whose change count rises with each copy or clear, and the last two
 * give it the desktop clipboard on the offscreen platform. The delays are real, so the tests run
 * the event loop until the contents or pendingCount show that a clear has had its turn.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

// A clipboard in memory. `refuseClears` plays a desktop that ignores a clear from an unfocused
// window.
class FakePasteboard final : public PasteboardWriting {
public:
    std::int64_t count = 0;
    std::optional<std::string> contents;
    bool refuseClears = false;
    int clears = 0;

    std::int64_t changeCount() override { return count; }
    void writeConcealed(std::string_view value) override {
        contents = std::string(value);
        ++count;
    }
    // The attempt is counted even when it is refused. A refusal leaves contents and count as they
    // were, so the board still looks like the one the secret was written to.
    void clearContents() override {
        ++clears;
        if (refuseClears) return;
        contents.reset();
        ++count;
    }
    // Another program copies.
    void copyElsewhere(const std::string& value) {
        // Raises the count just as a secret does, so a pending clear finds a board that has
        // changed since its own copy.
        contents = value;
        ++count;
    }
};

struct SecretClipboardTest : ::testing::Test {
    void SetUp() override { application(); }
    // Shared with the SecretClipboard under test, so the board can still be read after that object
    // is destroyed.
    std::shared_ptr<FakePasteboard> board = std::make_shared<FakePasteboard>();
};

// The time from now until the fake clipboard is emptied, or nothing when it stays full.
std::optional<std::chrono::milliseconds> timeUntilCleared(FakePasteboard& board) {
    QElapsedTimer clock;
    clock.start();
    // Gives up after spinUntil's default of five seconds, so the delays tested with it must stay
    // well below that.
    if (!spinUntil([&] { return !board.contents; })) return std::nullopt;
    return std::chrono::milliseconds(clock.elapsed());
}

TEST_F(SecretClipboardTest, ACopyIsClearedAfterTheDelayAndNotBefore) {
    SecretClipboard clipboard(board);
    clipboard.copy("s3cret", 200ms);
    EXPECT_EQ(board->contents, "s3cret");
    EXPECT_EQ(clipboard.pendingCount(), 1u);
    const auto cleared = timeUntilCleared(*board);
    ASSERT_NE(cleared, std::nullopt);
    EXPECT_GE(*cleared, 200ms);
    EXPECT_EQ(clipboard.pendingCount(), 0u);
    EXPECT_EQ(SecretClipboard::defaultClearDelay, 60s);
}

TEST_F(SecretClipboardTest, ALaterCopySurvivesTheEarlierClearAndIsClearedAfterItsOwnDelay) {
    SecretClipboard clipboard(board);
    clipboard.copy("first", 10ms);
    clipboard.copy("second", 300ms);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    // Two clears are pending at first. The one due after 10 ms finds the second copy on the board
    // and asks for nothing, so clears stays 0 until the second copy's own 300 ms are over.
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 1; }));
    EXPECT_EQ(board->contents, "second");
    EXPECT_EQ(board->clears, 0);
    ASSERT_TRUE(spinUntil([&] { return !board->contents; }));
    EXPECT_GE(sinceSecond.elapsed(), 300);
    EXPECT_EQ(board->clears, 1);
}

TEST_F(SecretClipboardTest, AnotherProgramsCopyIsLeftInPlace) {
    SecretClipboard clipboard(board);
    clipboard.copy("s3cret", 30ms);
    board->copyElsewhere("a recipe");
    // Waits on pendingCount because the contents do not change here: the clear comes due, sees the
    // other program's copy and is dropped.
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 0; }));
    EXPECT_EQ(board->contents, "a recipe");
    EXPECT_EQ(board->clears, 0);
}

TEST_F(SecretClipboardTest, PendingClearsRunAtOnceWhenCutShort) {
    {
        SecretClipboard clipboard(board);
        // An hour is far longer than the test runs, so an empty board must come from
        // clearPendingNow and not from the timer.
        clipboard.copy("s3cret", 1h);
        clipboard.clearPendingNow();
        EXPECT_FALSE(board->contents);
        EXPECT_EQ(clipboard.pendingCount(), 0u);
    }
    {
        SecretClipboard clipboard(board);
        clipboard.copy("s3cret", 1h);
        board->copyElsewhere("a recipe");
        // Cutting short skips the wait but not the check that the board still holds the secret.
        clipboard.clearPendingNow();
        EXPECT_EQ(board->contents, "a recipe");
    }
    {
        // Going away counts as cutting short.
        auto clipboard = std::make_unique<SecretClipboard>(board);
        clipboard->copy("s3cret", 1h);
        clipboard.reset();
        EXPECT_FALSE(board->contents);
    }
}

TEST_F(SecretClipboardTest, PendingClearsRunWhenTheProgramQuits) {
    SecretClipboard clipboard(board);
    clipboard.copy("s3cret", 1h);
    // Queued with a zero timer so that it runs inside exec: a quit asked for before the loop
    // starts would have no effect.
    QTimer::singleShot(0, &application(), &QCoreApplication::quit);
    application().exec();
    EXPECT_FALSE(board->contents);
    EXPECT_EQ(clipboard.pendingCount(), 0u);
}

TEST_F(SecretClipboardTest, AClearRefusedWhileInactiveIsAskedAgainOnActivation) {
    // The refusal must happen while the application is inactive, or the rest of the test would
    // show nothing about activation.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    SecretClipboard clipboard(board);
    board->refuseClears = true;
    clipboard.copy("s3cret", 1ms);
    // The pending count falls although the clear was refused. The copy moves to the awaiting
    // count, from which recheckAfterActivation tries once more.
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 0; }));
    EXPECT_EQ(board->contents, "s3cret");
    EXPECT_EQ(clipboard.awaitingActivationCount(), 1u);

    board->refuseClears = false;
    clipboard.recheckAfterActivation();
    EXPECT_FALSE(board->contents);
    EXPECT_EQ(clipboard.awaitingActivationCount(), 0u);

    // Not when something else was copied in the meantime.
    board->refuseClears = true;
    clipboard.copy("s3cret", 1ms);
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 0; }));
    // The board changed after the refusal, so the retry has to leave it alone even though clears
    // work again.
    board->copyElsewhere("a recipe");
    board->refuseClears = false;
    clipboard.recheckAfterActivation();
    EXPECT_EQ(board->contents, "a recipe");
}

// The desktop's clipboard, on the offscreen platform.
struct SystemPasteboardTest : ::testing::Test {
    void SetUp() override {
        application();
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        // Some platforms have no primary selection. Where there is one, known text is planted so
        // that a copy or clear reaching it would show.
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText("selected words", QClipboard::Selection);
    }
    // The primary selection is never touched (where the platform has one).
    static void expectSelectionUntouched() {
        if (QGuiApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "selected words");
        }
    }
};

TEST_F(SystemPasteboardTest, ACopyOffersTheTextMarkedAsASecretOnTheClipboardOnly) {
    auto board = std::make_shared<SystemPasteboard>();
    SecretClipboard clipboard(board);
    clipboard.copy("pâte à s3cret", 1h);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QString::fromUtf8("pâte à s3cret"));
    // Clipboard managers that know this hint keep the text out of their history.
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_TRUE(data->hasFormat("org.nspasteboard.ConcealedType"));
    EXPECT_TRUE(data->data("org.nspasteboard.ConcealedType").isEmpty());
    // Sorted because the order of formats does not matter here. Comparing the whole list also
    // shows that the secret is not offered in a further form, such as HTML.
    QStringList formats = data->formats();
    formats.sort();
    EXPECT_EQ(formats,
              (QStringList{"org.nspasteboard.ConcealedType", "text/plain", "x-kde-passwordManagerHint"}));
    expectSelectionUntouched();
}

TEST_F(SystemPasteboardTest, TheCopyIsClearedUnlessSomethingElseWasCopied) {
    auto board = std::make_shared<SystemPasteboard>();
    SecretClipboard clipboard(board);
    QClipboard* system = QGuiApplication::clipboard();

    const std::int64_t before = board->changeCount();
    clipboard.copy("s3cret", 30ms);
    // A rise is enough: the test does not ask for a step of exactly one.
    EXPECT_GT(board->changeCount(), before);
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 0; }));
    EXPECT_TRUE(system->text(QClipboard::Clipboard).isEmpty());

    clipboard.copy("s3cret", 30ms);
    // This text comes from the same process, so owning the clipboard does not prove that it still
    // holds the secret.
    system->setText("a recipe", QClipboard::Clipboard);
    ASSERT_TRUE(spinUntil([&] { return clipboard.pendingCount() == 0; }));
    EXPECT_EQ(system->text(QClipboard::Clipboard), "a recipe");
    expectSelectionUntouched();
}

}  // namespace
}  // namespace tirelo::test
