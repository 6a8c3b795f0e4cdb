/*
 * Drives Reset::resetStore and Reset::resetClosedStore against in-memory stores and checks the
 * outcome, the sequence of store calls and the file left under the rescue directory. The usual
 * path is to fill a store, export it to bytes, reset it, then compare exports or the copy with
 * those bytes. A SpyStore logs the calls made through it and can run a hook before a chosen call
 * or make it fail. Setup and checks go through its inner store, which keeps them out of the log.
 * The expected order is: read, write the copy, delete the records, read again, delete the header.
 */
#include <gtest/gtest.h>

#include <regex>

#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/Reset.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/core/backup/BackupFixture.h"
#include "tests/support/Expect.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

// Keeps the order of the log. The identifier is dereferenced unchecked, so ask only for operations
// that carry one, such as the deletion of a record.
std::vector<Uuid> idsOf(const std::vector<StoreCall>& calls, Op operation) {
    std::vector<Uuid> ids;
    for (const auto& call : calls)
        if (call.operation == operation) ids.push_back(*call.id);
    return ids;
}

template <typename Record>
std::vector<Uuid> idsOf(const std::vector<Record>& records) {
    std::vector<Uuid> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
}

class ResetTest : public BackupTest {
protected:
    // The header is dereferenced unchecked, so the store must hold one. It is loaded through the
    // store given, so with a SpyStore this loadHeader enters the log too.
    ResetOutcome reset(VaultStore& store) { return Reset::resetStore(store, *store.loadHeader(), rescue); }
};

// A header whose password envelope the check of a restore refuses: no copy of the vault could be
// restored, so neither a reset nor a restore over it starts, and no copy is left.
TEST_F(ResetTest, AVaultNoCopyOfWhichWouldRestoreIsLeftWholeByAResetOrARestore) {
    InMemoryVaultStore source;
    fillVault(source);
    // This archive comes from another, unspoiled vault, so in the restore turn only the target's
    // own header can cause the refusal.
    const Bytes sound = Backup::exportFrom(source);
    for (const bool byRestore : {false, true}) {
        SCOPED_TRACE(byRestore ? "restore" : "reset");
        InMemoryVaultStore store;
        fillVault(store);
        VaultHeader header = *store.loadHeader();
        header.envelope.salt.resize(3);
        store.saveHeader(header);
        // The export itself does not refuse the short salt. The refusal must therefore come from a
        // check made on the copy, not from a failure to build it.
        const Bytes before = Backup::exportFrom(store);
        if (byRestore) {
            EXPECT_THROW_EQ(Backup::restore(sound, store, true, rescue), BackupError::safetyCopyUnrestorable);
        } else {
            EXPECT_THROW_EQ(reset(store), BackupError::safetyCopyUnrestorable);
        }
        EXPECT_EQ(Backup::exportFrom(store), before);
        EXPECT_TRUE(filesIn(rescue).empty());
    }
}

TEST_F(ResetTest, DeletesEverythingBehindASafetyCopyAndTheHeaderLast) {
    SpyStore spy;
    fillVault(spy.inner());
    const Bytes before = Backup::exportFrom(spy.inner());
    const auto lineOrder = idsOf(spy.inner().loadLines());
    const auto familyOrder = idsOf(spy.inner().loadFamilies());
    // The hook runs just before the first deletion, when the file must already be whole. A failed
    // ASSERT inside it leaves only the lambda; the test goes on.
    spy.beforeCall(Op::deleteLine, 1, [&] {
        auto files = filesIn(rescue);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(readFile(files[0]), before);
    });

    // Called directly with a header taken from the inner store: going through reset() would put a
    // loadHeader at the head of the log compared below.
    ResetOutcome outcome = Reset::resetStore(spy, *spy.inner().loadHeader(), rescue);

    ASSERT_EQ(filesIn(rescue).size(), 1u);
    EXPECT_EQ(outcome, (ResetOutcome{filesIn(rescue)[0], 3, 2, 2, {}}));
    EXPECT_TRUE(std::regex_match(outcome.safetyCopy.filename().string(),
                                 std::regex(R"(tirelo-avant-remise-a-zero-\d{4}-\d\d-\d\d-\d{6}\.tirelo)")));
    EXPECT_FALSE(spy.inner().loadHeader());
    EXPECT_TRUE(spy.inner().loadLines().empty());
    EXPECT_TRUE(spy.inner().loadAttachments().empty());

    // Two attachments give two content reads for the copy. The three lists are read a second time
    // after the deletions, without contents, and only then does the header go.
    EXPECT_EQ(
        spy.operations(),
        (std::vector<Op>{Op::loadLines, Op::loadFamilies, Op::loadAttachments, Op::loadAttachmentContent,
                         Op::loadAttachmentContent, Op::deleteLine, Op::deleteLine, Op::deleteLine,
                         Op::deleteFamily, Op::deleteFamily, Op::deleteAttachment, Op::deleteAttachment,
                         Op::loadLines, Op::loadFamilies, Op::loadAttachments, Op::deleteHeader}));
    // Lines and families go in the store's order, attachments in the copy's.
    EXPECT_EQ(idsOf(spy.calls(), Op::deleteLine), lineOrder);
    EXPECT_EQ(idsOf(spy.calls(), Op::deleteFamily), familyOrder);
    auto attachments = idsOf(spy.calls(), Op::deleteAttachment);
    EXPECT_TRUE(std::is_sorted(attachments.begin(), attachments.end()));

    // The copy brings the vault back.
    InMemoryVaultStore back;
    // The target is empty, so this restore has nothing to copy first and returns no path.
    EXPECT_EQ(Backup::restore(readFile(outcome.safetyCopy), back, true, root / "autre"), std::nullopt);
    EXPECT_EQ(Backup::exportFrom(back), before);
}

