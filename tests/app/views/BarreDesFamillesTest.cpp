/*
 * Drives the family sidebar through simulated clicks and keys and checks the session it edits. The
 * path runs both ways: a click on a row sets the session's choixDeFamille, and a change made in
 * the session moves the selected row. Row 0 stands for all secrets, row 1 for those without a
 * family, and families start at row 2. Creating, renaming and deleting go through dialogs that the
 * sidebar opens and the tests fetch from it afterwards, so a dialog must be triggered before it is
 * asked for.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "Tirelo/session/FamiliesModel.h"
#include "Tirelo/views/BarreDesFamilles.h"
#include "tests/app/views/ViewsFixture.h"

namespace tirelo::test {
namespace {

// Each test builds the sidebar through barre() on the fixture's session. The order matters in the
// tests: families added before barre() check the first fill, those added after it check the live
// update.
class BarreDesFamillesTest : public ViewsFixture {
protected:
    BarreDesFamilles* barre(BarreDesFamilles::Services services = {}) {
        return keep(new BarreDesFamilles(session(), std::move(services)));
    }
    // Gives -1 for no selection as well as for several rows, so a comparison with a row number
    // also proves that exactly one row is selected.
    static int selectedRow(BarreDesFamilles* b) {
        const QModelIndexList rows = b->liste()->selectionModel()->selectedIndexes();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    // Clicks below the middle of the row, not on its centre. For a rectangle 40 high starting at
    // 0, center() gives 19 and the click lands at 19 + 10 = 29.
    static void click(BarreDesFamilles* b, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect rect = b->liste()->visualRect(b->modele().index(row));
        QTest::mouseClick(b->liste()->viewport(), Qt::LeftButton, modifiers,
                          rect.center() + QPoint(0, rect.height() / 4));
    }
    // Searches by object name, so the lookup does not depend on the French label. A missing name
    // gives null, and the callers trigger the result directly.
    static QAction* action(QMenu* menu, const char* name) {
        return menu->findChild<QAction*>(QString::fromLatin1(name));
    }
    // Types into an open name alert and presses its button.
    static void answer(QInputDialog* dialog, const QString& name, bool accept = true) {
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        // ASSERT_NE returns from this helper alone, which is why it returns void; the calling test
        // goes on after a failure here.
        ASSERT_NE(field, nullptr);
        // The rename alert opens with the current name in the field. Without this selection the
        // typed text would be added to it instead of replacing it.
        field->selectAll();
        QTest::keyClicks(field, name);
        // The alert's own button, by its text: never disabled, whatever was typed.
        const QString wanted = accept ? dialog->okButtonText() : dialog->cancelButtonText();
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() != wanted) continue;
            EXPECT_TRUE(button->isEnabled());
            // The search ends with this click, because accepting or cancelling may close the
            // dialog whose buttons are being walked.
            button->click();
            return;
        }
        ADD_FAILURE() << "no button " << wanted.toStdString();
    }
};

// The hint for an empty vault is a label apart from the rows: the two fixed rows are there even
// without families, and the first of them starts selected.
TEST_F(BarreDesFamillesTest, AVaultWithoutFamilies) {
    BarreDesFamilles* b = barre();
    EXPECT_EQ(b->modele().rowCount(), FamiliesModel::fixedRows);
    EXPECT_EQ(text(child<QLabel>(b, "sectionDesFamilles")->text()), "Familles");
    EXPECT_TRUE(child<QLabel>(b, "aucuneFamille")->isVisible());
    EXPECT_EQ(text(child<QLabel>(b, "aucuneFamille")->text()), "Aucune famille");
    EXPECT_EQ(selectedRow(b), 0);

    // The family arrives after the sidebar was built, and the label is read with no wait, so the
    // hint has to vanish within the call itself.
    family("Banque");
    EXPECT_FALSE(child<QLabel>(b, "aucuneFamille")->isVisible());
}

// First the session leads and the row follows, then clicks lead and the session follows. With one
// family, its row is 2.
TEST_F(BarreDesFamillesTest, SelectionFollowsTheSessionBothWays) {
    const Family banque = family("Banque");
    BarreDesFamilles* b = barre();
    session().setChoixDeFamille(ChoixDeFamille::sansFamille());
    EXPECT_EQ(selectedRow(b), 1);

    click(b, 2);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(banque.id));
    click(b, 0);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::toutes());
}

TEST_F(BarreDesFamillesTest, AnEmptySelectionChoosesAllSecrets) {
    family("Banque");
    BarreDesFamilles* b = barre();
    click(b, 2);
    // The stray clicks below prove nothing unless the family is really selected beforehand, so the
    // test stops here otherwise.
    ASSERT_EQ(selectedRow(b), 2);
    // Neither the heading nor the space below the rows is a row.
    QTest::mouseClick(b->liste()->viewport(), Qt::LeftButton, {}, b->liste()->bandeDeSection().center());
    QTest::mouseClick(b->liste()->viewport(), Qt::LeftButton, {},
                      QPoint(20, b->liste()->viewport()->height() - 5));
    EXPECT_EQ(selectedRow(b), 2);
    // Ctrl+click on a selected row deselects it, which leaves nothing selected. The sidebar turns
    // that state into the choice of all secrets and selects row 0 again, so the list does not stay
    // without a selection.
    click(b, 2, Qt::ControlModifier);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::toutes());
    EXPECT_EQ(selectedRow(b), 0);
}

// The choice is held by family id, not by row number, so it has to survive changes that shift the
// rows.
TEST_F(BarreDesFamillesTest, ARefillKeepsTheChoice) {
    const Family impots = family("Impôts");
    BarreDesFamilles* b = barre();
    click(b, 2);
    ASSERT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(impots.id));

    // Rows inserted above and below, a rename that moves the row, another family deleted.
    const Family autres = family("Autres");
    family("Voyages");
    add("Déclaration", impots.id);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(impots.id));
    // The expected row is asked of the model, since the insertions may have moved the family away
    // from row 2.
    EXPECT_EQ(selectedRow(b), b->modele().rowOf(session().choixDeFamille()));
    families::renommerLaFamille(session(), impots.id, "Taxes");
    families::supprimerLaFamille(session(), autres.id);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(impots.id));
    EXPECT_EQ(selectedRow(b), b->modele().rowOf(session().choixDeFamille()));
    // The two row lookups could agree on a wrong row; the text ties the selection to the renamed
    // family.
    EXPECT_EQ(text(b->modele().index(selectedRow(b)).data().toString()), "Taxes");
}

// The sidebar hands over the raw text, and the comparison with existing names happens behind it.
// Typing "  Banque " while "banque" exists adds nothing: spaces and case are ignored, and the
// existing family becomes the chosen one.
TEST_F(BarreDesFamillesTest, CreatingPassesTheNameAsTyped) {
    const Family banque = family("banque");
    BarreDesFamilles* b = barre();
    child<QPushButton>(b, "nouvelleFamille")->click();
    QInputDialog* alert = b->alerteDeCreation();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text(alert->windowTitle()), "Nouvelle famille");
    EXPECT_EQ(text(alert->labelText()), "Nom");
    EXPECT_EQ(text(alert->okButtonText()), "Créer");
    EXPECT_EQ(text(alert->cancelButtonText()), "Annuler");
    // Wide enough for the desktop to show its whole title.
    EXPECT_GE(alert->width(), views::largeurPourLeTitre(alert->windowTitle()));
    answer(alert, QStringLiteral("  Banque "));
    // Still one family, so the accepted name was matched to the existing one rather than stored as
    // a second.
    EXPECT_EQ(session().families().size(), 1u);
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(banque.id));
    EXPECT_EQ(selectedRow(b), 2);
}

// The alert accepts three spaces, as its button stays enabled; the refusal comes afterwards as the
// session's error message. No family is created and the choice does not move.
TEST_F(BarreDesFamillesTest, CreatingABlankNameSaysSo) {
    BarreDesFamilles* b = barre();
    child<QPushButton>(b, "nouvelleFamille")->click();
    answer(b->alerteDeCreation(), QStringLiteral("   "));
    EXPECT_EQ(session().errorMessage(), "Le nom de la famille est obligatoire.");
    EXPECT_TRUE(session().families().empty());
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::toutes());
}

TEST_F(BarreDesFamillesTest, NewFamilyOnlyWhileOpenAndSettingsAlways) {
    int settings = 0;
    // The counter is captured by reference and is the one service passed, so the count below can
    // come only from the settings button.
    BarreDesFamilles* b = barre({[&] { ++settings; }});
    auto* nouvelle = child<QPushButton>(b, "nouvelleFamille");
    auto* reglages = child<QPushButton>(b, "reglages");
    EXPECT_EQ(text(nouvelle->text()), "Nouvelle famille");
    EXPECT_EQ(symbol(nouvelle), "plus.circle");
    EXPECT_EQ(text(reglages->text()), "Réglages");
    EXPECT_EQ(symbol(reglages), "gearshape");
    EXPECT_TRUE(nouvelle->isEnabled());
    // The lock flag changes after construction, so the button has to follow the session rather
    // than a state read once. The settings button is clicked while this flag is off.
    session().setIsUnlocked(false);
    EXPECT_FALSE(nouvelle->isEnabled());
    reglages->click();
    EXPECT_EQ(settings, 1);
}

// "energie" collides with "Énergie", so the check for a taken name ignores both accents and case.
// A refused rename leaves both families in place and reports through the session.
TEST_F(BarreDesFamillesTest, RenameStartsFromTheNameAndReportsATakenOne) {
    const Family banque = family("Banque");
    family("Énergie");
    BarreDesFamilles* b = barre();
    QMenu* menu = b->menuPour(banque);
    // The separator counts as an action, hence three for two commands. The assertion also guards
    // the indexing that follows.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(text(menu->actions()[0]->text()), "Renommer...");
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(text(menu->actions()[2]->text()), "Supprimer cette famille");

    action(menu, "renommerLaFamille")->trigger();
    QInputDialog* alert = b->alerteDeRenommage();
    ASSERT_TRUE(alert);
    EXPECT_EQ(text(alert->windowTitle()), "Renommer la famille");
    EXPECT_EQ(text(alert->textValue()), "Banque");
    EXPECT_EQ(text(alert->okButtonText()), "Renommer");
    answer(alert, QStringLiteral("energie"));
    EXPECT_EQ(session().errorMessage(),
              "Une famille porte déjà ce nom. Renommez-la autrement, ou fusionnez les deux.");
    EXPECT_EQ(session().families().size(), 2u);
}

// Deletes a family that is not chosen, then the chosen one, because only the second may change the
// choice.
TEST_F(BarreDesFamillesTest, DeletingTheChosenFamilyFallsBackToAll) {
    const Family banque = family("Banque");
    const Family voyages = family("Voyages");
    add("Compte", banque.id);
    BarreDesFamilles* b = barre();
    session().setChoixDeFamille(ChoixDeFamille::famille(banque.id));

    // Another family first: the choice stays.
    action(b->menuPour(voyages), "supprimerCetteFamille")->trigger();
    // Triggering the menu action just opens the confirmation; the deletion waits for this button.
    child<QPushButton>(b->confirmationDeSuppression(), "supprimerLaFamille")->click();
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::famille(banque.id));

    action(b->menuPour(banque), "supprimerCetteFamille")->trigger();
    QMessageBox* confirmation = b->confirmationDeSuppression();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(text(confirmation->text()), "Supprimer cette famille ?");
    EXPECT_GE(confirmation->width(), views::largeurPourLeTitre(confirmation->windowTitle()));
    EXPECT_EQ(text(confirmation->informativeText()),
              "Ce qu'elle contient n'est PAS supprimé : tout revient dans « Sans famille ».");
    child<QPushButton>(confirmation, "supprimerLaFamille")->click();
    EXPECT_TRUE(session().families().empty());
    EXPECT_EQ(session().choixDeFamille(), ChoixDeFamille::toutes());
    EXPECT_EQ(selectedRow(b), 0);
    // Row 1 counts entries without a family. The 1 is "Compte", which lost its family but was not
    // deleted with it.
    EXPECT_EQ(b->modele().index(1).data(FamiliesModel::CountRole).toLongLong(), 1);
}

// Escape has to act as a refusal. The dialog's existence is asserted first because the key is sent
// straight to it.
TEST_F(BarreDesFamillesTest, CancellingADeletionKeepsTheFamily) {
    const Family banque = family("Banque");
    BarreDesFamilles* b = barre();
    action(b->menuPour(banque), "supprimerCetteFamille")->trigger();
    ASSERT_TRUE(b->confirmationDeSuppression());
    QTest::keyClick(b->confirmationDeSuppression(), Qt::Key_Escape);
    EXPECT_EQ(session().families().size(), 1u);
}

}  // namespace
}  // namespace tirelo::test
