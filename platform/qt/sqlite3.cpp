/*
 * Implements the SQLite storage interface on Qt's SQL module. A Database owns one registered
 * QSQLITE connection, a Statement owns a query prepared on it, and a Query binds values to that
 * statement, steps it with run() and reads the current row with get(). Bind positions count from
 * 1, column positions from 0. Qt reports failures through QSqlError, which checkError() turns into
 * exceptions, while tryOpen() hands its own back as values. Transaction sends BEGIN, COMMIT and
 * ROLLBACK through Database::exec().
 */
#include <vlr/storage/sqlite3.hpp>

#include <vlr/util/logging.hpp>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <limits>

namespace caskel::sqlite {

namespace {

constexpr const char* driverName = "QSQLITE";
constexpr std::size_t maxParameterLength = std::numeric_limits<std::int32_t>::max();

// Shared by all threads, hence atomic; tryOpen() takes a new number from it for each connection
// name.
std::atomic<std::uint64_t> connectionCounter{0};

// The driver reports SQLite's result code as decimal text.
int nativeCode(const QSqlError& error) {
    bool ok = false;
    const qlonglong value = error.nativeErrorCode().toLongLong(&ok);
    // Text that is no number, or a number outside 32 bits, gives 0, so the cast below cannot
    // change the value: "5" gives 5, an empty text gives 0.
    if (!ok || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

Exception toException(const QSqlError& error) {
    return Exception(nativeCode(error), error.databaseText().toStdString());
}

// Does nothing when there is no error, so callers can run it after a step without testing the step
// first.
void checkError(const QSqlError& error) {
    if (error.type() != QSqlError::NoError) {
        throw toException(error);
    }
}

// Qt expects connect options separated by semicolons: a read-only "file:" path ends up with
// "QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI".
void appendOption(QString& options, const char* option) {
    if (!options.isEmpty()) {
        options += ';';
    }
    options += QLatin1String(option);
}

} // namespace

// Ties a connection's entry in Qt's global registry to the lifetime of one object. The order on
// destruction matters: close, drop the handle, then remove the name.
class DatabaseImpl {
public:
    DatabaseImpl(QString name_, QSqlDatabase db_)
        : name(std::move(name_))
        , db(std::move(db_)) {}

    ~DatabaseImpl() {
        if (db.isOpen()) {
            // The driver keeps its last error; only a new one comes from closing.
            const QSqlError before = db.lastError();
            db.close();
            logCloseError(before, db.lastError());
        }
        // The registry refuses to drop a connection that a handle still refers to.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    static void logCloseError(const QSqlError& before, const QSqlError& error) {
        // Logged rather than thrown, because this runs from the destructor. An error equal to the
        // one held before closing is an old one and is left out.
        if (error.type() != QSqlError::NoError && !(error == before)) {
            vlr::Log::record(vlr::EventSeverity::Error, vlr::Event::Database, nativeCode(error),
                             "Failed to close database: " + error.databaseText().toStdString());
        }
    }

    const QString name;
    QSqlDatabase db;
};

// Keeps the row id and change count beside the query, since run() finishes the query at its last
// row and callers ask for them afterwards.
class StatementImpl {
public:
    explicit StatementImpl(const QSqlDatabase& db)
        : query(db) {}

    QSqlQuery query;
    std::int64_t lastInsertRowId = 0;
    std::uint64_t changes = 0;
};

Database::Database(std::unique_ptr<DatabaseImpl> impl)
    : impl_(std::move(impl)) {}

Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
// Defaulted here, where DatabaseImpl is complete, because unique_ptr needs the full type to delete
// it.
Database::~Database() = default;

std::variant<Database, Exception> Database::tryOpen(const std::string& path, int flags) {
    if (!QSqlDatabase::drivers().contains(QLatin1String(driverName))) {
        return Exception(CantOpen, "SQLite driver not found.");
    }
    // addDatabase() replaces a connection that has the same name, so the counter keeps two
    // databases opened on one thread apart.
    const QString name = QString::number(reinterpret_cast<quintptr>(QThread::currentThread())) +
                         QString::number(connectionCounter.fetch_add(1));
    // Owned from here, so that a failed open leaves no connection registered.
    auto impl =
        std::make_unique<DatabaseImpl>(name, QSqlDatabase::addDatabase(QLatin1String(driverName), name));
    QSqlDatabase& db = impl->db;

    QString options = db.connectOptions();
    if (flags & ReadOnly) {
        appendOption(options, "QSQLITE_OPEN_READONLY");
    }
    if (path.starts_with("file:")) {
        appendOption(options, "QSQLITE_OPEN_URI");
    }
    // Options are read when the connection opens, so they have to be set before open().
    db.setConnectOptions(options);
    db.setDatabaseName(QString::fromStdString(path));

    if (!db.open()) {
        return Exception(CantOpen, "Error opening the database.");
    }
    return Database(std::move(impl));
}

Database Database::open(const std::string& path, int flags) {
    auto result = tryOpen(path, flags);
    if (auto* error = std::get_if<Exception>(&result)) {
        throw *error;
    }
    // Database is move-only and std::get yields an lvalue here, so the move must be spelled out.
    return std::move(std::get<Database>(result));
}

// The timeout is a connect option and takes effect only on opening, so the connection is closed
// and opened again. Closing invalidates existing queries: call this before preparing statements.
void Database::setBusyTimeout(std::chrono::milliseconds timeout) {
    QSqlDatabase& db = impl_->db;
    QString options = db.connectOptions();
    // Options already present (a read-only connection) are kept as they are.
    if (options.isEmpty()) {
        options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=") +
                  QString::number(static_cast<std::int64_t>(timeout.count()) & 0x7FFFFFFF);
    }
    if (db.isOpen()) {
        db.close();
    }
    db.setConnectOptions(options);
    if (!db.open()) {
        throw Exception(CantOpen, "Error opening the database.");
    }
}

// The driver accepts one statement per query, so the text is cut at every semicolon and run piece
// by piece: "A;B" runs "A;" and then "B;". The first failing piece throws, and the pieces before
// it have already run.
void Database::exec(const std::string& sql) {
    std::size_t start = 0;
    while (start < sql.size()) {
        std::size_t end = sql.find(';', start);
        if (end == std::string::npos) {
            end = sql.size();
        }
        std::string piece = sql.substr(start, end - start);
        // Moved on before the continue below. For a last piece without a semicolon this passes the
        // end of the text and stops the loop.
        start = end + 1;
        if (piece.empty() || piece == "\n") {
            continue;
        }
        piece += ';';
        QSqlQuery query(impl_->db);
        if (!query.exec(QString::fromStdString(piece))) {
            checkError(query.lastError());
        }
    }
}

std::string Database::connectOptions() const {
    return impl_->db.connectOptions().toStdString();
}

Statement::Statement(Database& db, const char* sql)
    : impl_(std::make_unique<StatementImpl>(db.impl_->db)) {
    // Forward only: otherwise the driver keeps every row it has read.
    impl_->query.setForwardOnly(true);
    // Preparing compiles the SQL, so a syntax error or an unknown table throws from this
    // constructor and not from run().
    if (!impl_->query.prepare(QString::fromUtf8(sql))) {
        checkError(impl_->query.lastError());
    }
}

Statement::~Statement() = default;

Query::Query(Statement& statement)
    : stmt_(*statement.impl_) {}

Query::~Query() {
    // Resets the statement without discarding it, which ends its read and lets a later Query
    // execute it again.
    stmt_.query.finish();
}

void Query::bind(int offset, std::nullptr_t) {
    // Callers count parameters from 1 as SQLite does, while bindValue() counts from 0. The other
    // overloads shift the position in the same way.
    stmt_.query.bindValue(offset - 1, QVariant());
    checkError(stmt_.query.lastError());
}

void Query::bind(int offset, std::int64_t value) {
    stmt_.query.bindValue(offset - 1, QVariant(static_cast<qlonglong>(value)));
    checkError(stmt_.query.lastError());
}

void Query::bind(int offset, const char* value) {
    // The length is found by scanning for the terminator, so value must not be null; a null is
    // bound through the nullptr overload.
    bind(offset, value, std::char_traits<char>::length(value));
}

void Query::bind(int offset, const std::string& value) {
    bind(offset, value.data(), value.size());
}

void Query::bind(int offset, const std::optional<std::string>& value) {
    if (value) {
        bind(offset, *value);
    } else {
        bind(offset, nullptr);
    }
}

void Query::bind(int offset, vlr::Timestamp value) {
    bind(offset, static_cast<std::int64_t>(value.time_since_epoch().count()));
}

void Query::bind(int offset, const std::optional<vlr::Timestamp>& value) {
    if (value) {
        bind(offset, *value);
    } else {
        bind(offset, nullptr);
    }
}

void Query::bind(int offset, const char* value, std::size_t length) {
    if (length > maxParameterLength) {
        throw std::range_error("value too long");
    }
    // The explicit length keeps embedded zero bytes. Bytes that are not valid UTF-8 would be
    // replaced during decoding, so binary data belongs in bindBlob().
    stmt_.query.bindValue(offset - 1, QString::fromUtf8(value, static_cast<qsizetype>(length)));
    checkError(stmt_.query.lastError());
}

void Query::bindBlob(int offset, const void* value, std::size_t length, bool retain) {
    if (length > maxParameterLength) {
        throw std::range_error("value too long");
    }
    const char* bytes = static_cast<const char*>(value);
    const auto size = static_cast<qsizetype>(length);
    // With retain the bytes are copied. Without it the array only points at the caller's memory,
    // which must stay alive and unchanged for as long as the statement can run with this binding.
    stmt_.query.bindValue(offset - 1, retain ? QByteArray(bytes, size) : QByteArray::fromRawData(bytes, size),
                          QSql::In | QSql::Binary);
    checkError(stmt_.query.lastError());
}

// Executes on the first call and moves on one row with each call, returning true while there is a
// row to read. A query with two rows gives true, true, false.
bool Query::run() {
    QSqlQuery& query = stmt_.query;
    // The query is valid only while it stands on a row, so this is true before the first row and
    // again after the last, when a further call executes the statement anew.
    if (!query.isValid()) {
        if (!query.exec()) {
            checkError(query.lastError());
        }
        stmt_.lastInsertRowId = query.lastInsertId().toLongLong();
        const int affected = query.numRowsAffected();
        // Qt gives -1 when the count is unknown; that must become 0 and not a huge unsigned
        // number.
        stmt_.changes = affected > 0 ? static_cast<std::uint64_t>(affected) : 0;
    }
    const bool hasRow = query.next();
    if (!hasRow) {
        // next() returns false both at the end of the rows and on failure, and only the error
        // tells them apart.
        checkError(query.lastError());
        query.finish();
    }
    return hasRow;
}

std::int64_t Query::lastInsertRowId() const {
    return stmt_.lastInsertRowId;
}

std::uint64_t Query::changes() const {
    return stmt_.changes;
}

namespace {

QVariant column(QSqlQuery& query, int offset) {
    QVariant value = query.value(offset);
    checkError(query.lastError());
    return value;
}

// Values other than blobs go through their text form, so the integer 42 becomes "42" and NULL
// becomes an empty string.
std::string bytesOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) {
        // No conversion: a blob holds bytes that need not be text.
        const QByteArray bytes = value.toByteArray();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    const QByteArray bytes = value.toString().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

template <> std::int64_t Query::get(int offset) {
    return column(stmt_.query, offset).toLongLong();
}

template <> std::optional<std::int64_t> Query::get(int offset) {
    const QVariant value = column(stmt_.query, offset);
    // Tested before converting, since toLongLong() would turn NULL into 0 and the two could no
    // longer be told apart.
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

template <> bool Query::get(int offset) {
    return column(stmt_.query, offset).toLongLong() != 0;
}

template <> double Query::get(int offset) {
    return column(stmt_.query, offset).toDouble();
}

template <> std::string Query::get(int offset) {
    return bytesOf(column(stmt_.query, offset));
}

template <> std::optional<std::string> Query::get(int offset) {
    const QVariant value = column(stmt_.query, offset);
    if (value.isNull()) {
        return std::nullopt;
    }
    return bytesOf(value);
}

template <> std::vector<std::uint8_t> Query::get(int offset) {
    const std::string bytes = bytesOf(column(stmt_.query, offset));
    return {bytes.begin(), bytes.end()};
}

template <> vlr::Timestamp Query::get(int offset) {
    // Reads the integer as seconds since the epoch.
    return vlr::Timestamp(vlr::Seconds(column(stmt_.query, offset).toLongLong()));
}

template <> std::optional<vlr::Timestamp> Query::get(int offset) {
    const QVariant value = column(stmt_.query, offset);
    if (value.isNull()) {
        return std::nullopt;
    }
    return vlr::Timestamp(vlr::Seconds(value.toLongLong()));
}

// DEFERRED takes no lock until the first access, IMMEDIATE takes the write lock at once, and
// EXCLUSIVE normally shuts out readers too. If BEGIN throws, construction fails, so the destructor
// does not run and no rollback is tried.
Transaction::Transaction(Database& db, TransactionMode mode)
    : db_(db)
    , active_(true) {
    switch (mode) {
    case TransactionMode::Deferred:
        db_.exec("BEGIN DEFERRED TRANSACTION");
        break;
    case TransactionMode::Immediate:
        db_.exec("BEGIN IMMEDIATE TRANSACTION");
        break;
    case TransactionMode::Exclusive:
        db_.exec("BEGIN EXCLUSIVE TRANSACTION");
        break;
    }
}

// Rolls back unless commit() or rollback() was called, so leaving the scope early undoes the work.
// Exceptions are swallowed because a destructor must not throw.
Transaction::~Transaction() {
    if (active_) {
        try {
            rollback();
        } catch (...) {
            // A transaction that failed to begin or was already ended by SQLite.
        }
    }
}

void Transaction::commit() {
    active_ = false;
    db_.exec("COMMIT TRANSACTION");
}

void Transaction::rollback() {
    // Cleared first, so that the destructor does not repeat a rollback that threw.
    active_ = false;
    db_.exec("ROLLBACK TRANSACTION");
}

} // namespace caskel::sqlite