TEST_F(ResetTest, OfAnEmptyVaultCopiesTheHeaderAndEmptyLists) {
    InMemoryVaultStore store;
    store.saveHeader(someHeader());
    const Bytes before = Backup::exportFrom(store);
    ResetOutcome outcome = reset(store);
    // Using at(0) throws when no copy was written, where an index would read past the end.
    EXPECT_EQ(outcome, (ResetOutcome{filesIn(rescue).at(0), 0, 0, 0, {}}));
    EXPECT_EQ(readFile(outcome.safetyCopy), before);
    // Finding the text at position 0 with rfind is a "starts with" test. The lists must be written
    // even when empty, since a restore reads a missing attachment list as "keep the target's".
    EXPECT_EQ(stringOf(before).rfind(R"({"attachments":[],"families":[],)", 0), 0u);
    EXPECT_FALSE(store.loadHeader());
}

// The reset is one commit: whichever call fails after the copy, the store keeps everything and
// the error says so.
TEST_F(ResetTest, ReportsWhatIsLeftWhenACallFailsAfterTheCopy) {
    // Calls are counted from 1 for each operation separately, so loadLines 2 is the second read of
    // the lines.
    struct Case {
        Op operation;
        int nth;
    };
    // These eleven are the calls that follow the copy: three, two and two deletions, three reads,
    // one header deletion. The reads carry 2 because their first call feeds the copy.
    const std::vector<Case> cases = {
        {Op::deleteLine, 1},   {Op::deleteLine, 2},       {Op::deleteLine, 3},       {Op::deleteFamily, 1},
        {Op::deleteFamily, 2}, {Op::deleteAttachment, 1}, {Op::deleteAttachment, 2}, {Op::loadLines, 2},
        {Op::loadFamilies, 2}, {Op::loadAttachments, 2},  {Op::deleteHeader, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operation) + " #" + std::to_string(c.nth));
        // Exactly one file is expected per turn, so the previous turn's copy has to go.
        fs::remove_all(rescue);
        SpyStore spy;
        fillVault(spy.inner());
        const Bytes before = Backup::exportFrom(spy.inner());
        spy.failOn(c.operation, c.nth, StoreFailure());
        try {
            reset(spy);
            ADD_FAILURE() << "no error";
        } catch (const ResetError& error) {
            ASSERT_EQ(filesIn(rescue).size(), 1u);
            // The counts are the full 3, 2 and 2 whichever call fails: after a failure on the
            // third deleteLine, the two lines already deleted are back and are counted.
            EXPECT_EQ(error, ResetError::interrupted(filesIn(rescue)[0].string(), 3, 2, 2));
        }
        EXPECT_EQ(Backup::exportFrom(spy.inner()), before);
    }
}

TEST_F(ResetTest, AnAttachmentWithoutContentGoesWithTheRestAndTheOutcomeSaysTheCopyLacksIt) {
    ContentLosingStore damaged;
    fillVault(damaged);
    damaged.lost = {damaged.loadAttachments()[0].id};
    const ResetOutcome outcome = reset(damaged);
    // Both attachments are deleted, but the copy holds one: the one whose content cannot be read
    // is left out and counted in the last field.
    EXPECT_EQ(outcome, (ResetOutcome{filesIn(rescue).at(0), 3, 2, 2, {.attachmentsWithoutContent = 1}}));
    EXPECT_FALSE(damaged.loadHeader());
    EXPECT_TRUE(damaged.inner.loadAttachments().empty());
    EXPECT_EQ(BackupArchive::fromJson(json::parse(readFile(filesIn(rescue)[0]))).attachments->size(), 1u);
}

