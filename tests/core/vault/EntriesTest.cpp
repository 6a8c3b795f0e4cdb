/*
 * Follows an entry through the vault: creation, edits that leave versions, moves, trash, restoring
 * and listing, along with damaged records and a locked vault. The tests act through Vault and then
 * look from two sides, at the entries read back and at the operations the spy store recorded,
 * because a call that changes nothing must not write. Damaged lines are planted straight into the
 * wrapped store. The last test, in a second namespace block, uses the same fixture for a listing
 * of 1500 lines.
 */
#include <gtest/gtest.h>

#include <set>

#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"
#include "tests/support/VaultFixture.h"

namespace tirelo {
namespace {

using Op = test::StoreOperation;
// The dates increase, and entries are made at t0, so a later date read back tells which step wrote
// it.
constexpr Date t0(720000000), t1(720000100), t2(720000200), t3(720000300);

class EntriesTest : public test::VaultFixture {
protected:
    Vault vault = createVault();

    // Takes the order date before the family, the reverse of createEntry, so a family alone needs
    // std::nullopt in front of it.
    Entry make(EntryFields fields, std::optional<Date> orderedAt = std::nullopt,
               std::optional<Uuid> family = std::nullopt) {
        return vault.createEntry(fields, family, t0, orderedAt);
    }
    // Returns the line as stored, still sealed, without going through the vault. A missing line
    // throws, which fails the test instead of comparing an empty record.
    StoredLine storedLine(const Uuid& id) {
        for (const auto& line : spy->inner().loadLines())
            if (line.id == id) return line;
        throw std::runtime_error("no line");
    }
    std::vector<Uuid> ids(const std::vector<Entry>& entries) {
        std::vector<Uuid> out;
        for (const auto& e : entries) out.push_back(e.id());
        return out;
    }
};

TEST_F(EntriesTest, CreateTrimsAllButThePasswordDropsBlankFieldsAndDefaultsTheOrderDate) {
    spy->clearCalls();
    // The login loses its outer white space and the comment, being nothing else, disappears. The
    // password keeps its spaces because they may be part of it.
    Entry created = make({{EntryField::login, "  jdupont\n"},
                          {EntryField::comment, " \t "},
                          {EntryField::password, " mot de passe "}});
    // Saving reads the line first, even for an entry that has just been given its identifier.
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::saveLine}));
    // Reads the entry again, so the checks bear on what was stored and not on the object that
    // createEntry returned.
    Entry read = vault.entry(created.id());
    EXPECT_EQ(read.fields,
              (EntryFields{{EntryField::login, "jdupont"}, {EntryField::password, " mot de passe "}}));
    EXPECT_FALSE(read.isDamaged);
    EXPECT_FALSE(read.familyID);
    EXPECT_TRUE(read.versions.empty());
    EXPECT_EQ(read.createdAt, t0);
    EXPECT_EQ(read.updatedAt, t0);
    EXPECT_EQ(read.orderedAt, t0);
    EXPECT_EQ(make({{EntryField::subject, "x"}}, t3).orderedAt, t3);
}

