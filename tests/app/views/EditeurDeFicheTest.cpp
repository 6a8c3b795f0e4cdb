/*
 * Drives the entry editor's sheet through its widgets, with clicks and key presses, and checks the
 * outcome in the session's draft, in the store and on screen. A test first puts a draft on the
 * session, then builds the sheet over it with editor(), and finds the widgets by object name.
 * Picked files come from a fake chooser filled before the click on "ajouter", and requests to open
 * a window are recorded instead of opening one. Work on files goes on after the click returns, so
 * those tests wait with eventually(); one of them holds the work at a gate to look at the sheet
 * meanwhile.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/ViewKit.h"
#include "tests/app/views/EntriesFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture for each test, so the chooser's files and the recorded window
// ids do not carry over from one test to the next.
class EditeurDeFicheTest : public EntriesFixture {
protected:
    // Call it once the session has its draft. Each call makes another sheet on the same session,
    // and the callback captures the fixture, which must outlive the sheet.
    EditeurDeFiche* editor() {
        EditeurDeFiche::Services services;
        services.openWindow = [this](const QString& id) { fenetres << id; };
        services.choixDeFichiers = choix;
        auto* made = keep(new EditeurDeFiche(session(), services));
        settle();
        return made;
    }
    static QLineEdit* field(QWidget* e, const char* name) { return child<QLineEdit>(e, name); }
    // Real key events rather than setText(), which does not emit textEdited. The text goes in at
    // the cursor, so what the field already holds stays unless it is selected.
    static void type(QLineEdit* line, const QString& text) {
        line->setFocus();
        QTest::keyClicks(line, text);
    }
    // QWidget::focusWidget() gives the child that last took the focus within this window, so the
    // answer does not depend on the window being active.
    QWidget* focused(QWidget* e) { return e->focusWidget(); }

    // Shared with the sheet's services: setting aOuvrir here, even after the sheet is built,
    // decides what the next click on "ajouter" picks.
    std::shared_ptr<FakeAttachmentChooser> choix = std::make_shared<FakeAttachmentChooser>();
    // Ids passed to openWindow, in the order of the calls.
    QStringList fenetres;
};

TEST_F(EditeurDeFicheTest, OpensOnTheLabelWithThePasswordHiddenAndStartsAgainWhenTheEntryChanges) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche* e = editor();
    EXPECT_EQ(child<QLabel>(e, "titre")->text(), "Nouvelle fiche");
    EXPECT_EQ(focused(e), field(e, "champ_subject"));
    // Kept for the whole test: the checks after the save go through this same pointer, so the
    // restart has to reuse the line edit, not replace it.
    auto* motDePasse = field(e, "champ_password");
    EXPECT_EQ(motDePasse->echoMode(), QLineEdit::Password);

    // Field mode, the eye opened, the focus elsewhere, the family alert up.
    session().brouillon()->setModeTexteActif(false);
    child<QToolButton>(e, "oeil")->click();
    EXPECT_EQ(motDePasse->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(symbol(child<QToolButton>(e, "oeil")), "eye.slash");
    type(field(e, "champ_login"), "marie");
    e->demanderUneFamille();
    ASSERT_NE(e->alerteDeFamille(), nullptr);
    EXPECT_GE(e->alerteDeFamille()->width(), views::largeurPourLeTitre(QStringLiteral("Nouvelle famille")));

    // A first file saves the new entry: the same sheet starts again in place.
    choix->aOuvrir = {file("a.txt")};
    child<QPushButton>(e, "ajouter")->click();
    // The save of the entry and of its file ends after the click returns; the sheet's own list
    // reaching one file is the sign that both are done.
    ASSERT_TRUE(eventually([&] { return e->fichiersJoints()->piecesJointes().size() == 1u; }));
    settle();
    EXPECT_EQ(session().brouillon()->ficheID().has_value(), true);
    EXPECT_EQ(child<QLabel>(e, "titre")->text(), "Modifier la fiche");
    EXPECT_EQ(focused(e), field(e, "champ_subject"));
    EXPECT_EQ(motDePasse->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(e->oeilOuvert());
    EXPECT_EQ(e->alerteDeFamille(), nullptr);
    EXPECT_EQ(e->fichiersJoints()->piecesJointes().size(), 1u);
    // The restart resets the focus, the eye and the alert, but what was typed before the save must
    // survive it.
    EXPECT_EQ(field(e, "champ_login")->text(), "marie");
}

TEST_F(EditeurDeFicheTest, WhenEnregistrerIsEnabled) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche* e = editor();
    session().brouillon()->setModeTexteActif(false);
    auto* enregistrer = child<QPushButton>(e, "enregistrer");
    EXPECT_FALSE(enregistrer->isEnabled());
    // Spaces alone count as empty; the "m" typed next joins them and is enough to enable the
    // button.
    type(field(e, "champ_login"), "  ");
    EXPECT_FALSE(enregistrer->isEnabled());
    type(field(e, "champ_login"), "m");
    EXPECT_TRUE(enregistrer->isEnabled());

    // Free text with a blank label and a blank text: nothing to save, whatever the fields held.
    child<QToolButton>(e, "mode")->click();
    EXPECT_EQ(child<QStackedWidget>(e, "modes")->currentIndex(), 1);
    EXPECT_EQ(child<QToolButton>(e, "mode")->toolTip(), "Revenir aux champs");
    auto* texte = child<QPlainTextEdit>(e, "texteLibre");
    // Emptied with keys, as a user would, so that the draft follows the edit; the next check reads
    // the draft and not the widget.
    texte->selectAll();
    QTest::keyClick(texte, Qt::Key_Delete);
    EXPECT_EQ(session().brouillon()->texteLibre(), "");
    // isVisibleTo() asks whether the preview would show if the sheet did, so the sheet itself need
    // not be on screen.
    EXPECT_FALSE(child<QWidget>(e, "apercu")->isVisibleTo(e));
    EXPECT_FALSE(enregistrer->isEnabled());
    QTest::keyClicks(texte, "Mot de passe : abc");
    EXPECT_TRUE(enregistrer->isEnabled());
    // Eight bullets for the three characters of "abc": the preview gives away neither the password
    // nor its length.
    EXPECT_EQ(child<QLabel>(e, "apercuTexte_password")->text(), "••••••••");

    // Saving closes the sheet.
    type(field(e, "champ_subject"), "Banque");
    enregistrer->click();
    EXPECT_EQ(session().brouillon(), nullptr);
    EXPECT_FALSE(e->isVisible());
    ASSERT_EQ(session().fiches().size(), 1u);
    // The password was typed only as the line "Mot de passe : abc" of the free text; saving takes
    // the value after the colon and puts it in the password field.
    EXPECT_EQ(session().fiches()[0].value(EntryField::password), "abc");
}

TEST_F(EditeurDeFicheTest, TheFamilyMenu) {
    const Family banque = family("Banque");
    drafts::nouvelleFiche(session());
    EditeurDeFiche* e = editor();
    // Collects the texts of the checked actions into a list, so that no check mark, or two at
    // once, fails the comparison as well as a wrong one.
    auto checked = [](QMenu* menu) {
        QStringList on;
        for (QAction* action : menu->actions())
            if (action->isChecked()) on << action->text();
        return on;
    };
    EXPECT_EQ(e->nomDeLaFamilleChoisie(), "Aucune");
    EXPECT_EQ(checked(e->menuDeFamille()), QStringList{"Aucune"});

    // A damaged family shows no name.
    const Family vide{Uuid::random(), "", true};
    // The nameless family is put on the session only, not in the vault; the refresh below drops
    // it, and the count of one family further down relies on that.
    session().setFamilies({banque, vide});
    session().brouillon()->setFamilyID(vide.id);
    EXPECT_EQ(child<QToolButton>(e, "famille")->text(), "…");
    session().refresh();
    session().brouillon()->setFamilyID(Uuid::random());  // gone meanwhile
    EXPECT_EQ(child<QToolButton>(e, "famille")->text(), "Aucune");
    // The button reads as it does for a draft without a family, but "Aucune" is not checked: the
    // draft still holds an id, and no action of the menu matches it.
    EXPECT_EQ(checked(e->menuDeFamille()), QStringList{});

    // "Créer" with a name that matches files the draft there and creates nothing.
    e->creerLaFamille(QStringLiteral("  bänque "));
    // "  bänque " finds "Banque": the spaces around the name, the case and the accent do not count
    // in the comparison.
    EXPECT_EQ(session().brouillon()->familyID(), banque.id);
    EXPECT_EQ(session().families().size(), 1u);
    e->creerLaFamille(QStringLiteral("   "));
    EXPECT_EQ(child<QLabel>(e, "message")->text(), "Le nom de la famille est obligatoire.");
    // A blank name is refused with a message, and the family chosen before stays.
    EXPECT_EQ(session().brouillon()->familyID(), banque.id);
    e->creerLaFamille(QStringLiteral("Travail"));
    ASSERT_EQ(session().families().size(), 2u);
    EXPECT_EQ(e->nomDeLaFamilleChoisie(), "Travail");
}

// The leftmost column where two pictures of one size differ, or -1.
int firstDifferingColumn(const QImage& a, const QImage& b) {
    // Columns are the outer loop, so the first difference met is the leftmost one. Both pictures
    // are read within the bounds of the first, hence the need for one size.
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) return x;
    return -1;
}

TEST_F(EditeurDeFicheTest, TheFooterButtonsKeepTheirWidthAndTheFamilyLabelItsEdge) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche* e = editor();
    e->resize(600, 640);
    e->show();
    settle();
    auto* annuler = child<QPushButton>(e, "annuler");
    auto* enregistrer = child<QPushButton>(e, "enregistrer");
    ASSERT_FALSE(child<QLabel>(e, "message")->isVisible());
    EXPECT_EQ(annuler->width(), annuler->sizeHint().width());
    EXPECT_EQ(enregistrer->width(), enregistrer->sizeHint().width());
    EXPECT_GT(annuler->x(), e->width() / 2);
    EXPECT_GT(enregistrer->x(), annuler->x());

    // The label "Aucune" is drawn near the leading edge of the wide menu button.
    auto* famille = child<QToolButton>(e, "famille");
    // Gives the last check its meaning: in a button wider than 400, a centred label would have to
    // be more than 340 wide to start before column 30.
    ASSERT_GT(famille->width(), 400);
    const QImage withLabel = famille->grab().toImage();
    const QString label = famille->text();
    // The same button is drawn without its text, so that the label is the difference between the
    // two pictures, whatever the frame and arrow look like.
    famille->setText(QString());
    const QImage without = famille->grab().toImage();
    famille->setText(label);
    const int x = firstDifferingColumn(withLabel, without);
    // -1 would mean that the label was not drawn at all, and would pass the upper bound alone.
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 30);
}

TEST_F(EditeurDeFicheTest, TheGeneratorIsAskedForTheDraft) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche* e = editor();
    session().brouillon()->setModeTexteActif(false);
    auto* generateur = child<QToolButton>(e, "generateur");
    generateur->click();
    // The click does two things: it leaves a request on the session, which says what the password
    // is for, and asks for the generator's window by its id.
    ASSERT_TRUE(session().passwordGeneratorRequest());
    EXPECT_EQ(session().passwordGeneratorRequest()->purpose, PasswordGeneratorPurpose::composePassword);
    EXPECT_EQ(fenetres, QStringList{"generateur-de-mot-de-passe"});
    // The generator's value arrives through the draft.
    drafts::composerLeMotDePasse(session(), "Xy7-généré");
    EXPECT_EQ(field(e, "champ_password")->text(), "Xy7-généré");
}

TEST_F(EditeurDeFicheTest, NoPasswordStaysInTheSheet) {
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::password, "s3cret"}});
    drafts::ouvrirLaFiche(session(), fiche.id());
    EditeurDeFiche* e = editor();
    EXPECT_EQ(child<QLabel>(e, "titre")->text(), "Modifier la fiche");
    EXPECT_EQ(field(e, "champ_password")->text(), "s3cret");
    access::lock(session(), false);
    // The sheet object outlives the lock, so its fields can still be read. Both pages are checked,
    // the hidden one included, as either could hold the password.
    EXPECT_EQ(field(e, "champ_password")->text(), "");
    EXPECT_EQ(child<QPlainTextEdit>(e, "texteLibre")->toPlainText(), "");
    EXPECT_FALSE(e->isVisible());

    // Escape drops the draft; nothing is saved.
    now::unlock(session(), password);
    drafts::ouvrirLaFiche(session(), fiche.id());
    EditeurDeFiche* f = editor();
    f->open();
    session().brouillon()->setChamp(EntryField::subject, "Autre");
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_EQ(session().brouillon(), nullptr);
    EXPECT_EQ(field(f, "champ_password")->text(), "");
    // Read from the vault, not from the session's list, to show that the stored entry kept its
    // label.
    EXPECT_EQ(session().vault()->entry(fiche.id()).value(EntryField::subject), "Banque");
}

// The keys of the footer: Return in a one-line field saves, Escape drops the draft, and in the
// free text (where Return is a new line) Ctrl+Return saves.
TEST_F(EditeurDeFicheTest, ReturnSavesEscapeCancelsAndCtrlReturnSavesFromTheFreeText) {
    struct Case {
        const char* what;
        bool freeText;
        QKeyCombination key;
        bool saved;
    };
    const Case cases[] = {
        {"Return in the label", false, QKeyCombination(Qt::Key_Return), true},
        {"Enter in the login", false, QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), true},
        {"Escape", false, QKeyCombination(Qt::Key_Escape), false},
        {"Ctrl+Return in the free text", true, QKeyCombination(Qt::ControlModifier, Qt::Key_Return), true},
        {"Escape in the free text", true, QKeyCombination(Qt::Key_Escape), false},
    };
    // Entries saved so far, as the cases share one vault: the count goes 1, 2, 2, 3, 3 over the
    // five cases.
    int entries = 0;
    for (const Case& c : cases) {
        drafts::nouvelleFiche(session());
        session().brouillon()->setModeTexteActif(c.freeText);
        EditeurDeFiche* e = editor();
        e->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(e, test::longWorkWaitMs)) << c.what;
        type(field(e, "champ_subject"), QStringLiteral("Banque"));
        QWidget* target = field(e, "champ_subject");
        if (c.freeText) {
            target = child<QPlainTextEdit>(e, "texteLibre");
            target->setFocus();
            QTest::keyClicks(target, QStringLiteral("camille"));
            // Return there is a line of its own.
            QTest::keyClick(target, Qt::Key_Return);
            // The draft is still there, so the plain Return did not save; only the key of the
            // case, sent below, may end it.
            ASSERT_TRUE(session().brouillon()) << c.what;
            EXPECT_EQ(child<QPlainTextEdit>(e, "texteLibre")->toPlainText(), QStringLiteral("camille\n"));
        } else if (c.key.key() == Qt::Key_Enter) {
            target = field(e, "champ_login");
            target->setFocus();
        }
        QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
        // The draft goes whether the key saves or cancels; the number of entries is what tells the
        // two apart.
        EXPECT_TRUE(eventually([&] { return !session().brouillon(); })) << c.what;
        if (c.saved) ++entries;
        EXPECT_EQ(session().fiches().size(), std::size_t(entries)) << c.what;
    }
}

// Wholly shown: inside each of its ancestors up to `window`, the scrolled form's viewport included.
bool whollyInView(QWidget* widget, QWidget* window) {
    // Climbs from the parent and checks the widget's rectangle in each ancestor's coordinates. A
    // widget 30 high placed at 500 in a viewport 520 high would end at 530 and fail there, even
    // though it fits in the taller form inside.
    for (QWidget* around = widget->parentWidget(); around; around = around->parentWidget()) {
        if (!around->rect().contains(QRect(widget->mapTo(around, QPoint(0, 0)), widget->size())))
            return false;
        if (around == window) return true;
    }
    // Reached when `window` is not an ancestor of the widget.
    return false;
}

// At the sheet's fixed size, with a form longer than its view, the files' progress and its
// "Annuler" are in view while the work runs, without scrolling.
TEST_F(EditeurDeFicheTest, TheFilesProgressStaysInViewWhileTheWorkRuns) {
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::comment, "Relevés"}});
    for (const char* name : {"releve-1.pdf", "releve-2.pdf", "releve-3.pdf"})
        attach(file(name), fiche.id(), Date(1));
    drafts::ouvrirLaFiche(session(), fiche.id());
    EditeurDeFiche* e = editor();
    auto* defilement = child<QScrollArea>(e, "defilement");
    // Without a form taller than its viewport, the checks below would pass wherever the progress
    // is placed.
    ASSERT_GT(defilement->widget()->height(), defilement->viewport()->height()) << "the form scrolls";

    WorkerGate porte;
    // Set before the click, so that the work stops just before it stores the new file and the
    // progress stays up for as long as the checks need.
    spy->beforeCall(StoreOperation::saveAttachment, 1, porte.arret());
    choix->aOuvrir = {file("autre.pdf")};
    child<QPushButton>(e, "ajouter")->click();
    ASSERT_TRUE(eventually([&] { return porte.atteinte(); }));
    settle();
    for (const char* name : {"avancement", "annulerLeTravail"}) {
        auto* shown = child<QWidget>(e, name);
        ASSERT_TRUE(shown->isVisible()) << name;
        // isVisible() is also true for a widget scrolled out of sight, hence this second check on
        // its position.
        EXPECT_TRUE(whollyInView(shown, e)) << name;
    }
    // The gate is local to the test: the work is let go and waited for before the gate is
    // destroyed.
    porte.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail(); }));
}

// In the editor of an entry that has files, the files stay listed after a refused « Ajouter... »
// and what follows it: another file, a removal, a lock.
TEST_F(EditeurDeFicheTest, ARefusedFileLeavesTheFilesListed) {
    const fs::path big = folder / "gros.bin";
    std::ofstream(big).close();
    // One byte over the limit. truncate() lengthens the empty file, so the content need not be
    // written out.
    ASSERT_EQ(::truncate(big.c_str(), attachments::limite + 1), 0);
    fs::create_directory(folder / "Papiers");
    // `then` runs after the refusal, and `listed` is the number of files expected at the end.
    // `then` returns void because the ASSERT_ macros used in it require that.
    struct Case {
        const char* name;
        fs::path refused;
        std::function<void(EditeurDeFiche*)> then;
        std::size_t listed;
    };
    // Each entry starts with two files and the refused one adds none: a valid file makes three, a
    // removal leaves one.
    const Case cases[] = {
        {"too large, then a valid file", big,
         [&](EditeurDeFiche* e) {
             choix->aOuvrir = {file("b.txt")};
             child<QPushButton>(e, "ajouter")->click();
         },
         3},
        {"a folder, then a valid file", folder / "Papiers",
         [&](EditeurDeFiche* e) {
             choix->aOuvrir = {file("b.txt")};
             child<QPushButton>(e, "ajouter")->click();
         },
         3},
        {"too large, then a removal", big,
         [&](EditeurDeFiche* e) { child<QToolButton>(e, "retirer")->click(); }, 1},
        {"too large, then a lock, and a valid file in the entry opened again", big,
         [&](EditeurDeFiche* e) {
             // Copied before the lock, since the entry is opened again by this id once the vault
             // is unlocked.
             const Uuid id = *e->fichiersJoints()->ficheID();
             access::lock(session(), true);
             ASSERT_TRUE(now::unlock(session(), password));
             // The unlocked session may still be loading; the entry has to be listed before it is
             // opened.
             ASSERT_TRUE(eventually([&] { return !session().travail() && session().fiche(id); }));
             drafts::ouvrirLaFiche(session(), id);
             choix->aOuvrir = {file("b.txt")};
             child<QPushButton>(e, "ajouter")->click();
         },
         3},
    };
    // The program's own store, whose stamp moves with every commit, an empty one included.
    spy = std::make_shared<SpyStore>(std::make_shared<PersistentVaultStore>(
        PersistentVaultStore::makeContainer(false, folder / "v.sqlite")));
    spy->forwardsChangeStamp = true;
    // Called after the spy is replaced, so that the session works on the new store.
    unlockedSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Entry fiche = add({{EntryField::subject, "Banque"}});
        attach(file("a.txt"), fiche.id(), Date(1));
        attach(file("c.txt"), fiche.id(), Date(2));
        drafts::ouvrirLaFiche(session(), fiche.id());
        EditeurDeFiche* e = editor();
        // The starting point of the expected counts.
        ASSERT_EQ(e->fichiersJoints()->piecesJointes().size(), 2u);

        choix->aOuvrir = {c.refused};
        child<QPushButton>(e, "ajouter")->click();
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        settle();
        // Shows that the file really was refused; otherwise the rest of the case would prove
        // nothing.
        EXPECT_NE(session().errorMessage(), std::nullopt);
        c.then(e);
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        settle();
        // The vault, the sheet's list and the rows on screen are counted apart, as the list or the
        // rows could lose files that the vault still has.
        EXPECT_EQ(session().vault()->attachments(fiche.id()).size(), c.listed);
        EXPECT_EQ(e->fichiersJoints()->piecesJointes().size(), c.listed);
        EXPECT_EQ(e->fichiersJoints()->findChildren<QFrame*>("ligneDeFichier").size(),
                  static_cast<qsizetype>(c.listed));
        EXPECT_TRUE(child<QWidget>(e, "lignesDesFichiers")->isVisibleTo(e));
    }
}

}  // namespace
}  // namespace tirelo::test
