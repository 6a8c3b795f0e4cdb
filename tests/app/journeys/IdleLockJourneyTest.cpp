#include <QComboBox>
#include <QTest>

#include "Tirelo/services/AutoLock.h"
#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

class IdleLockJourney : public JourneyFixture {};

// The idle lock set to one minute in the settings, the vault left alone, opened again with the
// recovery code and a new password; after a restart, only the new password opens it.
TEST_F(IdleLockJourney, LocksWhenIdleThenOpensByRecoveryCodeThenByTheNewPassword) {
    start();
    const QString first = QStringLiteral("Premier mot de passe 1");
    const std::optional<QString> code = createVault(first, true);
    ASSERT_TRUE(code && !code->isEmpty());
    saveThroughEditor("Banque", "moi@exemple.fr", "Cle-Banque-41");

    QWidget* pane = openSettingsOn(QStringLiteral("Verrouillage"));
    ASSERT_TRUE(pane);
    auto* delay = visible<QComboBox>(pane, "verrouillerApres");
    ASSERT_TRUE(delay);
    // The first offered delay, chosen with the keyboard: one minute.
    QTest::keyClick(delay, Qt::Key_Home);
    ASSERT_EQ(delay->currentText(), QStringLiteral("1 minute"));
    EXPECT_EQ(AutoLock::delaiEnregistre(session().preferences()), 60);
    app->settingsWindow()->close();

    // Half the delay without input: still open, over many checks.
    clock->advance(30);
    settle(300);
    ASSERT_EQ(session().stage(), Stage::unlocked);
    // Past it: locked, the unlock page shown.
    clock->advance(31);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::locked; }));
    ASSERT_TRUE(waitForPage("unlockView"));

    clickOn(page(), "motDePasseOublie");
    auto* opening = page()->findChild<QWidget*>(QStringLiteral("ouvertureParCodeDeSecours"));
    ASSERT_TRUE(opening && waitUntil([&] { return opening->isVisible(); }));
    const QString second = QStringLiteral("Nouveau mot de passe 2");
    typeInto(opening, "code", *code);
    typeInto(opening, "nouveau", second);
    typeInto(opening, "confirmation", second);
    clickOn(opening, "ouvrir");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));
    EXPECT_EQ(passwordOf("Banque"), "Cle-Banque-41");

    quit();
    start();
    unlockWith(first);
    ASSERT_TRUE(waitUntil([&] { return session().errorMessage().has_value(); }));
    EXPECT_EQ(session().stage(), Stage::locked);
    unlockWith(second);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));
    EXPECT_EQ(listedCards().count("Banque"), 1u);
    EXPECT_EQ(passwordOf("Banque"), "Cle-Banque-41");
    // The delay chosen before the quit holds after it.
    EXPECT_EQ(AutoLock::delaiEnregistre(session().preferences()), 60);
}

}  // namespace
}  // namespace tirelo::test
