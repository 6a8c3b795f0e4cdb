#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

// A small RAII layer over the SQLite C API: one connection, its prepared statements, its
// transactions and its incremental blob handles. Nothing here knows about vaults.
namespace tirelo::sqlite {

// SQLite's result codes as error codes. A full disk compares equal to
// std::errc::no_space_on_device and an I/O error to std::errc::io_error, so that callers that
// know nothing of SQLite can tell them from other failures.
const std::error_category& category();

// A failure reported by SQLite: the extended result code and SQLite's own message.
class Error : public std::system_error {
public:
    Error(int code, const std::string& message);
    // Reads the connection's message now, before another call replaces it.
    static Error from(sqlite3* db, int code);

    const char* what() const noexcept override { return message_.c_str(); }
    // The extended result code (what std::system_error::code() holds too).
    int code() const { return std::system_error::code().value(); }
    // The primary result code (SQLITE_BUSY for SQLITE_BUSY_SNAPSHOT, and so on).
    int primaryCode() const { return code() & 0xff; }

private:
    std::string message_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. Blobs are bound without a copy: the bytes must stay alive and
    // unchanged until the statement has been stepped to its end or reset.
    Statement& bind(int index, double value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::span<const std::uint8_t> blob);

    // True when a row is ready, false when the statement has finished.
    bool step();
    // Runs a statement that returns no row of interest to its end.
    void run();
    void reset();

    // Columns count from 0. A blob view lasts until the next step, reset or column call.
    double columnDouble(int column) const;
    std::int64_t columnInt64(int column) const;
    std::span<const std::uint8_t> columnBlob(int column) const;
    std::string columnText(int column) const;
    // Whether the value is stored as a blob or a text, which columnBlob gives as they are.
    bool columnIsBlobOrText(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement of the connection's cache, reset (and its bindings cleared) when this handle goes.
class CachedStatement {
public:
    explicit CachedStatement(Statement& statement) : statement_(&statement) {}
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement() { statement_->reset(); }

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    Statement* statement_;
};

class Connection {
public:
    // `flags` are sqlite3_open_v2's; the connection is closed again if opening fails.
    Connection(const std::string& filename, int flags);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return db_; }
    Statement prepare(std::string_view sql) const { return Statement(db_, sql); }
    // The same statement, prepared once and kept for the connection's life: for the statements
    // run once per record. One handle per statement at a time.
    CachedStatement cached(std::string_view sql) const;
    // Runs one or more statements that take no parameter.
    void exec(const std::string& sql) const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool inTransaction() const;
    void setBusyTimeout(int milliseconds) const;

private:
    sqlite3* db_ = nullptr;
    mutable std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// One transaction: begun at construction, rolled back at destruction unless committed.
class Transaction {
public:
    enum class Kind { deferred, immediate };
    Transaction(const Connection& connection, Kind kind);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();

private:
    const Connection& connection_;
    bool open_ = true;
};

// Read access to one blob cell in place, so that a large value is copied once, straight into
// the caller's buffer, rather than through a whole copy of SQLite's own.
class Blob {
public:
    Blob(const Connection& connection, const char* table, const char* column, std::int64_t rowid);
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob();

    std::size_t size() const;
    void read(std::span<std::uint8_t> into, std::size_t offset) const;

private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

}  // namespace tirelo::sqlite
