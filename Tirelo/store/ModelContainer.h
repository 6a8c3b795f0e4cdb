#pragma once

#include <chrono>
#include <filesystem>

#include "Tirelo/store/Sqlite.h"

namespace tirelo {

// The vault's database: the schema and the one connection through which every record is read
// and written. The schema, version 1.0.0, holds one table per record kind, with identifiers as
// 16-byte primary keys and dates as the exact doubles of `Date`:
//   LineRecord(id, witnessCiphertext, payloadCiphertext, createdAt, updatedAt, orderedAt)
//   HeaderRecord(id, json, updatedAt)
//   FamilyRecord(id, nameCiphertext)
//   AttachmentRecord(id, headerCiphertext, createdAt)
//   AttachmentContent(id, contentCiphertext)   the attachment's content, apart from its listing
class ModelContainer {
public:
    // 1.0.0, kept in PRAGMA user_version as major * 1,000,000 + minor * 1,000 + patch.
    static constexpr int schemaVersion = 1'000'000;
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    // Opens the database file, creating it (mode 0600) and any missing folder (mode 0700) when
    // absent. A file that is not this program's database, is damaged, or has a newer schema is
    // refused with StoreError and left exactly as it was; so are a folder or file (or its
    // journals) of another user, or that others may write to. The folder, or any folder above
    // it, may be the user's own link (or root's), which is followed to the folder that then takes
    // those checks; another user's link anywhere on the way, a link to nothing or a loop of links
    // is refused. The user's own folder and files are
    // brought back to 0700 and 0600 first when they are looser. Another program writing to the file
    // is waited for up to `busyTimeout`.
    static ModelContainer open(const std::filesystem::path& file,
                               std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    // A database that lives in this object only and vanishes with it.
    static ModelContainer inMemory();
    // `file` in the folder its path leads to, every link on the way followed, as `open` takes it
    // (SQLite refuses any link on the way). Only links of the user or of root are followed:
    // another user's link anywhere on the way, a link to nothing or a loop is refused with
    // StoreError. The file itself is not followed.
    static std::filesystem::path throughFolderLink(const std::filesystem::path& file);

    ModelContainer(ModelContainer&&) = default;

    const sqlite::Connection& connection() const { return connection_; }
    bool isInMemory() const { return inMemory_; }

private:
    ModelContainer(sqlite::Connection connection, bool inMemory)
        : connection_(std::move(connection)), inMemory_(inMemory) {}

    sqlite::Connection connection_;
    bool inMemory_;
};

}  // namespace tirelo
