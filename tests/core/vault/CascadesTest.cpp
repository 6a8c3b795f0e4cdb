/*
 * Checks the two vault operations that touch several records: deleting a family first takes its
 * live entries out of it, and purging an entry first deletes its attachments. The spy store
 * records calls, so the tests compare the order of reads and writes as well as the state left
 * behind, and inner() gives direct access to the store it wraps for planting or inspecting
 * records. Failures and changes by other writers are injected at a chosen call. After an injected
 * store failure everything must read as before, and the same call made again must complete.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"
#include "tests/support/VaultFixture.h"

namespace tirelo {
namespace {

using Op = test::StoreOperation;
// The dates increase. t9 is kept for the deletion itself, so an updatedAt of t9 shows that the
// deletion wrote the entry.
constexpr Date t0(720000000), t1(720000100), t2(720000200), t9(720000900);
const Bytes content = bytesOf("contenu");

class CascadesTest : public test::VaultFixture {
protected:
    Vault vault = createVault();
    // Declared after vault because members are initialised in declaration order and this one needs
    // the vault to exist.
    Family family = vault.createFamily("Banque");

    // Creation and first update are dated t0. orderedAt sets the place in the listing, and so the
    // order in which the deletion visits entries.
    Uuid newEntry(std::string_view subject, std::optional<Uuid> familyID, Date orderedAt) {
        return vault.createEntry({{EntryField::subject, std::string(subject)}}, familyID, t0, orderedAt).id();
    }
    // Asks the wrapped store, not the vault, so the answer does not pass through the code under
    // test.
    bool familyStored(const Uuid& id) {
        for (const auto& record : spy->inner().loadFamilies())
            if (record.id == id) return true;
        return false;
    }
    // Keeps the order of the vault's listing, which the purge tests compare as well as the
    // content.
    std::vector<Uuid> attachmentIDs() {
        std::vector<Uuid> out;
        for (const auto& a : vault.attachments()) out.push_back(a.id);
        return out;
    }
    // Replaces the stored payload of an entry with one that does not open.
    void damage(const Uuid& id) {
        // Works on a copy of the line and saves it under the same identifier, so it takes the
        // place of the stored one. Witness and dates are left as they were.
        for (auto line : spy->inner().loadLines()) {
            if (line.id == id) {
                line.payloadCiphertext = test::flipByte(line.payloadCiphertext, 14);
                spy->inner().saveLine(line);
            }
        }
    }
};

TEST_F(CascadesTest, DeletingAFamilyTakesItsLiveEntriesOutOneByOneAndLeavesTheTrashAlone) {
    // Created first but ordered last, so the calls expected below prove that the deletion follows
    // orderedAt and not creation.
    const Uuid second = newEntry("Second", family.id, t2);
    const Uuid first = newEntry("Premier", family.id, t1);
    // Gives the entry a version, so that comparing versions before and after is not a comparison
    // of two empty lists.
    vault.updateEntry(first, {{EntryField::login, "jdupont"}}, t1);
    const Uuid trashed = newEntry("Corbeille", family.id, t1);
    vault.trashEntry(trashed, t2);
    const Family elsewhere = vault.createFamily("Travail");
    const Uuid unrelated = newEntry("Travail", elsewhere.id, t0);
    const Uuid loose = newEntry("Sans famille", std::nullopt, t0);
    const Entry before = vault.entry(first);

    spy->clearCalls();
    vault.deleteFamily(family.id, t9);
    // One read of all lines, then two single reads and a save for each live entry, and the family
    // last. With that order no live entry names a family already removed. The trashed, unrelated
    // and loose entries cause no call of their own.
    EXPECT_EQ(spy->calls(), (std::vector<test::StoreCall>{{Op::loadLines, std::nullopt},
                                                          {Op::loadLine, first},
                                                          {Op::loadLine, first},
                                                          {Op::saveLine, first},
                                                          {Op::loadLine, second},
                                                          {Op::loadLine, second},
                                                          {Op::saveLine, second},
                                                          {Op::deleteFamily, family.id}}));
    EXPECT_FALSE(familyStored(family.id));

    const Entry after = vault.entry(first);
    EXPECT_FALSE(after.familyID);
    // Leaving the family counts as an update, but neither makes a version nor moves the entry in
    // the listing.
    EXPECT_EQ(after.updatedAt, t9);
    EXPECT_EQ(after.fields, before.fields);
    EXPECT_EQ(after.versions, before.versions);
    EXPECT_EQ(after.orderedAt, before.orderedAt);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_FALSE(vault.entry(second).familyID);
    EXPECT_EQ(vault.entry(unrelated).familyID, elsewhere.id);
    EXPECT_EQ(vault.entry(loose).updatedAt, t0);

    // The trashed entry still names the deleted family, and comes back with it.
    EXPECT_EQ(vault.entry(trashed).familyID, family.id);
    vault.restoreEntry(trashed, t9);
    EXPECT_EQ(vault.entry(trashed).familyID, family.id);
}

// Given the last listing, the deletion reads the store whole only when that listing is no longer
// its content; either way the store ends as the walking deletion leaves it.
TEST_F(CascadesTest, DeletingAFamilyGivenTheListingLeavesTheStoreAsTheWalkingDeletionDoes) {
    struct Case {
        const char* name;
        // Written after the listing, before the deletion.
        std::function<void(Vault&, test::SpyStore&, const std::map<std::string, Uuid>&)> afterListing;
        // Whole reads expected from the deletion. Zero also means that the listing still holds,
        // which decides below whether deleteListedFamily may succeed.
        int listingsRead;
    };
    // A stale listing would do harm in both directions: "Libre" would stay in the deleted family,
    // and "Second" would lose the family that the trash must keep for it. In the last case no
    // entry differs, yet a write by another program is enough to distrust the listing.
    const std::vector<Case> cases = {
        {"listing current", [](Vault&, auto&, const auto&) {}, 0},
        {"an entry put in the family after the listing",
         [](Vault& v, auto&, const auto& ids) { v.moveEntry(ids.at("Libre"), ids.at("family"), t2); }, 1},
        {"an entry of the family trashed after the listing",
         [](Vault& v, auto&, const auto& ids) { v.trashEntry(ids.at("Second"), t2); }, 1},
        {"another program wrote after the listing",
         [](Vault&, test::SpyStore& store, const auto&) { store.otherWrites += 1; }, 1},
    };
    // Each entry by its subject: its family (none when it has none), update and deletion dates.
    using Outcome = std::map<std::string, std::tuple<std::optional<Uuid>, Date, std::optional<Date>>>;
    // Builds a vault, lists it, applies the case's change, deletes the family one way or the other
    // and returns what each entry has become. ids receives this run's identifiers by subject, with
    // the family under "family".
    const auto run = [&](const Case& c, bool givenTheListing, std::map<std::string, Uuid>& ids) {
        // Each run has its own store and vault, so both ways of deleting start from the same
        // content and leave the fixture's vault out of it.
        auto store = std::make_shared<test::SpyStore>();
        store->forwardsChangeStamp = true;
        Vault v = Vault::create(store, password, kdf);
        ids["family"] = v.createFamily("Banque").id;
        const Uuid other = v.createFamily("Travail").id;
        const auto add = [&](const std::string& subject, std::optional<Uuid> family) {
            ids[subject] = v.createEntry({{EntryField::subject, subject}}, family, t0).id();
        };
        add("Premier", ids["family"]);
        add("Second", ids["family"]);
        add("Corbeille", ids["family"]);
        add("Travail", other);
        add("Libre", std::nullopt);
        v.trashEntry(ids["Corbeille"], t1);
        // The same cache serves the listing and then the deletion, together with the entries
        // listed.
        EntryCache cache;
        std::vector<Entry> none;
        const std::vector<Entry> listed = v.entries(cache, none);
        c.afterListing(v, *store, ids);
        // Clears the calls made by the setup and by the case's change, so the counts below belong
        // to the deletion alone.
        store->clearCalls();
        if (givenTheListing) {
            // Never read whole: refused, with nothing written, when the listing no longer holds.
            const int written = store->count(Op::saveLine);
            // True means the family was deleted from the listing alone, false that nothing was
            // done and the caller must turn to deleteFamily.
            EXPECT_EQ(v.deleteListedFamily(ids["family"], t9, cache, listed), c.listingsRead == 0);
            EXPECT_EQ(store->count(Op::loadLines), 0);
            if (c.listingsRead > 0) {
                EXPECT_EQ(store->count(Op::saveLine), written);
                EXPECT_EQ(store->count(Op::deleteFamily), 0);
                // The fallback after a refusal. It is given the same outdated listing and must
                // notice that too, at the price of one whole read.
                v.deleteFamily(ids["family"], t9, cache, listed);
            }
            EXPECT_EQ(store->count(Op::loadLines), c.listingsRead);
        } else {
            v.deleteFamily(ids["family"], t9);
        }
        Outcome outcome;
        // Live and trashed entries come from separate listings, and both are needed to account for
        // all five.
        for (const Entry& e : v.entries())
            outcome[e.fields.at(EntryField::subject)] = {e.familyID, e.updatedAt, e.deletedAt};
        for (const Entry& e : v.trashedEntries())
            outcome[e.fields.at(EntryField::subject)] = {e.familyID, e.updatedAt, e.deletedAt};
        return outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, Uuid> walkedIDs;
        std::map<std::string, Uuid> givenIDs;
        const Outcome walked = run(c, false, walkedIDs);
        const Outcome given = run(c, true, givenIDs);
        ASSERT_EQ(given.size(), 5u);
        for (const auto& [subject, state] : walked) {
            SCOPED_TRACE(subject);
            const auto& [family, updatedAt, deletedAt] = given.at(subject);
            // The families of the two runs differ only by their identifiers.
            const auto same = [&](const std::optional<Uuid>& a, const std::optional<Uuid>& b) {
                // Identifiers are random in each run, so they cannot be compared directly. Two
                // entries agree when both have no family, or when both or neither name the family
                // deleted in their run: "Travail" gives false == false, which is a match.
                if (!a || !b) return !a && !b;
                return (*a == walkedIDs["family"]) == (*b == givenIDs["family"]);
            };
            EXPECT_TRUE(same(std::get<0>(state), family));
            EXPECT_EQ(std::get<1>(state), updatedAt);
            EXPECT_EQ(std::get<2>(state), deletedAt);
        }
        // The trash keeps the family's identifier.
        EXPECT_EQ(std::get<0>(given.at("Corbeille")), givenIDs["family"]);
        EXPECT_EQ(std::get<0>(given.at("Premier")), std::nullopt);
    }
}

TEST_F(CascadesTest, DeletingAFamilyWithoutEntriesWritesNoEntry) {
    newEntry("Sans famille", std::nullopt, t0);
    spy->clearCalls();
    vault.deleteFamily(family.id, t9);
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadLines, Op::deleteFamily}));
    EXPECT_FALSE(familyStored(family.id));
}

TEST_F(CascadesTest, AnUnknownFamilyIsReportedByTheStoreAfterItsEntriesAreTakenOut) {
    const Uuid gone = Uuid::random();
    const Uuid orphan = newEntry("Orpheline", family.id, t0);
    // Removes the family behind the vault's back, which leaves an entry naming a family that no
    // longer exists.
    spy->inner().deleteFamily(family.id);
    EXPECT_THROW_EQ(vault.deleteFamily(family.id, t9), TireloError::familyNotFound);
    // Unlike a store failure, this error does not undo the work on the entries: the orphan has
    // lost its dead reference although the call threw.
    EXPECT_FALSE(vault.entry(orphan).familyID);
    EXPECT_THROW_EQ(vault.deleteFamily(gone, t9), TireloError::familyNotFound);
}

TEST_F(CascadesTest, AFailedStepLeavesTheFamilyWithAllItsEntriesAndCallingAgainCompletesIt) {
    const Uuid first = newEntry("Premier", family.id, t1);
    const Uuid second = newEntry("Second", family.id, t2);
    const Date firstUpdated = vault.entry(first).updatedAt;

    for (Op failing : {Op::saveLine, Op::deleteFamily}) {
        SCOPED_TRACE(::testing::PrintToString(failing));
        // The count starts when the failure is set. The second save fails once the first entry has
        // been written, and the family's deletion fails once both have been, so each round has
        // writes to undo.
        spy->failOn(failing, failing == Op::saveLine ? 2 : 1, test::StoreFailure());
        EXPECT_THROW_EQ(vault.deleteFamily(family.id, t9), test::StoreFailure());
        EXPECT_TRUE(familyStored(family.id));
        EXPECT_EQ(vault.entry(first).familyID, family.id);
        // The date matters as well as the family: an entry put back by another update would carry
        // a new one.
        EXPECT_EQ(vault.entry(first).updatedAt, firstUpdated);
        EXPECT_EQ(vault.entry(second).familyID, family.id);
    }

    vault.deleteFamily(family.id, t9);
    EXPECT_FALSE(familyStored(family.id));
    EXPECT_FALSE(vault.entry(first).familyID);
    EXPECT_FALSE(vault.entry(second).familyID);
}

TEST_F(CascadesTest, AnEntryFoundDamagedWhenReadAgainStopsTheDeletion) {
    const Uuid first = newEntry("Premier", family.id, t1);
    const Uuid second = newEntry("Second", family.id, t2);
    // The third one-record read is the one of the second entry: another writer damaged it just
    // before.
    spy->beforeCall(Op::loadLine, 3, [&] { damage(second); });
    EXPECT_THROW_EQ(vault.deleteFamily(family.id, t9), TireloError::corruptedData);
    EXPECT_TRUE(familyStored(family.id));
    // This entry had already been saved without its family when the damage to the second was
    // found, so that write must have been undone.
    EXPECT_EQ(vault.entry(first).familyID, family.id);
}

TEST_F(CascadesTest, BothOperationsOfALockedVaultThrowBeforeTouchingTheStore) {
    const Uuid entry = newEntry("Premier", family.id, t1);
    vault.lock();
    spy->clearCalls();
    // Both the family and the entry exist, so the lock is the only reason for these calls to fail.
    EXPECT_THROW_EQ(vault.deleteFamily(family.id, t9), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.purgeEntry(entry), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(CascadesTest, PurgingDeletesTheEntrysReadableAttachmentsThenItsRecord) {
    const Uuid entry = newEntry("Premier", std::nullopt, t1);
    const Uuid other = newEntry("Autre", std::nullopt, t1);
    // Added before a1 but dated after it, so the expected calls show attachments deleted by date
    // and not in the order they were added.
    const Attachment a2 = vault.addAttachment(entry, "2", content, t2);
    const Attachment a1 = vault.addAttachment(entry, "1", content, t1);
    const Attachment kept = vault.addAttachment(other, "autre", content, t0);
    // The content is sealed with the vault's key, but the field before it is forty bytes of value
    // 1 that do not open. The purge cannot tell which entry this attachment belongs to and must
    // leave it.
    StoredAttachment broken{Uuid::random(), Bytes(40, 1), ContentCipher::sealData(content, *vault.dataKey()),
                            t0};
    spy->inner().saveAttachment(broken);

    spy->clearCalls();
    vault.purgeEntry(entry);
    EXPECT_EQ(spy->calls(), (std::vector<test::StoreCall>{{Op::loadAttachments, std::nullopt},
                                                          {Op::deleteAttachment, a1.id},
                                                          {Op::deleteAttachment, a2.id},
                                                          {Op::deleteLine, entry}}));
    EXPECT_THROW_EQ(vault.entry(entry), TireloError::entryNotFound);
    // Both are dated t0, and such ties are listed by identifier. The identifiers are random, so
    // min and max work out the expected order.
    EXPECT_EQ(attachmentIDs(), (std::vector{std::min(kept.id, broken.id), std::max(kept.id, broken.id)}));
    EXPECT_FALSE(vault.entry(other).isDamaged);
}

TEST_F(CascadesTest, PurgingNeedsNoReadableRecordButAStoredOne) {
    const Uuid damaged = newEntry("Abîmée", family.id, t1);
    // Attached while the entry still opens. The purge must find the attachment afterwards without
    // reading the entry's record.
    vault.addAttachment(damaged, "a", content, t1);
    damage(damaged);
    vault.purgeEntry(damaged);
    EXPECT_THROW_EQ(vault.entry(damaged), TireloError::entryNotFound);
    EXPECT_TRUE(vault.attachments().empty());

    const Uuid unknown = Uuid::random();
    spy->clearCalls();
    // The vault does not look the entry up first: the error comes from deleting the line, after
    // the attachments have been searched.
    EXPECT_THROW_EQ(vault.purgeEntry(unknown), TireloError::lineNotFound);
    EXPECT_EQ(spy->operations(), (std::vector{Op::loadAttachments, Op::deleteLine}));
}

TEST_F(CascadesTest, AFailedPurgeKeepsTheEntryAndAllItsAttachments) {
    const Uuid entry = newEntry("Premier", std::nullopt, t1);
    const Attachment a1 = vault.addAttachment(entry, "1", content, t1);
    const Attachment a2 = vault.addAttachment(entry, "2", content, t2);
    const auto both = std::vector{a1.id, a2.id};  // in list order: by date

    for (Op failing : {Op::deleteAttachment, Op::deleteLine}) {
        SCOPED_TRACE(::testing::PrintToString(failing));
        // The second attachment fails after the first has gone, and the line fails after both
        // have, so each round would lose attachments if the purge were not undone as a whole.
        spy->failOn(failing, failing == Op::deleteAttachment ? 2 : 1, test::StoreFailure());
        EXPECT_THROW_EQ(vault.purgeEntry(entry), test::StoreFailure());
        EXPECT_EQ(attachmentIDs(), both);
        EXPECT_FALSE(vault.entry(entry).isDamaged);
    }

    vault.purgeEntry(entry);
    EXPECT_THROW_EQ(vault.entry(entry), TireloError::entryNotFound);
    EXPECT_TRUE(vault.attachments().empty());
}

}  // namespace
}  // namespace tirelo
