#include "Tirelo/store/ModelContainer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tirelo/store/StoreError.h"
#include "TireloCore/base/FolderWalk.h"

namespace tirelo {

namespace {

// Dates are ANY rather than REAL: a REAL column stores integral values as integers and gives
// -0.0 back as 0.0. STRICT keeps every other column to its type.
constexpr const char* schemaSql = R"sql(
CREATE TABLE LineRecord (
    id BLOB NOT NULL PRIMARY KEY,
    witnessCiphertext BLOB NOT NULL,
    payloadCiphertext BLOB NOT NULL,
    createdAt ANY NOT NULL,
    updatedAt ANY NOT NULL,
    orderedAt ANY NOT NULL
) STRICT;
CREATE TABLE HeaderRecord (
    id BLOB NOT NULL PRIMARY KEY,
    json BLOB NOT NULL,
    updatedAt ANY NOT NULL
) STRICT;
CREATE TABLE FamilyRecord (
    id BLOB NOT NULL PRIMARY KEY,
    nameCiphertext BLOB NOT NULL
) STRICT;
CREATE TABLE AttachmentRecord (
    id BLOB NOT NULL PRIMARY KEY,
    headerCiphertext BLOB NOT NULL,
    createdAt ANY NOT NULL
) STRICT;
CREATE TABLE AttachmentContent (
    id BLOB NOT NULL PRIMARY KEY,
    contentCiphertext BLOB NOT NULL
) STRICT;
)sql";

std::string errnoText(const std::filesystem::path& path) {
    return path.string() + ": " + std::strerror(errno);
}

StoreError storeError(const sqlite::Error& error) {
    switch (error.primaryCode()) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return StoreError(StoreError::Code::unreadable, error.what());
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return StoreError(StoreError::Code::busy, error.what());
        default: return StoreError(StoreError::Code::cannotOpen, error.what());
    }
}

std::string versionText(std::int64_t version) {
    return std::to_string(version / 1'000'000) + "." + std::to_string(version / 1'000 % 1'000) + "." +
           std::to_string(version % 1'000);
}

// Missing folders are made private to the user; existing ones are not ours to change.
void makeFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty() && !std::filesystem::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError(StoreError::Code::cannotOpen, errnoText(*it));
    }
}

// Someone else's folder or file, or one that others may write to, could be read or swapped under
// the user: refused. The user's own gives the mode it keeps once it loses what it grants beyond
// 0700 (the folder) or 0600 (the file and its journals), when that differs. A link as the file is
// left to SQLite, which refuses it.
std::optional<mode_t> privateMode(const std::filesystem::path& path, bool folder) {
    struct stat info {};
    const int found = folder ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (found != 0) {
        if (errno == ENOENT && !folder) return std::nullopt;
        throw StoreError(StoreError::Code::cannotOpen, errnoText(path));
    }
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return std::nullopt;
    const auto unsafe = folder ? StoreError::Code::unsafeFolder : StoreError::Code::unsafeFile;
    if (info.st_uid != ::geteuid())
        throw StoreError(unsafe, path.string() + " belongs to user " + std::to_string(info.st_uid));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw StoreError(unsafe, path.string() + " is writable by others");
    const mode_t kept = (info.st_mode & 07777) & (folder ? 0700 : 0600);
    if (kept == (info.st_mode & 07777)) return std::nullopt;
    return kept;
}

// Checks the folder and the files first, so that a refusal changes nothing, then makes them
// private.
void makePrivate(const std::filesystem::path& file) {
    std::vector<std::pair<std::filesystem::path, mode_t>> changes;
    const auto check = [&changes](const std::filesystem::path& path, bool folder) {
        if (const auto mode = privateMode(path, folder)) changes.emplace_back(path, *mode);
    };
    if (!file.parent_path().empty()) check(file.parent_path(), true);
    for (const char* suffix : {"", "-wal", "-shm"}) check(file.string() + suffix, false);
    for (const auto& [path, mode] : changes)
        if (::chmod(path.c_str(), mode) != 0) throw StoreError(StoreError::Code::cannotOpen, errnoText(path));
}

// SQLite would create the file with the umask's mode; make it first, readable by the user only.
// Its journal files take the same mode from it.
void makeFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return;
        throw StoreError(StoreError::Code::cannotOpen, errnoText(file));
    }
    ::close(fd);
}

struct Found {
    std::int64_t version = 0;
    bool empty = true;
};

std::int64_t pragma(const sqlite::Connection& connection, const char* name) {
    auto statement = connection.prepare(std::string("PRAGMA ") + name);
    statement.step();
    return statement.columnInt64(0);
}

// SQLite reads a page cut short as if it ended in zeros, so a file truncated inside its last page
// would open and hand back altered records. Whole pages are all a database file ever holds once
// its log has been checkpointed; while a log remains, recovery may still complete the file.
void refuseCutPage(const sqlite::Connection& connection, const std::filesystem::path& file) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || size == 0) return;
    auto log = std::filesystem::path(file.string() + "-wal");
    if (std::filesystem::exists(log) && std::filesystem::file_size(log, error) > 0) return;
    auto pageSize = static_cast<std::uintmax_t>(pragma(connection, "page_size"));
    if (pageSize > 0 && size % pageSize != 0)
        throw StoreError(StoreError::Code::unreadable, file.string() + ": " + std::to_string(size) +
                                                           " bytes is not a whole number of pages");
}

