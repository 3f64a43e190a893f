#pragma once

#include <vlr/util/chrono.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// A thin layer over the platform's SQLite driver. A connection and its
// statements belong to the thread that opened it; nothing here locks.
namespace caskel::sqlite {

enum OpenFlag : int {
    ReadOnly = 1,
    ReadWrite = 2,
    Create = 4,
};

// SQLite's primary result codes that callers test.
enum ResultCode : std::uint8_t {
    ReadOnlyCode = 8,
    Corrupt = 11,
    CantOpen = 14,
    NotADatabase = 26,
};

class Exception : public std::runtime_error {
public:
    // `error` is SQLite's (possibly extended) result code.
    Exception(int error, const std::string& message)
        : std::runtime_error(message)
        , code(static_cast<std::uint8_t>(error & 0xFF))
        , extendedCode(static_cast<std::uint8_t>((error >> 8) & 0xFF)) {}

    const std::uint8_t code;
    const std::uint8_t extendedCode;
};

class DatabaseImpl;
class StatementImpl;
class Query;

class Database {
public:
    static std::variant<Database, Exception> tryOpen(const std::string& path, int flags = ReadOnly);
    static Database open(const std::string& path, int flags = ReadOnly);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Closes the connection; a failure to close is logged, never thrown.
    ~Database();

    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Runs every ';'-separated statement of the text in turn; the first failing one throws.
    void exec(const std::string& sql);

    // The driver's connect options, as the connection was opened with them.
    std::string connectOptions() const;

private:
    explicit Database(std::unique_ptr<DatabaseImpl>);
    std::unique_ptr<DatabaseImpl> impl_;

    friend class Statement;
};

// One prepared statement, reused through short-lived Query handles. Must not
// outlive its Database.
class Statement {
public:
    Statement(Database& db, const char* sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

private:
    std::unique_ptr<StatementImpl> impl_;

    friend class Query;
};

// One use of a statement: bind (1-based), run, read (0-based). Ending the
// handle finishes the statement so that it is ready for the next use.
class Query {
public:
    explicit Query(Statement& statement);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    void bind(int offset, std::nullptr_t);
    void bind(int offset, std::int64_t value);
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t>) void bind(int offset, T value) {
        bind(offset, static_cast<std::int64_t>(value));
    }
    void bind(int offset, const char* value);
    void bind(int offset, const std::string& value);
    void bind(int offset, const std::optional<std::string>& value);
    void bind(int offset, vlr::Timestamp value);
    void bind(int offset, const std::optional<vlr::Timestamp>& value);
    // Text given as UTF-8 bytes.
    void bind(int offset, const char* value, std::size_t length);
    // Without retain the bytes must stay valid until the query has run.
    void bindBlob(int offset, const void* value, std::size_t length, bool retain = true);
    void bindBlob(int offset, const std::string& value, bool retain = true) {
        bindBlob(offset, value.data(), value.size(), retain);
    }

    // Executes when not on a row, then steps; answers whether a row is available.
    bool run();

    template <typename T> T get(int offset);

    std::int64_t lastInsertRowId() const;
    std::uint64_t changes() const;

private:
    StatementImpl& stmt_;
};

template <> std::int64_t Query::get(int offset);
template <> std::optional<std::int64_t> Query::get(int offset);
template <> bool Query::get(int offset);
template <> double Query::get(int offset);
template <> std::string Query::get(int offset);
template <> std::optional<std::string> Query::get(int offset);
template <> std::vector<std::uint8_t> Query::get(int offset);
template <> vlr::Timestamp Query::get(int offset);
template <> std::optional<vlr::Timestamp> Query::get(int offset);

enum class TransactionMode {
    Deferred = 0,
    Immediate = 1,
    Exclusive = 2,
};

// Rolls back when it ends still active; a failing rollback is swallowed.
class Transaction {
public:
    explicit Transaction(Database& db, TransactionMode mode = TransactionMode::Deferred);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    void rollback();

private:
    Database& db_;
    bool active_;
};

} // namespace caskel::sqlite
