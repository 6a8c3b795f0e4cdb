#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/Base64.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/store/TempFolder.h"
#include "tests/support/Expect.h"
#include "tests/support/PersistentStoreAccess.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/RandomEdits.h"
#include "tests/support/Records.h"
#include "tests/support/Tamper.h"

namespace tirelo::test {
namespace {

PersistentVaultStore inMemoryStore() {
    return PersistentVaultStore(PersistentVaultStore::makeContainer(true));
}

std::int64_t countOf(const PersistentVaultStore& store, const std::string& table) {
    auto statement =
        PersistentVaultStoreAccess::container(store).connection().prepare("SELECT count(*) FROM " + table);
    EXPECT_TRUE(statement.step());
    return statement.columnInt64(0);
}

// The two stores may differ on replacement: the persistent one keeps the first createdAt, the
// in-memory one takes the given one. Callers pass the stored date, so both give them the same.
TEST(PersistentStore, ReplacingKeepsTheFirstCreationDateWhereTheMemoryStoreTakesTheNewOne) {
    auto persistent = std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(true));
    auto memory = std::make_shared<InMemoryVaultStore>();
    struct Case {
        const char* name;
        std::shared_ptr<VaultStore> store;
        Date kept;
    };
    for (const auto& c : {Case{"persistent", persistent, Date(100)}, Case{"in memory", memory, Date(200)}}) {
        SCOPED_TRACE(c.name);
        auto id = Uuid::random();
        c.store->saveLine(someLine(id, 1, Date(100)));
        auto second = someLine(id, 2, Date(200));
        c.store->saveLine(second);
        second.createdAt = c.kept;
        EXPECT_EQ(c.store->loadLines(), std::vector{second});

        c.store->saveAttachment(someAttachment(id, 1, Date(100), 10));
        auto replaced = someAttachment(id, 2, Date(200), 20);
        c.store->saveAttachment(replaced);
        replaced.contentCiphertext.clear();
        replaced.createdAt = c.kept;
        EXPECT_EQ(c.store->loadAttachments(), std::vector{replaced});
    }
}

TEST(PersistentStore, EachHeaderSaveReplacesTheOneRecordWithANewOne) {
    auto store = inMemoryStore();
    auto record = [&] {
        auto select = PersistentVaultStoreAccess::container(store).connection().prepare(
            "SELECT id, json, updatedAt FROM HeaderRecord");
        EXPECT_TRUE(select.step());
        auto blob = select.columnBlob(0);
        return std::tuple(Bytes(blob.begin(), blob.end()), json::parse(select.columnBlob(1)),
                          select.columnDouble(2));
    };
    store.saveHeader(someHeader(7, true));
    auto [firstId, firstJson, firstDate] = record();
    EXPECT_TRUE(firstJson.contains("recoveryEnvelope"));

    auto second = someHeader(7, false);
    store.saveHeader(second);
    EXPECT_EQ(countOf(store, "HeaderRecord"), 1);
    auto [secondId, secondJson, secondDate] = record();
    EXPECT_NE(secondId, firstId);
    EXPECT_GE(secondDate, firstDate);
    EXPECT_FALSE(secondJson.contains("recoveryEnvelope"));
    EXPECT_EQ(store.loadHeader(), second);
}

TEST(PersistentStore, TheNewestHeaderRecordWinsAndAnUndecodableOneIsCorruptedData) {
    auto store = inMemoryStore();
    const auto& db = PersistentVaultStoreAccess::container(store).connection();
    auto insert = [&](const Bytes& json, double updatedAt) {
        auto id = Uuid::random();
        db.prepare("INSERT INTO HeaderRecord VALUES (?1, ?2, ?3)")
            .bind(1, std::span<const std::uint8_t>(id.bytes()))
            .bind(2, json)
            .bind(3, updatedAt)
            .run();
    };
    auto older = someHeader(6), newer = someHeader(7);
    insert(bytesOf(newer.encode()), 20);
    insert(bytesOf(older.encode()), 10);
    EXPECT_EQ(store.loadHeader(), newer);

    for (const Bytes& json : {bytesOf("pas du JSON"), bytesOf("{}"), bytesOf("[7]"), Bytes{0x7b, 0xff, 0x7d},
                              bytesOf(R"({"version":"7","envelope":{}})"), Bytes{}}) {
        SCOPED_TRACE(stringOf(json));
        insert(json, 30);
        EXPECT_THROW_EQ(store.loadHeader(), TireloError::corruptedData);
        db.exec("DELETE FROM HeaderRecord WHERE updatedAt = 30");
    }
}

// Every double comes back with its bits, -0.0 included, across a reopening of the file. A NaN,
// which SQLite cannot keep, is refused and stores nothing.
TEST(PersistentStore, DatesComeBackBitForBit) {
    TempFolder temp;
    auto file = temp / "tirelo.sqlite";
    using limits = std::numeric_limits<double>;
    const std::vector<double> seconds{-0.0,
                                      0.0,
                                      limits::denorm_min(),
                                      -limits::denorm_min(),
                                      limits::max(),
                                      limits::lowest(),
                                      limits::infinity(),
                                      -limits::infinity(),
                                      0.1 + 0.2,
                                      3.0};
    std::vector<Uuid> ids;
    {
        PersistentVaultStore store(ModelContainer::open(file));
        for (double s : seconds) {
            auto line = someLine();
            line.createdAt = line.updatedAt = line.orderedAt = Date(s);
            store.saveLine(line);
            store.saveAttachment(someAttachment(line.id, 1, Date(s)));
            ids.push_back(line.id);
        }
        auto nan = someLine();
        nan.orderedAt = Date(limits::quiet_NaN());
        EXPECT_THROW(store.saveLine(nan), std::invalid_argument);
    }
    PersistentVaultStore store(ModelContainer::open(file));
    auto lines = store.loadLines();
    auto attachments = store.loadAttachments();
    ASSERT_EQ(lines.size(), seconds.size());
    ASSERT_EQ(attachments.size(), seconds.size());
    auto bits = [](Date d) { return std::bit_cast<std::uint64_t>(d.secondsSinceReference()); };
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        SCOPED_TRACE(seconds[i]);
        auto line = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.id == ids[i]; });
        auto attachment =
            std::find_if(attachments.begin(), attachments.end(), [&](auto& a) { return a.id == ids[i]; });
        ASSERT_NE(line, lines.end());
        ASSERT_NE(attachment, attachments.end());
        auto expected = std::bit_cast<std::uint64_t>(seconds[i]);
        for (Date d : {line->createdAt, line->updatedAt, line->orderedAt, attachment->createdAt})
            EXPECT_EQ(bits(d), expected);
    }
}

