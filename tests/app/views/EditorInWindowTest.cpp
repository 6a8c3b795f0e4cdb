#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/EntriesWindow.h"
#include "tests/app/views/EntriesFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

class EditorInWindowTest : public EntriesFixture {};

TEST_F(EditorInWindowTest, ANewEntrySavedForItsFirstFileKeepsItsSheet) {
    QStringList fenetres;
    EntriesWindow::Services services;
    services.openWindow = [&](const QString& id) { fenetres << id; };
    EntriesWindow* w = keep(new EntriesWindow(session(), presse, services));
    drafts::nouvelleFiche(session());
    QPointer<EditeurDeFiche> editeur = qobject_cast<EditeurDeFiche*>(w->feuilleDEdition());
    ASSERT_TRUE(editeur);
    EXPECT_TRUE(editeur->isVisible());
    EXPECT_EQ(editeur->windowTitle(), "Nouvelle fiche");

    session().brouillon()->setChamp(EntryField::subject, "Banque");
    editeur->fichiersJoints()->ajouterDepuisLImporteur({file("a.txt")});
    ASSERT_TRUE(
        eventually([&] { return editeur && editeur->fichiersJoints()->piecesJointes().size() == 1u; }));
    settle();
    EXPECT_EQ(w->feuilleDEdition(), editeur.data());
    ASSERT_TRUE(editeur);
    EXPECT_EQ(child<QLabel>(editeur, "titre")->text(), "Modifier la fiche");
    EXPECT_EQ(editeur->fichiersJoints()->piecesJointes().size(), 1u);

    // The generator opens through the window's service.
    editeur->findChild<QToolButton*>("generateur")->click();
    EXPECT_EQ(fenetres, QStringList{"generateur-de-mot-de-passe"});
}

// After another program wrote, a filter has a worker list the vault again on the program's own
// initiative: « Enregistrer » pressed meanwhile is not refused as busy, the editor stays open, and
// the entry is saved once that listing ends.
TEST_F(EditorInWindowTest, EnregistrerWhileTheProgramListsOnItsOwnSavesOnceTheListingEnds) {
    spy->forwardsChangeStamp = true;
    add({{EntryField::subject, "Compte"}});
    const Entry livret = add({{EntryField::subject, "Livret"}});
    EntriesWindow* w = keep(new EntriesWindow(session(), presse, EntriesWindow::Services()));
    settle();
    ++spy->otherWrites;
    WorkerGate gate;
    spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
    QTest::keyClicks(child<QLineEdit>(w, "filtre"), QStringLiteral("L"));
    ASSERT_TRUE(eventually([&] { return gate.atteinte(); }));
    ASSERT_TRUE(session().travail());

    drafts::ouvrirLaFiche(session(), livret.id());
    QPointer<EditeurDeFiche> editeur = qobject_cast<EditeurDeFiche*>(w->feuilleDEdition());
    ASSERT_TRUE(editeur);
    session().brouillon()->setChamp(EntryField::subject, "Livret A");
    child<QPushButton>(editeur, "enregistrer")->click();
    settle();
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_TRUE(editeur && editeur->isVisible());
    ASSERT_TRUE(session().brouillon());

    gate.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail() && !session().brouillon(); }));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    ASSERT_NE(session().fiche(livret.id()), nullptr);
    EXPECT_EQ(session().fiche(livret.id())->title(), "Livret A");
    EXPECT_TRUE(eventually([&] { return !editeur; }));
}

