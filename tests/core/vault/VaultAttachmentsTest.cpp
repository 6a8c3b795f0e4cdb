/*
 * Exercises how a vault seals, lists, reads and deletes the files attached to its entries, over a
 * store that records its calls. Each test starts from a new unlocked vault with one entry, and
 * those that count calls clear the record just before the step they measure. Tampered records are
 * written through spy->inner(), so the vault meets them as if the store had held them. A record
 * has a sealed header, which names the entry, and a separately sealed content; the damage tests
 * break one box and check that the other still works.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"
#include "tests/support/Tamper.h"
#include "tests/support/VaultFixture.h"

namespace tirelo {
namespace {

using Op = test::StoreOperation;
// The dates are 100 apart, which leaves room for one between t1 and t2: 720000150, given to a
// damaged record below.
constexpr Date t0(720000000), t1(720000100), t2(720000200);
const Bytes content = bytesOf("contenu du fichier joint\n\x00\xFF");

class VaultAttachmentsTest : public test::VaultFixture {
protected:
    // Declared before entryID because members are initialised in declaration order and newEntry()
    // already needs an open vault.
    Vault vault = createVault();
    Uuid entryID = newEntry("Banque");

    Uuid newEntry(std::string_view subject) {
        return vault.createEntry({{EntryField::subject, std::string(subject)}}, std::nullopt, t0).id();
    }
    // Builds the whole record of an attachment: the list gives its header and date, and the
    // content box comes from a second load by identifier. The result is a copy, so a test can
    // alter it and save it back. An unknown identifier throws.
    StoredAttachment stored(const Uuid& id) {
        for (auto record : spy->inner().loadAttachments()) {
            if (record.id == id) {
                record.contentCiphertext = spy->inner().loadAttachmentContent(id).value();
                return record;
            }
        }
        throw std::runtime_error("no attachment");
    }
    std::vector<Uuid> ids(const std::vector<Attachment>& list) {
        std::vector<Uuid> out;
        for (const auto& a : list) out.push_back(a.id);
        return out;
    }
};

TEST_F(VaultAttachmentsTest, EveryOperationOfALockedVaultThrowsBeforeTouchingTheStore) {
    const Attachment added = vault.addAttachment(entryID, "a.txt", content, t1);
    vault.lock();
    spy->clearCalls();
    const std::function<void()> operations[] = {
        [&] { vault.attachments(); },
        [&] { vault.attachments(entryID); },
        [&] { vault.addAttachment(entryID, "b.txt", content, t1); },
        [&] { vault.attachmentContent(added.id); },
        [&] { vault.deleteAttachment(added.id); },
        [&] { vault.deleteAttachments(entryID); },
    };
    for (const auto& operation : operations) EXPECT_THROW_EQ(operation(), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(VaultAttachmentsTest, AddSealsTheHeaderAndContentAndListsWhatItReturned) {
    spy->clearCalls();
    const Attachment added = vault.addAttachment(entryID, "Documents/relevé.pdf", content, t1);
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::saveAttachment}));
    // The identifier is taken from the result, since the vault picks it. The filename is the last
    // part of the path given ("Documents/" is dropped), and the size is that of the plain content,
    // not of the box.
    EXPECT_EQ(added, (Attachment{added.id, entryID, "relevé.pdf", static_cast<std::int64_t>(content.size()),
                                 t1, false}));
    EXPECT_EQ(vault.attachments(entryID), std::vector{added});

    const StoredAttachment record = stored(added.id);
    EXPECT_EQ(record.createdAt, t1);
    EXPECT_EQ(vault.unseal<AttachmentHeader>(record.headerCiphertext),
              (AttachmentHeader{entryID, "relevé.pdf", static_cast<std::int64_t>(content.size()), t1}));
    EXPECT_EQ(record.contentCiphertext.size(), content.size() + ContentCipher::overhead);
    EXPECT_EQ(stringOf(vault.attachmentContent(added.id).span()), stringOf(content));

    // An empty name is replaced by "fichier", while a trailing slash is ignored, so "dossier/"
    // gives "dossier".
    EXPECT_EQ(vault.addAttachment(entryID, "", content, t1).filename, "fichier");
    EXPECT_EQ(vault.addAttachment(entryID, "dossier/", content, t1).filename, "dossier");
}

// A store that lists an attachment twice: it is listed once, for its entry and in the whole list.
TEST_F(VaultAttachmentsTest, AnAttachmentTheStoreListsTwiceIsListedOnce) {
    const Attachment a = vault.addAttachment(entryID, "a.txt", content, t1);
    const Attachment b = vault.addAttachment(entryID, "b.txt", content, t1);
    spy->listedTwice = {a.id};
    std::vector<Uuid> both{a.id, b.id};
    // Both files share the date t1, so the list falls back to identifier order, which the sort
    // reproduces.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ids(vault.attachments(entryID)), both);
    EXPECT_EQ(ids(vault.attachments()), both);
}

TEST_F(VaultAttachmentsTest, AnEmptyFileIsABoxOfNonceAndTagOnly) {
    const Attachment added = vault.addAttachment(entryID, "vide", {}, t1);
    EXPECT_EQ(added.byteCount, 0);
    EXPECT_EQ(stored(added.id).contentCiphertext.size(), 28u);
    EXPECT_TRUE(vault.attachmentContent(added.id).empty());
}

TEST_F(VaultAttachmentsTest, OnlyALiveEntryTakesAFile) {
    const Uuid trashed = newEntry("Corbeille");
    vault.trashEntry(trashed, t1);
    // An identifier that no record has and an entry in the trash get the same error after the same
    // single read; no save follows.
    for (const Uuid& target : {Uuid::random(), trashed}) {
        spy->clearCalls();
        EXPECT_THROW_EQ(vault.addAttachment(target, "a.txt", content, t1), TireloError::entryNotFound);
        EXPECT_EQ(spy->operations(), std::vector{Op::loadLine});
    }
    EXPECT_TRUE(vault.attachments().empty());

    // A damaged record is listed among the live entries, so it still takes files.
    const Uuid damaged = Uuid::random();
    spy->inner().saveLine(sealedLine(test::randomKey(), damaged));
    EXPECT_EQ(vault.addAttachment(damaged, "a.txt", content, t1).entryID, damaged);
}

TEST_F(VaultAttachmentsTest, AContentGivenUpIsSealedWhereItLies) {
    Bytes given = content;
    given.reserve(content.size() + ContentCipher::overhead);
    const Attachment added = vault.addAttachmentInPlace(entryID, "dir/a.txt", std::move(given), t1);
    EXPECT_EQ(added.filename, "a.txt");
    EXPECT_EQ(added.byteCount, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(vault.attachmentContent(added.id), SecureBytes(content));
    EXPECT_EQ(stored(added.id).contentCiphertext.size(), content.size() + ContentCipher::overhead);

    // Refused before sealing: the caller keeps its bytes and nothing is stored.
    Bytes kept = content;
    // std::move is just a cast: the bytes leave kept only if the callee takes them. Reading kept
    // afterwards is therefore deliberate; a by-value parameter would have taken them before the
    // refusal.
    EXPECT_THROW_EQ(vault.addAttachmentInPlace(Uuid::random(), "b.txt", std::move(kept), t1),
                    TireloError::entryNotFound);
    EXPECT_EQ(kept, content);
    EXPECT_EQ(vault.attachments().size(), 1u);
}

TEST_F(VaultAttachmentsTest, SealingFailuresStoreNothing) {
    // Not UTF-8: the header cannot be written as JSON.
    EXPECT_THROW(vault.addAttachment(entryID, "nom\xFF.txt", content, t1), json::DecodeError);

    test::FailingRandomSource noRandom;
    // A second vault over the same store, whose random source fails. Unlocking draws nothing from
    // it, so the failure first appears when the attachment is sealed.
    Vault starved(spy, kdf, noRandom);
    starved.unlock(password);
    EXPECT_THROW(starved.addAttachment(entryID, "a.txt", content, t1), CipherError);

    spy->failOn(Op::saveAttachment, 1, test::StoreFailure());
    EXPECT_THROW_EQ(vault.addAttachment(entryID, "a.txt", content, t1), test::StoreFailure());
    EXPECT_TRUE(spy->inner().loadAttachments().empty());
}

TEST_F(VaultAttachmentsTest, ListedByDateThenIdentifierTextDamagedOnesByTheirRecordDate) {
    const Uuid other = newEntry("Autre");
    const Attachment late = vault.addAttachment(entryID, "late", content, t2);
    const Attachment tieA = vault.addAttachment(other, "tie a", content, t1);
    const Attachment tieB = vault.addAttachment(entryID, "tie b", content, t1);
    const Attachment early = vault.addAttachment(entryID, "early", content, t0);
    // A copy of early under a new identifier, with a header that no longer opens. Its record date
    // lies between t1 and t2, so it must be listed after the two ties and before late.
    StoredAttachment broken = stored(early.id);
    broken.id = Uuid::random();
    broken.headerCiphertext = test::flipByte(broken.headerCiphertext, 20);
    broken.createdAt = Date(720000150);
    spy->inner().saveAttachment(broken);

    const auto [first, second] =
        tieA.id < tieB.id ? std::pair{tieA.id, tieB.id} : std::pair{tieB.id, tieA.id};
    EXPECT_EQ(ids(vault.attachments()), (std::vector{early.id, first, second, broken.id, late.id}));
    // The damaged copy is missing here: its entry is written in the header that does not open, so
    // no entry can claim it.
    EXPECT_EQ(ids(vault.attachments(entryID)), (std::vector{early.id, tieB.id, late.id}));
    EXPECT_EQ(ids(vault.attachments(other)), std::vector{tieA.id});
}

TEST_F(VaultAttachmentsTest, AHeaderThatDoesNotOpenGivesADamagedAttachmentOfNoEntry) {
    const Attachment added = vault.addAttachment(entryID, "a.txt", content, t1);
    const StoredAttachment original = stored(added.id);
    // Four ways to lose a header, all with the same outcome. The third opens under the vault's own
    // key but holds a JSON string instead of a header; the last has 10 bytes, fewer than the 28 of
    // an empty box.
    const std::pair<const char*, Bytes> tamperings[] = {
        {"one byte changed", test::flipByte(original.headerCiphertext, 15)},
        {"another vault's key", test::resealUnderForeignKey(original.headerCiphertext, *vault.dataKey())},
        {"not a header", vault.seal(json::Json("a.txt"))},
        {"too short for a box", Bytes(10, 0)},
    };
    for (const auto& [what, header] : tamperings) {
        SCOPED_TRACE(what);
        StoredAttachment record = original;
        record.headerCiphertext = header;
        // Moved from t1 to t2 to show that the listed date comes from the record, the sealed one
        // being out of reach.
        record.createdAt = t2;
        spy->inner().saveAttachment(record);

        EXPECT_EQ(vault.attachments(), (std::vector{Attachment{added.id, Uuid::zero(), "", 0, t2, true}}));
        EXPECT_TRUE(vault.attachments(entryID).empty());
        // Uuid::zero() stands for the unknown entry but does not work as one: asking for its
        // attachments gives none.
        EXPECT_TRUE(vault.attachments(Uuid::zero()).empty());
        vault.deleteAttachments(entryID);
        EXPECT_EQ(spy->inner().loadAttachments().size(), 1u);
        // The content box is untouched and still opens.
        EXPECT_EQ(stringOf(vault.attachmentContent(added.id).span()), stringOf(content));
    }
    vault.deleteAttachment(added.id);
    EXPECT_TRUE(vault.attachments().empty());
}

TEST_F(VaultAttachmentsTest, AContentThatDoesNotOpenFailsOnlyTheRead) {
    const Attachment added = vault.addAttachment(entryID, "a.txt", content, t1);
    const StoredAttachment original = stored(added.id);
    // The last box is 27 bytes long, one short of the smallest possible. Listing needs the header
    // alone, so the attachment keeps its name and size while reading it fails.
    for (const Bytes& box :
         {test::flipByte(original.contentCiphertext, 30),
          test::resealUnderForeignKey(original.contentCiphertext, *vault.dataKey()), Bytes(27, 0)}) {
        StoredAttachment record = original;
        record.contentCiphertext = box;
        spy->inner().saveAttachment(record);
        EXPECT_EQ(vault.attachments(entryID), std::vector{added});
        EXPECT_THROW_EQ(vault.attachmentContent(added.id), TireloError::corruptedData);
    }
}

TEST_F(VaultAttachmentsTest, UnknownIdentifiers) {
    vault.addAttachment(entryID, "a.txt", content, t1);
    EXPECT_THROW_EQ(vault.attachmentContent(Uuid::random()), TireloError::attachmentNotFound);
    spy->clearCalls();
    // Unlike a read, deleting an unknown identifier is no error: the request goes to the store
    // without a lookup first.
    vault.deleteAttachment(Uuid::random());
    EXPECT_EQ(spy->operations(), std::vector{Op::deleteAttachment});
    EXPECT_EQ(vault.attachments().size(), 1u);
}

TEST_F(VaultAttachmentsTest, DeletingAnEntrysAttachmentsGoesInListOrderAndStopsAtTheFirstFailure) {
    const Uuid other = newEntry("Autre");
    const Attachment second = vault.addAttachment(entryID, "2", content, t2);
    const Attachment first = vault.addAttachment(entryID, "1", content, t1);
    const Attachment kept = vault.addAttachment(other, "autre", content, t0);

    const Uuid without = newEntry("Sans pièce jointe");
    for (const Uuid& id : {without, Uuid::random()}) {
        spy->clearCalls();
        vault.deleteAttachments(id);
        EXPECT_EQ(spy->operations(), std::vector{Op::loadAttachments});
    }

    // The second deletion fails: first is already gone, second stays, and the failed call is still
    // recorded. Nothing is rolled back, so calling again finishes the work.
    spy->failOn(Op::deleteAttachment, 2, test::StoreFailure());
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.deleteAttachments(entryID), test::StoreFailure());
    EXPECT_EQ(spy->calls(), (std::vector<test::StoreCall>{{Op::loadAttachments, std::nullopt},
                                                          {Op::deleteAttachment, first.id},
                                                          {Op::deleteAttachment, second.id}}));
    EXPECT_EQ(ids(vault.attachments()), (std::vector{kept.id, second.id}));

    vault.deleteAttachments(entryID);
    EXPECT_EQ(ids(vault.attachments()), std::vector{kept.id});
}

}  // namespace
}  // namespace tirelo