// Reads without writing: whatever is found, nothing in the file changes here.
Found inspect(const sqlite::Connection& connection) {
    auto objects = connection.prepare("SELECT count(*) FROM sqlite_schema");
    objects.step();
    return {pragma(connection, "user_version"), objects.columnInt64(0) == 0};
}

void refuseUnless(const Found& found, bool allowFresh) {
    if (found.version == ModelContainer::schemaVersion) return;
    if (found.version > ModelContainer::schemaVersion)
        throw StoreError(StoreError::Code::newerSchema, "schema " + versionText(found.version));
    if (allowFresh && found.version == 0 && found.empty) return;
    throw StoreError(StoreError::Code::unreadable,
                     "schema " + versionText(found.version) + " is not this program's");
}

void createSchemaIfFresh(const sqlite::Connection& connection) {
    sqlite::Transaction transaction(connection, sqlite::Transaction::Kind::immediate);
    // Another process may have created it since it was first looked at.
    Found found = inspect(connection);
    refuseUnless(found, true);
    if (found.version == 0) {
        connection.exec(schemaSql);
        connection.exec("PRAGMA user_version = " + std::to_string(ModelContainer::schemaVersion));
    }
    transaction.commit();
}

// Turning WAL on needs the file to itself for a moment, and SQLite reports a busy file at once
// rather than through the busy timeout (two programs opening a new file together meet here).
void useWriteAheadLog(const sqlite::Connection& connection, std::chrono::milliseconds busyTimeout) {
    auto deadline = std::chrono::steady_clock::now() + busyTimeout;
    for (;;) {
        {
            auto mode = connection.prepare("PRAGMA journal_mode");
            if (mode.step() && mode.columnText(0) == "wal") return;
        }
        try {
            connection.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const sqlite::Error& error) {
            if (error.primaryCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void configure(const sqlite::Connection& connection) {
    // Deleted records and replaced key envelopes are overwritten rather than left in free pages.
    connection.exec("PRAGMA secure_delete = ON");
    connection.exec("PRAGMA foreign_keys = OFF");
    connection.exec("PRAGMA trusted_schema = OFF");
    // Room for a whole list of entries, which every refresh of the session reads.
    connection.exec("PRAGMA cache_size = -16384");
}

}  // namespace

// The file in the folder its path leads to, every link on the way followed. SQLite refuses any
// link on the way to the file; the user's own links (a synced folder as the vault's folder, a
// dotfiles folder as ~/.local or as the data home) are followed by the walk the safety copies take
// too (folders::walk), so that the folder at the end takes the folder's checks.
std::filesystem::path ModelContainer::throughFolderLink(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    if (folder.empty()) return file;
    try {
        folders::Walk found = folders::walk(folder);
        // The folders from there on are missing: `open` makes them, the user's own.
        std::filesystem::path resolved = found.resolved;
        for (const auto& name : found.missing) resolved /= name;
        return resolved / file.filename();
    } catch (const folders::Refused& refused) {
        switch (refused.why()) {
            case folders::Refusal::othersLink:
            case folders::Refusal::othersFolder:
                throw StoreError(StoreError::Code::unsafeFolder, refused.what());
            case folders::Refusal::brokenLink: throw StoreError(StoreError::Code::brokenLink, refused.what());
            case folders::Refusal::notTheHeldOne:
            case folders::Refusal::failed: break;
        }
        throw StoreError(StoreError::Code::cannotOpen, refused.what());
    }
}

ModelContainer ModelContainer::open(const std::filesystem::path& given,
                                    std::chrono::milliseconds busyTimeout) {
    const std::filesystem::path file = throughFolderLink(given);
    makeFolder(file.parent_path());
    makePrivate(file);
    makeFile(file);
    try {
        sqlite::Connection connection(file.string(),
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE);
        if (sqlite3_db_readonly(connection.handle(), "main") == 1)
            throw StoreError(StoreError::Code::cannotOpen, file.string() + " is read-only");
        connection.setBusyTimeout(static_cast<int>(busyTimeout.count()));
        configure(connection);
        Found found;
        {
            sqlite::Transaction look(connection, sqlite::Transaction::Kind::deferred);
            found = inspect(connection);
            refuseCutPage(connection, file);
            look.commit();
        }
        refuseUnless(found, true);
        // WAL keeps the file whole through a crash at any moment and lets readers run beside a
        // writer. FULL syncs the log at every commit, so a returned save survives a power loss.
        useWriteAheadLog(connection, busyTimeout);
        connection.exec("PRAGMA synchronous = FULL");
        // The log shrinks back after a large attachment rather than keeping its pages around.
        connection.exec("PRAGMA journal_size_limit = 4194304");
        if (found.version == 0) createSchemaIfFresh(connection);
        return ModelContainer(std::move(connection), false);
    } catch (const sqlite::Error& error) {
        throw storeError(error);
    }
}

ModelContainer ModelContainer::inMemory() {
    sqlite::Connection connection(
        ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_EXRESCODE);
    configure(connection);
    createSchemaIfFresh(connection);
    return ModelContainer(std::move(connection), true);
}

}  // namespace tirelo
