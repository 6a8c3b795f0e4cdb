/*
 * Exercises the export of a vault, from the bytes it produces to the file it leaves, together with
 * the restore and the reset that write or read the same document. Most tests fill an in-memory
 * store, export it, and compare the result with a fixed text or with a second export. Spy stores
 * inject failures and record the order of reads, and checkpoint callbacks count or interrupt long
 * work. The last tests read and write the archive form directly, without a store.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <span>

#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/Reset.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/core/backup/BackupFixture.h"
#include "tests/support/Expect.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

TEST(Export, WritesTheByteExactDocumentAndTheSameBytesEveryTime) {
    auto store = goldenStore();
    Bytes first = Backup::exportFrom(*store);
    EXPECT_EQ(stringOf(first), goldenDocument);
    // A second export of the unchanged store must not differ, so nothing in the document may
    // depend on the moment or on an earlier export.
    EXPECT_EQ(Backup::exportFrom(*store), first);
}

using ExportFile = BackupTest;

TEST_F(ExportFile, WritesTheSameBytesIntoItsFileAndReplacesAnOlderOne) {
    auto store = goldenStore();
    const fs::path file = root / "sauvegarde.tirelo";
    // The temporary stream is destroyed at the end of this statement, so the old text is flushed
    // and the file closed before the export replaces it.
    std::ofstream(file) << "ancienne";
    Backup::exportTo(*store, file);
    EXPECT_EQ(stringOf(readFile(file)), goldenDocument);
    EXPECT_EQ(filesIn(root), std::vector<fs::path>{file});  // no temporary file left

    SpyStore failing;
    fillVault(failing.inner());
    // The filled vault has two attachments, so failing on the second content stops the export
    // after the header, the lines, the families and one content have been read. The complete file
    // from the first export must survive that.
    failing.failOn(Op::loadAttachmentContent, 2, StoreFailure("lecture"));
    EXPECT_THROW(Backup::exportTo(failing, file), StoreFailure);
    EXPECT_EQ(stringOf(readFile(file)), goldenDocument);
    EXPECT_EQ(filesIn(root), std::vector<fs::path>{file});
}

// Whatever the export, a safety copy or a reset writes, the restore reads: each refuses a
// document past the limit, with nothing left written, and the restore accepts one at it.
// A store that lists every record twice: its export is that of the records once, which the check
// accepts; a restore over it and a reset of it work, each safety copy the same document.
TEST_F(ExportFile, OfAStoreListingRecordsTwiceHoldsEachOnceAndItsRestoreAndResetWork) {
    SpyStore store;
    fillVault(store.inner());
    // The identifiers are taken from the inner store, whose lists hold each record once.
    for (const auto& line : store.inner().loadLines()) store.listedTwice.push_back(line.id);
    for (const auto& family : store.inner().loadFamilies()) store.listedTwice.push_back(family.id);
    for (const auto& attachment : store.inner().loadAttachments()) store.listedTwice.push_back(attachment.id);
    // The reference comes from the inner store, so the doubled lists cannot influence it.
    const Bytes once = Backup::exportFrom(store.inner());
    EXPECT_EQ(Backup::exportFrom(store), once);
    const fs::path file = root / "sauvegarde.tirelo";
    Backup::exportTo(store, file);
    EXPECT_EQ(readFile(file), once);
    EXPECT_NO_THROW(Backup::verify(readFile(file)));

    const auto copy = Backup::restore(once, store, true, rescue);
    // A path is returned here because the store already held a vault, which had to be copied
    // before being replaced. Restoring into an empty store returns nullopt instead, as the size
    // limit test shows.
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(*copy), once);
    EXPECT_EQ(Backup::exportFrom(store.inner()), once);

    const ResetOutcome outcome = Reset::resetStore(store, *store.loadHeader(), rescue);
    EXPECT_EQ(readFile(outcome.safetyCopy), once);
    // Deletions are counted by record and not by listing: 3, 2 and 2, where counting the doubled
    // lists would give 6, 4 and 4.
    EXPECT_EQ((std::vector<int>{outcome.deletedLines, outcome.deletedFamilies, outcome.deletedAttachments}),
              (std::vector<int>{3, 2, 2}));
    EXPECT_FALSE(store.inner().loadHeader());
}

// A header that the check of every restore refuses is not written into a backup file: nothing is
// left, and a file of that name stays as it was. The document alone still carries it.
TEST_F(ExportFile, AHeaderTheCheckRefusesLeavesNoFile) {
    struct Case {
        const char* name;
        std::function<void(VaultHeader&)> change;
    };
    // Each change spoils one field of a header that is otherwise accepted, so a refusal can be put
    // down to that field. The last one dereferences the recovery envelope, so the filled header
    // must have one.
    const std::vector<Case> cases = {
        {"another format", [](VaultHeader& h) { h.version = 6; }},
        {"a key derivation not accepted", [](VaultHeader& h) { h.envelope.opsLimit = 0; }},
        {"a short salt", [](VaultHeader& h) { h.envelope.salt.pop_back(); }},
        {"a recovery envelope not accepted", [](VaultHeader& h) { h.recoveryEnvelope->memLimit = 1; }},
    };
    const fs::path file = root / "sauvegarde.tirelo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryVaultStore store;
        fillVault(store);
        VaultHeader header = *store.loadHeader();
        c.change(header);
        store.saveHeader(header);
        // Shows that the document can be produced and that the check is what rejects it. The kind
        // of error is left open here, whereas the export to a file must report corruptedData.
        EXPECT_ANY_THROW(Backup::verify(Backup::exportFrom(store)));
        std::ofstream(file) << "ancienne";
        EXPECT_THROW_EQ(Backup::exportTo(store, file), TireloError::corruptedData);
        EXPECT_EQ(stringOf(readFile(file)), "ancienne");
        EXPECT_EQ(filesIn(root), std::vector<fs::path>{file});
    }
}

// Three blocks each set their own limit, which lasts until the end of the block: exactly the
// document's size, one byte less, and the size of a smaller vault's document.
TEST_F(ExportFile, TheWritersAndTheRestoreAgreeOnTheSizeLimit) {
    InMemoryVaultStore vault;
    fillVault(vault);
    const Bytes document = Backup::exportFrom(vault);
    const fs::path file = root / "sauvegarde.tirelo";
    {
        // The limit is inclusive: a document of exactly this size can be exported, written,
        // restored and used as a safety copy.
        BackupArchive::ScopedSizeLimit limit(document.size());
        EXPECT_EQ(Backup::exportFrom(vault), document);
        Backup::exportTo(vault, file);
        EXPECT_EQ(readFile(file), document);
        InMemoryVaultStore empty;
        EXPECT_EQ(Backup::restore(document, empty, true, rescue), std::nullopt);
        EXPECT_EQ(Backup::exportFrom(empty), document);
        InMemoryVaultStore resetting;
        fillVault(resetting);
        const Bytes before = Backup::exportFrom(resetting);
        // The second vault has other random identifiers but the same length of text, so the limit
        // measured on the first fits it too. Without this equality the reset below would prove
        // nothing about the boundary.
        ASSERT_EQ(before.size(), document.size());
        ResetOutcome outcome = Reset::resetStore(resetting, *resetting.loadHeader(), rescue);
        EXPECT_EQ(readFile(outcome.safetyCopy), before);
        // Removes the safety copy that the reset has just written. The later blocks expect the
        // rescue folder to hold no file and would otherwise find this one.
        fs::remove_all(rescue.parent_path());
    }
    {
        BackupArchive::ScopedSizeLimit limit(document.size() - 1);
        EXPECT_THROW_EQ(Backup::exportFrom(vault), BackupError::archiveTooLarge);
        // The file from the previous block goes first, so an empty folder afterwards shows that
        // the refused export created nothing.
        fs::remove(file);
        EXPECT_THROW_EQ(Backup::exportTo(vault, file), BackupError::archiveTooLarge);
        EXPECT_TRUE(filesIn(root).empty());

        InMemoryVaultStore empty;
        // The same limit gives a different error on each side: the writers report archiveTooLarge,
        // while the restore treats a document that is too long as corruptedData.
        EXPECT_THROW_EQ(Backup::restore(document, empty, true, rescue), TireloError::corruptedData);
        EXPECT_FALSE(empty.loadHeader());

        SpyStore resetting;
        fillVault(resetting.inner());
        EXPECT_THROW_EQ(Reset::resetStore(resetting, *resetting.inner().loadHeader(), rescue),
                        BackupError::archiveTooLarge);
        EXPECT_TRUE(resetting.inner().loadHeader());
        EXPECT_EQ(resetting.inner().loadLines().size(), 3u);
        EXPECT_EQ(resetting.inner().loadAttachments().size(), 2u);
        EXPECT_TRUE(filesIn(rescue).empty());
        // The records being there at the end would not exclude a deletion followed by a repair, so
        // the recorded calls are checked as well.
        for (const auto& call : resetting.calls()) {
            EXPECT_NE(call.operation, Op::deleteLine);
            EXPECT_NE(call.operation, Op::deleteHeader);
        }
    }
    {
        // Over a vault whose own safety copy would pass the limit: refused before any change.
        InMemoryVaultStore small;
        // This vault has the same header but no records, so its document is shorter than that of
        // the filled target.
        small.saveHeader(*vault.loadHeader());
        const Bytes smallDocument = Backup::exportFrom(small);
        // The document to restore fits this limit exactly, so the refusal below comes from the
        // target's own safety copy and not from the document being read.
        BackupArchive::ScopedSizeLimit limit(smallDocument.size());
        InMemoryVaultStore target;
        fillVault(target);
        EXPECT_THROW_EQ(Backup::restore(smallDocument, target, true, rescue), BackupError::archiveTooLarge);
        EXPECT_EQ(target.loadLines().size(), 3u);
        EXPECT_EQ(target.loadFamilies().size(), 2u);
        EXPECT_EQ(target.loadAttachments().size(), 2u);
        EXPECT_TRUE(filesIn(rescue).empty());
    }
}

// A large content is written a megabyte at a time with the checkpoint called in between, so a stop
// does not wait for the whole content; stopped, the export leaves the older file alone.
TEST_F(ExportFile, ALargeContentIsWrittenBetweenCheckpointsAndAStopLeavesNoFile) {
    InMemoryVaultStore store;
    fillVault(store);
    StoredAttachment big;
    big.id = Uuid::random();
    big.headerCiphertext = Bytes(48, 1);
    // 8 MiB are 8,388,608 bytes, which become 11,184,812 Base64 characters, about 10.7 MiB. At a
    // megabyte a slice, one pass over the text takes more than ten slices.
    big.contentCiphertext = Bytes(std::size_t{8} << 20, 7);
    big.createdAt = Date(1);
    store.saveAttachment(big);
    const fs::path file = root / "sauvegarde.tirelo";
    int checkpoints = 0;
    Backup::exportTo(store, file, {}, [&] { ++checkpoints; });
    // 8 MiB in Base64: over ten slices in each pass over the text, and as many pieces written.
    EXPECT_GE(checkpoints, 30);
    // Writing in pieces must not alter the result: the file equals the document that is built in
    // memory.
    EXPECT_EQ(readFile(file), Backup::exportFrom(store));

    std::ofstream(file) << "ancienne";
    // A type of its own, derived from no exception class, shows that whatever the checkpoint
    // throws reaches the caller unchanged.
    struct Stop {};
    int calls = 0;
    EXPECT_THROW(Backup::exportTo(store, file, {},
                                  [&] {
                                      if (++calls == 3) throw Stop{};
                                  }),
                 Stop);
    // The count stays at 3, so no checkpoint is called again once one has thrown.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(stringOf(readFile(file)), "ancienne");
    EXPECT_EQ(filesIn(root), std::vector<fs::path>{file});
}

// A content's Base64 is made a slice at a time between checkpoints too, before its text is
// written, so that a stop never waits for the whole content; the slices join into its Base64.
TEST(Export, ALargeContentsBase64IsMadeBetweenCheckpoints) {
    BackupArchive archive = BackupArchive::fromJson(json::parse(Backup::exportFrom(*goldenStore())));
    // The archive's own list is dropped because the attachment is supplied by the callback given
    // to encode. The document read back must then hold that one alone.
    archive.attachments.reset();
    StoredAttachment big;
    big.id = Uuid::random();
    big.headerCiphertext = Bytes(48, 1);
    // 6 MiB and one byte: the last slice is short and its Base64 padded.
    big.contentCiphertext.resize((std::size_t{6} << 20) + 1);
    // Varying bytes make a lost, repeated or misplaced slice visible in the final comparison,
    // which a constant content would hide. The cast keeps the low eight bits: the first three
    // bytes are 0, 247 and 238.
    for (std::size_t i = 0; i < big.contentCiphertext.size(); ++i)
        big.contentCiphertext[i] = static_cast<std::uint8_t>(i * 7919 >> 5);
    big.createdAt = Date(1);
    bool handed = false;
    int checkpoints = 0;
    std::optional<int> beforeTheFirstPiece;
    Bytes document;
    archive.encode(
        [&](std::span<const std::uint8_t> piece) {
            // Recorded at the first piece and then left alone, so it holds the number of
            // checkpoints passed before any output.
            if (!beforeTheFirstPiece) beforeTheFirstPiece = checkpoints;
            document.insert(document.end(), piece.begin(), piece.end());
        },
        [&](StoredAttachment& next) {
            // The encoder keeps asking for the next attachment until it gets false. The flag ends
            // the list after one; without it the same record would be supplied again and again.
            if (handed) return false;
            handed = true;
            next = big;
            return true;
        },
        [&] { ++checkpoints; });
    // Eight between the nine slices of the content, then eight in each of the two passes over its
    // text, a little over 8 MiB.
    ASSERT_TRUE(beforeTheFirstPiece);
    // The content has 6,291,457 bytes, so its Base64 has 8,388,612 characters, four more than 8
    // MiB. That puts eight full slices in each pass, and at least 24 checkpoints before the first
    // piece.
    EXPECT_GE(*beforeTheFirstPiece, 8 + 2 * 8);
    const BackupArchive read = BackupArchive::fromJson(json::parse(document));
    ASSERT_TRUE(read.attachments);
    ASSERT_EQ(read.attachments->size(), 1u);
    EXPECT_EQ(read.attachments->front(), big);
}

TEST(Export, OfAnEmptyVaultHasTheSixMembersWithEmptyLists) {
    InMemoryVaultStore store;
    // An export without a header is refused, so even an empty vault needs one here.
    store.saveHeader(goldenStore()->loadHeader().value());
    std::string text = stringOf(Backup::exportFrom(store));
    // Sixty characters end inside the name "header", which covers the three members before it
    // without depending on the header's values. The search below then covers the two members after
    // it.
    EXPECT_EQ(text.substr(0, 60), R"({"attachments":[],"families":[],"format":"tirelo-backup","he)");
    EXPECT_NE(text.find(R"(},"lines":[],"version":7})"), std::string::npos) << text;
}

TEST(Export, ReadsHeaderLinesFamiliesThenEachContentAndNothingWithoutHeader) {
    SpyStore spy;
    // A new store has no header, and the export gives up after that single read, before loading
    // records it could not use.
    EXPECT_THROW_EQ(Backup::exportFrom(spy), TireloError::corruptedData);
    EXPECT_EQ(spy.operations(), std::vector<Op>{Op::loadHeader});

    fillVault(spy.inner());
    // Forgets the read made by the failed export, so that the list below belongs to the second
    // export alone.
    spy.clearCalls();
    Backup::exportFrom(spy);
    // The two content reads match the two attachments of the filled vault: contents are loaded one
    // by one after the listing, never before it.
    EXPECT_EQ(spy.operations(),
              (std::vector<Op>{Op::loadHeader, Op::loadLines, Op::loadFamilies, Op::loadAttachments,
                               Op::loadAttachmentContent, Op::loadAttachmentContent}));
}

TEST(Export, KeepsTheHeaderVersionAndLeavesOutAttachmentsWithoutContent) {
    ContentLosingStore store;
    fillVault(store, 6);
    auto listed = store.loadAttachments();
    // The first listed attachment loses its content but stays in the listing, so the export meets
    // it and has to skip it without failing.
    store.lost = {listed[0].id};

    BackupArchive archive = BackupArchive::fromJson(json::parse(Backup::exportFrom(store)));
    // Version 6 is carried over as stored. Exporting to a file refuses such a header, but
    // producing the document does not.
    EXPECT_EQ(archive.version, 6);
    EXPECT_EQ(archive.header, store.loadHeader());
    ASSERT_TRUE(archive.attachments);
    ASSERT_EQ(archive.attachments->size(), 1u);
    EXPECT_EQ(archive.attachments->front().id, listed[1].id);
    EXPECT_EQ(archive.attachments->front().contentCiphertext, store.loadAttachmentContent(listed[1].id));
    EXPECT_EQ(archive.lines.size(), 3u);
    // The order is that of the identifiers' text. They are random, so the lines would seldom come
    // out sorted by chance.
    EXPECT_TRUE(std::is_sorted(archive.lines.begin(), archive.lines.end(), [](const auto& a, const auto& b) {
        return a.id.uuidString() < b.id.uuidString();
    }));
}

TEST(Export, StoreFailuresPassUnchanged) {
    // Each kind of read fails in turn at its first call, and the same failure must come out, not
    // one translated into a backup error.
    for (Op op :
         {Op::loadHeader, Op::loadLines, Op::loadFamilies, Op::loadAttachments, Op::loadAttachmentContent}) {
        SpyStore spy;
        fillVault(spy.inner());
        spy.failOn(op, 1, StoreFailure("down"));
        EXPECT_THROW_EQ(Backup::exportFrom(spy), StoreFailure("down"));
    }
}

TEST(ArchiveForm, ReadsWhatItWritesAndTellsAbsentAttachmentsFromEmptyOnes) {
    Bytes golden = bytesOf(goldenDocument);
    BackupArchive archive = BackupArchive::fromJson(json::parse(golden));
    EXPECT_EQ(archive.encode(), golden);
    EXPECT_EQ(BackupArchive::fromJson(archive.toJson()), archive);

    // Serves as the counterpart to an absent list: an empty list and no list must compare as
    // different archives.
    BackupArchive empty = archive;
    empty.attachments = std::vector<StoredAttachment>{};
    // A missing member and a null one are both read as no attachments at all.
    for (auto change :
         std::vector<std::function<void(json::Json&)>>{[](json::Json& d) { d.erase("attachments"); },
                                                       [](json::Json& d) { d["attachments"] = nullptr; }}) {
        BackupArchive read = BackupArchive::fromJson(json::parse(edited(golden, change)));
        EXPECT_FALSE(read.attachments);
        EXPECT_NE(read, empty);
        // Written back without the member.
        EXPECT_EQ(stringOf(read.encode()).rfind(R"({"families":)", 0), 0u);
    }
}

TEST(ArchiveForm, IgnoresUnknownMembersAndFailsOnMissingOrMistypedOnes) {
    Bytes golden = bytesOf(goldenDocument);
    BackupArchive archive = BackupArchive::fromJson(json::parse(golden));
    // Unknown members are added at three depths, in the document, in a line and in an envelope,
    // and the archive read must still equal the original.
    Bytes extra = edited(golden, [](json::Json& d) {
        d["extra"] = json::Json::array({1, 2});
        d["lines"][0]["note"] = "x";
        d["header"]["envelope"]["kdf"] = "argon2id";
    });
    EXPECT_EQ(BackupArchive::fromJson(json::parse(extra)), archive);

    // Each edit breaks one thing: a required member is missing, a value has the wrong type, an
    // identifier is cut short, or a Base64 text has three characters where a multiple of four is
    // needed. Attachments may be absent, but not an object.
    const std::vector<std::function<void(json::Json&)>> broken = {
        [](json::Json& d) { d.erase("lines"); },
        [](json::Json& d) { d.erase("families"); },
        [](json::Json& d) { d.erase("format"); },
        [](json::Json& d) { d.erase("header"); },
        [](json::Json& d) { d["version"] = "7"; },
        [](json::Json& d) { d["lines"] = json::Json::object(); },
        [](json::Json& d) { d["lines"][0].erase("orderedAt"); },
        [](json::Json& d) { d["families"][0]["id"] = "C0FFEE00"; },
        [](json::Json& d) { d["attachments"][0]["createdAt"] = "31.5"; },
        [](json::Json& d) { d["attachments"][0]["contentCiphertext"] = "+//"; },
        [](json::Json& d) { d["attachments"] = json::Json::object(); },
        [](json::Json& d) { d["header"]["envelope"].erase("salt"); },
    };
    for (std::size_t i = 0; i < broken.size(); ++i) {
        // The index is the label of the failing case, since the edits have no names. An exception
        // of another type also fails the test.
        EXPECT_THROW(BackupArchive::fromJson(json::parse(edited(golden, broken[i]))), json::DecodeError) << i;
    }
}

}  // namespace
}  // namespace tirelo::test