TEST_F(EntriesTest, CreateChecksFamilyThenEmptinessThenKey) {
    Family family = vault.createFamily("Banque");
    Entry inFamily = make({{EntryField::subject, "Compte"}}, std::nullopt, family.id);
    EXPECT_EQ(vault.entry(inFamily.id()).familyID, family.id);

    // Both the family and the fields are wrong here, and the error shows which is checked first.
    EXPECT_THROW_EQ(make({{EntryField::subject, " "}}, std::nullopt, Uuid::random()),
                    TireloError::familyNotFound);
    EXPECT_THROW_EQ(make({{EntryField::subject, " "}}), TireloError::emptyEntry);
    EXPECT_THROW_EQ(make({}), TireloError::emptyEntry);
    vault.lock();
    spy->clearCalls();
    // Emptiness is judged from the arguments alone, so it is reported even when the vault is
    // locked. With valid fields the lock is reported, whether or not a family is given, and the
    // store is not read to look for it.
    EXPECT_THROW_EQ(make({{EntryField::subject, " "}}), TireloError::emptyEntry);
    EXPECT_THROW_EQ(make({{EntryField::subject, "x"}}), TireloError::vaultLocked);
    EXPECT_THROW_EQ(make({{EntryField::subject, "x"}}, std::nullopt, family.id), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(EntriesTest, LockedVaultTouchesNoStore) {
    // Made before locking, so that the calls below name an entry that exists and can fail only
    // because of the lock.
    Entry e = make({{EntryField::subject, "x"}});
    vault.lock();
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.entries(), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.trashedEntries(), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.entry(e.id()), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.updateEntry(e.id(), {{EntryField::url, "y"}}, t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.moveEntry(e.id(), std::nullopt, t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.trashEntry(e.id(), t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.restoreEntry(e.id(), t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.restoreVersion(e.id(), 0, t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.reorderEntry(e.id(), t2, t1), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.saveEntry(e), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(EntriesTest, ListsInOrderWithDamagedRecordsAndSortsTheTrash) {
    // Fixed identifiers, because the order of A and B is what settles equal dates below.
    auto idA = Uuid::parse("AAAAAAAA-0000-0000-0000-000000000000").value();
    auto idB = Uuid::parse("BBBBBBBB-0000-0000-0000-000000000000").value();
    Entry late = make({{EntryField::subject, "tard"}}, t3);
    // Both are ordered at t1 and b is saved first, so finding a ahead of b shows that ties go by
    // identifier and not by insertion.
    Entry b(idB, {{EntryField::subject, "b"}}, std::nullopt, {}, std::nullopt, t0, t0, t1, false);
    Entry a(idA, {{EntryField::subject, "a"}}, std::nullopt, {}, std::nullopt, t0, t0, t1, false);
    vault.saveEntry(b);
    vault.saveEntry(a);

    // A witness naming another identifier, and a record of another vault.
    Uuid wrongWitness = Uuid::random(), foreign = Uuid::random();
    StoredLine copy = storedLine(idA);
    // These bytes open with the vault's key, but the witness inside names A while the line carries
    // another identifier. That mismatch alone must mark the record as damaged.
    spy->inner().saveLine({wrongWitness, copy.witnessCiphertext, copy.payloadCiphertext, t1, t1, t2});
    StoredLine other = sealedLine(test::randomKey(), foreign);
    other.orderedAt = t0;
    spy->inner().saveLine(other);

    std::vector<Entry> live = vault.entries();
    // By order date: foreign at t0, A and B at t1, the wrong witness at t2, the late entry at t3.
    // Damaged records keep their place among the others.
    EXPECT_EQ(ids(live), (std::vector{foreign, idA, idB, wrongWitness, late.id()}));
    const Entry& damaged = live[3];
    EXPECT_TRUE(damaged.isDamaged);
    EXPECT_TRUE(damaged.fields.empty());
    EXPECT_FALSE(damaged.familyID);
    // The dates of a damaged entry come from the line itself, which holds them outside the sealed
    // parts. That is also what allows it to be sorted.
    EXPECT_EQ(damaged.createdAt, t1);
    EXPECT_EQ(damaged.orderedAt, t2);
    EXPECT_TRUE(live[0].isDamaged);
    EXPECT_FALSE(live[1].isDamaged);

    // B goes first, at the same date as A, and the late entry goes last. The trash lists the
    // latest deletion first and settles ties by identifier, hence late, A, B.
    vault.trashEntry(idB, t2);
    vault.trashEntry(idA, t2);
    vault.trashEntry(late.id(), t3);
    EXPECT_EQ(ids(vault.trashedEntries()), (std::vector{late.id(), idA, idB}));
    EXPECT_EQ(ids(vault.entries()), (std::vector{foreign, wrongWitness}));
}

// Fields that differ from the stored ones only by canonical equivalence are no change, in
// either direction, and the stored form stays as it was.
TEST_F(EntriesTest, UpdateThatOnlyChangesTheNormalisationFormWritesNothing) {
    const std::string nfc = "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale";
    const std::string nfd = "Socie\xCC\x81te\xCC\x81 Ge\xCC\x81ne\xCC\x81rale";
    // Each form is stored once and typed over with the other, so a comparison that normalized only
    // one side would fail in one of the rounds.
    for (const auto& [stored, typed] : {std::pair{nfc, nfd}, std::pair{nfd, nfc}}) {
        Entry e = make({{EntryField::subject, stored}, {EntryField::password, "s3cret"}});
        spy->clearCalls();
        vault.updateEntry(e.id(), {{EntryField::subject, typed}}, t1);
        EXPECT_EQ(spy->count(Op::saveLine), 0) << testing::PrintToString(typed);
        Entry after = vault.entry(e.id());
        // The stored spelling wins: the typed form is not saved even though its bytes differ.
        EXPECT_EQ(after.fields.at(EntryField::subject), stored);
        EXPECT_EQ(after.updatedAt, e.updatedAt);
        EXPECT_TRUE(after.versions.empty());
    }
}

TEST_F(EntriesTest, UpdateMergesTrimsAndWritesOnlyARealChange) {
    Entry e = make(
        {{EntryField::subject, "Banque"}, {EntryField::login, "jdupont"}, {EntryField::password, "s3cret"}});
    const EntryFields original = vault.entry(e.id()).fields;

    spy->clearCalls();
    // Trimming comes before the comparison, so "  Banque " and "jdupont\n" equal what is stored.
    vault.updateEntry(e.id(), {{EntryField::subject, "  Banque "}, {EntryField::login, "jdupont\n"}}, t1);
    // Canonically equal text is no change either.
    vault.updateEntry(e.id(), {{EntryField::subject, "Banque"}}, t1);
    // An update without effect costs one read. A real change, below, adds the read and the write
    // of the save.
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::loadLine}));
    EXPECT_EQ(vault.entry(e.id()).updatedAt, t0);

    spy->clearCalls();
    vault.updateEntry(e.id(), {{EntryField::comment, "note"}}, t1);
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::loadLine, Op::saveLine}));
    vault.updateEntry(e.id(), {{EntryField::password, "\t deux espaces devant et un derrière "}}, t2);
    EXPECT_EQ(vault.entry(e.id()).fields.at(EntryField::password), "\t deux espaces devant et un derrière ");
    // White space around a password is kept, but a password made of nothing else counts as blank
    // and removes the field.
    vault.updateEntry(e.id(), {{EntryField::password, "   "}}, t2);
    Entry now = vault.entry(e.id());
    EXPECT_EQ(now.fields, (EntryFields{{EntryField::subject, "Banque"},
                                       {EntryField::login, "jdupont"},
                                       {EntryField::comment, "note"}}));
    // Three real changes, at t1, t2 and t2, make three versions, oldest first. A version holds the
    // fields as they were before a change and the date of that change, so the first has the
    // original fields with t1. The two updates without effect left none.
    ASSERT_EQ(now.versions.size(), 3u);
    EXPECT_EQ(now.versions[0], EntryVersion(original, t1));
    EXPECT_EQ(now.versions[1].fields.at(EntryField::password), "s3cret");
    EXPECT_EQ(now.versions[2].fields.at(EntryField::password), "\t deux espaces devant et un derrière ");
    EXPECT_EQ(now.versions[2].changedAt, t2);
    EXPECT_EQ(now.updatedAt, t2);
    EXPECT_EQ(now.createdAt, t0);

    StoredLine before = storedLine(e.id());
    // Subject, login and comment are the fields that remain, and blanking all three would empty
    // the entry. The update is refused as a whole, and the line is the same afterwards.
    EXPECT_THROW_EQ(
        vault.updateEntry(
            e.id(), {{EntryField::subject, ""}, {EntryField::login, " "}, {EntryField::comment, "\n"}}, t3),
        TireloError::emptyEntry);
    EXPECT_EQ(storedLine(e.id()), before);
    EXPECT_THROW_EQ(vault.updateEntry(Uuid::random(), {{EntryField::subject, "x"}}, t3),
                    TireloError::entryNotFound);
}

TEST_F(EntriesTest, RestoreVersionTakesExactlyTheVersionsFields) {
    Entry e = make({{EntryField::subject, "v1"}, {EntryField::url, "a.fr"}});
    vault.updateEntry(e.id(), {{EntryField::subject, "v2"}, {EntryField::url, ""}, {EntryField::login, "l"}},
                      t1);
    vault.updateEntry(e.id(), {{EntryField::subject, "v3"}}, t2);
    // Two updates have made versions 0 and 1, so 2 is just past the end. An index out of range,
    // negative included, is reported as entryNotFound.
    EXPECT_THROW_EQ(vault.restoreVersion(e.id(), 2, t3), TireloError::entryNotFound);
    EXPECT_THROW_EQ(vault.restoreVersion(e.id(), -1, t3), TireloError::entryNotFound);

    spy->clearCalls();
    vault.restoreVersion(e.id(), 0, t3);
    // One read more than an update that changes something.
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::loadLine, Op::loadLine, Op::saveLine}));
    Entry now = vault.entry(e.id());
    // The version replaces the fields instead of being merged into them: the login added after v1
    // is gone, and the url removed since then is back.
    EXPECT_EQ(now.fields, (EntryFields{{EntryField::subject, "v1"}, {EntryField::url, "a.fr"}}));
    // Restoring is itself a change. It adds the v3 fields as a third version dated t3 and removes
    // none, so it can be undone in the same way.
    ASSERT_EQ(now.versions.size(), 3u);
    EXPECT_EQ(now.versions[0].fields, (EntryFields{{EntryField::subject, "v1"}, {EntryField::url, "a.fr"}}));
    EXPECT_EQ(now.versions[2].fields, (EntryFields{{EntryField::subject, "v3"}, {EntryField::login, "l"}}));
    EXPECT_EQ(now.versions[2].changedAt, t3);
}

