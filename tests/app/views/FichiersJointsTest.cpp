/*
 * Drives the view of attached files through drops, buttons and direct calls, then compares the
 * view, the session, the vault and the disk. Files go from the chooser or the drop to a worker
 * that stores them, and the view lists them again when the work ends, so the checks wait for the
 * session to have no work left. A gate on the store holds that worker wherever a test needs to
 * look at, or stop, unfinished work. The chooser is shared with the view, and its answers must be
 * set before the click that asks for them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/FichiersJoints.h"
#include "tests/app/views/EntriesFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

// Builds the view over a fake chooser and plays drops on its zone. The entries, the files and the
// session come from the base fixture.
class FichiersJointsTest : public EntriesFixture {
protected:
    // Without an identifier the view stands for a draft not yet saved. The redraws are run before
    // it is returned, so rows and heights can be read at once. A second call in the same test
    // deletes the earlier view.
    FichiersJoints* view(std::optional<Uuid> ficheID) {
        auto* made = keep(new FichiersJoints(session(), choix));
        made->setFicheID(ficheID);
        settle();
        return made;
    }
    // Plays one whole drop. The mime data lives on this stack, so the zone has to read the paths
    // while it handles the event, before any worker goes on with them.
    static void drop(QWidget* zone, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        // The enter must come first: QApplication delivers a drop to the widget that accepted the
        // last drag enter.
        QApplication::sendEvent(zone, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(zone, &event);
        // A drop event starts out ignored, so this holds only if the zone took it.
        EXPECT_TRUE(event.isAccepted());
    }

    std::shared_ptr<FakeAttachmentChooser> choix = std::make_shared<FakeAttachmentChooser>();
};

// A folder and two files come in one drop. The folder is refused with a message and the two files
// are added all the same: one bad item does not stop the batch.
TEST_F(FichiersJointsTest, OneDropIsOneBatch) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    drafts::ouvrirLaFiche(session(), fiche.id());
    FichiersJoints* v = view(fiche.id());
    ZoneDeDepot* zone = v->zoneDeDepot();
    EXPECT_EQ(zone->height(), 62);
    EXPECT_EQ(child<QLabel>(zone, "libelleDeLaZone")->text(),
              "Glissez des fichiers ici, 100\u00A0Mo au plus chacun");

    fs::create_directory(folder / "Papiers");
    // A message from before the drop, which must give way to the one about the folder.
    session().setErrorMessage("ancien");
    drop(zone, {QUrl::fromLocalFile(QString::fromStdString((folder / "Papiers").string())),
                QUrl::fromLocalFile(QString::fromStdString(file("a.txt").string())),
                QUrl::fromLocalFile(QString::fromStdString(file("b.txt").string()))});
    ASSERT_TRUE(eventually([&] { return v->piecesJointes().size() == 2u; }));
    // The folder comes first in the drop, so its message has outlived the two files that went
    // well: messages are cleared once for each drop, not for each file.
    EXPECT_EQ(session().errorMessage(),
              "« Papiers » est un dossier : seuls des fichiers peuvent être joints.");
    // The zone takes 62 pixels while the list is empty and shrinks to 40 once there are files to
    // show.
    EXPECT_EQ(zone->height(), 40);
    EXPECT_EQ(v->findChildren<QFrame*>("ligneDeFichier").size(), 2);

    // The next drop starts from a cleared message.
    drop(zone, {QUrl::fromLocalFile(QString::fromStdString(file("c.txt").string()))});
    ASSERT_TRUE(eventually([&] { return v->piecesJointes().size() == 3u; }));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

// The zone's label follows the drag: it changes when local files enter and goes back when they
// leave. Nothing is dropped here, so a view without an entry is enough.
TEST_F(FichiersJointsTest, TheZoneShowsADragOver) {
    FichiersJoints* v = view(std::nullopt);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(v->zoneDeDepot(), &enter);
    EXPECT_TRUE(v->zoneDeDepot()->survole());
    EXPECT_EQ(child<QLabel>(v, "libelleDeLaZone")->text(), "Déposer ici");
    QDragLeaveEvent leave;
    QApplication::sendEvent(v->zoneDeDepot(), &leave);
    EXPECT_EQ(child<QLabel>(v, "libelleDeLaZone")->text(), FichiersJoints::texteDeLaZone());

    // Remote addresses are not taken.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://exemple.fr/x"))});
    QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, {});
    QApplication::sendEvent(v->zoneDeDepot(), &other);
    EXPECT_FALSE(other.isAccepted());
}

// A file can only be attached to a saved entry, so adding one to a new draft saves the draft
// first. With no field filled that save is refused: the draft stays new and no entry appears. With
// a subject it goes through, and the files follow.
TEST_F(FichiersJointsTest, ANewDraftIsSavedForItsFirstFileOnlyWhenItHasContent) {
    drafts::nouvelleFiche(session());
    FichiersJoints* v = view(std::nullopt);
    choix->aOuvrir = {file("a.txt")};
    child<QPushButton>(v, "ajouter")->click();
    EXPECT_EQ(session().errorMessage(), "Une fiche a besoin d'au moins un champ rempli.");
    EXPECT_TRUE(session().brouillon()->estNouvelle());
    EXPECT_TRUE(session().fiches().empty());

    // An oversized file of a choice is refused by its size.
    session().brouillon()->setChamp(EntryField::subject, "Banque");
    const fs::path big = folder / "gros.bin";
    std::ofstream(big).close();
    // Sets the size to one byte over the limit without writing the content, so the test stays
    // quick.
    ASSERT_EQ(::truncate(big.c_str(), attachments::limite + 1), 0);
    choix->aOuvrir = {big, file("b.txt")};
    child<QPushButton>(v, "ajouter")->click();
    ASSERT_FALSE(session().brouillon()->estNouvelle());
    // The view was made without an entry. The draft has its identifier now and the view must be
    // given it before it can list the files.
    v->setFicheID(session().brouillon()->ficheID());
    ASSERT_TRUE(eventually([&] { return !session().travail() && !v->piecesJointes().empty(); }));
    // The file that is too large comes first in the choice and is left out alone: "b.txt" after it
    // is still added. One byte over the limit still reads as 100 Mo in the message.
    ASSERT_EQ(v->piecesJointes().size(), 1u);
    EXPECT_EQ(v->piecesJointes()[0].filename, "b.txt");
    EXPECT_EQ(session().errorMessage(),
              "« gros.bin » pèse 100\u00A0Mo : un fichier joint ne peut pas dépasser 100\u00A0Mo.");
}

// Follows one file through its row: a cancelled save, a real one, then the removal. The fake panel
// notes the proposed name and the title before it answers, so both can be checked even when the
// answer is to cancel.
TEST_F(FichiersJointsTest, SaveACopyAndRemove) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    attach(file("releve.pdf", "PDF"), fiche.id(), Date(1));
    FichiersJoints* v = view(fiche.id());
    ASSERT_EQ(v->piecesJointes().size(), 1u);
    QFrame* ligne = child<QFrame>(v, "ligneDeFichier");
    EXPECT_EQ(child<QLabel>(ligne, "nom")->text(), "releve.pdf");
    EXPECT_EQ(child<QToolButton>(ligne, "retirer")->toolTip(),
              "Retirer ce fichier. Il n'y a pas de corbeille : c'est définitif");

    // Cancelled: nothing written, no message.
    child<QToolButton>(ligne, "enregistrerUneCopie")->click();
    EXPECT_EQ(choix->nomPropose, "releve.pdf");
    EXPECT_EQ(choix->message, "Cette copie sera enregistrée EN CLAIR, hors du tirelo.");
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    choix->aEnregistrer = folder / "copie.pdf";
    child<QToolButton>(ligne, "enregistrerUneCopie")->click();
    EXPECT_TRUE(eventually([&] { return !session().travail(); }));
    EXPECT_TRUE(fs::exists(folder / "copie.pdf"));

    // Only a bare name is proposed, whatever the stored name holds.
    Attachment odd = v->piecesJointes()[0];
    // Only this copy of the attachment is renamed, not the one in the vault. The proposed name
    // must lose every folder: "../../.config/autostart/x.desktop" gives "x.desktop".
    odd.filename = "../../.config/autostart/x.desktop";
    // An empty path makes the panel answer as cancelled, so this call writes no file.
    choix->aEnregistrer.clear();
    v->enregistrerUneCopie(odd);
    EXPECT_EQ(choix->nomPropose, "x.desktop");

    child<QToolButton>(ligne, "retirer")->click();
    settle();
    // The removal needs no confirmation and no worker to wait for: the row is gone after the
    // queued redraws, and the empty zone is 62 high again.
    EXPECT_TRUE(v->piecesJointes().empty());
    EXPECT_EQ(v->zoneDeDepot()->height(), 62);
}

// The file is read, sealed and stored on a worker: the window keeps turning, the view is busy
// and the vault refuses everything else until the file is there.
TEST_F(FichiersJointsTest, AddingALargeFileKeepsTheWindowTurning) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    attach(file("ancien.txt"), fiche.id(), Date(1));
    drafts::ouvrirLaFiche(session(), fiche.id());
    FichiersJoints* v = view(fiche.id());
    const Uuid ancien = v->piecesJointes().at(0).id;
    const fs::path big = folder / "film.mkv";
    std::ofstream(big).close();
    ASSERT_EQ(::truncate(big.c_str(), 20'000'000), 0);

    WorkerGate porte;
    // Holds the worker as it stores "film.mkv", which keeps the session busy for all the checks
    // below until the gate opens.
    spy->beforeCall(StoreOperation::saveAttachment, 1, porte.arret());
    choix->aOuvrir = {big};
    child<QPushButton>(v, "ajouter")->click();
    bool tourne = false;
    // A timer of zero fires only when the event loop turns. Seeing it fire while the worker is
    // held shows that the click gave the main thread back.
    QTimer::singleShot(0, [&] { tourne = true; });
    ASSERT_TRUE(eventually([&] { return porte.atteinte() && tourne; }));
    EXPECT_TRUE(child<QProgressBar>(v, "avancement")->isVisible());
    EXPECT_TRUE(child<QPushButton>(v, "annulerLeTravail")->isVisible());
    EXPECT_FALSE(child<QPushButton>(v, "ajouter")->isEnabled());
    EXPECT_FALSE(v->zoneDeDepot()->isEnabled());
    EXPECT_FALSE(child<QToolButton>(v, "retirer")->isEnabled());
    // Called directly, since the button is disabled: the refusal has to be in the method too and
    // not only in the state of the button. The same goes for ajouter() below.
    v->retirer(ancien);
    EXPECT_EQ(session().errorMessage(), messages::travailEnCours);
    choix->aOuvrir = {file("autre.txt")};
    v->ajouter();
    EXPECT_EQ(session().errorMessage(), messages::travailEnCours);

    porte.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail() && v->piecesJointes().size() == 2u; }));
    EXPECT_FALSE(child<QProgressBar>(v, "avancement")->isVisible());
    EXPECT_TRUE(child<QPushButton>(v, "ajouter")->isEnabled());
    // Read from the vault and not from the view, to check what was stored: the old file is still
    // there and the new one has its full 20,000,000 bytes.
    const std::vector<Attachment> pieces = session().vault()->attachments(fiche.id());
    ASSERT_EQ(pieces.size(), 2u);
    const auto film = std::find_if(pieces.begin(), pieces.end(),
                                   [](const Attachment& a) { return a.filename == "film.mkv"; });
    ASSERT_NE(film, pieces.end());
    EXPECT_EQ(film->byteCount, 20'000'000);
}

// "Annuler" keeps nothing of a drop, and writes no part of a saved copy.
TEST_F(FichiersJointsTest, AnnulerKeepsNothingOfTheStoppedWork) {
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    attach(file("releve.pdf", "PDF"), fiche.id(), Date(1));
    drafts::ouvrirLaFiche(session(), fiche.id());
    FichiersJoints* v = view(fiche.id());
    // Taken after the first file is attached. Stopped work must leave this number as it is, or the
    // lists would be told of a change that did not happen.
    const std::int64_t generation = session().attachmentsGeneration();
    // Lists the regular files under the folder, sorted because a directory gives them in no set
    // order and two lists are compared.
    const auto files = [&] {
        std::vector<fs::path> found;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (item.is_regular_file()) found.push_back(item.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    const fs::path a = file("a.txt");
    const fs::path b = file("b.txt");
    // Taken once "a.txt" and "b.txt" exist, so a difference later can only come from what the
    // stopped work left behind, such as a partial "copie.pdf".
    const std::vector<fs::path> before = files();

    // Each case names the store call to hold and which occurrence of it. Holding the drop at its
    // second save means that the save of "a.txt" has already gone by: stopping must take that file
    // back, not just skip "b.txt".
    struct Case {
        const char* name;
        StoreOperation heldAt;
        int nth;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"a drop held at its second file", StoreOperation::saveAttachment, 2,
         [&] {
             drop(v->zoneDeDepot(), {QUrl::fromLocalFile(QString::fromStdString(a.string())),
                                     QUrl::fromLocalFile(QString::fromStdString(b.string()))});
         }},
        {"a saved copy", StoreOperation::loadAttachmentContent, 1,
         [&] {
             choix->aEnregistrer = folder / "copie.pdf";
             child<QToolButton>(v, "enregistrerUneCopie")->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerGate porte;
        spy->beforeCall(c.heldAt, c.nth, porte.arret());
        c.start();
        ASSERT_TRUE(eventually([&] { return porte.atteinte(); }));
        // The order matters: the stop is asked for while the worker is held, and only then does
        // the gate open. The other way round, the work could finish before the click.
        child<QPushButton>(v, "annulerLeTravail")->click();
        porte.ouvrir();
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        settle();
        // Stopping is the user's choice and not a failure, so no message is left.
        EXPECT_EQ(session().errorMessage(), std::nullopt);
        EXPECT_EQ(session().attachmentsGeneration(), generation);
        // Only "releve.pdf" remains, in the vault as in the view. Both cases are measured against
        // the same starting state, so the second also relies on the first having left nothing.
        EXPECT_EQ(session().vault()->attachments(fiche.id()).size(), 1u);
        EXPECT_EQ(v->piecesJointes().size(), 1u);
        EXPECT_EQ(files(), before);
    }
}

// What another program deleted meanwhile goes from the lists once a step finds it gone, with the
// message: a file saved as a copy, the entry that a file is added to.
TEST_F(FichiersJointsTest, WhatAnotherProgramDeletedGoesOnceFoundGone) {
    // Each step deletes through the inner store and then uses the view, which still shows the old
    // lists. The other fields tell what must be left after the view has found out.
    struct Case {
        const char* name;
        std::function<void(FichiersJoints*, const Entry&)> step;
        const char* message;
        std::size_t filesLeft;
        bool entryLeft;
    };
    const Case cases[] = {
        {"a copy of a file removed",
         [&](FichiersJoints* v, const Entry&) {
             const Attachment removed = v->piecesJointes().at(0);
             // Goes past the session, as another program would: nothing tells the view, and its
             // row for this file is still there to be clicked.
             spy->inner().deleteAttachment(removed.id);
             choix->aEnregistrer = folder / "copie.txt";
             // Both rows have a button of the same name, so the right one is found by the
             // identifier that its row carries.
             for (QFrame* ligne : v->findChildren<QFrame*>("ligneDeFichier"))
                 if (ligne->property("attachmentID").toString().toStdString() == removed.id.uuidString())
                     child<QToolButton>(ligne, "enregistrerUneCopie")->click();
         },
         "Ce fichier joint n'existe plus.", 1, true},
        {"a file added to a deleted entry",
         [&](FichiersJoints* v, const Entry& fiche) {
             for (const Attachment& piece : v->piecesJointes()) spy->inner().deleteAttachment(piece.id);
             spy->inner().deleteLine(fiche.id());
             choix->aOuvrir = {file("b.txt")};
             child<QPushButton>(v, "ajouter")->click();
         },
         "Cette fiche n'existe plus.", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an entry of its own with two files, because both run in one vault and the
        // second deletes its entry.
        const Entry fiche = add({{EntryField::subject, "Banque"}});
        attach(file("a.txt"), fiche.id(), Date(1));
        attach(file("c.txt"), fiche.id(), Date(2));
        drafts::ouvrirLaFiche(session(), fiche.id());
        FichiersJoints* v = view(fiche.id());
        ASSERT_EQ(v->piecesJointes().size(), 2u);
        c.step(v, fiche);
        ASSERT_TRUE(eventually([&] { return !session().travail(); }));
        settle();
        EXPECT_EQ(session().errorMessage(), c.message);
        // Of two files, the first case loses the one found gone and keeps 1; the second loses the
        // entry and so keeps 0. The session's own count must agree with the view.
        EXPECT_EQ(v->piecesJointes().size(), c.filesLeft);
        EXPECT_EQ(attachments::fileCount(session(), fiche.id()), static_cast<std::int64_t>(c.filesLeft));
        EXPECT_EQ(session().fiche(fiche.id()) != nullptr, c.entryLeft);
        EXPECT_FALSE(fs::exists(folder / "copie.txt"));
        // Closes the draft so that the next case starts without one.
        drafts::closeDraft(session());
    }
}

}  // namespace
}  // namespace tirelo::test
