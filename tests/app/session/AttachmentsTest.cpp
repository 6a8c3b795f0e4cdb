#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "TireloCore/model/Attachment.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

const std::string locked = "Le tirelo est verrouillé.";

class AttachmentsTest : public SessionFixture {
protected:
    AttachmentsTest() {
        unlockedSession();
        fiche =
            session().vault()->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(100)).id();
        session().refresh();
    }

    fs::path file(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file of that size that takes no room on disk.
    fs::path sparse(const std::string& name, off_t size) {
        const fs::path path = folder / name;
        std::ofstream(path).close();
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }
    std::size_t attached() { return session().vault()->attachments(fiche).size(); }

    // A reader that counts its calls before reading as the real one does.
    attachments::Lecteur counting() {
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
    EXPECT_TRUE(attachments::joindreUnFichier(session(), path, fiche, Date(500), std::nullopt));
    const auto list = session().vault()->attachments(fiche);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename, "notes.txt");
    EXPECT_EQ(list[0].byteCount, 14);
    EXPECT_EQ(list[0].addedAt, Date(500));
    EXPECT_EQ(stringOf(session().vault()->attachmentContent(list[0].id).span()), "contenu secret");
    EXPECT_EQ(session().attachmentsGeneration(), 1);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

TEST_F(AttachmentsTest, AFileOverTheLimitIsRefusedUnread) {
    const fs::path big = sparse("film.mkv", attachments::limite + 1);
    EXPECT_FALSE(attachments::joindreUnFichier(session(), big, fiche, Date(500), std::nullopt, counting()));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(session().errorMessage(),
              "« film.mkv » pèse 100\u00A0Mo : un fichier joint ne peut pas dépasser 100\u00A0Mo.");
    EXPECT_EQ(attached(), 0u);
    EXPECT_EQ(session().attachmentsGeneration(), 0);
}

TEST_F(AttachmentsTest, SlowAFileOfExactlyTheLimitIsAttached) {
    const fs::path exact = sparse("exact.bin", attachments::limite);
    EXPECT_TRUE(attachments::joindreUnFichier(session(), exact, fiche, Date(500), std::nullopt, counting()));
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(attached(), 1u);
    EXPECT_EQ(session().vault()->attachments(fiche)[0].byteCount, attachments::limite);
}

TEST_F(AttachmentsTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const fs::path dossier = folder / "Papiers";
    fs::create_directory(dossier);
    const fs::path tube = folder / "tube";
    ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        std::string message;
    };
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
        EXPECT_FALSE(
            attachments::joindreUnFichier(session(), c.path, fiche, Date(500), std::nullopt, counting()));
        EXPECT_EQ(session().errorMessage(), c.message);
    }
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(attached(), 0u);
}

TEST_F(AttachmentsTest, OneBatchGathersItsRefusalsAndTheNextStartsAfresh) {
    fs::create_directory(folder / "A");
    fs::create_directory(folder / "B");
    const Uuid drop = Uuid::random();
    session().setErrorMessage("ancien");
    EXPECT_FALSE(attachments::joindreUnFichier(session(), folder / "A", fiche, Date(1), drop));
    EXPECT_TRUE(attachments::joindreUnFichier(session(), file("a.txt", "a"), fiche, Date(2), drop));
    EXPECT_FALSE(attachments::joindreUnFichier(session(), folder / "B", fiche, Date(3), drop));
    EXPECT_EQ(session().errorMessage(),
              "« A » est un dossier : seuls des fichiers peuvent être joints.\n"
              "« B » est un dossier : seuls des fichiers peuvent être joints.");
    EXPECT_EQ(session().depotDeFichiersEnCours(), drop);
    EXPECT_EQ(session().attachmentsGeneration(), 1);

    // Another batch, then calls without any: each starts from a cleared message.
    EXPECT_TRUE(attachments::joindreUnFichier(session(), file("b.txt", "b"), fiche, Date(4), Uuid::random()));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_FALSE(attachments::joindreUnFichier(session(), folder / "A", fiche, Date(5), std::nullopt));
    EXPECT_FALSE(attachments::joindreUnFichier(session(), folder / "B", fiche, Date(6), std::nullopt));
    EXPECT_EQ(session().errorMessage(), "« B » est un dossier : seuls des fichiers peuvent être joints.");
    EXPECT_EQ(session().depotDeFichiersEnCours(), std::nullopt);
}