TEST_F(EntriesTest, TrashRestoreAndMove) {
    Family family = vault.createFamily("Perso");
    Entry e = make({{EntryField::subject, "x"}}, std::nullopt, family.id);

    spy->clearCalls();
    vault.moveEntry(e.id(), family.id, t1);
    EXPECT_EQ(spy->count(Op::saveLine), 0);
    // Neither the entry nor the family exists, and the family is the one reported.
    EXPECT_THROW_EQ(vault.moveEntry(Uuid::random(), Uuid::random(), t1), TireloError::familyNotFound);
    // The entry is not in the trash, so there is nothing to restore and nothing is written.
    vault.restoreEntry(e.id(), t1);
    EXPECT_EQ(spy->count(Op::saveLine), 0);

    vault.trashEntry(e.id(), t1);
    // Trashing again must not renew the deletion date, so t1 is expected and not t2.
    vault.trashEntry(e.id(), t2);
    EXPECT_EQ(vault.entry(e.id()).deletedAt, t1);

    // An entry can change family while in the trash. It stays there with its deletion date, and no
    // version is added, since the fields have not changed.
    vault.moveEntry(e.id(), std::nullopt, t2);
    Entry moved = vault.entry(e.id());
    EXPECT_FALSE(moved.familyID);
    EXPECT_EQ(moved.deletedAt, t1);
    EXPECT_EQ(moved.updatedAt, t2);
    EXPECT_TRUE(moved.versions.empty());

    vault.restoreEntry(e.id(), t3);
    EXPECT_FALSE(vault.entry(e.id()).deletedAt);
    EXPECT_EQ(vault.entry(e.id()).updatedAt, t3);

    vault.reorderEntry(e.id(), t0.addingSeconds(-5), t3);
    EXPECT_EQ(vault.entry(e.id()).orderedAt, t0.addingSeconds(-5));
}