TEST_F(ResetTest, KeepsTheHeaderWhenRecordsAreStillThere) {
    // Another writer adds a line once the reset has read the store.
    SpyStore spy;
    fillVault(spy.inner());
    // The line goes in through the inner store after the copy was written, so the copy lacks it.
    // The second read finds it, and the header must then stay.
    spy.beforeCall(Op::deleteLine, 1, [&] { spy.inner().saveLine(someLine()); });
    try {
        reset(spy);
        ADD_FAILURE() << "no error";
    } catch (const ResetError& error) {
        EXPECT_EQ(error, ResetError::interrupted(filesIn(rescue).at(0).string(), 3, 2, 2));
    }
    EXPECT_TRUE(spy.inner().loadHeader());
}

TEST_F(ResetTest, LeavesTheStoreUntouchedUntilTheCopyIsOnDisk) {
    // These reads feed the copy. A failure in one reaches the caller as the store's own error, not
    // as a ResetError, because nothing has been deleted yet.
    for (Op op : {Op::loadLines, Op::loadFamilies, Op::loadAttachments, Op::loadAttachmentContent}) {
        SCOPED_TRACE(::testing::PrintToString(op));
        SpyStore spy;
        fillVault(spy.inner());
        spy.failOn(op, 1, StoreFailure("lecture"));
        EXPECT_THROW_EQ(reset(spy), StoreFailure("lecture"));
        EXPECT_EQ(spy.count(Op::deleteLine) + spy.count(Op::deleteHeader), 0);
    }
    EXPECT_FALSE(fs::exists(rescue));

    fs::create_directories(rescue.parent_path());
    // An ordinary file now sits where the directory should be, so the copy cannot be written. The
    // temporary stream closes at the end of the statement, before the reset runs.
    std::ofstream(rescue) << "un fichier";
    SpyStore spy;
    fillVault(spy.inner());
    const Bytes before = Backup::exportFrom(spy.inner());
    EXPECT_THROW_EQ(reset(spy), BackupError::safetyCopyNotWritten);
    EXPECT_EQ(Backup::exportFrom(spy.inner()), before);
}

TEST_F(ResetTest, OfAClosedVaultNeedsItsPassword) {
    // Seals a random key under a known password at the lowest derivation cost. Only the version
    // varies between the headers.
    auto sealed = [](std::int64_t version) {
        VaultHeader header;
        header.version = version;
        header.envelope =
            Envelope::seal(SymmetricKey::random().value(), "mot de passe", KdfParams::cheapest());
        return header;
    };

    SpyStore spy;
    fillVault(spy.inner());
    spy.inner().saveHeader(sealed(7));
    spy.clearCalls();
    EXPECT_THROW_EQ(Reset::resetClosedStore(spy, "autre chose", rescue), TireloError::wrongPassword);
    // With a wrong password the header is the only thing read.
    EXPECT_EQ(spy.operations(), std::vector<Op>{Op::loadHeader});

    VaultHeader outOfRange = sealed(7);
    // The restore tests accept limits up to 20. With 21 the derivation itself fails, and this is
    // reported as such although the password is the right one.
    outOfRange.envelope.opsLimit = 21;
    spy.inner().saveHeader(outOfRange);
    EXPECT_THROW_EQ(Reset::resetClosedStore(spy, "mot de passe", rescue), TireloError::derivationFailed);

    SpyStore empty;
    EXPECT_THROW_EQ(Reset::resetClosedStore(empty, "mot de passe", rescue), TireloError::corruptedData);
    EXPECT_FALSE(fs::exists(rescue));

    // The version is not looked at: a format-6 vault is reset and its copy says so.
    spy.inner().saveHeader(sealed(6));
    // The refused attempts above deleted nothing, so the three lines are still there to be
    // counted.
    ResetOutcome outcome = Reset::resetClosedStore(spy, "mot de passe", rescue);
    EXPECT_EQ(outcome.deletedLines, 3);
    // BackupArchive::fromJson reads version 6, whereas Backup::restore refuses an archive of that
    // version.
    EXPECT_EQ(BackupArchive::fromJson(json::parse(readFile(outcome.safetyCopy))).version, 6);
    EXPECT_FALSE(spy.inner().loadHeader());
}

}  // namespace
}  // namespace tirelo::test