TEST_F(AttachmentsTest, TheVaultsRefusalsKeepTheirSentence) {
    const fs::path path = file("a.txt", "a");
    session().vault()->trashEntry(fiche, Date(200));
    EXPECT_FALSE(attachments::joindreUnFichier(session(), path, fiche, Date(500), std::nullopt));
    EXPECT_EQ(session().errorMessage(), "Cette fiche n'existe plus.");

    access::lock(session(), false);
    const Uuid drop = Uuid::random();
    EXPECT_FALSE(attachments::joindreUnFichier(session(), path, fiche, Date(500), drop));
    EXPECT_FALSE(attachments::joindreUnFichier(session(), path, fiche, Date(500), drop));
    EXPECT_EQ(session().errorMessage(), locked + "\n" + locked);
}

TEST_F(AttachmentsTest, TheReaderNeverTakesMoreThanItsCap) {
    const fs::path path = file("long.txt", "0123456789");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto read = attachments::lireAuPlus(fd, 4);
    ::close(fd);
    ASSERT_TRUE(read);
    EXPECT_EQ(stringOf(*read), "0123");
}

TEST_F(AttachmentsTest, RemovingRaisesTheGenerationOnce) {
    ASSERT_TRUE(attachments::joindreUnFichier(session(), file("a.txt", "a"), fiche, Date(1), std::nullopt));
    const Uuid id = session().vault()->attachments(fiche)[0].id;
    SignalRecorder recorder(session());
    session().setErrorMessage("ancien");
    attachments::supprimerLaPieceJointe(session(), id);
    EXPECT_EQ(attached(), 0u);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 1);
    EXPECT_EQ(session().errorMessage(), std::nullopt);

    access::lock(session(), false);
    attachments::supprimerLaPieceJointe(session(), id);
    EXPECT_EQ(session().errorMessage(), locked);
}

TEST_F(AttachmentsTest, ASavedCopyReplacesTheFileAtomicallyForItsOwnerOnly) {
    ASSERT_TRUE(
        attachments::joindreUnFichier(session(), file("a.txt", "le contenu"), fiche, Date(1), std::nullopt));
    const Attachment piece = session().vault()->attachments(fiche)[0];
    const fs::path destination = file("copie.txt", "ancien contenu plus long");
    ::chmod(destination.c_str(), 0644);
    SignalRecorder recorder(session());
    attachments::enregistrerLaPieceJointe(session(), piece, destination);
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    std::ifstream in(destination, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "le contenu");
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(recorder.count("attachmentsGeneration"), 0);
    EXPECT_EQ(recorder.count("fiches"), 0);

    // Nothing is written for an attachment that is gone, nor into a missing folder.
    const fs::path other = folder / "autre.txt";
    Attachment gone = piece;
    gone.id = Uuid::random();
    attachments::enregistrerLaPieceJointe(session(), gone, other);
    EXPECT_EQ(session().errorMessage(), "Ce fichier joint n'existe plus.");
    attachments::enregistrerLaPieceJointe(session(), piece, folder / "absent" / "copie.txt");
    EXPECT_EQ(session().errorMessage(), "« a.txt » n'a pas pu être enregistré.");
    EXPECT_FALSE(fs::exists(other));

    access::lock(session(), false);
    attachments::enregistrerLaPieceJointe(session(), piece, other);
    EXPECT_EQ(session().errorMessage(), locked);
    EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace tirelo::test
