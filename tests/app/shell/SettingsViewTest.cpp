/*
 * Drives the settings window and its panes through real widgets: fields are typed, buttons
 * clicked, and the texts, enabled states, store and session are read back. SettingsWindowTest goes
 * through the whole application of ShellFixture, while SettingsPanesTest builds single panes over
 * a session, with a fake key cache, a spied store and a file chooser that answers inside the call.
 * Work that ends on a worker reports through the event loop, so the tests wait with waitUntil or
 * waitForWork before reading its outcome. Where a test must look at a job half done, a WorkerGate
 * holds the worker at a chosen store call, and has to be opened before the test waits for the
 * job's end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/settings/BackupPane.h"
#include "Tirelo/views/settings/ChangePasswordPane.h"
#include "Tirelo/views/settings/CodeDeSecoursPane.h"
#include "Tirelo/views/settings/ResetPane.h"
#include "Tirelo/views/settings/VerrouillagePane.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"
#include "tests/support/widgets/WholeTexts.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
namespace fs = std::filesystem;
// What the reset form wants copied before it enables its button. ResetHintAndButton shows the
// rules of the comparison: lower case does not match, while a space before or a tab after does no
// harm.
constexpr const char* phrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";

// Answers every panel at once with `answer` (empty: cancelled) and records what was asked.
class FakeFileChooser final : public FileChooser {
public:
    // One request to the chooser. An open leaves proposedName and defaultSuffix empty, so save is
    // what tells the two kinds apart.
    struct Asked {
        bool save;
        QString proposedName;
        QString nameFilter;
        QString defaultSuffix;
    };
    // Read at the moment a panel is asked for, so it must be set before the click. It stays for
    // the panels that follow until a test changes it.
    QString answer;
    // Added to by each save and each single-file open and not emptied in between, so the counts
    // add up over all the clicks of a test.
    std::vector<Asked> asked;

    // The request is recorded before chosen runs, so whatever the pane does with the path, the
    // record is already there. As chosen runs before this returns, the pane's reaction starts
    // within the click itself.
    void chooseFileToSave(QWidget*, const Panel& panel, Answer chosen) override {
        asked.push_back({true, panel.proposedName, panel.nameFilter, panel.defaultSuffix});
        chosen(answer);
    }
    void chooseFileToOpen(QWidget*, const Panel& panel, Answer chosen) override {
        asked.push_back({false, QString(), panel.nameFilter, QString()});
        chosen(answer);
    }
    // Still answers, with no file, after failing the test: the caller's callback runs and is not
    // left waiting for a panel that never ends.
    void chooseFilesToOpen(QWidget*, const Panel&, Answers chosen) override {
        ADD_FAILURE() << "the settings open one file at a time";
        chosen({});
    }
};

// The text of the first visible label of that name, or nothing when none is shown.
std::optional<QString> shown(QWidget* root, const char* name) {
    // Goes through all the labels of that name because a hidden one may come before the visible
    // one. isVisibleTo looks at the hiding between the label and root only, so a pane that was
    // never shown on screen can be read too.
    for (auto* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisibleTo(root)) return label->text();
    // A label that is missing and one that is hidden both end here, whereas a visible label
    // without text gives an empty string. Comparing with nullopt is therefore stricter than
    // comparing with an empty text.
    return std::nullopt;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A missing field ends
// this helper and marks the test as failed, but the calling test goes on.
void typeInto(QWidget* root, const char* name, const QString& text) {
    auto* edit = find<QLineEdit>(root, name);
    ASSERT_TRUE(edit) << name;
    // insert writes at the cursor and keeps what is there, so the field is emptied first. Without
    // this the second row of a table would be typed after the first: "faux" and then "neuf" would
    // give "fauxneuf".
    edit->clear();
    edit->insert(text);  // as typed: textEdited follows
}

QString fieldText(QWidget* root, const char* name) { return find<QLineEdit>(root, name)->text(); }

// The panes are locals of each test, built after the session they refer to, so they go before the
// fixture does.
class SettingsPanesTest : public SessionFixture {
protected:
    // A vault exists in the store but the session does not hold it. The order matters: a session
    // made while the store is empty starts on firstRun, as ExportWithoutAVaultFails asserts, and
    // not on locked.
    void lockedVault() {
        createVault();
        makeSession();
    }
    // Shared, so that the pane keeps hold of the chooser while the test goes on setting its answer
    // and reading what was asked.
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>();
};

// --- The window --------------------------------------------------------------------------------

class SettingsWindowTest : public ShellFixture {};

TEST_F(SettingsWindowTest, OneWindowWithSixTabsHiddenNotDeletedOnClose) {
    start();
    app->openSettings();
    QWidget* window = app->settingsWindow();
    ASSERT_TRUE(window);
    auto* tabs = find<QTabWidget>(window, "onglets");
    ASSERT_TRUE(tabs);
    // The height is one constant for all tabs, while the width gives way to the titles: if the tab
    // bar asks for 655, the tabs are 655 wide; if it asks for 580, they stay at 620.
    EXPECT_EQ(tabs->height(), 460);
    // 620 wide, or as wide as the six titles need.
    EXPECT_EQ(tabs->width(), std::max(620, tabs->tabBar()->sizeHint().width()));
    const QStringList titles{"Mot de passe", "Code de secours", "Sauvegarde",
                             "Verrouillage", "Mise à jour",     "Remise à zéro"};
    const QStringList symbols{"lock",          "key.horizontal",    "externaldrive",
                              "lock.rotation", "arrow.down.circle", "trash"};
    ASSERT_EQ(tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_EQ(tabs->tabBar()->tabData(i).toString(), symbols[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    // inherits compares the class name held by Qt's meta-object, namespace included, so the pane's
    // type can be checked without its header, which is not included here for MiseAJourPane.
    EXPECT_TRUE(tabs->widget(1)->inherits("tirelo::CodeDeSecoursPane"));
    EXPECT_TRUE(tabs->widget(4)->inherits("tirelo::MiseAJourPane"));

    // A half-typed password and a tab other than the first. Both would be back at their defaults
    // if the next openSettings built a new window, so they show that the old one was only hidden.
    typeInto(window, "nouveau", QStringLiteral("gardé"));
    tabs->setCurrentIndex(2);
    window->close();
    // Gives a deletion deferred by close, if there were one, the time to happen before the pointer
    // is compared.
    settle();
    ASSERT_EQ(app->settingsWindow(), window);
    EXPECT_FALSE(window->isVisible());
    app->openSettings();
    EXPECT_EQ(app->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fieldText(window, "nouveau"), QStringLiteral("gardé"));
    EXPECT_EQ(tabs->currentIndex(), 2);
}

// The shipped layout: the vault and the rescue folder both "Tirelo" in a data home that another
// user may write into. With the program started and the vault open, the data folder is moved away
// and another user's link put in its place: the reset through the settings window is refused with
// the sentence of a copy not written, the vault stays open and nothing lands in their folder.
TEST_F(SettingsWindowTest, AResetAfterTheDataFolderWasSwappedForAnotherUsersLinkIsRefused) {
    // The pointer from getenv may stop being valid once setenv changes the variable, so the value
    // is copied into Restore's string before that.
    const char* kept = std::getenv("XDG_DATA_HOME");
    struct Restore {
        std::optional<std::string> value;
        // Runs on every way out of the test, a failed ASSERT or the skip included, so that later
        // tests in the process do not inherit this data folder. A variable that was not set is
        // removed again, which differs from setting it to an empty text.
        ~Restore() {
            if (value)
                ::setenv("XDG_DATA_HOME", value->c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }
    } restore{kept ? std::optional<std::string>(kept) : std::nullopt};
    const fs::path data = folder / "data";
    const fs::path theirs = folder / "theirs";
    fs::create_directory(data);
    fs::permissions(data, fs::perms::all);
    fs::create_directory(theirs);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    AppOptions o = options(false);
    // With both paths empty the application picks its own places under XDG_DATA_HOME. The vault is
    // then data/Tirelo/tirelo.sqlite, the file that the last check finds again under the renamed
    // folder.
    o.storeFile.clear();
    o.rescueFolder.clear();
    QString failure;
    app = TireloApp::create(o, &failure);
    ASSERT_TRUE(app) << failure.toStdString();
    app->showMainWindow();
    createThroughFirstRun(false);

    // Some user other than the one running the test: 65534, or 65533 when the test itself runs as
    // 65534. A link owned by the same user would not be the case under test.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    // The folder is renamed while the vault is open, so its file lives on under Tirelo.old, and
    // the path the application knew leads through the link into the other folder.
    fs::rename(data / "Tirelo", data / "Tirelo.old");
    fs::create_directory_symlink(theirs, data / "Tirelo");
    // lchown changes the owner of the link itself, where chown would follow it to its target.
    // Giving a file to another user needs privileges, so the test is skipped, not failed, when
    // they are missing.
    if (::lchown((data / "Tirelo").c_str(), other, other) != 0 || ::chown(theirs.c_str(), other, other) != 0)
        GTEST_SKIP() << "another user's link needs root";

    app->openSettings();
    auto* pane = app->settingsWindow()->findChild<ResetPane*>();
    ASSERT_TRUE(pane);
    typeInto(pane, "motDePasse", QStringLiteral("correct horse"));
    typeInto(pane, "phrase", QString::fromLatin1(phrase));
    find<QPushButton>(pane, "remettreAZero")->click();
    // Waits for the message as well as for the end of the work, because the next check compares
    // the message's text.
    ASSERT_TRUE(waitUntil([&] { return !pane->isBusy() && session().errorMessage(); }));
    EXPECT_EQ(shown(pane, "errorMessage"),
              QString::fromStdString(messages::message(BackupError::safetyCopyNotWritten)));
    EXPECT_EQ(session().stage(), Stage::unlocked);
    EXPECT_EQ(shown(pane, "copieDeSecours"), std::nullopt);
    // The refusal must come before any writing: a copy begun and then abandoned in the other
    // user's folder would leave something here.
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_regular_file(data / "Tirelo.old/tirelo.sqlite"));
}

// Every shown text fits: buttons and one-line labels at least as wide as their text, wrapped
// labels as tall as their lines, all inside the window.
void expectNothingClipped(QWidget* window, const std::string& where) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // What is hidden, or has no area yet, shows no text that could be cut, and its size would
        // only give false alarms.
        if (!w->isVisibleTo(window) || w->size().isEmpty()) continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        auto* label = qobject_cast<QLabel*>(w);
        // Keeps buttons and labels that carry a text. Plain containers, buttons with only an icon
        // and labels left empty have nothing to measure.
        if (!(button && !button->text().isEmpty()) && !(label && !label->text().isEmpty())) continue;
        const std::string name = where + ": " + w->metaObject()->className() + " " +
                                 (button ? button->text() : label->text()).left(40).toStdString();
        // A text that does not wrap can only be cut on the side, so its width is compared. A
        // wrapping label accepts almost any width, so what counts is whether its height holds the
        // lines it needs at the width it was given.
        if (button || !label->wordWrap())
            EXPECT_GE(w->width(), w->sizeHint().width()) << name;
        else
            EXPECT_GE(w->height(), label->heightForWidth(w->width())) << name;
        // The widget's own position is relative to its parent, so it is converted first. A label
        // 100 wide at x 10 in a parent at x 600 covers 610 to 709: it fits its parent but would
        // stick out of a window 700 wide.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name;
    }
}

TEST_F(SettingsWindowTest, NoPaneCutsItsTexts) {
    start();
    app->openSettings();
    QWidget* window = app->settingsWindow();
    auto* tabs = find<QTabWidget>(window, "onglets");
    // Long enough to wrap over several lines, and set on the session, not on one pane, so that
    // each pane showing the session's message has to make room for it.
    session().setErrorMessage(std::string(
        "Ce fichier n'a pas pu être lu comme un tableau. Les formats acceptés sont le classeur Excel (.xlsx) "
        "et "
        "le texte à séparateur (.csv). Depuis Numbers ou LibreOffice, exportez d'abord vers l'un des deux."));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // The page just made current gets its layout and sizes while events are processed;
        // measured earlier, it could still have the geometry from before.
        settle();
        expectNothingClipped(window, tabs->tabText(i).toStdString());
    }
}

// Opened by the desktop anywhere, or moved partly out of the screen before it was closed, the
// window opens with its whole frame inside the screen's available area.
TEST_F(SettingsWindowTest, TheWindowOpensInsideTheScreen) {
    start();
    app->openSettings();
    QWidget* window = app->settingsWindow();
    settle();
    const QRect area = window->screen()->availableGeometry();
    // The run on a screen of a given size (WIDTHxHEIGHT) checks that it got it.
    if (const QByteArray screen = qgetenv("TIRELO_TEST_SCREEN"); !screen.isEmpty()) {
        // The full geometry is compared here, as the requested size is that of the whole screen;
        // the available area may be smaller where the desktop keeps room for its bars.
        const QSize size = window->screen()->geometry().size();
        EXPECT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QString::fromLatin1(screen));
    }
    // frameGeometry includes the title bar and borders, which may leave the screen even when the
    // contents do not.
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    // Its bottom 20 points below the screen's, then its right side past the screen's.
    for (const QPoint overhang : {QPoint(0, 20), QPoint(30, 0), QPoint(40, 40)}) {
        const QRect frame = window->frameGeometry();
        // The difference of the two corners brings the frame's bottom right onto the area's, and
        // overhang pushes it beyond. With an area ending at (1279, 799), a frame ending at (900,
        // 700) and an overhang of (0, 20), the window moves by (379, 119) and ends 20 below the
        // area.
        window->move(window->pos() + area.bottomRight() - frame.bottomRight() + overhang);
        settle();
        // The move must really have taken the window out of the area; if the desktop had pulled it
        // back at once, the reopening would prove nothing.
        ASSERT_FALSE(area.contains(window->frameGeometry()));
        window->close();
        app->openSettings();
        settle();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << overhang.x() << "," << overhang.y() << ": " << window->frameGeometry().bottom() << " > "
            << area.bottom();
    }
}

// Every label and button of every pane shows its whole text, a button's with room around it,
// in the states a user meets: vault open with a secret, the reset pane's form and its hints,
// a long message of the session, the vault locked.
TEST_F(SettingsWindowTest, EveryPaneShowsItsTextsWhole) {
    start();
    // Made directly in the session's store with the cheapest derivation, so that the unlock
    // through the form is quick. The entry gives the reset pane something to destroy, and thus
    // more text to show.
    Vault vault = Vault::create(session().store(), "mot de passe", KdfParams::cheapest());
    vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(720000000));
    // The vault was created without going through the session, which still has the stage it
    // started with; the stage is set by hand so that the main window offers the unlock form.
    session().setStage(Stage::locked);
    app->showMainWindow();
    type("motDePasse", QStringLiteral("mot de passe"));
    click("deverrouiller");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    app->openSettings();
    QWidget* window = app->settingsWindow();
    auto* tabs = find<QTabWidget>(window, "onglets");
    // Visits all the tabs for each state, because a message or a lock changes several panes at
    // once. Each fault carries the state and the tab's title, as the same label may be cut in one
    // state only.
    const auto expectWhole = [&](const std::string& state) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            for (const std::string& fault : textsNotWhole(window))
                ADD_FAILURE() << state << ", " << tabs->tabText(i).toStdString() << ": " << fault;
        }
    };
    expectWhole("open");
    tabs->setCurrentIndex(5);
    settle();
    ASSERT_TRUE(find<QWidget>(window, "formulaire")->isVisible());
    typeInto(window, "phrase", QStringLiteral("nmdaqvgrv"));
    expectWhole("a phrase that differs");
    session().setErrorMessage(std::string(
        "Ce fichier n'a pas pu être lu comme un tableau. Les formats acceptés sont le classeur Excel (.xlsx) "
        "et le texte à séparateur (.csv). Depuis Numbers ou LibreOffice, exportez d'abord vers l'un des "
        "deux."));
    expectWhole("a long message");
    // Comes last because the states before it need the open vault.
    access::lock(session(), true);
    expectWhole("locked");
}

// --- Password pane -----------------------------------------------------------------------------

TEST_F(SettingsPanesTest, PasswordPaneWhileLocked) {
    lockedVault();
    ChangePasswordPane pane(session());
    pane.show();
    typeInto(&pane, "actuel", QStringLiteral("quelque chose"));
    find<QPushButton>(&pane, "changerLeMotDePasse")->click();
    EXPECT_EQ(shown(&pane, "errorMessage"), QStringLiteral("Le tirelo est verrouillé."));
    // A refusal leaves the field as typed. Success empties it, and so does a lock of the open
    // vault, as the tests below show.
    EXPECT_EQ(fieldText(&pane, "actuel"), QStringLiteral("quelque chose"));
    EXPECT_FALSE(find<QPushButton>(&pane, "enregistrerLaCle")->isEnabled());
    // Storing the key needs the open vault, but the choice to use the fingerprint is a preference,
    // so the switch stays usable while the button beside it is off.
    EXPECT_TRUE(find<QCheckBox>(&pane, "biometrie")->isEnabled());
}

TEST_F(SettingsPanesTest, ThePasswordFieldsEmptyOnlyOnSuccess) {
    VaultSession& s = unlockedSession();
    ChangePasswordPane pane(s);
    pane.show();
    struct Row {
        const char* name;
        QString current, fresh, confirmation;
        std::optional<QString> error;
    } rows[] = {
        {"wrongCurrent", "faux", "neuf", "neuf", QStringLiteral("Mot de passe incorrect.")},
        {"caseDiffers", QString::fromUtf8(password.data()), "Neuf", "neuf",
         QStringLiteral("Les deux saisies ne correspondent pas.")},
        {"emptyNew", QString::fromUtf8(password.data()), "", "",
         QStringLiteral("Le nouveau mot de passe est obligatoire.")},
    };
    // One pane serves all the rows, so each row also shows that the refusal before it left neither
    // its message nor a stuck busy state behind.
    for (const Row& row : rows) {
        typeInto(&pane, "actuel", row.current);
        typeInto(&pane, "nouveau", row.fresh);
        typeInto(&pane, "confirmation", row.confirmation);
        find<QPushButton>(&pane, "changerLeMotDePasse")->click();
        // The wrong password is only known once a key has been derived off the event loop, so the
        // message cannot be read straight after the click.
        ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
        EXPECT_EQ(shown(&pane, "errorMessage"), row.error) << row.name;
        EXPECT_FALSE(pane.succes()) << row.name;
        EXPECT_FALSE(shown(&pane, "succes")) << row.name;
        EXPECT_EQ(fieldText(&pane, "actuel"), row.current) << row.name;
        EXPECT_EQ(fieldText(&pane, "nouveau"), row.fresh) << row.name;
    }
    typeInto(&pane, "actuel", QString::fromUtf8(password.data()));
    typeInto(&pane, "nouveau", QStringLiteral("neuf"));
    typeInto(&pane, "confirmation", QStringLiteral("neuf"));
    find<QPushButton>(&pane, "changerLeMotDePasse")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    EXPECT_TRUE(pane.succes());
    EXPECT_EQ(shown(&pane, "succes"), QStringLiteral("Mot de passe changé."));
    EXPECT_EQ(shown(&pane, "errorMessage"), std::nullopt);
    for (const char* field : {"actuel", "nouveau", "confirmation"})
        EXPECT_TRUE(fieldText(&pane, field).isEmpty());
    // Asks the vault and not the pane, so the success sentence is backed by a password that really
    // opens it.
    EXPECT_TRUE(s.vault()->verify("neuf"));
}

// The check of the current password is derived off the event loop: the pane shows itself busy
// and the window keeps turning meanwhile; a lock then leaves nothing to change.
TEST_F(SettingsPanesTest, ThePasswordPaneStaysLiveWhileTheKeyIsDerived) {
    // Takes parameters of its own and not the fixture's: the derivation has to be still running
    // when the zero timer below fires, or there would be no busy state to see.
    auto vault = std::make_shared<Vault>(Vault::create(spy, password, KdfParams{2, 32 * 1024 * 1024}));
    // The pass with the lock comes first because both share one vault. It must leave the password
    // unchanged, so the second pass can still type the same current one; the other way round it
    // would already be "neuf".
    for (bool lockMeanwhile : {true, false}) {
        VaultSession& s = makeSession();
        s.setVault(vault);
        s.setIsUnlocked(true);
        s.setStage(Stage::unlocked);
        // Kept for comparison: changing the password alters the header, so an equal header
        // afterwards means that nothing was changed.
        const VaultHeader before = vault->header();
        ChangePasswordPane pane(s);
        pane.show();
        typeInto(&pane, "actuel", QString::fromUtf8(password.data()));
        typeInto(&pane, "nouveau", QStringLiteral("neuf"));
        typeInto(&pane, "confirmation", QStringLiteral("neuf"));
        find<QPushButton>(&pane, "changerLeMotDePasse")->click();
        bool turned = false, busyShown = false;
        // Queued behind the click, so it runs only if the event loop turns while the key is being
        // derived. Had the click blocked until the end, the pane would no longer be busy here and
        // busyShown would stay false.
        QTimer::singleShot(0, &pane, [&] {
            turned = true;
            auto* bar = pane.findChild<QProgressBar*>(QStringLiteral("enCours"));
            busyShown = pane.isBusy() && bar && bar->isVisible() &&
                        !find<QLineEdit>(&pane, "actuel")->isEnabled() &&
                        !find<QPushButton>(&pane, "changerLeMotDePasse")->isEnabled();
            // Falls between the click and the worker's answer, so the answer finds the session
            // closed and the change is given up, even though the typed password was right.
            if (lockMeanwhile) access::lock(s, false);
        });
        ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
        EXPECT_TRUE(turned && busyShown) << lockMeanwhile;
        EXPECT_EQ(pane.succes(), !lockMeanwhile);
        EXPECT_EQ(vault->header() == before, lockMeanwhile) << "a lock leaves the password as it was";
        EXPECT_TRUE(find<QLineEdit>(&pane, "actuel")->isEnabled());
    }
}

TEST_F(SettingsPanesTest, FingerprintStatusRow) {
    VaultSession& s = unlockedSession();
    struct Row {
        const char* name;
        bool available;
        bool kept;
        QString text;
        QString symbol;
        bool storeEnabled;  // and the switch; with no choice stored, ticked only where it can be used
    } rows[] = {
        {"unavailable", false, false, "L'empreinte digitale n'est pas disponible sur cet appareil",
         "exclamationmark.triangle", false},
        {"kept", true, true, "Clé enregistrée sur cet appareil", "checkmark.seal.fill", true},
        {"none", true, false, "Aucune clé enregistrée : l'empreinte n'ouvrira rien",
         "exclamationmark.triangle.fill", true},
    };
    for (const Row& row : rows) {
        // Set before the pane is built, since the pane asks the cache when it appears; each row
        // therefore gets a pane of its own.
        keyCache->available = row.available;
        keyCache->kept = row.kept ? s.vault()->dataKey() : std::nullopt;
        ChangePasswordPane pane(s);
        pane.show();
        auto* status = find<QLabel>(&pane, "statut");
        EXPECT_EQ(status->text(), row.text) << row.name;
        EXPECT_EQ(status->property("symbol").toString(), row.symbol) << row.name;
        EXPECT_EQ(find<QPushButton>(&pane, "enregistrerLaCle")->isEnabled(), row.storeEnabled) << row.name;
        auto* box = find<QCheckBox>(&pane, "biometrie");
        EXPECT_EQ(box->isEnabled(), row.available) << row.name;
        EXPECT_EQ(box->isChecked(), row.available) << row.name;
    }
    // Three panes were shown with a switch ticked or not according to availability, and none of
    // that was stored as if the user had chosen it.
    EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), std::nullopt);
}

// Where the fingerprint is not available, the greyed switch shows the stored choice, and is off
// when none was stored; the unlock still takes no stored choice as yes, and nothing is written.
TEST_F(SettingsPanesTest, TheUnavailableFingerprintSwitchShowsTheStoredChoice) {
    VaultSession& s = unlockedSession();
    keyCache->available = false;
    const struct {
        const char* name;
        std::optional<bool> stored;
        bool ticked;
        // What biometryAllowed() answers, which is not the same as the tick: with nothing stored
        // the box is off, yet the session says true.
        bool allowed;
    } rows[] = {
        {"nothing stored", std::nullopt, false, true},
        {"yes stored", true, true, true},
        {"no stored", false, false, false},
    };
    for (const auto& row : rows) {
        // Each row starts without a stored choice, so it does not inherit the one written by the
        // row before.
        preferences->remove(VaultSession::biometryKey);
        if (row.stored) preferences->setBoolean(VaultSession::biometryKey, *row.stored);
        ChangePasswordPane pane(s);
        pane.show();
        auto* box = find<QCheckBox>(&pane, "biometrie");
        EXPECT_FALSE(box->isEnabled()) << row.name;
        EXPECT_EQ(box->isChecked(), row.ticked) << row.name;
        EXPECT_EQ(find<QLabel>(&pane, "statut")->text(),
                  QStringLiteral("L'empreinte digitale n'est pas disponible sur cet appareil"))
            << row.name;
        EXPECT_EQ(s.biometryAllowed(), row.allowed) << row.name;
        EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), row.stored) << row.name;
    }
}

// The switch turned off where the keyring keeps the key: the pane says so, the choice stays off.
TEST_F(SettingsPanesTest, TheSwitchTurnedOffSaysWhenTheKeyringKeepsTheKey) {
    VaultSession& s = unlockedSession();
    keyCache->kept = s.vault()->dataKey();
    // Makes the fake go on holding its key after an erasure was asked for, as a keyring that is
    // locked or silent would.
    keyCache->keyStays = true;
    ChangePasswordPane pane(s);
    pane.show();
    auto* box = find<QCheckBox>(&pane, "biometrie");
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_EQ(shown(&pane, "errorMessage"),
              QStringLiteral("La clé gardée pour l'empreinte digitale n'a pas pu être effacée du trousseau, "
                             "qui n'a pas répondu ou est resté verrouillé : elle ouvre encore le tirelo sans "
                             "mot de passe. Tirelo l'effacera au prochain démarrage ou déverrouillage où le "
                             "trousseau répondra."));
    // The choice is stored as no even though the erasure failed: the session stops allowing the
    // fingerprint at once, while the key itself is still in the cache.
    EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), false);
    EXPECT_FALSE(s.biometryAllowed());
    EXPECT_TRUE(keyCache->kept);
}

// A job's worker holds the open vault: its key is not kept meanwhile, and can be once it ends.
TEST_F(SettingsPanesTest, TheKeyCannotBeStoredWhileAJobHoldsTheVault) {
    VaultSession& s = unlockedSession();
    ChangePasswordPane pane(s);
    pane.show();
    auto* store = find<QPushButton>(&pane, "enregistrerLaCle");
    ASSERT_TRUE(store->isEnabled());
    ASSERT_FALSE(keyCache->kept);
    test::WorkerGate porte;
    // Holds the worker at its first reading of the header, so the export is surely under way while
    // the button is looked at.
    spy->beforeCall(test::StoreOperation::loadHeader, 1, porte.arret());
    std::optional<bool> exported;
    // Started on the session and not through a pane, so the password pane has to learn about the
    // job from the session they share.
    restore::exportBackup(s, folder / "copie.tirelo", [&](bool ok) { exported = ok; });
    ASSERT_TRUE(waitUntil([&] { return porte.atteinte(); }));
    EXPECT_FALSE(store->isEnabled());
    // click() does nothing on a disabled button in Qt, so the cache must still be empty after it.
    store->click();
    EXPECT_FALSE(keyCache->kept);

    // Must come before the wait: the worker stands at the gate, and exported would never be set.
    porte.ouvrir();
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
    EXPECT_TRUE(*exported);
    // The same pane, neither hidden nor rebuilt, has to enable its button again when the job ends.
    EXPECT_TRUE(store->isEnabled());
    store->click();
    EXPECT_TRUE(keyCache->kept);
}

TEST_F(SettingsPanesTest, AnOpenPaneReadsTheKeyKeptByTheUnlockAndDroppedByAStaleKey) {
    lockedVault();
    keyCache->available = true;
    ChangePasswordPane pane(session());
    pane.show();
    auto* status = find<QLabel>(&pane, "statut");
    EXPECT_EQ(status->text(), QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien"));
    now::unlock(session(), password);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    EXPECT_TRUE(keyCache->kept);
    // The pane was on screen all along, so the new text shows that it follows the session's unlock
    // and does not read the cache only when it appears.
    EXPECT_EQ(status->text(), QStringLiteral("Clé enregistrée sur cet appareil"));

    // A key that no longer opens the vault is erased by the unlock that tried it.
    access::lock(session(), false);
    // A random key does not open this vault, yet the pane still reports one as stored: the status
    // says whether a key is kept, not whether it fits. Only an attempt to unlock finds that out.
    keyCache->kept = SymmetricKey::random();
    EXPECT_EQ(status->text(), QStringLiteral("Clé enregistrée sur cet appareil"));
    now::unlockWithTouchID(session(), true);
    ASSERT_TRUE(waitUntil([&] { return !keyCache->kept; }));
    EXPECT_EQ(status->text(), QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien"));
}

TEST_F(SettingsPanesTest, TheKeyCacheIsAskedWhenThePaneAppearsNotOnPaint) {
    VaultSession& s = unlockedSession();
    ChangePasswordPane pane(s);
    pane.show();
    // Taken after show, because appearing asks the cache by itself. The test compares with this
    // count and does not depend on how many questions that took.
    const int asked = keyCache->count(FakeKeyCache::Call::hasKey);
    // repaint paints at once, whereas update would only ask for it and could merge the five
    // requests into one.
    for (int i = 0; i < 5; ++i) pane.repaint();
    EXPECT_EQ(keyCache->count(FakeKeyCache::Call::hasKey), asked);
    find<QPushButton>(&pane, "enregistrerLaCle")->click();
    // One more question and no more: after storing, the pane reads the cache again to renew its
    // status.
    EXPECT_EQ(keyCache->count(FakeKeyCache::Call::hasKey), asked + 1);
    EXPECT_EQ(find<QLabel>(&pane, "statut")->text(), QStringLiteral("Clé enregistrée sur cet appareil"));
}

TEST_F(SettingsPanesTest, TheFingerprintSwitch) {
    VaultSession& s = unlockedSession();
    keyCache->kept = s.vault()->dataKey();
    ChangePasswordPane pane(s);
    pane.show();
    auto* box = find<QCheckBox>(&pane, "biometrie");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), std::nullopt) << "setting up writes nothing";
    box->click();
    EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), false);
    EXPECT_FALSE(keyCache->kept);
    EXPECT_FALSE(find<QWidget>(&pane, "statutDeLaCle")->isVisible());
    box->click();
    EXPECT_EQ(preferences->boolean(VaultSession::biometryKey), true);
    // Turning the switch off erased the key, and turning it on again only restores the choice. The
    // key has to be stored anew, which is why the status comes back saying that there is none.
    EXPECT_FALSE(keyCache->kept);
    EXPECT_TRUE(find<QWidget>(&pane, "statutDeLaCle")->isVisible());
    EXPECT_EQ(find<QLabel>(&pane, "statut")->text(),
              QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien"));
}

TEST_F(SettingsPanesTest, TypedPasswordsDoNotOutliveTheOpenVault) {
    VaultSession& s = unlockedSession();
    ChangePasswordPane passwordPane(s);
    // Neither pane is ever shown here, so the fields must be emptied by the lock itself and not by
    // the pane appearing again.
    ResetPane resetPane(s);
    typeInto(&passwordPane, "actuel", QStringLiteral("tapé"));
    typeInto(&passwordPane, "nouveau", QStringLiteral("tapé"));
    typeInto(&resetPane, "motDePasse", QStringLiteral("tapé"));
    typeInto(&resetPane, "phrase", QString::fromLatin1(phrase));
    access::lock(s, false);
    EXPECT_TRUE(fieldText(&passwordPane, "actuel").isEmpty());
    EXPECT_TRUE(fieldText(&passwordPane, "nouveau").isEmpty());
    EXPECT_TRUE(fieldText(&resetPane, "motDePasse").isEmpty());
    // Follows from the emptied fields: the button needs both a password and the phrase.
    EXPECT_FALSE(find<QPushButton>(&resetPane, "remettreAZero")->isEnabled());
}

// --- Lock-delay pane ---------------------------------------------------------------------------

TEST_F(SettingsPanesTest, LockDelayShownFromTheStoredValue) {
    // The delay is stored as a number of seconds in text form: 900 is fifteen minutes and 0 means
    // never. A number with no row of its own, such as 120, selects nothing and is not rounded to a
    // neighbour, while a text that is no number counts as nothing stored and gives row 1.
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        // Counted from 0; -1 is a combo box with no row selected.
        int index;
    } rows[] = {{"nothing", std::nullopt, 1},
                {"fifteen", "900", 2},
                {"never", "0", 5},
                {"unmatched", "120", -1},
                {"notANumber", "abc", 1}};
    for (const Row& row : rows) {
        if (row.stored)
            preferences->setText(AutoLock::delaiKey, *row.stored);
        else
            preferences->remove(AutoLock::delaiKey);
        VerrouillagePane pane(*preferences);
        EXPECT_EQ(find<QComboBox>(&pane, "verrouillerApres")->currentIndex(), row.index) << row.name;
        EXPECT_EQ(preferences->text(AutoLock::delaiKey), row.stored)
            << row.name << ": setting up writes nothing";
    }
}

TEST_F(SettingsPanesTest, LockDelayWritesOnlyAChange) {
    // A value that matches no row, so the box starts without a selection and the first pick is a
    // change whichever row it is.
    preferences->setText(AutoLock::delaiKey, "120");
    VerrouillagePane pane(*preferences);
    auto* box = find<QComboBox>(&pane, "verrouillerApres");
    ASSERT_EQ(box->count(), 6);
    EXPECT_EQ(box->itemText(5), QStringLiteral("Jamais"));
    box->setCurrentIndex(5);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is emitted by hand.
    Q_EMIT box->activated(5);
    EXPECT_EQ(preferences->number(AutoLock::delaiKey), 0.0);
    EXPECT_EQ(pane.delai(), 0.0);
    // The row already chosen, picked again: nothing written.
    preferences->setText(AutoLock::delaiKey, "marqueur");
    Q_EMIT box->activated(5);
    EXPECT_EQ(preferences->text(AutoLock::delaiKey), "marqueur");
    // The box still stands on row 5, so the 60 seconds written below show that the pane goes by
    // the row given in the signal.
    Q_EMIT box->activated(0);
    EXPECT_EQ(preferences->number(AutoLock::delaiKey), 60.0);
}

// --- Backup pane -------------------------------------------------------------------------------

TEST_F(SettingsPanesTest, BackupButtonsByStage) {
    // Only its presence counts in this test: it reports no result and returns false, and the last
    // pane, built without one, shows the difference.
    BackupPane::Import1PIF seam = [](VaultSession&, const fs::path&, Date, auto fin) {
        fin(std::nullopt);
        return false;
    };
    struct Row {
        const char* name;
        Stage stage;
        bool restore;
        bool import;
        const char* note;
    } rows[] = {
        {"firstRun", Stage::firstRun, true, false,
         "Restaurer remplace tout le contenu du tirelo de cet appareil par celui de la sauvegarde, puis "
         "referme le "
         "tirelo."},
        {"locked", Stage::locked, false, false,
         "Restaurer efface tout le contenu de cet appareil : il faut d'abord déverrouiller le tirelo avec "
         "votre mot "
         "de passe."},
        {"unlocked", Stage::unlocked, true, true,
         "Restaurer remplace tout le contenu du tirelo de cet appareil par celui de la sauvegarde, puis "
         "referme le "
         "tirelo."},
    };
    VaultSession& s = makeSession();
    BackupPane pane(s, chooser, seam);
    for (const Row& row : rows) {
        // The stage and the unlocked flag are set by hand with no vault behind them: the buttons
        // and the note follow the session's state alone.
        s.setStage(row.stage);
        s.setIsUnlocked(row.stage == Stage::unlocked);
        // Export is offered in all three stages. Even on firstRun the button is on, and the
        // attempt then ends with an error, as ExportWithoutAVaultFails shows.
        EXPECT_TRUE(find<QPushButton>(&pane, "exporter")->isEnabled()) << row.name;
        EXPECT_EQ(find<QPushButton>(&pane, "restaurer")->isEnabled(), row.restore) << row.name;
        EXPECT_EQ(find<QPushButton>(&pane, "importer1pif")->isEnabled(), row.import) << row.name;
        EXPECT_EQ(find<QLabel>(&pane, "noteDeRestauration")->text(), QString::fromUtf8(row.note)) << row.name;
    }
    BackupPane withoutImport(s, chooser, nullptr);
    // The last row left the session unlocked, where the first pane allows the import, so only the
    // absent import function can keep this button off.
    EXPECT_FALSE(find<QPushButton>(&withoutImport, "importer1pif")->isEnabled());
}

TEST_F(SettingsPanesTest, ExportProposesAndAddsTheSuffixAndWritesAPrivateFile) {
    lockedVault();  // no open vault is needed
    BackupPane pane(session(), chooser, nullptr);
    pane.show();
    // Given without a suffix, so the file found below as copie.tirelo shows that the pane
    // completes the name itself and does not rely on the panel.
    chooser->answer = QString::fromStdString((folder / "copie").string());
    find<QPushButton>(&pane, "exporter")->click();
    ASSERT_TRUE(waitUntil([&] { return pane.message().has_value(); }));
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_TRUE(chooser->asked[0].save);
    EXPECT_EQ(chooser->asked[0].proposedName, QStringLiteral("tirelo-sauvegarde.tirelo"));
    EXPECT_EQ(chooser->asked[0].defaultSuffix, QStringLiteral("tirelo"));
    EXPECT_TRUE(chooser->asked[0].nameFilter.contains(QStringLiteral("*.tirelo")));
    const fs::path written = folder / "copie.tirelo";
    ASSERT_TRUE(fs::exists(written));
    struct stat info {};
    ASSERT_EQ(::stat(written.c_str(), &info), 0);
    // st_mode also holds the kind of file, so the mask keeps the nine permission bits. 0600 is
    // reading and writing for the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Backup::exportFrom(*spy).size(), fs::file_size(written));
    EXPECT_EQ(pane.message(), QStringLiteral("Sauvegarde écrite."));

    // A cancelled panel keeps the line.
    chooser->answer.clear();
    find<QPushButton>(&pane, "exporter")->click();
    EXPECT_EQ(pane.message(), QStringLiteral("Sauvegarde écrite."));
    // The suffix is recognised whatever its case, so the path does not become b.TIRELO.tirelo.
    EXPECT_EQ(BackupPane::avecSuffixe(QStringLiteral("/a/b.TIRELO")), QStringLiteral("/a/b.TIRELO"));
}

TEST_F(SettingsPanesTest, ExportWithoutAVaultFails) {
    VaultSession& s = makeSession();
    ASSERT_EQ(s.stage(), Stage::firstRun);
    BackupPane pane(s, chooser, nullptr);
    pane.show();
    chooser->answer = QString::fromStdString((folder / "rien.tirelo").string());
    find<QPushButton>(&pane, "exporter")->click();
    ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
    EXPECT_EQ(shown(&pane, "errorMessage"), QStringLiteral("La sauvegarde n'a pas pu être écrite."));
    EXPECT_EQ(pane.message(), std::nullopt);
    // The failure must not leave an empty or partial file that could later be taken for a backup.
    EXPECT_FALSE(fs::exists(folder / "rien.tirelo"));
}

TEST_F(SettingsPanesTest, RestoreAsksFirstAndAnnulerIsTheDefault) {
    VaultSession& s = unlockedSession();
    const fs::path file = folder / "sauvegarde.tirelo";
    Backup::exportTo(*s.store(), file);
    BackupPane pane(s, chooser, nullptr);
    pane.show();
    chooser->answer = QString::fromStdString(file.string());
    find<QPushButton>(&pane, "restaurer")->click();
    // The chosen file is checked before the question is put, so the box is not there yet when the
    // click returns.
    ASSERT_TRUE(waitUntil([&] { return pane.confirmation() != nullptr; }));
    // Holds the chosen path for as long as the question is open, and is empty again once it was
    // answered with no.
    EXPECT_EQ(pane.aRestaurer(), chooser->answer);
    QMessageBox* box = pane.confirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Remplacer le tirelo de cet appareil ?"));
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Annuler"));
    // Escape must mean the same as the default, so that neither a hasty Enter nor Escape replaces
    // the vault.
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    find<QPushButton>(box, "annuler")->click();
    settle();
    EXPECT_EQ(pane.aRestaurer(), std::nullopt);
    EXPECT_FALSE(pane.confirmation());
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_EQ(pane.message(), std::nullopt);
    // No choice is left pending: the panel opens again.
    find<QPushButton>(&pane, "restaurer")->click();
    EXPECT_EQ(chooser->asked.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return pane.confirmation() != nullptr; }));
    // Closing the box without pressing a button counts as "Annuler" and drops the pending path as
    // well.
    pane.confirmation()->close();
    settle();
    EXPECT_EQ(pane.aRestaurer(), std::nullopt);
}

// A file that is not a whole backup is refused before anything is asked: the vault stays open
// and nothing is written.
TEST_F(SettingsPanesTest, ANonBackupIsRefusedBeforeTheConfirmation) {
    VaultSession& s = unlockedSession();
    const fs::path good = folder / "sauvegarde.tirelo";
    Backup::exportTo(*s.store(), good);
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The seed is constant, so the noise is the same in every run and a failure can be repeated.
    std::mt19937 draw(37);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(draw());
    const std::string notABackup =
        "Ce fichier n'est pas une sauvegarde de tirelo, ou il est abîmé : rien n'a été modifié.";
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    const Case cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2), notABackup},
        {"random", noise, notABackup},
        {"empty", std::string(), notABackup},
    };
    BackupPane pane(s, chooser, nullptr);
    pane.show();
    for (const Case& c : cases) {
        const fs::path file = folder / (std::string(c.name) + ".tirelo");
        // The temporary stream is closed at the end of the statement, so the whole content is on
        // disk before the pane opens the file.
        std::ofstream(file, std::ios::binary) << c.contents;
        chooser->answer = QString::fromStdString(file.string());
        find<QPushButton>(&pane, "restaurer")->click();
        ASSERT_TRUE(waitUntil([&] { return s.errorMessage().has_value(); })) << c.name;
        EXPECT_EQ(s.errorMessage(), c.expected) << c.name;
        EXPECT_EQ(shown(&pane, "errorMessage"), QString::fromStdString(c.expected)) << c.name;
        EXPECT_FALSE(pane.confirmation()) << c.name;
        EXPECT_EQ(pane.aRestaurer(), std::nullopt) << c.name;
        EXPECT_EQ(pane.message(), std::nullopt) << c.name;
        EXPECT_EQ(s.stage(), Stage::unlocked) << c.name;
        EXPECT_TRUE(s.isUnlocked()) << c.name;
        // The refused file must not cost the user the key kept for the fingerprint either: the
        // cache was never asked to delete it.
        EXPECT_EQ(keyCache->count(FakeKeyCache::Call::deleteKey), 0) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder / "Tirelo")) << "no safety copy";
}

// A backup made before the recovery code was replaced: the confirmation says that the old code
// comes back, in one sentence, and only then.
TEST_F(SettingsPanesTest, TheConfirmationSaysWhenAnOlderRecoveryCodeComesBack) {
    VaultSession& s = unlockedSession();
    ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
    const fs::path file = folder / "avant.tirelo";
    // Written while the first code is in force; the test keeps this one file and replaces the code
    // in the vault, which is what makes the backup the older of the two.
    Backup::exportTo(*s.store(), file);
    const QString sentence = QStringLiteral(
        "Cette sauvegarde ramène l'ancien code de secours : le tirelo restauré s'ouvrira avec la feuille "
        "de ce code-là, plus avec celle du code actuel.");
    BackupPane pane(s, chooser, nullptr);
    pane.show();
    chooser->answer = QString::fromStdString(file.string());
    // The same file is offered twice. In the first pass its code is still the vault's own, so the
    // sentence is absent; in the second a new code has been made since, so restoring would bring
    // the former one back.
    for (const bool replaced : {false, true}) {
        if (replaced) {
            ASSERT_TRUE(now::creerLeCodeDeSecours(s, password, false));
        }
        find<QPushButton>(&pane, "restaurer")->click();
        ASSERT_TRUE(waitUntil([&] { return pane.confirmation() != nullptr; })) << replaced;
        EXPECT_EQ(pane.confirmation()->informativeText().endsWith(sentence), replaced);
        // Only the first box is cancelled. The second stays open, as the restore below is
        // confirmed from it.
        if (!replaced) {
            find<QPushButton>(pane.confirmation(), "annuler")->click();
            settle();
        }
    }
    find<QPushButton>(pane.confirmation(), "remplacerLeTirelo")->click();
    ASSERT_TRUE(
        waitUntil([&] { return pane.message() && pane.message()->startsWith(QStringLiteral("Tirelo")); }));
    EXPECT_EQ(s.stage(), Stage::locked);

    // After the first unlock, the recovery-code pane gives the date of the code that came back.
    CodeDeSecoursPane codePane(s);
    codePane.show();
    // While the vault is locked the pane keeps quiet about the code; the note appears with the
    // unlock and goes again with the next lock.
    EXPECT_EQ(shown(&codePane, "noteDuCodeRestaure"), std::nullopt);
    now::unlock(s, password);
    settle();
    EXPECT_EQ(
        shown(&codePane, "noteDuCodeRestaure"),
        QStringLiteral("Le code de secours revenu avec la sauvegarde restaurée a été créé le 26 octobre "
                       "2023 à 10:00 : c'est la feuille de ce jour-là qui ouvre le tirelo."));
    access::lock(s, true);
    settle();
    EXPECT_EQ(shown(&codePane, "noteDuCodeRestaure"), std::nullopt);
}

TEST_F(SettingsPanesTest, RestoreThroughThePane) {
    auto other = std::make_shared<InMemoryVaultStore>();
    // The returned Vault is dropped at once, as the store alone is needed for the export. Its
    // password differs from the session's, so the restored vault really is another one.
    Vault::create(other, "autre", kdf);
    const fs::path file = folder / "sauvegarde.tirelo";
    Backup::exportTo(*other, file);

    VaultSession& s = unlockedSession();
    BackupPane pane(s, chooser, nullptr);
    pane.show();
    chooser->answer = QString::fromStdString(file.string());
    find<QPushButton>(&pane, "restaurer")->click();
    ASSERT_TRUE(waitUntil([&] { return pane.confirmation() != nullptr; }));
    find<QPushButton>(pane.confirmation(), "remplacerLeTirelo")->click();
    ASSERT_TRUE(
        waitUntil([&] { return pane.message() && pane.message()->startsWith(QStringLiteral("Tirelo")); }));
    EXPECT_EQ(pane.message(),
              QStringLiteral("Tirelo restauré. Ouvrez-le avec le mot de passe de la sauvegarde."));
    EXPECT_EQ(s.stage(), Stage::locked);
    // The contents replaced by a restore are first copied aside, and the pane tells where; without
    // a path there would be nothing to compare with its label.
    ASSERT_TRUE(s.lastSafetyCopyPath());
    EXPECT_EQ(shown(&pane, "copieDeSecours"), QStringLiteral("Contenu précédent mis à l'abri ici : ") +
                                                  QString::fromStdString(*s.lastSafetyCopyPath()));
    EXPECT_EQ(shown(&pane, "errorMessage"), std::nullopt);
}

// Export, restore and the .1pif import run on a worker: the pane shows the bar and "Annuler", and
// the buttons wait. Stopped, the export leaves no file, the restore and the import leave the
// vault, the rescue folder and the session as they were.
TEST_F(SettingsPanesTest, ExportRestoreAndImportShowProgressAndAnnulerLeavesEverythingAsItWas) {
    auto other = std::make_shared<InMemoryVaultStore>();
    Vault::create(other, "autre", kdf)
        .createEntry({{EntryField::subject, "Sauvegardée"}}, std::nullopt, clock.now());
    const fs::path backup = folder / "sauvegarde.tirelo";
    Backup::exportTo(*other, backup);

    VaultSession& s = unlockedSession();
    // Two entries with an attachment each, because the gate closes on the second call of its kind.
    // One piece of work is then done and one is left, which puts the bar strictly between 0 and
    // its maximum.
    for (const char* subject : {"Un", "Deux"}) {
        const Entry entry =
            s.vault()->createEntry({{EntryField::subject, subject}}, std::nullopt, clock.now());
        const Bytes content(1000, 7);
        s.vault()->addAttachment(entry.id(), "piece.bin", content, clock.now());
    }
    // The entries were added to the vault directly, so the session's own list does not know them
    // until it is read again.
    s.refresh();
    keyCache->kept = s.vault()->dataKey();
    const std::size_t listed = s.fiches().size();
    const fs::path onePassword = folder / "export.1pif";
    {
        std::ofstream out(onePassword);
        for (const char* title : {"Un", "Deux", "Trois"})
            out << R"({"typeName":"securenotes.SecureNote","title":")" << title
                << R"(","secureContents":{"notesPlain":"texte"}})"
                << "\n"
                << OnePasswordImport::recordSeparator << "\n";
    }
    BackupPane pane(s, chooser, &imports::importerUnFichier1PIF);
    pane.show();
    // Lists the files in sorted order, since a directory is walked in no particular one and the
    // two lists are compared element by element.
    const auto files = [&] {
        std::vector<fs::path> found;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (item.is_regular_file()) found.push_back(item.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Taken once the backup and the other inputs are written, so anything extra found later was
    // left by one of the stopped jobs.
    const std::vector<fs::path> before = files();

    struct Case {
        const char* name;
        const char* button;
        fs::path answer;
        // The store call whose second occurrence stops the worker: the export is caught reading
        // attachments, the restore while it is deleting lines.
        test::StoreOperation heldAt;
    };
    for (const Case& c :
         {Case{"export", "exporter", folder / "copie.tirelo", test::StoreOperation::loadAttachmentContent},
          Case{"restore", "restaurer", backup, test::StoreOperation::deleteLine}}) {
        test::WorkerGate porte;
        spy->beforeCall(c.heldAt, 2, porte.arret());
        chooser->answer = QString::fromStdString(c.answer.string());
        find<QPushButton>(&pane, c.button)->click();
        if (std::string_view(c.button) == "restaurer") {  // asked once the file is checked
            ASSERT_TRUE(waitUntil([&] { return pane.confirmation() != nullptr; }));
            find<QPushButton>(pane.confirmation(), "remplacerLeTirelo")->click();
        }
        ASSERT_TRUE(waitUntil([&] { return porte.atteinte(); })) << c.name;
        // The worker being at the gate does not mean that the pane has heard of its progress,
        // which arrives through the event loop; this gives the bar time to appear and move.
        settle(120);
        auto* bar = find<QProgressBar>(&pane, "avancement");
        EXPECT_TRUE(bar->isVisibleTo(&pane)) << c.name;
        EXPECT_GT(bar->value(), 0) << c.name;
        EXPECT_LT(bar->value(), bar->maximum()) << c.name;
        for (const char* button : {"exporter", "restaurer", "importer1pif"})
            EXPECT_FALSE(find<QPushButton>(&pane, button)->isEnabled()) << c.name;
        // Asked before the gate opens, so the worker finds the request as soon as it goes on. The
        // other way round the job might finish first.
        find<QPushButton>(&pane, "annulerLeTravail")->click();
        porte.ouvrir();
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); })) << c.name;

        EXPECT_FALSE(bar->isVisibleTo(&pane)) << c.name;
        // A stop the user asked for is neither a success nor a failure, so both the message and
        // the error stay empty.
        EXPECT_EQ(pane.message(), std::nullopt) << c.name;
        EXPECT_EQ(s.errorMessage(), std::nullopt) << c.name;
        EXPECT_EQ(s.stage(), Stage::unlocked) << c.name;
        EXPECT_TRUE(keyCache->kept) << c.name;
        EXPECT_EQ(s.lastSafetyCopyPath(), std::nullopt) << c.name;
        EXPECT_EQ(s.vault()->entries().size(), listed) << c.name;
        EXPECT_EQ(s.vault()->attachments().size(), 2u) << c.name;
        // No export, no safety copy, no temporary file left behind.
        EXPECT_EQ(files(), before) << c.name;
        EXPECT_TRUE(find<QPushButton>(&pane, "exporter")->isEnabled()) << c.name;
    }
}

// While the pane's .1pif import runs, a request refused elsewhere (a spreadsheet opened from the
// main window) is not said in the pane, as if the import had failed; its "Annuler" past the point
// of no return is refused, and the pane then says what was imported.
TEST_F(SettingsPanesTest, TheImportsPaneSaysItsOwnOutcomeNotAnotherWindowsRefusal) {
    VaultSession& s = unlockedSession();
    const fs::path onePassword = folder / "export.1pif";
    std::ofstream(onePassword)
        << R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{}})"
        << "\n"
        << OnePasswordImport::recordSeparator << "\n";
    const fs::path sheet = folder / "comptes.csv";
    // A readable table, so that the refusal below is due to the running job and not to the file.
    std::ofstream(sheet) << "Libellé;Mot de passe\nBanque;pw\n";
    BackupPane pane(s, chooser, &imports::importerUnFichier1PIF);
    pane.show();
    test::WorkerGate porte;
    // Stops the worker just before the commit. A cancellation asked for from here on comes too
    // late, which the messages at the end depend on.
    spy->beforeCommit(porte.arret());
    chooser->answer = QString::fromStdString(onePassword.string());
    find<QPushButton>(&pane, "importer1pif")->click();
    ASSERT_TRUE(waitUntil([&] { return porte.atteinte(); }));

    imports::ouvrirUnTableau(s, sheet);
    // The refusal is on the session, where the main window can show it, while the pane's own line
    // stays empty because its import has not failed.
    EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
    EXPECT_EQ(shown(&pane, "errorMessage"), std::nullopt);
    find<QPushButton>(&pane, "annulerLeTravail")->click();
    EXPECT_FALSE(find<QPushButton>(&pane, "annulerLeTravail")->isEnabled());
    porte.ouvrir();
    ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
    settle();
    EXPECT_EQ(shown(&pane, "errorMessage"),
              QStringLiteral(
                  "L'annulation est arrivée trop tard : « export.1pif » a été importé. 1 fiche importée."));
    // Both lines speak: the error says that the cancellation came too late, and the message still
    // gives the count as after any import.
    EXPECT_EQ(pane.message(), QStringLiteral("1 fiche importée."));
    EXPECT_EQ(s.fiches().size(), 1u);
}

TEST_F(SettingsPanesTest, TheOnePasswordImportGoesThroughItsSeam) {
    VaultSession& s = unlockedSession();
    std::vector<fs::path> imported;
    BackupPane pane(s, chooser, [&](VaultSession&, const fs::path& file, Date at, auto fin) {
        imported.push_back(file);
        // The time handed to the importer is that of the session's clock, which the test controls,
        // so it can be compared exactly.
        EXPECT_EQ(at, clock.now());
        fin(std::optional<std::string>("0 fiches importées."));
        return true;
    });
    chooser->answer = QString::fromStdString((folder / "export.1pif").string());
    find<QPushButton>(&pane, "importer1pif")->click();
    // Nothing to wait for: the chooser and the import function both answer within the click. The
    // file does not exist on disk, as the pane only passes its path on.
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0], folder / "export.1pif");
    EXPECT_TRUE(chooser->asked.back().nameFilter.contains(QStringLiteral("*.1pif")));
    EXPECT_EQ(pane.message(), QStringLiteral("0 fiches importées."));
}

// --- Reset pane --------------------------------------------------------------------------------

TEST_F(SettingsPanesTest, ResetPaneByStage) {
    lockedVault();
    ResetPane pane(session());
    pane.show();
    EXPECT_FALSE(find<QWidget>(&pane, "formulaire")->isVisible());
    EXPECT_EQ(shown(&pane, "verrou"),
              QStringLiteral(
                  "Ouvrez d'abord le tirelo : il n'y a rien à détruire qu'on ne puisse prouver posséder."));
    now::unlock(session(), password);
    EXPECT_TRUE(find<QWidget>(&pane, "formulaire")->isVisible());
    EXPECT_EQ(shown(&pane, "avertissement"),
              QStringLiteral("Ce tirelo est vide : il n'y a rien à détruire."));
    EXPECT_EQ(shown(&pane, "verrou"), std::nullopt);
    EXPECT_EQ(shown(&pane, "formatInconnu"), std::nullopt);
    std::ostringstream text;
    // The printed form shows dots in place of the password. The field is empty here and the dots
    // are there all the same, so they say nothing about what was typed.
    text << pane;
    EXPECT_EQ(text.str(), "ResetPane(motDePasse: ••••••••)");
}

TEST_F(SettingsPanesTest, ResetHintAndButton) {
    ResetPane pane(unlockedSession());
    pane.show();
    auto* button = find<QPushButton>(&pane, "remettreAZero");
    const QString info = QStringLiteral("Saisissez le mot de passe du tirelo pour continuer.");
    const QString mismatch = QStringLiteral(
        "La phrase ne correspond pas encore : recopiez-la mot pour mot, majuscules comprises.");
    // The password comes first: while it is empty the hint asks for it, even beside the right
    // phrase. With a password, an untouched phrase gives no hint, but three spaces already count
    // as a mismatch, so emptiness is judged before the ends are trimmed.
    struct Row {
        const char* name;
        QString password, typed;
        std::optional<QString> hint;
        bool enabled;
    } rows[] = {
        {"nothing", "", "", info, false},
        {"passwordOnly", "x", "", std::nullopt, false},
        {"phraseOnly", "", phrase, info, false},
        {"onlySpaces", "x", "   ", mismatch, false},
        {"lowerCase", "x", QString::fromLatin1(phrase).toLower(), mismatch, false},
        {"both", "x", QStringLiteral(" ") + phrase + QStringLiteral("\t"), std::nullopt, true},
    };
    for (const Row& row : rows) {
        typeInto(&pane, "motDePasse", row.password);
        typeInto(&pane, "phrase", row.typed);
        EXPECT_EQ(shown(&pane, "indication"), row.hint) << row.name;
        EXPECT_EQ(button->isEnabled(), row.enabled) << row.name;
    }
}

TEST_F(SettingsPanesTest, ResetThroughThePane) {
    VaultSession& s = unlockedSession();
    ResetPane pane(s);
    pane.show();
    // A refused attempt empties both fields too.
    typeInto(&pane, "motDePasse", QStringLiteral("faux"));
    typeInto(&pane, "phrase", QString::fromLatin1(phrase));
    find<QPushButton>(&pane, "remettreAZero")->click();
    // Emptied at once, while the password is checked.
    EXPECT_TRUE(fieldText(&pane, "motDePasse").isEmpty());
    // The outcome is known only after the password has been checked; until then the pane is busy
    // and shows no refusal.
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    EXPECT_EQ(shown(&pane, "errorMessage"),
              QStringLiteral("Le mot de passe est incorrect. Rien n'a été supprimé."));
    EXPECT_TRUE(fieldText(&pane, "motDePasse").isEmpty());
    EXPECT_TRUE(fieldText(&pane, "phrase").isEmpty());

    // Both fields have to be typed again, since the refused attempt emptied them.
    typeInto(&pane, "motDePasse", QString::fromUtf8(password.data()));
    typeInto(&pane, "phrase", QString::fromLatin1(phrase));
    find<QPushButton>(&pane, "remettreAZero")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_EQ(shown(&pane, "apresRemise"), QString::fromUtf8(messages::resetDone.data()));
    ASSERT_TRUE(s.resetSafetyCopyPath());
    EXPECT_EQ(shown(&pane, "copieDeSecours"), QStringLiteral("Tirelo d'avant la remise à zéro : ") +
                                                  QString::fromStdString(*s.resetSafetyCopyPath()));
    // After the reset there is no open vault, so the pane looks as it does while locked, with the
    // outcome and the path of the copy added.
    EXPECT_FALSE(find<QWidget>(&pane, "formulaire")->isVisible());
    EXPECT_EQ(shown(&pane, "verrou"),
              QStringLiteral(
                  "Ouvrez d'abord le tirelo : il n'y a rien à détruire qu'on ne puisse prouver posséder."));
    EXPECT_EQ(shown(&pane, "errorMessage"), std::nullopt);
}

// The safety copy, the deletions and the kept key's erasure run on the worker: the window turns,
// the pane stays busy and the vault refuses everything else until the vault is gone.
TEST_F(SettingsPanesTest, TheResetsCoreStepKeepsTheWindowTurning) {
    VaultSession& s = unlockedSession();
    const Entry entry = s.vault()->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, clock.now());
    const Attachment piece = s.vault()->addAttachment(entry.id(), "releve.pdf", Bytes(1000, 7), clock.now());
    s.refresh();
    keyCache->kept = s.vault()->dataKey();
    ResetPane pane(s);
    pane.show();
    test::WorkerGate porte;
    // Holds the reset at its first deletion, a point at which the vault's contents are still there
    // and the kept key has not been touched.
    spy->beforeCall(test::StoreOperation::deleteLine, 1, porte.arret());
    typeInto(&pane, "motDePasse", QString::fromUtf8(password.data()));
    typeInto(&pane, "phrase", QString::fromLatin1(phrase));
    find<QPushButton>(&pane, "remettreAZero")->click();
    ASSERT_TRUE(waitUntil([&] { return porte.atteinte(); }));
    bool turned = false;
    // Runs only if the event loop turns, and the worker is standing at the gate meanwhile, so it
    // shows that the window does not wait for the worker.
    QTimer::singleShot(0, &pane, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    ASSERT_TRUE(s.travail());
    EXPECT_EQ(s.travail()->kind(), BackgroundWork::Kind::reset);
    EXPECT_TRUE(pane.isBusy());
    EXPECT_TRUE(find<QProgressBar>(&pane, "enCours")->isVisible());
    EXPECT_FALSE(find<QLineEdit>(&pane, "motDePasse")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(&pane, "remettreAZero")->isEnabled());
    // A request from another part of the program: it is turned away with the message of a running
    // job, so nothing alters the vault between its copy and its deletion.
    attachments::supprimerLaPieceJointe(s, piece.id);
    EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
    // The key is still kept at the first deletion and gone at the end, so its erasure does not
    // come ahead of the deletions.
    EXPECT_TRUE(keyCache->kept);

    porte.ouvrir();
    ASSERT_TRUE(waitUntil([&] { return !pane.isBusy(); }));
    EXPECT_FALSE(s.travail());
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_EQ(shown(&pane, "apresRemise"), QString::fromUtf8(messages::resetDone.data()));
    ASSERT_TRUE(s.resetSafetyCopyPath());
    EXPECT_TRUE(fs::exists(*s.resetSafetyCopyPath()));
    EXPECT_FALSE(keyCache->kept);
    // Read from the store itself and not from the session. The missing header below is what makes
    // the store one without a vault, in keeping with firstRun.
    EXPECT_TRUE(spy->loadLines().empty());
    EXPECT_TRUE(spy->loadAttachments().empty());
    EXPECT_FALSE(spy->loadHeader());
}

TEST_F(SettingsPanesTest, TheInventoryIsReadWhenThePaneAppearsNotOnPaint) {
    VaultSession& s = unlockedSession();
    ResetPane pane(s);
    // Building the pane reads nothing; the inventory is taken when it appears, so a pane sitting
    // in a tab nobody opens costs no reading.
    EXPECT_EQ(pane.inventairesLus(), 0);
    pane.show();
    EXPECT_EQ(pane.inventairesLus(), 1);
    for (int i = 0; i < 5; ++i) pane.repaint();
    EXPECT_EQ(pane.inventairesLus(), 1);
    // A change while hidden is read when the pane appears again.
    pane.hide();
    // The family is added to the vault directly and refresh then tells the session. The hidden
    // pane does not read at that moment, only when it is shown again, which the counts 1 and then
    // 2 trace.
    s.vault()->createFamily("Travail");
    s.refresh();
    EXPECT_EQ(pane.inventairesLus(), 1);
    pane.show();
    EXPECT_EQ(pane.inventairesLus(), 2);
    EXPECT_EQ(shown(&pane, "avertissement"), QStringLiteral("1 famille va disparaître."));
}

TEST_F(SettingsPanesTest, AVaultOfAnotherFormatShowsTheFormWithItsNotice) {
    createVault();
    VaultHeader header = *spy->loadHeader();
    // Only the version of an otherwise whole header is altered, and it is saved before
    // makeSession, so that the session meets the unknown format when it starts.
    header.version = 8;
    spy->saveHeader(header);
    ResetPane pane(makeSession());
    pane.show();
    // The form is offered here without an unlock, unlike for a locked vault of a known format,
    // where ResetPaneByStage finds it hidden.
    EXPECT_TRUE(find<QWidget>(&pane, "formulaire")->isVisible());
    EXPECT_TRUE(shown(&pane, "formatInconnu"));
    EXPECT_EQ(find<QLabel>(&pane, "formatInconnu")->property("symbol").toString(),
              QStringLiteral("questionmark.folder"));
}

}  // namespace
}  // namespace tirelo::test
