#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/settings/BackupPane.h"
#include "tests/app/views/EntriesFixture.h"
#include "tests/support/SpyStore.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

class WorkProgressTest : public EntriesFixture {
protected:
    static bool progressShown(QWidget* root) {
        for (auto* bar : root->findChildren<QProgressBar*>(QStringLiteral("avancement")))
            if (bar->isVisible()) return true;
        return false;
    }
    static int cancelButtons(QWidget* root) {
        int shown = 0;
        for (auto* button : root->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Annuler")) ++shown;
        return shown;
    }

    // An editor of the entry "Banque" adding "releve.txt" through its button, the add held by
    // `gate` at its save with the progress shown.
    EditeurDeFiche* editorWithAHeldAdd(const Entry& fiche, WorkerGate& gate) {
        const auto chooser = std::make_shared<FakeAttachmentChooser>();
        drafts::ouvrirLaFiche(session(), fiche.id());
        auto* editor = keep(new EditeurDeFiche(session(), {{}, chooser}));
        spy->beforeCall(StoreOperation::saveAttachment, 1, gate.arret());
        chooser->aOuvrir = {file("releve.txt")};
        child<QPushButton>(editor, QStringLiteral("ajouter"))->click();
        EXPECT_TRUE(eventually([&] { return gate.atteinte() && progressShown(editor); }));
        return editor;
    }
};

// Each place that runs long work: no progress before the work, then the progress with one
// "Annuler", whichever other buttons the place has, and that one stops the work.
TEST_F(WorkProgressTest, ProgressShowsOnlyDuringTheWorkWithOneAnnuler) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    attach(file("releve.txt"), fiche.id(), Date(1));
    const auto chooser = std::make_shared<FakeAttachmentChooser>();
    struct Case {
        const char* where;
        int cancelsBefore;
        StoreOperation heldAt;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> start;
    };
    const Case cases[] = {
        {"import sheet", 1, StoreOperation::saveLine,
         [&]() -> QWidget* {
             imports::ouvrirUnTableau(session(), file("comptes.csv", "Libellé;Login\nA;a\nB;b\n"));
             return new AssistantDImport(session(), session().importDeTableau());
         },
         [](QWidget* sheet) { child<QPushButton>(sheet, QStringLiteral("importer"))->click(); }},
        {"editor", 1, StoreOperation::saveAttachment,
         [&]() -> QWidget* {
             drafts::ouvrirLaFiche(session(), fiche.id());
             return new EditeurDeFiche(session(), {{}, chooser});
         },
         [&](QWidget* editor) {
             chooser->aOuvrir = {file("autre.txt")};
             child<QPushButton>(editor, QStringLiteral("ajouter"))->click();
         }},
        {"backup pane", 0, StoreOperation::loadAttachmentContent,
         [&]() -> QWidget* { return new BackupPane(session(), chooser, {}); },
         [&](QWidget* pane) {
             chooser->aEnregistrer = folder / "copie.tirelo";
             child<QPushButton>(pane, QStringLiteral("exporter"))->click();
         }},
    };
    for (const Case& c : cases) {
        // The import sheet goes by itself once its import ends.
        QPointer<QWidget> place = c.make();
        place->resize(640, 640);
        place->show();
        settle();
        EXPECT_FALSE(progressShown(place)) << c.where;
        EXPECT_EQ(cancelButtons(place), c.cancelsBefore) << c.where;

        WorkerGate gate;
        spy->beforeCall(c.heldAt, 1, gate.arret());
        c.start(place);
        ASSERT_TRUE(eventually([&] { return gate.atteinte(); })) << c.where;
        ASSERT_TRUE(eventually([&] { return progressShown(place); })) << c.where;
        EXPECT_EQ(cancelButtons(place), 1) << c.where;
        // That one stops the work; the place stays.
        for (auto* button : place->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Annuler")) button->click();
        gate.ouvrir();
        ASSERT_TRUE(eventually([&] { return !session().travail(); })) << c.where;
        settle();
        ASSERT_TRUE(place) << c.where;
        EXPECT_FALSE(progressShown(place)) << c.where;
        EXPECT_EQ(cancelButtons(place), c.cancelsBefore) << c.where;
        delete place.data();
        session().setBrouillon(nullptr);
        if (session().importDeTableau()) imports::terminerLImportDeTableau(session());
        settle();
    }
}

// Escape while files are attached stops that work, as the progress' "Annuler" does, and leaves
// the editor and its draft open.
TEST_F(WorkProgressTest, EscapeInTheEditorStopsTheFilesWork) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    WorkerGate gate;
    EditeurDeFiche* editor = editorWithAHeldAdd(fiche, gate);
    QTest::keyClick(editor, Qt::Key_Escape);
    gate.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail(); }));
    EXPECT_TRUE(session().brouillon());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(session().vault()->attachments(fiche.id()).empty());
}

// The window's close (its ×) while a file is added does not stop the add: the file is kept, then
// the editor closes as it would have, its draft dropped.
TEST_F(WorkProgressTest, TheEditorsCloseDuringAnAddKeepsTheFileThenCloses) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    WorkerGate gate;
    EditeurDeFiche* editor = editorWithAHeldAdd(fiche, gate);
    // As the window system sends it.
    QCloseEvent close;
    QCoreApplication::sendEvent(editor->windowHandle(), &close);
    EXPECT_FALSE(close.isAccepted());
    settle();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(session().travail()->cancelRequested());
    gate.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail(); }));
    settle();
    const std::vector<Attachment> kept = session().vault()->attachments(fiche.id());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().filename, "releve.txt");
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(session().brouillon());
}

}  // namespace
}  // namespace tirelo::test