// « Enregistrer » pressed while the program lists on its own shows that the save waits (the button
// held as « Enregistrement... », the form held as pressed), and closing the editor then, by
// « Annuler » or Escape, does not drop it: the entry is saved once the listing ends, silently. The
// entry opened again meanwhile shows that save, still waiting.
TEST_F(EditorInWindowTest, AnEnregistrerThatWaitsShowsItAndIsMadeAfterTheEditorIsClosed) {
    spy->forwardsChangeStamp = true;
    const Entry livret = add({{EntryField::subject, "Livret"}});
    EntriesWindow* w = keep(new EntriesWindow(session(), presse, EntriesWindow::Services()));
    settle();
    const std::pair<const char*, QString> closings[] = {{"annuler", "Livret B"}, {"escape", "Livret C"}};
    for (const auto& [closing, title] : closings) {
        SCOPED_TRACE(closing);
        ++spy->otherWrites;
        WorkerGate gate;
        spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
        QTest::keyClicks(child<QLineEdit>(w, "filtre"),
                         title == "Livret B" ? QStringLiteral("L") : QStringLiteral("i"));
        ASSERT_TRUE(eventually([&] { return gate.atteinte(); }));
        ASSERT_TRUE(session().travail());

        drafts::ouvrirLaFiche(session(), livret.id());
        QPointer<EditeurDeFiche> editeur = qobject_cast<EditeurDeFiche*>(w->feuilleDEdition());
        ASSERT_TRUE(editeur);
        settle();
        auto* libelle = child<QLineEdit>(editeur, "champ_subject");
        libelle->selectAll();
        QTest::keyClicks(libelle, title);
        auto* enregistrer = child<QPushButton>(editeur, "enregistrer");
        enregistrer->click();
        settle();
        EXPECT_EQ(session().errorMessage(), std::nullopt);
        EXPECT_FALSE(enregistrer->isEnabled());
        EXPECT_EQ(enregistrer->text().toStdString(), "Enregistrement...");
        EXPECT_FALSE(child<QWidget>(editeur, "formulaire")->isEnabled());
        EXPECT_TRUE(child<QPushButton>(editeur, "annuler")->isEnabled());

        if (std::string_view(closing) == "annuler")
            child<QPushButton>(editeur, "annuler")->click();
        else
            QTest::keyClick(editeur, Qt::Key_Escape);
        EXPECT_TRUE(eventually([&] { return !editeur || !editeur->isVisible(); }));
        EXPECT_EQ(session().brouillon(), nullptr);

        // Opened again meanwhile, the entry shows the save that waits rather than the list's old
        // title, and that sheet closes once the save is made.
        QPointer<EditeurDeFiche> encore;
        if (std::string_view(closing) == "escape") {
            drafts::ouvrirLaFiche(session(), livret.id());
            encore = qobject_cast<EditeurDeFiche*>(w->feuilleDEdition());
            ASSERT_TRUE(encore);
            settle();
            EXPECT_TRUE(encore->isVisible());
            EXPECT_EQ(child<QLineEdit>(encore, "champ_subject")->text(), title);
            EXPECT_EQ(child<QPushButton>(encore, "enregistrer")->text().toStdString(), "Enregistrement...");
            EXPECT_FALSE(child<QPushButton>(encore, "enregistrer")->isEnabled());
            EXPECT_FALSE(child<QWidget>(encore, "formulaire")->isEnabled());
        }

        gate.ouvrir();
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        if (encore) {
            EXPECT_TRUE(eventually([&] { return !encore || !encore->isVisible(); }));
        }
        EXPECT_EQ(session().brouillon(), nullptr);
        settle();
        EXPECT_EQ(session().errorMessage(), std::nullopt);
        ASSERT_NE(session().fiche(livret.id()), nullptr);
        EXPECT_EQ(session().fiche(livret.id())->title(), title.toStdString());
        EXPECT_EQ(session().vault()->entry(livret.id()).title(), title.toStdString());
    }
}

// « Enregistrer » waits for the program's own listing, and another program deletes the entry
// before the save is made: the save says that nothing was saved, and the entry's row goes from the
// list, whether its editor is still open or was closed.
TEST_F(EditorInWindowTest, AWaitingSaveOfAnEntryAnotherProgramDeletedDropsItsRow) {
    spy->forwardsChangeStamp = true;
    const Entry jeune = add({{EntryField::subject, "Livret jeune"}});
    EntriesWindow* w = keep(new EntriesWindow(session(), presse, EntriesWindow::Services()));
    settle();
    const ColonneDesSecrets& colonne = *w->colonne();
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "editor closed" : "editor open");
        const Entry livret = add({{EntryField::subject, closed ? "Livret B" : "Livret A"}});
        settle();
        ASSERT_GE(colonne.modele().rowOf(livret.id()), 0);
        ++spy->otherWrites;
        WorkerGate gate;
        spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
        QTest::keyClicks(child<QLineEdit>(w, "filtre"), closed ? QStringLiteral("i") : QStringLiteral("L"));
        ASSERT_TRUE(eventually([&] { return gate.atteinte(); }));

        drafts::ouvrirLaFiche(session(), livret.id());
        QPointer<EditeurDeFiche> editeur = qobject_cast<EditeurDeFiche*>(w->feuilleDEdition());
        ASSERT_TRUE(editeur);
        settle();
        QTest::keyClicks(child<QLineEdit>(editeur, "champ_subject"), QStringLiteral(" 2"));
        child<QPushButton>(editeur, "enregistrer")->click();
        if (closed) child<QPushButton>(editeur, "annuler")->click();
        // Deleted by another program once the listing read it, right before the save reads it.
        spy->beforeCall(StoreOperation::loadLine, 1, [&] {
            spy->inner().deleteLine(livret.id());
            ++spy->otherWrites;
        });
        gate.ouvrir();
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        settle();
        EXPECT_EQ(session().errorMessage(), "Cette fiche n'existe plus. Rien n'a été enregistré.");
        EXPECT_EQ(session().fiche(livret.id()), nullptr);
        EXPECT_EQ(colonne.modele().rowOf(livret.id()), -1);
        EXPECT_GE(colonne.modele().rowOf(jeune.id()), 0);
        EXPECT_EQ(editeur && editeur->isVisible(), !closed);
        drafts::closeDraft(session());
    }
}

}  // namespace
}  // namespace tirelo::test
