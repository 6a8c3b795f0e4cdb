/*
 * Drives the screens that lead into a vault through their real widgets: creating one, unlocking it
 * by password, fingerprint or recovery code, showing and printing that code, and waiting for the
 * cloud. The page tests prepare the store and the session's stage first, show the window, act on
 * widgets found by object name, then wait and compare the session with the labels on screen. The
 * fake key cache, the fake cloud gate and the scripted clock stand in for the machine, so each
 * outcome can be arranged in advance. Setup order matters throughout, because a page starts acting
 * as soon as it is shown.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sstream>

#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionCloud.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/shell/RecoverySheetDialogPrinter.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "Tirelo/views/access/FirstRunView.h"
#include "Tirelo/views/access/UnlockView.h"
#include "Tirelo/views/access/WaitingForCloudView.h"
#include "Tirelo/views/settings/CodeDeSecoursPane.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/session/FakeCloudGate.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/widgets/WholeTexts.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
// The one valid password of the tests below: typed into fields as a QString and handed to the
// vault through toStdString.
const QString secret = QStringLiteral("correct horse");

// Returns the text of the first visible error label under the page. Qt counts a label as visible
// only when its parents are shown too, so a message left in a hidden form is skipped. An empty
// result means no label, a hidden one, or a visible one without text.
QString errorShown(QWidget* page) {
    for (auto* label : page->findChildren<QLabel*>(QStringLiteral("errorMessage")))
        if (label->isVisible()) return label->text();
    return {};
}

// Each test begins on the first-run page, over a store in which no vault has been created.
class FirstRunTest : public ShellFixture {
protected:
    void SetUp() override {
        start();
        app->showMainWindow();
        // The cast gives null when the window opened on another page, so the assertion below also
        // checks which page the session's stage selected.
        view = qobject_cast<FirstRunView*>(page());
        ASSERT_TRUE(view);
    }
    // Presses the create button and waits until the attempt has ended. A successful creation may
    // replace the page, so a vanished view counts as finished as well. The assertion only leaves
    // this helper: after a timeout the calling test is marked failed but carries on.
    void submit() {
        click("creer");
        ASSERT_TRUE(waitUntil([&] { return !view || !view->isBusy(); }));
    }
    // Becomes null by itself when the page is destroyed, which is what lets submit test it safely
    // after the page has changed.
    QPointer<FirstRunView> view;
};

TEST_F(FirstRunTest, FailuresKeepTheFieldsAndShowTheSessionsSentence) {
    struct Row {
        QString password, confirmation, message;
    };
    // The empty pair is refused for lack of a password and the differing pair for the mismatch.
    // Both must leave the stage and the typed text as they were, so the user can correct the
    // entry.
    for (const Row& row : {Row{"", "", "Le mot de passe est obligatoire."},
                           Row{"abc", "abd", "La confirmation du mot de passe ne correspond pas."}}) {
        type("motDePasse", row.password);
        type("confirmation", row.confirmation);
        submit();
        EXPECT_EQ(session().stage(), Stage::firstRun);
        EXPECT_EQ(errorShown(page()), row.message);
        EXPECT_EQ(find<QLineEdit>(page(), "motDePasse")->text(), row.password);
        EXPECT_EQ(find<QLineEdit>(page(), "confirmation")->text(), row.confirmation);
    }
    // The refusals came before anything was written: a header in the store would make this a
    // device that already has a vault.
    EXPECT_FALSE(session().store()->loadHeader());
    std::ostringstream printed;
    // The fields still hold "abc" and "abd", three characters each, yet eight dots are printed for
    // both. The mask has a fixed length, so a log shows neither the passwords nor how long they
    // are.
    printed << *view;
    EXPECT_EQ(printed.str(), "FirstRunView(motDePasse: ••••••••, confirmation: ••••••••)");
}

// At the window's smallest, the error line makes the window taller rather than the fields thinner.
TEST_F(FirstRunTest, TheFieldsKeepTheirHeightWhenTheErrorLineAppears) {
    auto* field = find<QLineEdit>(page(), "motDePasse");
    const int natural = field->sizeHint().height();
    // A height of 1 is less than the layout allows, so Qt stops at the window's minimum height.
    // That is where fields would be squeezed first.
    window()->resize(window()->width(), 1);
    settle();
    EXPECT_EQ(field->height(), natural);
    type("motDePasse", QStringLiteral("abc"));
    type("confirmation", QStringLiteral("abd"));
    submit();
    // The error line may have raised the minimum height, so the window is pushed down again to
    // measure the fields at its new smallest size.
    window()->resize(window()->width(), 1);
    settle();
    ASSERT_FALSE(errorShown(page()).isEmpty());
    EXPECT_EQ(field->height(), natural);
    EXPECT_EQ(find<QLineEdit>(page(), "confirmation")->height(), natural);
    auto* error = page()->findChild<QLabel*>(QStringLiteral("errorMessage"));
    // A wrapped label needs more height the narrower it is; heightForWidth gives the need at the
    // width it really has, so a shorter label would cut the sentence.
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
}

// Three spaces must reach the vault untrimmed, which verify confirms. With the box unticked no
// recovery code is produced, so neither the session nor the root view may have one to show.
TEST_F(FirstRunTest, SpacesOnlyAreAPasswordAndReturnCreatesOnce) {
    type("motDePasse", QStringLiteral("   "));
    type("confirmation", QStringLiteral("   "));
    find<QCheckBox>(page(), "avecCodeDeSecours")->setChecked(false);
    auto* field = find<QLineEdit>(page(), "confirmation");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);  // while busy: ignored
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    EXPECT_TRUE(session().vault()->verify("   "));
    EXPECT_FALSE(session().codeDeSecoursAffiche());
    settle();
    EXPECT_FALSE(window()->rootView()->recoveryCodeSheet());
}

TEST_F(FirstRunTest, AVaultAlreadyStoredGivesWayToTheUnlockPage) {
    // The vault is stored after the first-run page opened, so the session learns of it only when
    // creation is attempted. It then moves to the locked stage, and the explanation has to survive
    // the change of page.
    Vault::create(session().store(), "ailleurs", KdfParams::cheapest());
    type("motDePasse", secret);
    type("confirmation", secret);
    click("creer");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::locked; }));
    ASSERT_TRUE(qobject_cast<UnlockView*>(page()));
    EXPECT_EQ(errorShown(page()), QStringLiteral("Un tirelo existe déjà sur cet appareil."));
}

// An unlock page over a stored vault, with the key cache scripted per case.
class UnlockTest : public ShellFixture {
protected:
    // Stores a vault directly and stops before opening the window. Showing the page starts the
    // automatic fingerprint offer, so each test must be able to script the key cache first and
    // call show afterwards.
    void SetUp() override {
        start();
        Vault vault = Vault::create(session().store(), secret.toStdString(), KdfParams::cheapest());
        // A key proves itself on a stored entry: an empty vault opens by password only.
        vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(720000000));
        // Kept so that tests can put the vault's genuine key into the cache, as opposed to a
        // random one.
        dataKey = vault.dataKey();
        // The vault was written behind the session's back, so its stage is set by hand; the window
        // chooses its page from it.
        session().setStage(Stage::locked);
    }
    // Opens a main window and returns its unlock page, or null when another page came up. Tests
    // that call it in a loop close the earlier windows first, so that page() refers to the new
    // one.
    UnlockView* show() {
        app->showMainWindow();
        return qobject_cast<UnlockView*>(page());
    }
    std::optional<SymmetricKey> dataKey;
};

TEST_F(UnlockTest, WrongPasswordKeepsTheFieldAndEmptyIsPassedOn) {
    // With the fingerprint unavailable, no automatic offer can unlock the vault or put up a
    // message of its own during the test.
    keyCache->available = false;
    UnlockView* view = show();
    ASSERT_TRUE(view);
    type("motDePasse", QStringLiteral("faux"));
    click("deverrouiller");
    ASSERT_TRUE(waitUntil([&] { return !errorShown(page()).isEmpty(); }));
    EXPECT_EQ(errorShown(page()), QStringLiteral("Mot de passe incorrect."));
    EXPECT_EQ(find<QLineEdit>(page(), "motDePasse")->text(), QStringLiteral("faux"));
    type("motDePasse", QString());
    click("deverrouiller");
    // The expected message is the one already displayed, so waiting for a non-empty error would
    // return at once and prove nothing; settling lets the second attempt finish.
    settle();
    EXPECT_EQ(errorShown(page()), QStringLiteral("Mot de passe incorrect."));
    std::ostringstream printed;
    printed << *view;
    EXPECT_EQ(printed.str(), "UnlockView(motDePasse: ••••••••)");
}

TEST_F(UnlockTest, FingerprintButtonOnlyWhenAvailableAndAllowed) {
    struct Row {
        bool available, allowed, shown;
    };
    // The button needs both the machine's support and the user's preference; taking either one
    // away is enough to hide it.
    for (const Row& row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false}}) {
        keyCache->available = row.available;
        session().preferences().setBoolean("biometrie", row.allowed);
        access::lock(session(), true);  // a fresh page, no offer
        UnlockView* view = show();
        ASSERT_TRUE(view);
        EXPECT_EQ(find<QPushButton>(view, "utiliserEmpreinte")->isVisible(), row.shown)
            << row.available << row.allowed;
        // The next row needs a page built from its own values, so the windows are closed and their
        // removal awaited before going on.
        for (MainWindow* w : app->mainWindows()) w->close();
        ASSERT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));
    }
}

TEST_F(UnlockTest, TheFingerprintButtonFollowsTheSettingsAndTheMachine) {
    keyCache->available = true;
    access::lock(session(), true);
    UnlockView* view = show();
    ASSERT_TRUE(view);
    auto* button = find<QPushButton>(view, "utiliserEmpreinte");
    EXPECT_TRUE(button->isVisible());

    app->openSettings();
    auto* box = find<QCheckBox>(app->settingsWindow(), "biometrie");
    ASSERT_TRUE(box);
    // The preference is on at this point, since the button is visible. The first click turns it
    // off and the second on again, and the page already open must follow both without being
    // rebuilt.
    box->click();
    EXPECT_FALSE(button->isVisible());
    box->click();
    EXPECT_TRUE(button->isVisible());

    // The machine changed while another window was in front: decided again on coming back.
    keyCache->available = false;
    // The settings window must truly be active first; otherwise activating the main window would
    // change nothing, and the page would have no return to react to.
    app->settingsWindow()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return app->settingsWindow()->isActiveWindow(); }));
    window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    EXPECT_FALSE(button->isVisible());
}

// What the automatic offer and the button do with each state of the key cache.
TEST_F(UnlockTest, OfferIsSilentButTheButtonReportsEachFailure) {
    // One state of the key cache and what it leads to. The script receives the fake cache and the
    // vault's real key; explicitMessage is what the button must say, and also what the offer says
    // when reportedByTheOffer is set.
    struct Row {
        const char* name;
        std::function<void(FakeKeyCache&, const SymmetricKey&)> script;
        bool opens;
        QString explicitMessage;
        bool reportedByTheOffer;  // the offer stays silent unless the keychain or the key is at fault
    };
    // Shared by the empty cache and the cancelled prompt: the button gives the same advice in both
    // cases, even though a valid key is kept in the second.
    const QString noKey = QStringLiteral(
        "L'empreinte digitale n'a rien pu ouvrir. Déverrouillez une fois avec votre mot de passe : la clé "
        "sera "
        "enregistrée pour les fois suivantes.");
    const std::vector<Row> rows{
        {"unavailable", [](FakeKeyCache& c, const SymmetricKey&) { c.available = false; }, false,
         QStringLiteral("L'empreinte digitale n'est pas disponible sur cet appareil."), false},
        {"no key", [](FakeKeyCache&, const SymmetricKey&) {}, false, noKey, false},
        {"cancelled", [](FakeKeyCache& c, const SymmetricKey& k) { c.kept = k, c.loadRefused = true; }, false,
         noKey, false},
        {"key of another vault",
         [](FakeKeyCache& c, const SymmetricKey&) { c.kept = SymmetricKey::random(); }, false,
         QStringLiteral(
             "La clé enregistrée pour l'empreinte digitale ne correspond plus à ce tirelo : elle vient "
             "d'être effacée. Déverrouillez avec votre mot de passe, une nouvelle sera enregistrée."),
         true},
        {"error",
         [](FakeKeyCache& c, const SymmetricKey&) {
             // The exception's own text, "x", must not reach the screen: the expected message is
             // the session's sentence about the keychain.
             c.loadFailure = std::make_exception_ptr(std::runtime_error("x"));
         },
         false, QStringLiteral("Le trousseau n'a pas répondu. Saisissez votre mot de passe."), true},
        {"key", [](FakeKeyCache& c, const SymmetricKey& k) { c.kept = k; }, true, QString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row runs twice, first through the automatic offer and then through the button, so
        // the six states make twelve passes.
        for (bool explicitRequest : {false, true}) {
            // Undoes what the previous pass scripted. The cancelled row, for example, leaves both
            // a kept key and a refusal, which would spoil the row after it; clearing the calls
            // makes the load counts below belong to this pass alone.
            keyCache->available = true;
            keyCache->kept.reset();
            keyCache->loadFailure = nullptr;
            keyCache->loadRefused = false;
            keyCache->calls.clear();
            access::lock(session(), explicitRequest);  // a manual lock stops the automatic offer
            // Runs after the lock and before the page is shown, so the page finds the scripted
            // cache from the start and the automatic offer cannot get ahead of it.
            row.script(*keyCache, *dataKey);
            UnlockView* view = show();
            ASSERT_TRUE(view);
            if (explicitRequest) {
                // Gives an unwanted offer the time to show itself, so the zero counts below mean
                // that none was made after a manual lock.
                settle();
                EXPECT_EQ(keyCache->count(FakeKeyCache::Call::load), 0);
                EXPECT_EQ(view->offersStarted(), 0);
                view->deverrouillerParTouchID();
            }
            // Accepts any sign that the pass has got somewhere. A silent failure changes neither
            // the stage nor the message, so a counted load has to do, and an unavailable cache may
            // give no sign at all. The settle that follows lets the outcome of the load arrive.
            ASSERT_TRUE(waitUntil([&] {
                return session().stage() == Stage::unlocked || session().errorMessage() ||
                       keyCache->count(FakeKeyCache::Call::load) > 0 || !keyCache->available;
            }));
            settle();
            EXPECT_EQ(session().stage() == Stage::unlocked, row.opens)
                << session().errorMessage().value_or("-") << " loads "
                << keyCache->count(FakeKeyCache::Call::load);
            if (!row.opens) {
                // For an empty cache the offer must show nothing while the button gives the
                // advice; for a failing keychain both show the same sentence.
                EXPECT_EQ(errorShown(page()),
                          explicitRequest || row.reportedByTheOffer ? row.explicitMessage : QString());
            }
            for (MainWindow* w : app->mainWindows()) w->close();
            ASSERT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));
        }
    }
}

// The cache holds no key here, so an offer loads once, finds nothing and leaves the page locked.
// That makes it possible to count offers across several showings of the same page.
TEST_F(UnlockTest, OfferRunsOncePerRealShowing) {
    UnlockView* view = show();
    ASSERT_TRUE(view);
    settle();
    EXPECT_EQ(view->offersStarted(), 1);
    EXPECT_EQ(keyCache->count(FakeKeyCache::Call::load), 1);
    // Restored from the taskbar: the desktop's show does not count.
    window()->showMinimized();
    window()->showNormal();
    settle();
    EXPECT_EQ(view->offersStarted(), 1);

    // "Mot de passe oublié ?" empties the field and the message; coming back offers again.
    type("motDePasse", QStringLiteral("oublié"));
    // Set by hand so that the switch to the recovery form has a message to clear; the second one
    // below does the same for the way back.
    session().setErrorMessage(std::string("un message"));
    click("motDePasseOublie");
    EXPECT_TRUE(view->parCodeDeSecours());
    EXPECT_TRUE(find<QLineEdit>(view, "motDePasse")->text().isEmpty());
    EXPECT_FALSE(session().errorMessage());
    session().setErrorMessage(std::string("un autre"));
    find<QPushButton>(view, "revenirAuMotDePasse")->click();
    EXPECT_FALSE(view->parCodeDeSecours());
    EXPECT_FALSE(session().errorMessage());
    settle();
    // One offer for the first showing and one for the return to the password form; the minimised
    // window added none.
    EXPECT_EQ(view->offersStarted(), 2);
}

// An offer whose turn comes after the form went away, or after another unlock, asks for nothing.
TEST_F(UnlockTest, OfferLateForItsPageIsDropped) {
    // The right key is in place, so an offer that was not dropped would load it and open the
    // vault, and the checks below would notice.
    keyCache->kept = *dataKey;
    UnlockView* view = show();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->offersStarted(), 1);
    // The offer is counted as started when the page is shown, but it reaches the key cache only
    // later, from the event loop. Settling before this call would let it run and defeat the test.
    view->motDePasseOublie();  // before the offer's turn
    settle();
    EXPECT_EQ(keyCache->count(FakeKeyCache::Call::load), 0);
    EXPECT_EQ(session().stage(), Stage::locked);

    view->revenirAuMotDePasse();
    EXPECT_EQ(view->offersStarted(), 2);
    // The password got there first: its unlock is under way at the offer's turn.
    type("motDePasse", secret);
    // Called without settling first, so the second offer is still pending when the password's
    // unlock begins. The load count below shows that the password alone opened the vault.
    view->deverrouiller();
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    settle();
    EXPECT_EQ(keyCache->count(FakeKeyCache::Call::load), 0);
}

// Adds a recovery code to the stored vault and opens the page on its recovery form.
class RecoveryCodeTest : public UnlockTest {
protected:
    void SetUp() override {
        UnlockTest::SetUp();
        keyCache->available = false;
        // A second Vault object over the same store adds the code before the page is shown, so the
        // form finds it there. The code is returned in clear and kept for typing.
        Vault vault(session().store(), KdfParams::cheapest());
        vault.unlock(secret.toStdString());
        code = vault.enableRecoveryCode(secret.toStdString());
        view = show();
        ASSERT_TRUE(view);
        view->motDePasseOublie();
        // Both pointers are plain ones into the page's widget tree and stay valid only as long as
        // that page does.
        ouverture = view->findChild<OuvertureParCodeDeSecours*>();
        ASSERT_TRUE(ouverture);
    }
    // Uses setText, which replaces what a field held, so each attempt starts from exactly these
    // three values.
    void fill(const QString& c, const QString& nouveau, const QString& confirmation) {
        find<QLineEdit>(ouverture, "code")->setText(c);
        find<QLineEdit>(ouverture, "nouveau")->setText(nouveau);
        find<QLineEdit>(ouverture, "confirmation")->setText(confirmation);
    }
    std::string code;
    UnlockView* view = nullptr;
    OuvertureParCodeDeSecours* ouverture = nullptr;
};

// The two refusals come first because a success unlocks the session and ends the use of the form.
// After the first one the code must still be in its field, so the user need not copy it from paper
// again.
TEST_F(RecoveryCodeTest, FieldsGoAsTypedAndEmptyOnlyOnSuccess) {
    EXPECT_TRUE(ouverture->codeDisponible());
    fill(QString::fromStdString(code), QString(), QString());
    find<QPushButton>(ouverture, "ouvrir")->click();
    ASSERT_TRUE(waitUntil([&] { return !ouverture->isBusy(); }));
    EXPECT_EQ(errorShown(ouverture), QStringLiteral("Le nouveau mot de passe est obligatoire."));
    EXPECT_EQ(find<QLineEdit>(ouverture, "code")->text().toStdString(), code);

    fill(QString::fromStdString(code), QStringLiteral("neuf"), QStringLiteral("autre"));
    find<QPushButton>(ouverture, "ouvrir")->click();
    ASSERT_TRUE(waitUntil([&] { return !ouverture->isBusy(); }));
    EXPECT_EQ(errorShown(ouverture), QStringLiteral("Les deux saisies ne correspondent pas."));

    // Lower case and spaces around: the core normalises, the view passes them on.
    const QString typed = QStringLiteral("  ") + QString::fromStdString(code).toLower() + QStringLiteral(" ");
    // The code and the new password are treated differently: the code is accepted despite its
    // lower case and outer spaces, while the spaces around "neuf" belong to the password, as
    // verify shows below.
    fill(typed, QStringLiteral(" neuf "), QStringLiteral(" neuf "));
    QPointer<QLineEdit> confirmation = find<QLineEdit>(ouverture, "confirmation");
    QTest::keyClick(confirmation, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    EXPECT_TRUE(session().vault()->verify(" neuf "));
    std::ostringstream printed;
    printed << *ouverture;
    EXPECT_EQ(printed.str(),
              "OuvertureParCodeDeSecours(code: ••••••••, nouveau: ••••••••, confirmation: ••••••••)");
}

// The vault of the base fixture was never given a code. The form's input fields still exist in
// that case but stay hidden, leaving the explanation and the button that goes back.
TEST_F(UnlockTest, WithoutACodeOnlyTheSentenceAndTheWayBack) {
    keyCache->available = false;
    UnlockView* view = show();
    view->motDePasseOublie();
    auto* ouverture = view->findChild<OuvertureParCodeDeSecours*>();
    ASSERT_TRUE(ouverture);
    EXPECT_FALSE(ouverture->codeDisponible());
    EXPECT_TRUE(find<QLabel>(ouverture, "aucunCode")->isVisible());
    EXPECT_FALSE(find<QLineEdit>(ouverture, "code")->isVisible());
    EXPECT_TRUE(find<QPushButton>(ouverture, "revenirAuMotDePasse")->isVisible());
}

// Every text of the unlock screen is whole at each size the window is given, its smallest one
// included, with the longest sentence the session says there (the conversion's copy that could
// not be written), whether the window had its size before the sentence came or after; and on the
// recovery screen without a code.
TEST_F(UnlockTest, EveryTextIsWholeAtEverySizeOfTheWindow) {
    keyCache->available = false;
    ASSERT_TRUE(show());
    const std::string sentence = messages::conversionNotCopied("/home/utilisateur/.local/share/Tirelo");
    // Settles before measuring, because the layout adapts to a new size or text only once events
    // have run. The state names the step in the failure, next to the size the window really has,
    // which can differ from the one requested.
    const auto expectWhole = [&](const std::string& state) {
        settle();
        for (const std::string& fault : textsNotWhole(window()))
            ADD_FAILURE() << state << " at " << window()->width() << "×" << window()->height() << ": "
                          << fault;
    };
    // The two heights of 1 ask for less than the layout permits and so give the smallest window at
    // each width.
    for (const QSize size : {QSize(800, 600), QSize(1280, 800), QSize(800, 1), QSize(1280, 1)}) {
        const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height());
        // Clears the sentence left by the previous size, so that the window really takes the new
        // size before the sentence arrives.
        session().setErrorMessage(std::nullopt);
        window()->resize(size);
        settle();
        session().setErrorMessage(sentence);
        expectWhole("the sentence came after the size " + what);
        // The sentence may have forced the window taller. Asking for the same size again brings it
        // back down as far as the sentence now allows, which is the tightest case.
        window()->resize(size);
        expectWhole("the size " + what + " came after the sentence");
        EXPECT_EQ(errorShown(page()), QString::fromStdString(sentence));
    }
    auto* view = qobject_cast<UnlockView*>(page());
    view->motDePasseOublie();
    for (const QSize size : {QSize(800, 600), QSize(800, 1)}) {
        window()->resize(size);
        expectWhole("the recovery screen without a code");
    }
}

// A derivation slow on purpose (some tens of milliseconds) for the screens' busy state.
constexpr KdfParams slow{2, 32 * 1024 * 1024};

// What a zero timer started right after the press saw, while the key was being derived.
struct BusyLook {
    // Tells a timer that never ran from one that saw nothing. The other members start at false, so
    // a look that was never taken fails expectBusy.
    bool fired = false;
    bool stillWorking = false;  // the operation had not ended
    QString buttonText;
    bool indicatorShown = false;
    bool fieldDisabled = false;
    bool messageHidden = false;
};

// Must be called straight after the press, before anything else runs the event loop. If the
// derivation ran on the interface's thread, the timer could fire only once it was over, and
// ended() would already be true.
BusyLook lookRightAfter(QWidget* form, const char* button, const char* field,
                        const std::function<bool()>& ended) {
    BusyLook look;
    // The form is the timer's context, so the callback is dropped if the form is destroyed; the
    // wait below then times out instead of reading dead widgets.
    QTimer::singleShot(0, form, [&] {
        look.fired = true;
        look.stillWorking = !ended();
        look.buttonText = find<QPushButton>(form, button)->text();
        auto* bar = form->findChild<QProgressBar*>(QStringLiteral("enCours"));
        // A progress bar whose range is zero to zero shows movement without a percentage, which
        // suits a derivation whose progress is not known.
        look.indicatorShown = bar && bar->isVisible() && bar->maximum() == 0;
        look.fieldDisabled = !find<QLineEdit>(form, field)->isEnabled();
        look.messageHidden = errorShown(form).isEmpty();
    });
    // An EXPECT because the function returns a value: the ASSERT macros of GoogleTest can only be
    // used in functions returning void.
    EXPECT_TRUE(waitUntil([&] { return look.fired; }));
    return look;
}

void expectBusy(const BusyLook& look, const QString& text) {
    EXPECT_TRUE(look.stillWorking) << "the event loop was held by the derivation";
    EXPECT_EQ(look.buttonText, text);
    EXPECT_TRUE(look.indicatorShown);
    EXPECT_TRUE(look.fieldDisabled);
    EXPECT_TRUE(look.messageHidden) << "the previous message stays up";
}

// Has no SetUp of its own: the creation test must change kdf before start, while the others go
// through lockedVault.
class SlowDerivationTest : public ShellFixture {
protected:
    void lockedVault(bool withCode) {
        start();
        // Created with the slow parameters, so that opening it later takes long enough to be
        // observed.
        Vault vault = Vault::create(session().store(), secret.toStdString(), slow);
        if (withCode) code = vault.enableRecoveryCode(secret.toStdString());
        session().setStage(Stage::locked);
        keyCache->available = false;
        app->showMainWindow();
        ASSERT_TRUE(qobject_cast<UnlockView*>(page()));
        // A message from before the attempt, so that expectBusy can see it disappear while the
        // work is going on.
        session().setErrorMessage(std::string("un message d'avant"));
    }
    bool unlocked() { return session().stage() == Stage::unlocked; }
    std::string code;
};

TEST_F(SlowDerivationTest, UnlockAndWrongPasswordLeaveTheWindowLive) {
    lockedVault(false);
    auto* view = qobject_cast<UnlockView*>(page());
    type("motDePasse", QStringLiteral("faux"));
    click("deverrouiller");
    // The attempt is meant to fail, so the stage will not change and the end can be read only from
    // isBusy. The successful attempts watch the stage instead.
    expectBusy(lookRightAfter(view, "deverrouiller", "motDePasse", [&] { return !view->isBusy(); }),
               QStringLiteral("Ouverture..."));
    ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }));
    EXPECT_EQ(errorShown(view), QStringLiteral("Mot de passe incorrect."));
    auto* field = find<QLineEdit>(view, "motDePasse");
    EXPECT_TRUE(field->isEnabled());
    // The refused text stays but is selected whole.
    EXPECT_EQ(field->selectedText(), QStringLiteral("faux"));  // the next try replaces it
    EXPECT_EQ(find<QPushButton>(view, "deverrouiller")->text(), QStringLiteral("Déverrouiller"));

    // Typed as keystrokes rather than set, so the selection matters: without it the field would
    // end up holding "faux" together with the password.
    QTest::keyClicks(field, secret);
    EXPECT_EQ(field->text(), secret);
    click("deverrouiller");
    expectBusy(lookRightAfter(view, "deverrouiller", "motDePasse", [&] { return unlocked(); }),
               QStringLiteral("Ouverture..."));
    ASSERT_TRUE(waitUntil([&] { return unlocked(); }));
    EXPECT_TRUE(session().isUnlocked());
}

TEST_F(SlowDerivationTest, TheRecoveryCodeOpensWhileTheWindowStaysLive) {
    lockedVault(true);
    auto* view = qobject_cast<UnlockView*>(page());
    view->motDePasseOublie();
    auto* ouverture = view->findChild<OuvertureParCodeDeSecours*>();
    ASSERT_TRUE(ouverture);
    find<QLineEdit>(ouverture, "code")->setText(QString::fromStdString(code));
    find<QLineEdit>(ouverture, "nouveau")->setText(QStringLiteral("neuf"));
    find<QLineEdit>(ouverture, "confirmation")->setText(QStringLiteral("neuf"));
    // Set again because opening the recovery form clears the message that lockedVault had put up.
    session().setErrorMessage(std::string("un message d'avant"));
    find<QPushButton>(ouverture, "ouvrir")->click();
    expectBusy(lookRightAfter(ouverture, "ouvrir", "code", [&] { return unlocked(); }),
               QStringLiteral("Ouverture..."));
    ASSERT_TRUE(waitUntil([&] { return unlocked(); }));
    EXPECT_TRUE(session().vault()->verify("neuf"));
}

TEST_F(SlowDerivationTest, CreationWithACodeLeavesTheWindowLive) {
    // Comes before start so that the session is built with the slow parameters and its own
    // creation uses them.
    kdf = slow;
    start();
    app->showMainWindow();
    auto* view = qobject_cast<FirstRunView*>(page());
    ASSERT_TRUE(view);
    type("motDePasse", secret);
    type("confirmation", secret);
    session().setErrorMessage(std::string("un message d'avant"));
    click("creer");
    const BusyLook look = lookRightAfter(view, "creer", "motDePasse", [&] { return unlocked(); });
    expectBusy(look, QStringLiteral("Création..."));
    ASSERT_TRUE(waitUntil([&] { return unlocked(); }));
    // The box for the recovery code was not touched, so creation produces a code by default and
    // marks it as coming from the creation.
    ASSERT_TRUE(session().codeDeSecoursAffiche());
    EXPECT_TRUE(session().codeDeSecoursIssuDeLaCreation());
    EXPECT_TRUE(session().vault()->verify(secret.toStdString()));
    // The code shown opens the vault.
    Vault stored(session().store());
    // Goes through a separate Vault over the same store, so the code is tested against what was
    // really saved and not against the vault the session holds open.
    EXPECT_NO_THROW(stored.unlockWithRecoveryCode(*session().codeDeSecoursAffiche(), "autre"));
}

class CodeDeSecoursPaneTest : public ShellFixture {};

// The same pane is followed from a session without an open vault, through an open vault without a
// code, to one that has a code. It must redraw itself at each step, and the password field exists
// only once the vault is open.
TEST_F(CodeDeSecoursPaneTest, CreatesShowsTheCardAndOffersReplacement) {
    start();
    CodeDeSecoursPane pane(session());
    pane.show();
    EXPECT_EQ(find<QLabel>(&pane, "statut")->text(),
              QStringLiteral("Ouvrez le tirelo pour créer ou remplacer le code de secours"));
    EXPECT_FALSE(find<QLineEdit>(&pane, "actuel"));

    now::createVault(session(), secret.toStdString(), secret.toStdString(), true, false);
    ASSERT_TRUE(session().isUnlocked());
    settle();
    EXPECT_EQ(find<QLabel>(&pane, "statut")->text(),
              QStringLiteral("Aucun code de secours : un mot de passe oublié serait sans recours"));
    // Pressed with the password field empty: an open session is not enough to create a code, and
    // the refusal must leave the vault without one.
    find<QPushButton>(&pane, "creerOuRemplacer")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    EXPECT_EQ(session().errorMessage(), "Mot de passe incorrect.");
    EXPECT_FALSE(session().aUnCodeDeSecours());

    QTest::keyClicks(find<QLineEdit>(&pane, "actuel"), secret);
    find<QPushButton>(&pane, "creerOuRemplacer")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    ASSERT_TRUE(session().codeDeSecoursAffiche());
    // Created from the settings, so it must not carry the mark that the first-run creation gives
    // to its code.
    EXPECT_FALSE(session().codeDeSecoursIssuDeLaCreation());
    settle();
    auto* card = pane.findChild<CarteDuCodeDeSecours*>();
    ASSERT_TRUE(card);
    // The code is never selectable, by mouse or keyboard: it would reach the primary selection.
    auto* code = find<QLabel>(card, "code");
    EXPECT_EQ(code->text().toStdString(), *session().codeDeSecoursAffiche());
    EXPECT_EQ(code->textInteractionFlags(), Qt::NoTextInteraction);
    // A drag across the whole width at mid-height, then Ctrl+A: either would select the text of a
    // selectable label.
    const int middle = code->height() / 2;
    QTest::mousePress(code, Qt::LeftButton, {}, QPoint(2, middle));
    QTest::mouseMove(code, QPoint(code->width() - 2, middle));
    QTest::mouseRelease(code, Qt::LeftButton, {}, QPoint(code->width() - 2, middle));
    QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(code->hasSelectedText());
    // Dismissing the card makes the session forget the code in clear, while the vault keeps it in
    // force; hence the pane now offers to replace or delete it.
    find<QPushButton>(card, "jAiImprime")->click();
    settle();
    EXPECT_FALSE(session().codeDeSecoursAffiche());
    EXPECT_EQ(find<QPushButton>(&pane, "creerOuRemplacer")->text(),
              QStringLiteral("Remplacer le code de secours"));
    EXPECT_TRUE(find<QPushButton>(&pane, "supprimer"));
    EXPECT_TRUE(find<QLabel>(&pane, "noteDeRemplacement"));
    EXPECT_TRUE(find<QLineEdit>(&pane, "actuel")->text().isEmpty());
    std::ostringstream printed;
    printed << pane;
    // The field has just been checked as empty and still prints eight dots, so the output does not
    // even tell whether something was typed.
    EXPECT_EQ(printed.str(), "CodeDeSecoursPane(actuel: ••••••••)");
}

// A sheet that cannot be saved under the name chosen in the print dialog is said on the card.
TEST_F(CodeDeSecoursPaneTest, ASheetRefusedUnderItsNameIsSaidOnTheCard) {
    start();
    now::createVault(session(), secret.toStdString(), secret.toStdString(), true, false);
    ASSERT_TRUE(session().isUnlocked());
    CodeDeSecoursPane pane(session());
    pane.show();
    QTest::keyClicks(find<QLineEdit>(&pane, "actuel"), secret);
    find<QPushButton>(&pane, "creerOuRemplacer")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    settle();
    auto* card = pane.findChild<CarteDuCodeDeSecours*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(errorShown(card), QString());

    // The process number keeps test runs going on at the same time from using the same name.
    const QString link = QDir::temp().filePath(QStringLiteral("tirelo-lien-%1.pdf").arg(::getpid()));
    // A symbolic link already occupies the chosen name, which is the case the sheet must refuse.
    ASSERT_TRUE(QFile::link(QDir::temp().filePath(QStringLiteral("ailleurs")), link));
    find<QPushButton>(card, "imprimer")->click();
    QPrintDialog* dialog = nullptr;
    // The dialog is a top-level window and not a child of the card, so it is looked up by name
    // among all of them. The click returned while it was open, which is why the test can act on it
    // here.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("impressionDuCodeDeSecours"))
            dialog = qobject_cast<QPrintDialog*>(widget);
    ASSERT_TRUE(dialog);
    // PDF output and the file name are set on the dialog's own printer before accepting, since
    // accepting is what starts the writing.
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(link);
    dialog->accept();
    settle();
    EXPECT_EQ(errorShown(card).toStdString(), messages::recoverySheetNotSaved);
    // The link is still a link, so the refused sheet did not take its place. Removing it below
    // deletes the link itself and not its target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile::remove(link);
}

// The card prints through a dialog opened without a nested loop; accepting it writes the sheet.
TEST(RecoverySheetPrintTest, PrintsToAPdfOnceTheDialogIsAccepted) {
    auto printer = std::make_shared<RecoverySheetDialogPrinter>();
    RecoverySheet sheet =
        recovery::feuilleDuCodeDeSecours("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", Date(720000000));
    // A cancelled dialog prints nothing; the printer's choices carry over to the next one.
    int refusals = 0;
    // The callback is for a sheet that could not be saved. A cancelled dialog is no such failure,
    // so the count must still be zero after the first two prints.
    printer->print(sheet, [&] { ++refusals; });
    ASSERT_TRUE(printer->dialog());
    EXPECT_TRUE(printer->dialog()->isVisible());
    // Rejecting also releases the dialog, so dialog() is null until the next print.
    printer->dialog()->reject();
    EXPECT_FALSE(printer->dialog());
    const QString pdf = QDir::temp().filePath(QStringLiteral("tirelo-sheet-%1.pdf").arg(::getpid()));
    // Set on the shared printer while no dialog is open; the next dialog starts from these
    // choices.
    printer->printer()->setOutputFormat(QPrinter::PdfFormat);
    printer->printer()->setOutputFileName(pdf);
    printer->print(sheet, [&] { ++refusals; });
    ASSERT_TRUE(printer->dialog());
    printer->dialog()->accept();
    // Checked without waiting: the sheet is written by the time accept returns.
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(refusals, 0);
    QProcess text;
    // Reads the PDF back as text, with "-" sending the result to standard output. The pdftotext
    // program must be installed, because a process that cannot start makes the wait below return
    // false.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(longWorkWaitMs));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Code de secours du tirelo")));
    EXPECT_TRUE(out.contains(QStringLiteral("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345")));
    QFile::remove(pdf);

    // A name the sheet may not take is reported.
    const QString link = pdf + QStringLiteral(".lien");
    ASSERT_TRUE(QFile::link(QDir::temp().filePath(QStringLiteral("ailleurs")), link));
    // Only the name changes; the PDF format chosen earlier still applies.
    printer->printer()->setOutputFileName(link);
    printer->print(sheet, [&] { ++refusals; });
    ASSERT_TRUE(printer->dialog());
    printer->dialog()->accept();
    // One refusal over three prints: the cancelled one and the successful one added nothing.
    EXPECT_EQ(refusals, 1);
    QFile::remove(link);
}

// The waiting screen over a session given a gate; the waits run at once.
class WaitingForCloudTest : public SessionFixture {
protected:
    // A clock on which waiting takes no real time but still moves the hour forward, so code that
    // compares maintenant with a deadline reaches it after the usual steps. A wait of 250 ms, for
    // instance, adds 250,000,000 ns to now.
    class InstantWaitClock final : public WaitClock {
    public:
        std::chrono::nanoseconds maintenant() const override { return now; }
        void dormir(std::chrono::milliseconds d, QObject* context,
                    std::function<void()> then) const override {
            now += d;
            // Queued instead of called directly, so that repeated waits do not nest inside one
            // another, and a continuation whose context has been destroyed is dropped.
            QTimer::singleShot(0, context, std::move(then));
        }
        // Mutable because both methods of the interface are const, yet a wait has to move the
        // time.
        mutable std::chrono::nanoseconds now{0};
    };
    InstantWaitClock clock;
    std::shared_ptr<FakeCloudGate> gate = std::make_shared<FakeCloudGate>();
};

TEST_F(WaitingForCloudTest, ButtonCreatesNowAndTheWaitGivesWayByItself) {
    // An import in progress is what makes a new session start by waiting instead of going straight
    // to first run.
    gate->importUnderWay = true;
    VaultSession& s = makeSession(gate);
    ASSERT_EQ(s.stage(), Stage::waitingForCloud);
    {
        auto view = std::make_unique<WaitingForCloudView>(s, clock);
        view->show();
        ASSERT_TRUE(view->attente());
        // Leaving the wait by hand goes to first run but does not give up on the cloud: the
        // session keeps a task that watches for a vault arriving later.
        view->findChild<QPushButton*>(QStringLiteral("continuerSansAttendre"))->click();
        EXPECT_EQ(s.stage(), Stage::firstRun);
        EXPECT_TRUE(s.tacheDeReprise());
    }
    // The view is gone by now; whatever it had still queued must not move the session away from
    // first run.
    settle();
    EXPECT_EQ(s.stage(), Stage::firstRun);

    VaultSession& later = makeSession(gate);
    ASSERT_EQ(later.stage(), Stage::waitingForCloud);
    // Nobody presses the button this time, so the scripted clock alone has to carry the wait to
    // its end.
    WaitingForCloudView view(later, clock);
    view.show();
    // Nothing arrives within the guard delay: first run, and the watch.
    ASSERT_TRUE(waitUntil([&] { return later.stage() == Stage::firstRun; }));
    EXPECT_TRUE(later.tacheDeReprise());
    // A vault appears while the session is on first run, and the watch alone must bring it to the
    // locked stage, without any action in the view.
    createVault();
    ASSERT_TRUE(waitUntil([&] { return later.stage() == Stage::locked; }));
}

}  // namespace
}  // namespace tirelo::test
