/*
 * Attaches, removes and saves files in an unlocked vault session, using real files in a temporary
 * folder, and checks what the vault holds, what the session reports as its error and how often it
 * signals a reload. Attaching and saving run on a worker whose end comes back through the Qt event
 * loop, so the fixture's helpers start an operation and pump that loop until its callback has run.
 * The fixture's entry, `fiche`, receives the attachments. Tests that must act in the middle of an
 * operation call the session functions directly and hold the worker at a gate set on the storage
 * spy.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/model/Attachment.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

// The sentence that attaching, removing and saving each leave in errorMessage() once the session
// is locked.
const std::string locked = "Le tirelo est verrouillé.";

// The worker's end is delivered through the event loop.
void ensureApplication() {
    // Qt allows one application object per process, so an existing one is reused and later
    // fixtures find the one made here.
    if (QCoreApplication::instance()) return;
    // Qt keeps references to argc and argv for as long as the application lives, hence static
    // storage for all of them.
    static int argc = 1;
    static char name[] = "test_app_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class AttachmentsTest : public SessionFixture {
protected:
    AttachmentsTest() {
        // The application has to exist before any work is started, since without its event loop
        // the callbacks would not be delivered.
        ensureApplication();
        unlockedSession();
        // The entry is created on the vault directly, behind the session's back, so refresh() has
        // to follow.
        fiche =
            session().vault()->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(100)).id();
        session().refresh();
    }

    fs::path file(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the path is handed out. An existing file of that name
        // is overwritten.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file of that size that takes no room on disk.
    fs::path sparse(const std::string& name, off_t size) {
        // truncate() needs an existing file, so an empty one is created first; extending it leaves
        // a hole that reads as zeros.
        const fs::path path = folder / name;
        std::ofstream(path).close();
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }
    std::size_t attached() { return session().vault()->attachments(fiche).size(); }

    // Attaches to `fiche` and waits for the worker; whether the file was attached.
    bool joindre(const fs::path& path, Date at, std::optional<Uuid> lot,
                 attachments::FdReader lire = attachments::lireAuPlus) {
        // Empty means not answered yet, which a plain bool could not tell from a refusal. The
        // callback writes to this local, so the wait has to come before the return; a wait that
        // runs out fails the test and counts as not attached.
        std::optional<bool> joint;
        attachments::joindreUnFichier(
            session(), path, fiche, at, lot, [&](bool ok) { joint = ok; }, lire);
        EXPECT_TRUE(waitForWork(session(), [&] { return joint.has_value(); }));
        return joint.value_or(false);
    }
    void enregistrer(const Attachment& piece, const fs::path& destination) {
        bool fini = false;
        attachments::enregistrerLaPieceJointe(session(), piece, destination, [&] { fini = true; });
        EXPECT_TRUE(waitForWork(session(), [&] { return fini; }));
    }

    // A reader that counts its calls before reading as the real one does.
    attachments::FdReader counting() {
        // Counts into the fixture's `reads`, so the reader must not outlive the test. A count of 0
        // proves that a refusal was decided without touching the content.
        return [this](int fd, std::size_t cap) {
            ++reads;
            return attachments::lireAuPlus(fd, cap);
        };
    }

    Uuid fiche;
    int reads = 0;
};

TEST_F(AttachmentsTest, AttachesAFileAndReloads) {
    const fs::path path = file("notes.txt", "contenu secret");
    SignalRecorder recorder(session());
    EXPECT_TRUE(joindre(path, Date(500), std::nullopt));
    const auto list = session().vault()->attachments(fiche);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename, "notes.txt");
    // "contenu secret" is 7 + 1 + 6 = 14 bytes.
    EXPECT_EQ(list[0].byteCount, 14);
    EXPECT_EQ(list[0].addedAt, Date(500));
    EXPECT_EQ(stringOf(session().vault()->attachmentContent(list[0].id).span()), "contenu secret");
    EXPECT_EQ(session().attachmentsGeneration(), 1);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

TEST_F(AttachmentsTest, AFileOverTheLimitIsRefusedUnread) {
    // One byte over the limit. The size is rounded for display, so the message below gives 100 Mo
    // both for the file and for the limit.
    const fs::path big = sparse("film.mkv", attachments::limite + 1);
    EXPECT_FALSE(joindre(big, Date(500), std::nullopt, counting()));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(session().errorMessage(),
              "« film.mkv » pèse 100\u00A0Mo : un fichier joint ne peut pas dépasser 100\u00A0Mo.");
    EXPECT_EQ(attached(), 0u);
    EXPECT_EQ(session().attachmentsGeneration(), 0);
}

TEST_F(AttachmentsTest, SlowAFileOfExactlyTheLimitIsAttached) {
    const fs::path exact = sparse("exact.bin", attachments::limite);
    EXPECT_TRUE(joindre(exact, Date(500), std::nullopt, counting()));
    // The limit itself is allowed, and one call to the reader takes in the whole file.
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(attached(), 1u);
    EXPECT_EQ(session().vault()->attachments(fiche)[0].byteCount, attachments::limite);
}

TEST_F(AttachmentsTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const fs::path dossier = folder / "Papiers";
    fs::create_directory(dossier);
    const fs::path tube = folder / "tube";
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here:
    // a plain open would hang the worker and the wait would run out.
    ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        std::string message;
    };
    // The path ending in a slash has an empty filename(), yet the message must still name the
    // folder. /dev/zero never reaches an end, so it has to be refused by its kind and not by its
    // size.
    const Case cases[] = {
        {"folder", dossier, "« Papiers » est un dossier : seuls des fichiers peuvent être joints."},
        {"folder with a slash", fs::path(dossier.string() + "/"),
         "« Papiers » est un dossier : seuls des fichiers peuvent être joints."},
        {"pipe without writer", tube, "« tube » n'a pas pu être lu."},
        {"endless device", "/dev/zero", "« zero » n'a pas pu être lu."},
        {"missing file", folder / "parti.txt", "« parti.txt » n'a pas pu être lu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(joindre(c.path, Date(500), std::nullopt, counting()));
        EXPECT_EQ(session().errorMessage(), c.message);
    }
    // Checked after the loop, so it covers all the cases together.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(attached(), 0u);
}

TEST_F(AttachmentsTest, OneBatchGathersItsRefusalsAndTheNextStartsAfresh) {
    fs::create_directory(folder / "A");
    fs::create_directory(folder / "B");
    const Uuid drop = Uuid::random();
    // A message left from before, which the first file of the drop has to clear.
    session().setErrorMessage("ancien");
    EXPECT_FALSE(joindre(folder / "A", Date(1), drop));
    // A success between two refusals of the same drop must not wipe the first one: A and B both
    // appear below, one per line.
    EXPECT_TRUE(joindre(file("a.txt", "a"), Date(2), drop));
    EXPECT_FALSE(joindre(folder / "B", Date(3), drop));
    EXPECT_EQ(session().errorMessage(),
              "« A » est un dossier : seuls des fichiers peuvent être joints.\n"
              "« B » est un dossier : seuls des fichiers peuvent être joints.");
    EXPECT_EQ(session().depotDeFichiersEnCours(), drop);
    // Of the three calls only a.txt changed the vault, so the generation goes from 0 to 1.
    EXPECT_EQ(session().attachmentsGeneration(), 1);

    // Another batch, then calls without any: each starts from a cleared message.
    EXPECT_TRUE(joindre(file("b.txt", "b"), Date(4), Uuid::random()));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_FALSE(joindre(folder / "A", Date(5), std::nullopt));
    EXPECT_FALSE(joindre(folder / "B", Date(6), std::nullopt));
    EXPECT_EQ(session().errorMessage(), "« B » est un dossier : seuls des fichiers peuvent être joints.");
    // A call without a batch also ends the current one, so a later drop cannot add to its
    // messages.
    EXPECT_EQ(session().depotDeFichiersEnCours(), std::nullopt);
}

// Several files are one work and one commit: the refusals in order, one reload, and a failed
// write keeps none of them.
TEST_F(AttachmentsTest, ABatchIsOneCommit) {
    fs::create_directory(folder / "A");
    // Hands all the files over in one call and returns one answer per file, in the order given.
    const auto batch = [&](std::vector<fs::path> files) {
        std::optional<std::vector<bool>> joints;
        attachments::joindreDesFichiers(session(), std::move(files), fiche, Date(1), Uuid::random(),
                                        [&](std::vector<bool> answer) { joints = std::move(answer); });
        EXPECT_TRUE(waitUntil([&] { return joints.has_value(); }));
        return joints.value_or(std::vector<bool>{});
    };
    const int scopes = spy->scopes();
    SignalRecorder recorder(session());
    EXPECT_EQ(batch({folder / "A", file("a.txt", "a"), file("b.txt", "b")}),
              (std::vector<bool>{false, true, true}));
    // Three files, one of them refused, still open a single scope on the store.
    EXPECT_EQ(spy->scopes(), scopes + 1);
    EXPECT_EQ(attached(), 2u);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
    EXPECT_EQ(session().errorMessage(), "« A » est un dossier : seuls des fichiers peuvent être joints.");

    // c.txt is saved before the failure strikes, but it shares the commit with d.txt, so both
    // answer false and the count stays at 2.
    spy->failOn(StoreOperation::saveAttachment, 2, StoreFailure());
    EXPECT_EQ(batch({file("c.txt", "c"), file("d.txt", "d")}), (std::vector<bool>{false, false}));
    EXPECT_EQ(attached(), 2u);
    EXPECT_EQ(session().errorMessage(), "« c.txt » n'a pas pu être lu.\n« d.txt » n'a pas pu être lu.");
    // Still 1 from the first batch: a batch that keeps nothing causes no reload.
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
}

// "Annuler" and the commit race for the last word, decided on the worker: a stop that comes
// before its point of no return keeps nothing; one that comes after is refused, the file is
// attached and the user is told so.
TEST_F(AttachmentsTest, AStopKeepsNothingBeforeThePointOfNoReturnAndIsRefusedAfterIt) {
    struct Case {
        const char* when;
        // Arms the gate on the spy, which decides where the worker stops and so which side wins.
        std::function<void(WorkerGate&)> hold;
        bool attachedAfter;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"while the file is stored",
         [&](WorkerGate& gate) { spy->beforeCall(StoreOperation::saveAttachment, 1, gate.arret()); }, false,
         std::nullopt},
        {"past the point of no return", [&](WorkerGate& gate) { spy->beforeCommit(gate.arret()); }, true,
         "L'annulation est arrivée trop tard : « releve.pdf » a été joint."},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because the second one leaves a file behind.
        const std::size_t before = attached();
        WorkerGate gate;
        c.hold(gate);
        std::optional<bool> joint;
        // The fixture's joindre() cannot serve here: it waits for the end, which cannot come while
        // the gate holds the worker.
        ASSERT_TRUE(attachments::joindreUnFichier(session(), file("releve.pdf", "PDF"), fiche, Date(1),
                                                  std::nullopt, [&](bool ok) { joint = ok; }))
            << c.when;
        // The stop may only be sent once the worker is known to stand at the gate; sent earlier,
        // it would land at an unknown point and the outcome would depend on timing.
        ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); })) << c.when;
        work::cancel(session());
        ASSERT_TRUE(session().travail()) << c.when;
        // The two flags are opposites: a stop in time is requested and not refused, a late one
        // refused and not requested. They are read before the gate opens, while the work is sure
        // to be still there.
        EXPECT_EQ(session().travail()->cancelRequested(), !c.attachedAfter) << c.when;
        EXPECT_EQ(session().travail()->cancelRefused(), c.attachedAfter) << c.when;
        gate.ouvrir();
        ASSERT_TRUE(waitUntil([&] { return joint.has_value(); })) << c.when;
        EXPECT_EQ(*joint, c.attachedAfter) << c.when;
        EXPECT_EQ(attached(), before + (c.attachedAfter ? 1 : 0)) << c.when;
        // A stop that succeeds is no error, so the message stays empty; only the late one is
        // explained.
        EXPECT_EQ(session().errorMessage(), c.message) << c.when;
    }
}

TEST_F(AttachmentsTest, TheVaultsRefusalsKeepTheirSentence) {
    const fs::path path = file("a.txt", "a");
    session().vault()->trashEntry(fiche, Date(200));
    // The file itself is readable, so the refusal concerns the trashed entry alone.
    EXPECT_FALSE(joindre(path, Date(500), std::nullopt));
    EXPECT_EQ(session().errorMessage(), "Cette fiche n'existe plus.");

    access::lock(session(), false);
    const Uuid drop = Uuid::random();
    EXPECT_FALSE(joindre(path, Date(500), drop));
    EXPECT_FALSE(joindre(path, Date(500), drop));
    // Identical sentences within a drop are not merged: two files give two lines.
    EXPECT_EQ(session().errorMessage(), locked + "\n" + locked);
}

TEST_F(AttachmentsTest, TheCountsAreReadOncePerGenerationAndGoWithTheVault) {
    ASSERT_TRUE(joindre(file("a.txt", "a"), Date(1), std::nullopt));
    const attachments::FileCounts& counts = session().attachmentCounts();
    // Counts readings of the file counts, not the fixture's `reads`, which it hides. It serves as
    // a baseline, since earlier steps may already have read them.
    const std::int64_t reads = counts.reads();
    EXPECT_EQ(attachments::fileCount(session(), fiche), 1);
    EXPECT_EQ(attachments::fileCount(session(), Uuid::random()), 0);
    // Two questions cost one reading, and an entry without files answers 0 from that same reading.
    EXPECT_EQ(counts.reads(), reads + 1);

    ASSERT_TRUE(joindre(file("b.txt", "b"), Date(2), std::nullopt));
    EXPECT_EQ(attachments::fileCount(session(), fiche), 2);
    // The new attachment raised the generation, so the next question reads once more.
    EXPECT_EQ(counts.reads(), reads + 2);
    // Written again, even as the same vault, it is read again.
    session().setVault(session().vault());
    EXPECT_EQ(attachments::fileCount(session(), fiche), 2);
    EXPECT_EQ(counts.reads(), reads + 3);

    access::lock(session(), false);
    EXPECT_EQ(attachments::fileCount(session(), fiche), 0);
    // Once locked, the answer is 0 without a reading, so the total stays at baseline + 3.
    EXPECT_EQ(counts.reads(), reads + 3);
}

TEST_F(AttachmentsTest, RemovingRaisesTheGenerationOnce) {
    ASSERT_TRUE(joindre(file("a.txt", "a"), Date(1), std::nullopt));
    const Uuid id = session().vault()->attachments(fiche)[0].id;
    // Created after the attachment, so that only the removal's signal is counted.
    SignalRecorder recorder(session());
    session().setErrorMessage("ancien");
    // Removal has finished when the call returns, so no wait is needed before checking.
    attachments::supprimerLaPieceJointe(session(), id);
    EXPECT_EQ(attached(), 0u);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
    EXPECT_EQ(session().errorMessage(), std::nullopt);

    access::lock(session(), false);
    // This attachment is already gone, yet the lock is what gets reported.
    attachments::supprimerLaPieceJointe(session(), id);
    EXPECT_EQ(session().errorMessage(), locked);
}

TEST_F(AttachmentsTest, ASavedCopyReplacesTheFileAtomicallyForItsOwnerOnly) {
    ASSERT_TRUE(joindre(file("a.txt", "le contenu"), Date(1), std::nullopt));
    const Attachment piece = session().vault()->attachments(fiche)[0];
    // Longer than the new content, 24 bytes against 10, so writing over it without replacing it
    // would leave a visible tail. It is also made readable by others, to show that the copy does
    // not inherit the old mode.
    const fs::path destination = file("copie.txt", "ancien contenu plus long");
    ::chmod(destination.c_str(), 0644);
    SignalRecorder recorder(session());
    enregistrer(piece, destination);
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    std::ifstream in(destination, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "le contenu");
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Saving a copy changes nothing in the vault, so neither list is signalled.
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 0);
    EXPECT_EQ(recorder.count("fiches"), 0);

    // Nothing is written for an attachment that is gone, nor into a missing folder.
    const fs::path other = folder / "autre.txt";
    // Same name and size under an unknown id: the content is looked up by id, so this stands for
    // an attachment deleted in the meantime.
    Attachment gone = piece;
    gone.id = Uuid::random();
    enregistrer(gone, other);
    EXPECT_EQ(session().errorMessage(), "Ce fichier joint n'existe plus.");
    enregistrer(piece, folder / "absent" / "copie.txt");
    // The message names the attachment, a.txt, and not the chosen destination, copie.txt.
    EXPECT_EQ(session().errorMessage(), "« a.txt » n'a pas pu être enregistré.");
    EXPECT_FALSE(fs::exists(other));

    access::lock(session(), false);
    enregistrer(piece, other);
    EXPECT_EQ(session().errorMessage(), locked);
    EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace tirelo::test