TEST_F(EntriesTest, DamagedRecordsAreRefusedExceptByTheTrashWhichDeletesThem) {
    Uuid id = Uuid::random();
    // Sealed with a key that is not the vault's, so neither its fields nor its family can be read.
    spy->inner().saveLine(sealedLine(test::randomKey(), id));
    Entry damaged = vault.entry(id);
    ASSERT_TRUE(damaged.isDamaged);
    EXPECT_THROW_EQ(vault.updateEntry(id, {{EntryField::subject, "x"}}, t1), TireloError::corruptedData);
    EXPECT_THROW_EQ(vault.moveEntry(id, std::nullopt, t1), TireloError::corruptedData);
    EXPECT_THROW_EQ(vault.restoreEntry(id, t1), TireloError::corruptedData);
    EXPECT_THROW_EQ(vault.restoreVersion(id, 0, t1), TireloError::corruptedData);
    EXPECT_THROW_EQ(vault.reorderEntry(id, t2, t1), TireloError::corruptedData);
    // Saving a damaged entry would put its empty fields in place of the stored record, which might
    // still be recovered, so it is refused.
    EXPECT_THROW_EQ(vault.saveEntry(damaged), TireloError::corruptedData);
    EXPECT_TRUE(vault.trashedEntries().empty());

    spy->clearCalls();
    vault.trashEntry(id, t1);
    // A damaged entry cannot be sealed again with a deletion date, so trashing deletes its line at
    // once, and the trash will not show it.
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLine, Op::deleteLine}));
    EXPECT_THROW_EQ(vault.entry(id), TireloError::entryNotFound);
}

