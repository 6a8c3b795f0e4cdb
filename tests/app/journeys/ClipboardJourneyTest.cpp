/*
 * Follows a password from its card to the clipboard and checks both ways it leaves again: when the
 * shortened delay runs out, and when the program quits. The fixture builds the vault and the entry
 * through the widgets; the test then reads Qt's global clipboard, which outlives the program
 * object, so it can still be read once quit() has destroyed that object.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

class ClipboardJourney : public JourneyFixture {};

// A password copied from its card: on the clipboard with the secret hint, one clear pending, gone
// after the delay; copied again, gone once the program quits.
TEST_F(ClipboardJourney, CopiedPasswordCarriesTheHintAndIsClearedAfterTheDelayAndAtQuit) {
    // Set before start(), because options() reads the delay while the program is being created.
    clipboardClearDelay = std::chrono::seconds(1);
    start();
    createVault(QStringLiteral("Mot de passe du tirelo"), false);
    saveThroughEditor("Banque", "camille", "Tb7-qLm2xR");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("texte ordinaire"));

    QWidget* card = cardOf("Banque");
    ASSERT_TRUE(card);
    auto* header = card->findChild<QWidget*>(QStringLiteral("ligneDeTete"));
    ASSERT_TRUE(header);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(10, header->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return session().secretsDeplies().size() == 1; }));
    // The row's copy button shows on hover, which offscreen windows never get.
    QAbstractButton* copy = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : page()->findChildren<QAbstractButton*>(QStringLiteral("copier_password")))
            if (b->parentWidget()->isVisible()) copy = b;
        return copy != nullptr;
    }));
    copy->click();

    const QMimeData* data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("Tb7-qLm2xR"));
    EXPECT_EQ(data->data(QString::fromLatin1(SystemPasteboard::passwordManagerHintType)),
              QByteArray(SystemPasteboard::passwordManagerHintValue));
    EXPECT_EQ(app->secretClipboard().pendingCount(), 1u);

    ASSERT_TRUE(waitUntil([&] { return app->secretClipboard().pendingCount() == 0; }));
    EXPECT_NE(clipboard->text(), QStringLiteral("Tb7-qLm2xR"));

    // Nothing waits between this copy and quit(), so the one-second delay should still be running
    // and the quit itself has to clear the password.
    copy->click();
    ASSERT_EQ(clipboard->text(), QStringLiteral("Tb7-qLm2xR"));
    quit();
    EXPECT_NE(clipboard->text(), QStringLiteral("Tb7-qLm2xR"));
    // Passes when mimeData() is null as well as when the data lacks the hint format.
    EXPECT_FALSE(clipboard->mimeData() && clipboard->mimeData()->hasFormat(QString::fromLatin1(
                                              SystemPasteboard::passwordManagerHintType)));
}

}  // namespace
}  // namespace tirelo::test
