#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/EntriesWindow.h"
#include "tests/app/views/EntriesFixture.h"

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

}  // namespace
}  // namespace tirelo::test
