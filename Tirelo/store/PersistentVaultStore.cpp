#include "Tirelo/store/PersistentVaultStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "TireloCore/base/Json.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {

namespace {

using sqlite::Statement;
using sqlite::Transaction;

std::span<const std::uint8_t> blobOf(const Uuid& id) { return id.bytes(); }

// Every lookup, update and deletion by identifier, bound to ?1 as a blob. SQLite never finds a
// blob equal to a text, and a table rebuilt without STRICT may keep its identifiers as texts of
// the same bytes, which uuidAt reads as such: a write must land on the row that is read.
#define MATCHES_ID "id IN (?1, CAST(?1 AS TEXT))"

// A row's identifier as the other statements find it: its 16 bytes, stored as a blob or, by
// another program's rebuild of a table, as a text (see `matchesId`). A number is no identifier.
Uuid uuidAt(const Statement& statement, int column) {
    if (!statement.columnIsBlobOrText(column)) throw TireloError::corruptedData;
    auto blob = statement.columnBlob(column);
    if (blob.size() != 16) throw TireloError::corruptedData;
    std::array<std::uint8_t, 16> bytes;
    std::copy(blob.begin(), blob.end(), bytes.begin());
    return Uuid(bytes);
}

Bytes bytesAt(const Statement& statement, int column) {
    auto blob = statement.columnBlob(column);
    return Bytes(blob.begin(), blob.end());
}

Date dateAt(const Statement& statement, int column) { return Date(statement.columnDouble(column)); }

// A row of `SELECT id, witnessCiphertext, payloadCiphertext, createdAt, updatedAt, orderedAt`.
StoredLine lineAt(const Statement& statement) {
    return StoredLine{uuidAt(statement, 0), bytesAt(statement, 1), bytesAt(statement, 2),
                      dateAt(statement, 3), dateAt(statement, 4),  dateAt(statement, 5)};
}

// SQLite turns a NaN into NULL, which would come back as another date.
double dateValue(Date date) {
    double seconds = date.secondsSinceReference();
    if (std::isnan(seconds)) throw std::invalid_argument("a date that is not a number cannot be stored");
    return seconds;
}

// Pages of the replaced header stay in the write-ahead log until a checkpoint; moving them into
// the database, where secure_delete has cleared them, and emptying the log leaves no old key
// envelope behind. Another process reading at that moment only delays this to a later save.
void checkpoint(const sqlite::Connection& db) {
    sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace

ModelContainer PersistentVaultStore::makeContainer(bool inMemory, const std::filesystem::path& file) {
    return inMemory ? ModelContainer::inMemory() : ModelContainer::open(file);
}

// Reads see one snapshot of the database; writes take the write lock at once, so that a second
// process waits (up to the busy timeout) at the start rather than failing halfway. Inside a
// scope both run in the scope's transaction.
template <class Work>
auto PersistentVaultStore::read(Work&& work) {
    std::lock_guard guard(lock_);
    const auto& db = container_.connection();
    if (depth_ > 0) {
        if (broken_) std::rethrow_exception(broken_);
        try {
            return work(db);
        } catch (...) {
            if (!db.inTransaction()) broken_ = std::current_exception();
            throw;
        }
    }
    Transaction transaction(db, Transaction::Kind::deferred);
    auto result = work(db);
    transaction.commit();
    return result;
}

template <class Work>
void PersistentVaultStore::write(Work&& work, bool checkpointAfter) {
    std::lock_guard guard(lock_);
    // Counted whatever the outcome: a stamp that moves for nothing only costs a new listing.
    ++ownWrites_;
    const auto& db = container_.connection();
    if (depth_ == 0) {
        Transaction transaction(db, Transaction::Kind::immediate);
        work(db);
        transaction.commit();
        if (checkpointAfter) checkpoint(db);
        return;
    }
    // Once SQLite has ended the scope's transaction, a write would commit on its own.
    if (broken_) std::rethrow_exception(broken_);
    db.cached("SAVEPOINT operation")->run();
    try {
        work(db);
    } catch (...) {
        if (db.inTransaction()) {
            db.cached("ROLLBACK TO operation")->run();
            db.cached("RELEASE operation")->run();
        } else {
            broken_ = std::current_exception();
        }
        throw;
    }
    db.cached("RELEASE operation")->run();
    checkpointDue_ = checkpointDue_ || checkpointAfter;
}

std::optional<std::string> PersistentVaultStore::writeCopy(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    // SQLite copies no database that its own connection is writing.
    if (depth_ > 0) throw std::logic_error("a copy of the store is made outside a scope");
    // The rescue folder may be the user's own link, as the vault's folder may.
    sqlite::Connection copy(ModelContainer::throughFolderLink(file).string(),
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE);
    // The caller syncs the file once it is whole; no journal is left beside it by a kill.
    copy.exec("PRAGMA journal_mode = OFF");
    copy.exec("PRAGMA synchronous = OFF");
    sqlite3_backup* backup =
        sqlite3_backup_init(copy.handle(), "main", container_.connection().handle(), "main");
    if (!backup) throw sqlite::Error::from(copy.handle(), sqlite3_errcode(copy.handle()));
    // One step: the copy is the database at one moment, read in one transaction.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) throw sqlite::Error::from(copy.handle(), stepped);
    if (finished != SQLITE_OK) throw sqlite::Error::from(copy.handle(), finished);
    return ".sqlite";
}

void PersistentVaultStore::inOneCommit(const std::function<void()>& work) {
    std::lock_guard guard(lock_);
    ++ownWrites_;
    if (depth_ > 0) {
        ++depth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        work();
        return;
    }
    const auto& db = container_.connection();
    Transaction transaction(db, Transaction::Kind::immediate);
    depth_ = 1;
    broken_ = nullptr;
    checkpointDue_ = false;
    struct Leave {
        PersistentVaultStore& store;
        ~Leave() {
            ++store.ownWrites_;  // a scope put back changes the content again
            store.depth_ = 0;
            store.broken_ = nullptr;
        }
    } leave{*this};
    work();
    // The work may have caught a failure that cost the transaction: nothing of it is committed.
    if (broken_) std::rethrow_exception(broken_);
    transaction.commit();
    if (checkpointDue_) checkpoint(db);
}

std::optional<ChangeStamp> PersistentVaultStore::changeStamp() {
    std::lock_guard guard(lock_);
    auto version = container_.connection().cached("PRAGMA data_version");
    if (!version->step()) return std::nullopt;
    return ChangeStamp{version->columnInt64(0), ownWrites_};
}

std::optional<VaultHeader> PersistentVaultStore::loadHeader() {
    auto json = read([](const sqlite::Connection& db) -> std::optional<Bytes> {
        auto select = db.cached("SELECT json FROM HeaderRecord ORDER BY updatedAt DESC LIMIT 1");
        if (!select->step()) return std::nullopt;
        return bytesAt(*select, 0);
    });
    if (!json) return std::nullopt;
    try {
        return VaultHeader::decode(*json);
    } catch (const json::DecodeError&) {
        throw TireloError::corruptedData;
    }
}

void PersistentVaultStore::saveHeader(const VaultHeader& header) {
    // Encoded first: a header that cannot be encoded changes nothing.
    std::string json = header.encode();
    write(
        [&](const sqlite::Connection& db) {
            db.cached("DELETE FROM HeaderRecord")->run();
            auto id = Uuid::random();
            db.cached("INSERT INTO HeaderRecord (id, json, updatedAt) VALUES (?1, ?2, ?3)")
                ->bind(1, blobOf(id))
                .bind(2, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()))
                .bind(3, dateValue(Date::now()))
                .run();
        },
        true);
}

void PersistentVaultStore::deleteHeader() {
    write([](const sqlite::Connection& db) { db.cached("DELETE FROM HeaderRecord")->run(); }, true);
}

std::vector<StoredFamily> PersistentVaultStore::loadFamilies() {
    return read([](const sqlite::Connection& db) {
        std::vector<StoredFamily> families;
        auto select = db.cached("SELECT id, nameCiphertext FROM FamilyRecord");
        while (select->step()) families.push_back(StoredFamily{uuidAt(*select, 0), bytesAt(*select, 1)});
        keepOnePerIdentifier(families);
        return families;
    });
}

std::optional<StoredFamily> PersistentVaultStore::loadFamily(const Uuid& id) {
    return read([&](const sqlite::Connection& db) -> std::optional<StoredFamily> {
        auto select = db.cached("SELECT id, nameCiphertext FROM FamilyRecord WHERE " MATCHES_ID);
        select->bind(1, blobOf(id));
        // The copy loadFamilies keeps, the first read, should the table hold the record twice.
        if (!select->step()) return std::nullopt;
        return StoredFamily{uuidAt(*select, 0), bytesAt(*select, 1)};
    });
}

void PersistentVaultStore::saveFamily(const StoredFamily& family) {
    write([&](const sqlite::Connection& db) {
        // Every copy is replaced, and no upsert, which needs the key (as saveLine).
        db.cached("UPDATE FamilyRecord SET nameCiphertext = ?2 WHERE " MATCHES_ID)
            ->bind(1, blobOf(family.id))
            .bind(2, family.nameCiphertext)
            .run();
        if (db.changes() > 0) return;
        db.cached("INSERT INTO FamilyRecord (id, nameCiphertext) VALUES (?1, ?2)")
            ->bind(1, blobOf(family.id))
            .bind(2, family.nameCiphertext)
            .run();
    });
}

void PersistentVaultStore::deleteFamily(const Uuid& id) {
    write([&](const sqlite::Connection& db) {
        db.cached("DELETE FROM FamilyRecord WHERE " MATCHES_ID)->bind(1, blobOf(id)).run();
        if (db.changes() == 0) throw TireloError::familyNotFound;
    });
}

std::vector<StoredLine> PersistentVaultStore::loadLines() {
    return read([](const sqlite::Connection& db) {
        std::vector<StoredLine> lines;
        auto select = db.cached(
            "SELECT id, witnessCiphertext, payloadCiphertext, createdAt, updatedAt, orderedAt FROM "
            "LineRecord");
        while (select->step()) lines.push_back(lineAt(*select));
        keepOnePerIdentifier(lines);
        return lines;
    });
}

std::optional<StoredLine> PersistentVaultStore::loadLine(const Uuid& id) {
    return read([&](const sqlite::Connection& db) -> std::optional<StoredLine> {
        // The primary key's index: one lookup.
        auto select = db.cached(
            "SELECT id, witnessCiphertext, payloadCiphertext, createdAt, updatedAt, orderedAt FROM "
            "LineRecord "
            "WHERE " MATCHES_ID);
        select->bind(1, blobOf(id));
        // The copy loadLines keeps, should the table hold the record more than once: rows come in
        // the order a whole listing reads them.
        std::optional<StoredLine> found;
        while (select->step()) {
            StoredLine line = lineAt(*select);
            if (!found || supersedes(line, *found)) found = std::move(line);
        }
        return found;
    });
}

void PersistentVaultStore::saveLine(const StoredLine& line) {
    write([&](const sqlite::Connection& db) {
        const double createdAt = dateValue(line.createdAt);
        const double updatedAt = dateValue(line.updatedAt);
        const double orderedAt = dateValue(line.orderedAt);
        // Every row of the record is replaced: a table that holds it twice (rebuilt without its
        // key by another program) then gives it back as written, whichever copy is read, and
        // an upsert, which needs the key, would not run there at all.
        db.cached(
              "UPDATE LineRecord SET witnessCiphertext = ?2, payloadCiphertext = ?3, updatedAt = ?4, "
              "orderedAt = ?5 WHERE " MATCHES_ID)
            ->bind(1, blobOf(line.id))
            .bind(2, line.witnessCiphertext)
            .bind(3, line.payloadCiphertext)
            .bind(4, updatedAt)
            .bind(5, orderedAt)
            .run();
        if (db.changes() > 0) return;
        db.cached(
              "INSERT INTO LineRecord (id, witnessCiphertext, payloadCiphertext, createdAt, updatedAt, "
              "orderedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            ->bind(1, blobOf(line.id))
            .bind(2, line.witnessCiphertext)
            .bind(3, line.payloadCiphertext)
            .bind(4, createdAt)
            .bind(5, updatedAt)
            .bind(6, orderedAt)
            .run();
    });
}

void PersistentVaultStore::deleteLine(const Uuid& id) {
    write([&](const sqlite::Connection& db) {
        db.cached("DELETE FROM LineRecord WHERE " MATCHES_ID)->bind(1, blobOf(id)).run();
        if (db.changes() == 0) throw TireloError::lineNotFound;
    });
}

std::vector<StoredAttachment> PersistentVaultStore::loadAttachments() {
    return read([](const sqlite::Connection& db) {
        std::vector<StoredAttachment> attachments;
        auto select = db.cached("SELECT id, headerCiphertext, createdAt FROM AttachmentRecord");
        while (select->step())
            attachments.push_back(
                StoredAttachment{uuidAt(*select, 0), bytesAt(*select, 1), {}, dateAt(*select, 2)});
        keepOnePerIdentifier(attachments);
        return attachments;
    });
}

// The content is copied straight from the database pages into the result, without the whole
// second copy that reading it as a column would make.
std::optional<Bytes> PersistentVaultStore::loadAttachmentContent(const Uuid& id) {
    return read([&](const sqlite::Connection& db) -> std::optional<Bytes> {
        // A content carries no date. Should the tables hold the attachment more than once, the
        // copy taken is the one in the place, in reading order, of the record loadAttachments
        // keeps, so that a listed file and its bytes stay together (the first when there is none).
        std::size_t kept = 0;
        {
            auto records = db.cached("SELECT createdAt FROM AttachmentRecord WHERE " MATCHES_ID);
            records->bind(1, blobOf(id));
            std::optional<Date> latest;
            for (std::size_t at = 0; records->step(); ++at) {
                const Date createdAt = dateAt(*records, 0);
                if (!latest || createdAt > *latest) {
                    latest = createdAt;
                    kept = at;
                }
            }
        }
        auto select = db.cached("SELECT rowid FROM AttachmentContent WHERE " MATCHES_ID);
        select->bind(1, blobOf(id));
        std::optional<std::int64_t> row;
        for (std::size_t at = 0; (!row || at <= kept) && select->step(); ++at) {
            if (!row || at == kept) row = select->columnInt64(0);
        }
        if (!row) return std::nullopt;
        sqlite::Blob blob(db, "AttachmentContent", "contentCiphertext", *row);
        Bytes content(blob.size());
        blob.read(content, 0);
        return content;
    });
}

void PersistentVaultStore::saveAttachment(const StoredAttachment& attachment) {
    write([&](const sqlite::Connection& db) {
        const double createdAt = dateValue(attachment.createdAt);
        // Every copy of the record and of its content is replaced, and no upsert, which needs the
        // key (as saveLine).
        db.cached("UPDATE AttachmentRecord SET headerCiphertext = ?2 WHERE " MATCHES_ID)
            ->bind(1, blobOf(attachment.id))
            .bind(2, attachment.headerCiphertext)
            .run();
        if (db.changes() == 0) {
            db.cached("INSERT INTO AttachmentRecord (id, headerCiphertext, createdAt) VALUES (?1, ?2, ?3)")
                ->bind(1, blobOf(attachment.id))
                .bind(2, attachment.headerCiphertext)
                .bind(3, createdAt)
                .run();
        }
        db.cached("UPDATE AttachmentContent SET contentCiphertext = ?2 WHERE " MATCHES_ID)
            ->bind(1, blobOf(attachment.id))
            .bind(2, attachment.contentCiphertext)
            .run();
        if (db.changes() > 0) return;
        db.cached("INSERT INTO AttachmentContent (id, contentCiphertext) VALUES (?1, ?2)")
            ->bind(1, blobOf(attachment.id))
            .bind(2, attachment.contentCiphertext)
            .run();
    });
}

void PersistentVaultStore::deleteAttachment(const Uuid& id) {
    write([&](const sqlite::Connection& db) {
        db.cached("DELETE FROM AttachmentRecord WHERE " MATCHES_ID)->bind(1, blobOf(id)).run();
        db.cached("DELETE FROM AttachmentContent WHERE " MATCHES_ID)->bind(1, blobOf(id)).run();
    });
}

}  // namespace tirelo

#undef MATCHES_ID