// A failure part-way through an operation undoes the part already done: values longer than the
// connection allows fail at their second statement.
TEST(PersistentStore, AFailedOperationChangesNothingAndTheStoreGoesOn) {
    auto store = inMemoryStore();
    auto header = someHeader(7);
    auto attachment = someAttachment(Uuid::random(), 1, Date(10), 100);
    store.saveHeader(header);
    store.saveAttachment(attachment);
    sqlite3_limit(PersistentVaultStoreAccess::container(store).connection().handle(), SQLITE_LIMIT_LENGTH,
                  1000);

    auto bigHeader = someHeader(7);
    bigHeader.envelope.salt = someBytes(2000, 3);
    EXPECT_THROW(store.saveHeader(bigHeader), sqlite::Error);
    auto bigReplacement = someAttachment(attachment.id, 2, Date(10), 5000);
    EXPECT_THROW(store.saveAttachment(bigReplacement), sqlite::Error);
    EXPECT_THROW(store.saveAttachment(someAttachment(Uuid::random(), 3, Date(10), 5000)), sqlite::Error);

    EXPECT_EQ(store.loadHeader(), header);
    auto listed = attachment;
    listed.contentCiphertext.clear();
    EXPECT_EQ(store.loadAttachments(), std::vector{listed});
    EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);
    EXPECT_EQ(countOf(store, "AttachmentContent"), 1);

    auto line = someLine();
    store.saveLine(line);
    EXPECT_EQ(store.loadLines(), std::vector{line});
}

