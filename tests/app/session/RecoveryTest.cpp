/*
 * Checks the life of a recovery code in a session, from creation, replacement and removal to
 * refusal, failed save and the printed sheet. Operations go through the session, and some results
 * are then confirmed by a second vault opened on the same spy store, which sees only what was
 * saved. The sheet is built from a code and a date alone, then handed to a printer given to the
 * session as a service. That printer keeps a callback through which a refusal can arrive later,
 * even after the session is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

const std::string lockedText = "Le tirelo est verrouillé.";
const std::string wrongPassword = "Mot de passe incorrect.";
const std::string code = "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345";

class RecoveryTest : public SessionFixture {};

// Records the sheets it is asked to print.
class RecordingPrinter final : public RecoverySheetPrinter {
public:
    // Returns without calling `refused`, as a dialog still open would, so that a test can choose
    // when the refusal arrives.
    void print(const RecoverySheet& sheet, std::function<void()> refused) override {
        printed.push_back(sheet);
        this->refused = std::move(refused);
    }
    // Holds the callback of the latest print only; each new print replaces it.
    std::function<void()> refused;
    std::vector<RecoverySheet> printed;
};

TEST_F(RecoveryTest, ANewCodeReplacesTheEarlierOneAndIsShown) {
    VaultSession& s = unlockedSession();
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, true));
    // Copied out, since the second creation replaces the code the session shows.
    const std::string first = *s.codeDeSecoursAffiche();
    EXPECT_TRUE(s.codeDeSecoursIssuDeLaCreation());
    EXPECT_TRUE(s.aUnCodeDeSecours());

    // Gives the next creation a message to clear; without it "errorMessage" would not be among the
    // notifications expected below.
    s.setErrorMessage("avant");
    SignalRecorder recorder(s);
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
    // The order counts: the old message goes first, then the code changes, then its origin flag
    // drops from true to false. Whether a code exists stays true and is not announced.
    EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"errorMessage", "codeDeSecoursAffiche",
                                                             "codeDeSecoursIssuDeLaCreation"}));
    const std::string second = *s.codeDeSecoursAffiche();
    EXPECT_NE(first, second);
    EXPECT_FALSE(s.codeDeSecoursIssuDeLaCreation());

    // A separate vault on the same store knows only the saved header, so this proves that the
    // first code was replaced there and not just on screen. The refused attempt must also leave
    // the vault able to accept the second code.
    Vault stored(spy, kdf);
    EXPECT_THROW_EQ(stored.unlockWithRecoveryCode(first, "x"),
                    TireloError(TireloError::Code::wrongRecoveryCode));
    stored.unlockWithRecoveryCode(second, "x");
    EXPECT_TRUE(stored.isUnlocked());
}

TEST_F(RecoveryTest, RemovalClearsACodeStillShown) {
    VaultSession& s = unlockedSession();
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, true));
    ASSERT_TRUE(now::supprimerLeCodeDeSecours(s, password));
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.codeDeSecoursAffiche(), std::nullopt);
    EXPECT_FALSE(s.codeDeSecoursIssuDeLaCreation());
    EXPECT_FALSE(s.aUnCodeDeSecours());
    // A new vault reads the store again, which shows that the removal was saved and not only
    // forgotten by the session.
    EXPECT_FALSE(Vault(spy, kdf).hasRecoveryCode());
}

TEST_F(RecoveryTest, RefusalsChangeNothingButTheMessage) {
    enum class State { noVault, lockedVault, open };
    enum class Operation { create, remove };
    struct Case {
        State state;
        Operation operation;
        std::string password;
        std::string message;
    };
    // With no vault or a locked one, even the right password gets the locked message; the wrong
    // password message appears only when the vault is open.
    const std::vector<Case> cases = {
        {State::noVault, Operation::create, std::string(password), lockedText},
        {State::noVault, Operation::remove, std::string(password), lockedText},
        {State::lockedVault, Operation::create, std::string(password), lockedText},
        {State::lockedVault, Operation::remove, std::string(password), lockedText},
        {State::open, Operation::create, "faux", wrongPassword},
        {State::open, Operation::remove, "faux", wrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.state) << static_cast<int>(c.operation));
        // A new store for each case, so that no vault or code is carried over from the one before.
        spy = std::make_shared<SpyStore>();
        VaultSession& s = c.state == State::noVault ? makeSession() : unlockedSession();
        if (c.state != State::noVault) {
            // Created with the flag true, while the refused creation below passes false: a refusal
            // that still touched the flag would be caught.
            ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, true));
        }
        // Locks the vault itself, not the session, so the displayed code should outlast the
        // refused call.
        if (c.state == State::lockedVault) s.vault()->lock();
        const auto shown = s.codeDeSecoursAffiche();
        const bool hasCode = s.aUnCodeDeSecours();
        // Forgets the header saves made while setting up, so the count of zero below concerns the
        // refused operation alone.
        spy->clearCalls();
        const bool done = c.operation == Operation::create ? now::creerLeCodeDeSecours(s, c.password, false)
                                                           : now::supprimerLeCodeDeSecours(s, c.password);
        EXPECT_FALSE(done);
        EXPECT_EQ(s.errorMessage(), c.message);
        EXPECT_EQ(s.codeDeSecoursAffiche(), shown);
        EXPECT_EQ(s.aUnCodeDeSecours(), hasCode);
        if (c.state != State::noVault) {
            EXPECT_TRUE(s.codeDeSecoursIssuDeLaCreation());
        }
        EXPECT_EQ(spy->count(StoreOperation::saveHeader), 0);
    }
}

TEST_F(RecoveryTest, AFailedSaveReportsTheError) {
    VaultSession& s = unlockedSession();
    // Armed once the session is open, so that it strikes the save made by creating the code.
    spy->failOn(StoreOperation::saveHeader, 1, TireloError(TireloError::Code::corruptedData));
    EXPECT_FALSE(now::creerLeCodeDeSecours(s, password, false));
    EXPECT_EQ(s.errorMessage(), "Donnée illisible.");
    // A code that could not be saved must not be shown: the user would write down one that opens
    // nothing.
    EXPECT_EQ(s.codeDeSecoursAffiche(), std::nullopt);
    EXPECT_FALSE(s.aUnCodeDeSecours());
}

TEST_F(RecoveryTest, TheSheetHasItsNineParagraphs) {
    using Font = RecoverySheetParagraph::Font;
    using Weight = RecoverySheetParagraph::Weight;
    const std::vector<RecoverySheetParagraph> expected = {
        {"Code de secours du tirelo", Font::system, 24, Weight::semibold, 6},
        {"Créé le 19 décembre 2026 à 05:13", Font::system, 12, Weight::regular, 36},
        {code, Font::monospaced, 20, Weight::semibold, 12, true},
        {"Sept groupes de quatre caractères. Ni 0, ni 1, ni I, ni O.", Font::system, 11, Weight::regular, 36},
        {"Ce code ouvre le tirelo si le mot de passe est oublié.", Font::system, 13, Weight::regular, 10},
        {"Pour s'en servir : à l'écran de déverrouillage, choisir « Mot de passe oublié ? », recopier le "
         "code, puis "
         "choisir un nouveau mot de passe.",
         Font::system, 13, Weight::regular, 10},
        {"Ranger cette feuille hors de l'ordinateur, avec les papiers importants.", Font::system, 13,
         Weight::regular, 10},
        {"Qui détient cette feuille et cet ordinateur peut ouvrir le tirelo.", Font::system, 13,
         Weight::regular, 10},
        {"Feuille perdue : créer un nouveau code dans les réglages du tirelo. L'ancien cesse alors d'ouvrir.",
         Font::system, 13, Weight::regular, 10},
    };
    // Dates count seconds from 1 January 2001 UTC: 819346380 is 9483 days and 15180 seconds, that
    // is 19 December 2026 at 04:13. The sheet prints local time, one hour ahead in winter, hence
    // 05:13.
    const RecoverySheet sheet = recovery::feuilleDuCodeDeSecours(code, Date(819346380));  // 04:13 UTC
    // Stops here on a different count, since the loop indexes both lists.
    ASSERT_EQ(sheet.paragraphs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Redundant with the whole comparison that follows, but a wrong text then shows up by
        // itself in the failure.
        EXPECT_EQ(sheet.paragraphs[i].text, expected[i].text);
        EXPECT_EQ(sheet.paragraphs[i], expected[i]);
    }
    // Summer time, and the code exactly as given.
    const RecoverySheet summer = recovery::feuilleDuCodeDeSecours(" abcd ", Date(804637800));  // 22:30 UTC
    // Summer time adds two hours to 22:30 on 1 July, so the day changes as well as the hour.
    EXPECT_EQ(summer.paragraphs[1].text, "Créé le 2 juillet 2026 à 00:30");
    EXPECT_EQ(summer.paragraphs[2].text, " abcd ");
}

TEST_F(RecoveryTest, TheSheetPrintsTheMaskAndPrintingGoesToThePrinter) {
    const RecoverySheet sheet = recovery::feuilleDuCodeDeSecours(code, Date(819346380));
    std::ostringstream out;
    // Streams the sheet and also its third paragraph, the one holding the code, since each has its
    // own output and either could leak it.
    out << sheet << " " << sheet.paragraphs[2];
    EXPECT_EQ(out.str().find("ABCD"), std::string::npos);
    EXPECT_NE(out.str().find("\xE2\x80\xA2"), std::string::npos);

    // Without a printer, printing does nothing.
    recovery::imprimerLeCodeDeSecours(makeSession(), code, Date(819346380));

    auto printer = std::make_shared<RecordingPrinter>();
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    services.recoverySheetPrinter = printer;
    // Built by hand because the printer reaches a session only through its services.
    VaultSession s(spy, keyCache, nullptr, folder, std::chrono::seconds(120), services);
    s.setErrorMessage("avant");
    recovery::imprimerLeCodeDeSecours(s, code, Date(819346380));
    ASSERT_EQ(printer->printed.size(), 1u);
    EXPECT_EQ(printer->printed[0], sheet);
    // Printing cleared the "avant" set before it, so the message checked after the refusal can
    // only come from the callback.
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    // A sheet refused under the name chosen ends in the session's message.
    printer->refused();
    EXPECT_EQ(s.errorMessage(), std::string(messages::recoverySheetNotSaved));
    // The dialog may answer once the session is gone.
    {
        VaultSession gone(spy, keyCache, nullptr, folder, std::chrono::seconds(120), services);
        recovery::imprimerLeCodeDeSecours(gone, code, Date(819346380));
    }
    // The printer now holds the callback from the destroyed session. Nothing is asserted
    // afterwards: the call has to return without touching that session.
    printer->refused();
}

}  // namespace
}  // namespace tirelo::test
