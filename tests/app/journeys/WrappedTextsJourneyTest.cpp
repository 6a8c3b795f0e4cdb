#include <QLabel>
#include <QTest>
#include <string>

#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

class WrappedTextsJourney : public JourneyFixture {};

// In the program's window at either usual size, each wrapped text of the opening with the
// recovery code gets the height of all its lines.
TEST_F(WrappedTextsJourney, TheRecoveryCodeScreenShowsEveryLineWhole) {
    start();
    ASSERT_TRUE(createVault(QStringLiteral("Mot de passe du tirelo"), true));
    clickOn(page(), "verrouiller");
    ASSERT_TRUE(waitForPage("unlockView"));
    clickOn(page(), "motDePasseOublie");
    auto* opening = page()->findChild<QWidget*>(QStringLiteral("ouvertureParCodeDeSecours"));
    ASSERT_TRUE(opening && waitUntil([&] { return opening->isVisible(); }));
    // The two usual screens, and the smallest height the window lets itself be given, as on a
    // screen too short for it.
    for (const QSize size : {QSize(800, 600), QSize(1280, 800), QSize(800, 1)}) {
        const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window()->resize(size);
        settle(50);
        auto* hint = opening->findChild<QLabel*>(QStringLiteral("consigne"));
        ASSERT_TRUE(hint && hint->isVisible()) << what;
        for (QLabel* label : opening->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << what << ": " << label->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace tirelo::test