// Inside a scope, a write that fails half-way is undone alone and the scope commits the rest.
// Another thread's write waits for the scope to end, so a failed scope does not take it along.
TEST(PersistentStore, InsideAScopeAFailedWriteIsUndoneAloneAndOtherThreadsWait) {
    auto store = inMemoryStore();
    auto attachment = someAttachment(Uuid::random(), 1, Date(10), 100);
    store.saveAttachment(attachment);
    sqlite3_limit(PersistentVaultStoreAccess::container(store).connection().handle(), SQLITE_LIMIT_LENGTH,
                  1000);
    auto line = someLine();
    store.inOneCommit([&] {
        store.saveLine(line);
        EXPECT_THROW(store.saveAttachment(someAttachment(attachment.id, 2, Date(10), 5000)), sqlite::Error);
    });
    EXPECT_EQ(store.loadLines(), std::vector{line});
    auto listed = attachment;
    listed.contentCiphertext.clear();
    EXPECT_EQ(store.loadAttachments(), std::vector{listed});
    EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);

    auto other = someLine();
    std::atomic<bool> started = false;
    std::thread writer;
    EXPECT_THROW(store.inOneCommit([&] {
        store.deleteLine(line.id);
        writer = std::thread([&] {
            started = true;
            store.saveLine(other);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    writer.join();
    EXPECT_EQ(store.loadLine(line.id), line);
    EXPECT_EQ(store.loadLine(other.id), other);
}

bool contains(const Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A replaced or deleted header leaves no copy of its key envelope in the file or its log.
TEST(PersistentStore, OldKeyEnvelopesDoNotLingerOnDisk) {
    TempFolder temp;
    auto file = temp / "tirelo.sqlite";
    PersistentVaultStore store(ModelContainer::open(file));
    auto envelopeText = [](const VaultHeader& header) { return base64::encode(header.envelope.wrappedKey); };
    auto onDisk = [&](const std::string& text) {
        return contains(fileBytes(file), text) || contains(fileBytes(file.string() + "-wal"), text);
    };
    auto first = someHeader(7);
    first.envelope.wrappedKey = someBytes(60, 41);
    store.saveLine(someLine());
    store.saveHeader(first);
    ASSERT_TRUE(onDisk(envelopeText(first)));

    auto second = someHeader(7);
    second.envelope.wrappedKey = someBytes(60, 97);
    store.saveHeader(second);
    EXPECT_FALSE(onDisk(envelopeText(first)));
    EXPECT_TRUE(onDisk(envelopeText(second)));

    store.deleteHeader();
    EXPECT_FALSE(onDisk(envelopeText(second)));
}

// The stamp moves with every write of this store (a scope put back too) and with the commits of
// another connection to the same file, and stays while nothing is written.
TEST(PersistentStore, TheChangeStampMovesWithEveryWriteFromEitherConnection) {
    TempFolder temp;
    PersistentVaultStore store(PersistentVaultStore::makeContainer(false, temp / "tirelo.sqlite"));
    PersistentVaultStore other(PersistentVaultStore::makeContainer(false, temp / "tirelo.sqlite"));
    const StoredLine line = someLine();
    auto stamp = store.changeStamp();
    ASSERT_TRUE(stamp.has_value());
    const auto moved = [&](const char* what) {
        const auto now = store.changeStamp();
        EXPECT_NE(now, stamp) << what;
        stamp = now;
        EXPECT_EQ(store.changeStamp(), stamp) << what << ", read twice";
    };
    store.loadLines();
    EXPECT_EQ(store.changeStamp(), stamp) << "a read";
    store.saveLine(line);
    moved("own save");
    other.deleteLine(line.id);
    moved("another connection's delete");
    EXPECT_THROW(store.inOneCommit([&] {
        store.saveLine(line);
        throw std::runtime_error("abandoned");
    }),
                 std::runtime_error);
    moved("a scope put back");
    other.inOneCommit([&] { other.saveLine(line); });
    moved("another connection's scope");
}

// Listings through one cache over the SQLite file, with edits by a second connection to it.
TEST(PersistentStore, ListingsThroughTheCacheFollowEditsFromASecondConnection) {
    TempFolder temp;
    auto store = std::make_shared<PersistentVaultStore>(
        PersistentVaultStore::makeContainer(false, temp / "tirelo.sqlite"));
    PersistentVaultStore other(PersistentVaultStore::makeContainer(false, temp / "tirelo.sqlite"));
    Vault vault = Vault::create(store, "mot de passe", KdfParams::cheapest());
    checkListingsAfterRandomEdits(vault, other, 150, 11);
}

std::vector<StoredLine> sortedById(std::vector<StoredLine> lines) {
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return lines;
}

// A line table rebuilt without its key by another program, holding records more than once: each
// is given once, the copy written last (the first read on a tie), by a listing and a lookup alike,
// and an export of it is an archive the restore accepts. A save reaches every copy, a deletion
// removes them all.
TEST(PersistentStore, ALineTableHoldingRecordsTwiceGivesEachOnceAndItsWritesReachEveryCopy) {
    PersistentVaultStore store = inMemoryStore();
    store.saveHeader(someHeader());
    const auto& db = PersistentVaultStoreAccess::container(store).connection();
    db.exec(
        "DROP TABLE LineRecord; CREATE TABLE LineRecord (id BLOB NOT NULL, witnessCiphertext BLOB NOT "
        "NULL, payloadCiphertext BLOB NOT NULL, createdAt ANY NOT NULL, updatedAt ANY NOT NULL, orderedAt "
        "ANY NOT NULL) STRICT");
    const auto insert = [&](const StoredLine& line) {
        db.prepare("INSERT INTO LineRecord VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, line.id.bytes())
            .bind(2, line.witnessCiphertext)
            .bind(3, line.payloadCiphertext)
            .bind(4, line.createdAt.secondsSinceReference())
            .bind(5, line.updatedAt.secondsSinceReference())
            .bind(6, line.orderedAt.secondsSinceReference())
            .run();
    };
    // The rows of that record, and those of them that hold that payload.
    const auto rowsOf = [&](const Uuid& id, const Bytes& payload = {}) {
        auto select = db.prepare(
            "SELECT count(*), count(CASE WHEN payloadCiphertext = ?2 THEN 1 END) FROM LineRecord WHERE id = "
            "?1");
        select.bind(1, id.bytes()).bind(2, payload);
        EXPECT_TRUE(select.step());
        return std::pair(select.columnInt64(0), select.columnInt64(1));
    };
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const StoredLine first = someLine(a, 1, Date(100));
    StoredLine tie = someLine(a, 9, Date(100));
    tie.updatedAt = first.updatedAt;
    const StoredLine older = someLine(b, 2, Date(100));
    const StoredLine newer = someLine(b, 3, Date(100));
    const StoredLine single = someLine(c, 4);
    for (const StoredLine& line : {older, first, newer, single, tie, single}) insert(line);

    EXPECT_EQ(sortedById(store.loadLines()), sortedById({first, newer, single}));
    EXPECT_EQ(store.loadLine(a), first);
    EXPECT_EQ(store.loadLine(b), newer);
    EXPECT_EQ(store.loadLine(c), single);
    EXPECT_NO_THROW(Backup::verify(Backup::exportFrom(store)));

    const StoredLine saved = someLine(b, 5, Date(100));
    store.saveLine(saved);
    EXPECT_EQ(rowsOf(b, saved.payloadCiphertext), (std::pair<std::int64_t, std::int64_t>(2, 2)));
    EXPECT_EQ(store.loadLine(b), saved);
    store.deleteLine(c);
    EXPECT_EQ(rowsOf(c).first, 0);
    EXPECT_EQ(store.loadLine(c), std::nullopt);
    EXPECT_THROW(store.deleteLine(c), TireloError);
    const StoredLine added = someLine();
    store.saveLine(added);
    EXPECT_EQ(rowsOf(added.id).first, 1);
    EXPECT_EQ(sortedById(store.loadLines()), sortedById({first, saved, added}));
}

// Every table rebuilt without STRICT by another program, its identifiers stored as texts of the
// same bytes: each record is read as before, and every lookup, save and deletion finds its row
// rather than adding another. An identifier of another type is refused, never read as a record
// that no write would reach.
TEST(PersistentStore, IdentifiersStoredAsTextsAreFoundByEveryLookupAndWrite) {
    PersistentVaultStore store = inMemoryStore();
    store.saveHeader(someHeader());
    const auto& db = PersistentVaultStoreAccess::container(store).connection();
    // A zero byte and bytes that are no UTF-8, as random identifiers hold.
    const Uuid id(std::array<std::uint8_t, 16>{0, 0x41, 0, 0xff, 0xfe, 0, 7, 0x80, 1, 2, 3, 4, 5, 6, 7, 0});
    const StoredLine line = someLine(id, 1, Date(100));
    const StoredFamily family{id, Bytes{1, 2}};
    const StoredAttachment attachment{id, Bytes{3}, Bytes{4, 5}, Date(100)};
    store.saveLine(line);
    store.saveFamily(family);
    store.saveAttachment(attachment);
    for (const char* table : {"LineRecord", "FamilyRecord", "AttachmentRecord", "AttachmentContent"}) {
        const std::string t = table;
        db.exec("CREATE TABLE T2 AS SELECT * FROM " + t + "; DELETE FROM " + t + "; DROP TABLE " + t +
                "; CREATE TABLE " + t + " AS SELECT * FROM T2 WHERE 0; INSERT INTO " + t +
                " SELECT * FROM T2; UPDATE " + t + " SET id = CAST(id AS TEXT); DROP TABLE T2");
        EXPECT_EQ(countOf(store, t + " WHERE typeof(id) = 'text'"), 1) << t;
    }

    EXPECT_EQ(store.loadLines(), std::vector{line});
    EXPECT_EQ(store.loadLine(id), line);
    EXPECT_EQ(store.loadFamily(id), family);
    EXPECT_EQ(store.loadAttachmentContent(id), attachment.contentCiphertext);
    const StoredLine savedLine = someLine(id, 2, Date(100));
    const StoredFamily savedFamily{id, Bytes{9}};
    const StoredAttachment savedAttachment{id, Bytes{8}, Bytes{7}, Date(100)};
    store.saveLine(savedLine);
    store.saveFamily(savedFamily);
    store.saveAttachment(savedAttachment);
    for (const char* table : {"LineRecord", "FamilyRecord", "AttachmentRecord", "AttachmentContent"})
        EXPECT_EQ(countOf(store, table), 1) << table;
    EXPECT_EQ(store.loadLine(id), savedLine);
    EXPECT_EQ(store.loadFamilies(), std::vector{savedFamily});
    EXPECT_EQ(store.loadAttachments().at(0).headerCiphertext, savedAttachment.headerCiphertext);
    EXPECT_EQ(store.loadAttachmentContent(id), savedAttachment.contentCiphertext);
    store.deleteLine(id);
    store.deleteFamily(id);
    store.deleteAttachment(id);
    for (const char* table : {"LineRecord", "FamilyRecord", "AttachmentRecord", "AttachmentContent"})
        EXPECT_EQ(countOf(store, table), 0) << table;

    // Sixteen digits are no identifier.
    db.exec("INSERT INTO FamilyRecord (id, nameCiphertext) VALUES (1234567890123456, x'00')");
    EXPECT_THROW_EQ(store.loadFamilies(), TireloError::corruptedData);
}

// The family and attachment tables rebuilt so, by the same rule: a family's first copy read, an
// attachment's created last (its content the copy in the same place), by listings and lookups alike; an
// export of them is an archive the restore accepts, a save reaches every copy and a deletion
// removes them all.
TEST(PersistentStore, FamilyAndAttachmentTablesHoldingRecordsTwiceGiveEachOnceAndTheirWritesReachEveryCopy) {
    PersistentVaultStore store = inMemoryStore();
    store.saveHeader(someHeader());
    const auto& db = PersistentVaultStoreAccess::container(store).connection();
    db.exec(
        "DROP TABLE FamilyRecord; CREATE TABLE FamilyRecord (id BLOB NOT NULL, nameCiphertext BLOB NOT NULL) "
        "STRICT; DROP TABLE AttachmentRecord; CREATE TABLE AttachmentRecord (id BLOB NOT NULL, "
        "headerCiphertext "
        "BLOB NOT NULL, createdAt ANY NOT NULL) STRICT; DROP TABLE AttachmentContent; CREATE TABLE "
        "AttachmentContent (id BLOB NOT NULL, contentCiphertext BLOB NOT NULL) STRICT");
    const auto insertFamily = [&](const StoredFamily& family) {
        db.prepare("INSERT INTO FamilyRecord VALUES (?1, ?2)")
            .bind(1, family.id.bytes())
            .bind(2, family.nameCiphertext)
            .run();
    };
    const auto insertAttachment = [&](const StoredAttachment& attachment) {
        db.prepare("INSERT INTO AttachmentRecord VALUES (?1, ?2, ?3)")
            .bind(1, attachment.id.bytes())
            .bind(2, attachment.headerCiphertext)
            .bind(3, attachment.createdAt.secondsSinceReference())
            .run();
        db.prepare("INSERT INTO AttachmentContent VALUES (?1, ?2)")
            .bind(1, attachment.id.bytes())
            .bind(2, attachment.contentCiphertext)
            .run();
    };
    // The rows of that record in `table`, and those of them that hold `value` in `column`.
    const auto rowsOf = [&](const char* table, const char* column, const Uuid& id, const Bytes& value = {}) {
        auto select = db.prepare(std::string("SELECT count(*), count(CASE WHEN ") + column +
                                 " = ?2 THEN 1 END) FROM " + table + " WHERE id = ?1");
        select.bind(1, id.bytes()).bind(2, value);
        EXPECT_TRUE(select.step());
        return std::pair(select.columnInt64(0), select.columnInt64(1));
    };
    const auto listed = [](std::vector<StoredAttachment> attachments) {
        std::sort(attachments.begin(), attachments.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        return attachments;
    };
    const auto withoutContent = [](StoredAttachment attachment) {
        attachment.contentCiphertext.clear();
        return attachment;
    };
    const Uuid f = Uuid::random(), g = Uuid::random(), x = Uuid::random(), y = Uuid::random();
    const StoredFamily firstFamily = someFamily(f, 1), otherFamily = someFamily(f, 2),
                       single = someFamily(g, 3);
    for (const StoredFamily& family : {firstFamily, single, otherFamily}) insertFamily(family);
    const StoredAttachment older = someAttachment(x, 1, Date(10)), newer = someAttachment(x, 2, Date(20));
    const StoredAttachment lone = someAttachment(y, 3, Date(5));
    for (const StoredAttachment& attachment : {older, lone, newer, lone}) insertAttachment(attachment);

    auto families = store.loadFamilies();
    std::sort(families.begin(), families.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    auto expected = std::vector<StoredFamily>{firstFamily, single};
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(families, expected);
    EXPECT_EQ(store.loadFamily(f), firstFamily);
    EXPECT_EQ(listed(store.loadAttachments()), listed({withoutContent(newer), withoutContent(lone)}));
    EXPECT_EQ(store.loadAttachmentContent(x), newer.contentCiphertext);
    EXPECT_NO_THROW(Backup::verify(Backup::exportFrom(store)));

    const StoredFamily renamed = someFamily(f, 4);
    store.saveFamily(renamed);
    EXPECT_EQ(rowsOf("FamilyRecord", "nameCiphertext", f, renamed.nameCiphertext),
              (std::pair<std::int64_t, std::int64_t>(2, 2)));
    EXPECT_EQ(store.loadFamily(f), renamed);
    const StoredAttachment saved = someAttachment(x, 5, Date(30));
    store.saveAttachment(saved);
    EXPECT_EQ(rowsOf("AttachmentRecord", "headerCiphertext", x, saved.headerCiphertext),
              (std::pair<std::int64_t, std::int64_t>(2, 2)));
    EXPECT_EQ(rowsOf("AttachmentContent", "contentCiphertext", x, saved.contentCiphertext),
              (std::pair<std::int64_t, std::int64_t>(2, 2)));
    EXPECT_EQ(store.loadAttachmentContent(x), saved.contentCiphertext);

    store.deleteFamily(f);
    EXPECT_EQ(rowsOf("FamilyRecord", "nameCiphertext", f).first, 0);
    EXPECT_THROW(store.deleteFamily(f), TireloError);
    store.deleteAttachment(y);
    EXPECT_EQ(rowsOf("AttachmentRecord", "headerCiphertext", y).first, 0);
    EXPECT_EQ(rowsOf("AttachmentContent", "contentCiphertext", y).first, 0);
    const StoredFamily newFamily = someFamily();
    const StoredAttachment added = someAttachment();
    store.saveFamily(newFamily);
    store.saveAttachment(added);
    EXPECT_EQ(rowsOf("FamilyRecord", "nameCiphertext", newFamily.id).first, 1);
    EXPECT_EQ(rowsOf("AttachmentContent", "contentCiphertext", added.id).first, 1);
    EXPECT_EQ(store.loadAttachmentContent(added.id), added.contentCiphertext);
}

// A vault of the older format over `store`, opened with "mdp", holding one login line.
std::unique_ptr<Vault> olderVault(const std::shared_ptr<PersistentVaultStore>& store) {
    const auto key = SymmetricKey::random();
    store->saveHeader(VaultHeader{Vault::legacyVersion, Envelope::seal(*key, "mdp", KdfParams::cheapest()),
                                  std::nullopt, std::nullopt});
    auto vault = std::make_unique<Vault>(store, KdfParams::cheapest());
    vault->unlock("mdp");
    vault->insertLine(LineKind::login, "moi", std::nullopt, Date(1), Date(1), 0);
    return vault;
}

// An older vault whose conversion drops an unreadable line: the copy kept before is the store as
// it was, that line included, and opens as a store again; without a copy nothing is converted.
TEST(PersistentStore, TheConversionKeepsTheStoreAsItWasInACopyOrConvertsNothing) {
    // The rescue folder may also be the user's own link, as the vault's folder may, or lie below
    // one (~/.local a link to a dotfiles folder).
    enum class Linked { no, folder, higherUp };
    for (const auto& [onDisk, linked] : {std::pair{true, Linked::no},
                                         {false, Linked::no},
                                         {true, Linked::folder},
                                         {true, Linked::higherUp}}) {
        SCOPED_TRACE(std::string(onDisk ? "file" : "memory") +
                     (linked == Linked::folder     ? ", rescue folder linked"
                      : linked == Linked::higherUp ? ", a folder above it linked"
                                                   : ""));
        TempFolder temp;
        std::filesystem::path rescue = temp / "rescue";
        if (linked == Linked::folder) {
            std::filesystem::create_directory(temp / "synced");
            std::filesystem::create_directory_symlink(temp / "synced", rescue);
        } else if (linked == Linked::higherUp) {
            std::filesystem::create_directories(temp / "dotfiles/share");
            std::filesystem::create_directory(temp / "home");
            std::filesystem::create_directory_symlink("../dotfiles", temp / "home/.local");
            rescue = temp / "home/.local/share/Tirelo";
        }
        auto store = std::make_shared<PersistentVaultStore>(
            PersistentVaultStore::makeContainer(!onDisk, temp / "tirelo.sqlite"));
        const std::unique_ptr<Vault> older = olderVault(store);
        Vault& vault = *older;
        auto lost = vault.insertLine(LineKind::password, "perdu", std::nullopt, Date(1), Date(2), 0);
        StoredLine damaged = *store->loadLine(lost.id);
        damaged.payloadCiphertext = flipByte(damaged.payloadCiphertext, 3);
        store->saveLine(damaged);
        const auto linesBefore = sortedById(store->loadLines());
        const auto headerBefore = store->loadHeader();

        // A file where the rescue folder should be: no copy, so no conversion.
        writeFile(temp / "occupied", bytesOf("x"));
        EXPECT_THROW_EQ(vault.migrateToEntries(Date(9), temp / "occupied"),
                        BackupError::safetyCopyNotWritten);
        EXPECT_TRUE(vault.needsMigration());
        EXPECT_EQ(store->loadHeader(), headerBefore);
        EXPECT_EQ(sortedById(store->loadLines()), linesBefore);

        const auto outcome = vault.migrateToEntries(Date(9), rescue);
        EXPECT_EQ(outcome.damagedLines, 1);
        ASSERT_TRUE(outcome.safetyCopy);
        const auto& copy = *outcome.safetyCopy;
        EXPECT_EQ(copy.parent_path(), rescue);
        EXPECT_TRUE(copy.filename().string().starts_with("tirelo-avant-conversion-")) << copy;
        EXPECT_EQ(copy.extension(), ".sqlite");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rescue), {}), 1) << "only the copy";
        struct stat info {};
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(store->loadLines().size(), 1u);
        EXPECT_FALSE(store->loadLine(damaged.id));

        PersistentVaultStore kept(ModelContainer::open(copy));
        EXPECT_EQ(kept.loadHeader(), headerBefore);
        EXPECT_EQ(sortedById(kept.loadLines()), linesBefore);
        EXPECT_EQ(kept.loadLine(damaged.id), damaged);
    }
}

// The conversion's copy of the store takes the rescue folder's checks before any folder is made:
// behind another user's link at any level, or once the folder taken has been swapped, it is
// refused, nothing is converted and nothing is made anywhere.
TEST(PersistentStore, TheConversionsCopyIsRefusedBehindAPlantedLinkAndMakesNothing) {
    TempFolder temp;
    std::unique_ptr<Vault> vault;
    std::optional<HeldFolder> held;
    const std::size_t leftOut = forEachPlantedLink(
        temp.path() / "layout",
        [&](RescueLayout& layout) {
            vault =
                olderVault(std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(true)));
            // Below the rescue folder, so that a folder made at a link's end shows.
            held.emplace(layout.rescue() / "conversion");
        },
        [&](RescueLayout& layout) {
            const auto before = layout.tree();
            EXPECT_THROW_EQ(vault->migrateToEntries(Date(9), *held), BackupError::safetyCopyNotWritten);
            EXPECT_TRUE(vault->needsMigration());
            EXPECT_EQ(layout.tree(), before) << "nothing made";
        });
    if (leftOut) GTEST_SKIP() << "another user's link needs root: " << leftOut << " cases left out";
}

}  // namespace
}  // namespace tirelo::test
