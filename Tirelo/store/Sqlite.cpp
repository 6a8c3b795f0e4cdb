/*
 * Wraps SQLite's C API in objects that own their handles and turn failing result codes into a
 * thrown Error. A Connection opens the database and hands out prepared statements, kept by their
 * SQL text; a Statement is bound, stepped, read by column and reset before its next use. A
 * Transaction begins when constructed and rolls back when destroyed unless its commit succeeded,
 * while a Blob reads one stored value in pieces. Statements and blobs work on the connection's raw
 * handle, so they have to be gone before it is closed.
 */
#include "Tirelo/store/Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace tirelo::sqlite {

namespace {

std::string describe(int code, const char* message) {
    std::string text = message ? message : sqlite3_errstr(code);
    return "SQLite: " + text + " (" + std::to_string(code) + ")";
}

// An empty span may carry a null pointer, which SQLite would bind as NULL rather than as an
// empty blob.
const void* blobPointer(std::span<const std::uint8_t> blob) {
    // Static because bind passes the pointer on as SQLITE_STATIC: it has to stay valid until the
    // statement has run.
    static const std::uint8_t empty = 0;
    return blob.empty() ? &empty : blob.data();
}

}  // namespace

static void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throw Error::from(db, rc);
}

namespace {

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "sqlite"; }
    std::string message(int code) const override { return sqlite3_errstr(code); }
    std::error_condition default_error_condition(int code) const noexcept override {
        // The low byte of an extended code is its primary code: 266 (a failed read) & 0xff is 10,
        // SQLITE_IOERR, and so compares equal to io_error.
        switch (code & 0xff) {
            case SQLITE_FULL: return std::errc::no_space_on_device;
            case SQLITE_IOERR: return std::errc::io_error;
            default: return std::error_condition(code, *this);
        }
    }
};

}  // namespace

const std::error_category& category() {
    // Error categories compare by address, so the program needs this single instance.
    static const Category instance;
    return instance;
}

Error::Error(int code, const std::string& message)
    : std::system_error(code, category()), message_(describe(code, message.c_str())) {}

Error Error::from(sqlite3* db, int code) {
    // A failed open may leave no connection; its message then is the code's own.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // With code 10 and extended 266 the low bytes agree and 266 is kept; with code 5 and a
    // leftover 266 they differ and 5 is reported.
    int extended = db ? sqlite3_extended_errcode(db) : code;
    // The connection's last code can lag behind one returned outside its error state.
    if ((extended & 0xff) != (code & 0xff)) extended = code;
    return Error(extended, message);
}

// Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before another SQLite call can
        // replace it.
        Error error = Error::from(db, rc);
        sqlite3_finalize(stmt_);
        throw error;
    }
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, double value) {
    check(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // SQLITE_STATIC makes no copy: the caller's bytes must stay alive and unchanged until the
    // statement has run, as `json` and `id` do in saveHeader.
    check(db_, sqlite3_bind_blob64(stmt_, index, blobPointer(blob), blob.size(), SQLITE_STATIC));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Error error = Error::from(db_, rc);
    // A failed statement is put back to its start, so that it can be run again.
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // A reset alone keeps the bindings; clearing them drops pointers to the last caller's bytes
    // and makes an unbound parameter NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

double Statement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

// The span points into SQLite's memory and ends with the next step or reset, so callers copy it.
// NULL and a zero-length blob both give an empty span.
std::span<const std::uint8_t> Statement::columnBlob(int column) const {
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    if (!data && sqlite3_errcode(db_) == SQLITE_NOMEM) throw Error(SQLITE_NOMEM, "out of memory");
    return data ? std::span<const std::uint8_t>(data, size) : std::span<const std::uint8_t>();
}

std::string Statement::columnText(int column) const {
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

// Ask before reading the column, since a read that converts the value leaves its reported type
// undefined.
bool Statement::columnIsBlobOrText(int column) const {
    const int type = sqlite3_column_type(stmt_, column);
    return type == SQLITE_BLOB || type == SQLITE_TEXT;
}

// Connection

Connection::Connection(const std::string& filename, int flags) {
    int rc = sqlite3_open_v2(filename.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        Error error = Error::from(db_, rc);
        // A failed open can still leave a handle, and the destructor does not run for a
        // constructor that throws.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

// Statements and blobs are finalised before their connection by construction; close_v2 still
// defers the close if one outlived it.
Connection::~Connection() {
    // Members are destroyed after this body, so the cached statements are finalised here, ahead of
    // the close.
    cache_.clear();
    sqlite3_close_v2(db_);
}

// The same text gives the same Statement, so one use must end before the next begins. A text that
// fails to compile throws before anything is cached.
CachedStatement Connection::cached(std::string_view sql) const {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end())
        it = cache_.emplace(std::string(sql), std::make_unique<Statement>(db_, sql)).first;
    return CachedStatement(*it->second);
}

void Connection::exec(const std::string& sql) const {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        Error error = message ? Error(sqlite3_extended_errcode(db_), message) : Error::from(db_, rc);
        sqlite3_free(message);
        throw error;
    }
}

// Counts the rows of the latest completed INSERT, UPDATE or DELETE, so it is read right after it:
// 0 after saveLine's UPDATE means no row matched and one is inserted.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::setBusyTimeout(int milliseconds) const {
    check(db_, sqlite3_busy_timeout(db_, milliseconds));
}

// Transaction

Transaction::Transaction(const Connection& connection, Kind kind) : connection_(connection) {
    connection_.exec(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

// The result of the rollback is dropped, because a destructor must not throw.
Transaction::~Transaction() {
    // SQLite ends the transaction by itself after some failures (a full disk, for one).
    if (open_ && connection_.inTransaction())
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Reached once COMMIT has succeeded; if it throws, the destructor still rolls back.
    open_ = false;
}

// Blob

Blob::Blob(const Connection& connection, const char* table, const char* column, std::int64_t rowid)
    : db_(connection.handle()) {
    int rc = sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob_);
    if (rc != SQLITE_OK) {
        Error error = Error::from(db_, rc);
        sqlite3_blob_close(blob_);
        throw error;
    }
}

Blob::~Blob() { sqlite3_blob_close(blob_); }

std::size_t Blob::size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_)); }

// Offsets and lengths are ints in this API; read in pieces well inside that range.
static constexpr std::size_t blobChunk = 1 << 30;

void Blob::read(std::span<std::uint8_t> into, std::size_t offset) const {
    // 1.5 GiB is read as 1,073,741,824 bytes and then 536,870,912; an empty span reads nothing. A
    // range past the blob's end makes SQLite return an error, which is thrown.
    for (std::size_t done = 0; done < into.size();) {
        std::size_t n = std::min(blobChunk, into.size() - done);
        check(db_, sqlite3_blob_read(blob_, into.data() + done, static_cast<int>(n),
                                     static_cast<int>(offset + done)));
        done += n;
    }
}

}  // namespace tirelo::sqlite