TEST_F(EntriesTest, SavingKeepsTheStoredCreationDate) {
    Entry e = make({{EntryField::subject, "x"}});
    Entry changed = vault.entry(e.id());
    // The caller's creation date is ignored in favour of the stored one, while the update date is
    // taken from the entry.
    changed.createdAt = t3;
    changed.updatedAt = t2;
    vault.saveEntry(changed);
    EXPECT_EQ(storedLine(e.id()).createdAt, t0);
    EXPECT_EQ(storedLine(e.id()).updatedAt, t2);
}

TEST_F(EntriesTest, AFailedSaveLeavesTheRecordAsItWas) {
    Entry e = make({{EntryField::subject, "x"}});
    StoredLine before = storedLine(e.id());
    // The count starts here, so the save made by the creation above is not included and the
    // update's own save is the one that fails.
    spy->failOn(Op::saveLine, 1, test::StoreFailure());
    EXPECT_THROW_EQ(vault.updateEntry(e.id(), {{EntryField::subject, "y"}}, t1), test::StoreFailure());
    EXPECT_EQ(storedLine(e.id()), before);
}

}  // namespace
}  // namespace tirelo

namespace tirelo {
namespace {

// Large vaults are decoded on several threads: the listing must not depend on it.
TEST_F(EntriesTest, LargeListingsKeepOrderAndDamageFlags) {
    SymmetricKey key = *vault.dataKey();
    // Pairs compare by date and then by identifier, which is the order the listing must have.
    std::vector<std::pair<Date, Uuid>> expected;
    std::set<Uuid> damaged;
    for (int i = 0; i < 1500; ++i) {
        Uuid id = Uuid::random();
        // The remainders repeat after 1000 steps: i = 1 and i = 1001 both give 919. The last 500
        // entries therefore each share a date with an earlier one, and only the identifier can
        // order them.
        Date at(720000000 + (i * 7919) % 1000);  // many equal order dates
        Entry e(id, {{EntryField::subject, "n" + std::to_string(i)}}, std::nullopt, {}, std::nullopt, at, at,
                at, false);
        // Sixteen lines, from 0 to 1455 in steps of 97, get a witness sealed with another key.
        // Their payload still opens, so the flag must come from the witness.
        bool broken = i % 97 == 0;
        spy->inner().saveLine(
            {id, ContentCipher::seal(json::Json(id.uuidString()), broken ? test::randomKey() : key),
             ContentCipher::seal(e.payload().toJson(), key), at, at, at});
        if (broken) damaged.insert(id);
        expected.emplace_back(at, id);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<Entry> listed = vault.entries();
    // Stops the test when the sizes differ, because the loop reads expected at the indexes of
    // listed.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].id(), expected[i].second);
        // The flag is looked up by identifier, so damage attached to a neighbouring entry would be
        // caught even if the order were right.
        EXPECT_EQ(listed[i].isDamaged, damaged.count(listed[i].id()) == 1);
    }
}

}  // namespace
}  // namespace tirelo
