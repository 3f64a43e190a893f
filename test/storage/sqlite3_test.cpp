/*
 * Exercises the SQLite wrapper against real database files: opening, executing scripts, binding
 * and reading values, error codes and transactions. The usual path is to open a Database, prepare
 * a Statement on it, and run that through a Query, whose run() answers true while there is a row
 * to read. Parameters are numbered from 1 and columns from 0. Failures arrive as Exception, with
 * SQLite's result code split into a basic and an extended part.
 */
#include <vlr/storage/sqlite3.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <limits>
#include <string>

using namespace caskel::sqlite;

namespace {

// GoogleTest builds a new fixture for each test, so each gets its own temporary directory. It is
// removed with the fixture, after the test's local databases have been closed.
class SQLiteTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

// A read-only open and a "file:" path each add one option, joined by a semicolon with the
// read-only one first. A plain path opened with ReadWrite | Create adds none.
TEST_F(SQLiteTest, ConnectOptionsFollowFlagsAndPath) {
    // Make the file first, so that the read-only opens find it.
    Database::open(path("a.db"), ReadWrite | Create).exec("CREATE TABLE t (a)");
    struct Row {
        std::string path;
        int flags;
        std::string options;
    };
    const Row rows[] = {
        {path("a.db"), ReadOnly, "QSQLITE_OPEN_READONLY"},
        {"file:" + path("a.db"), ReadWrite | Create, "QSQLITE_OPEN_URI"},
        {"file:" + path("a.db"), ReadOnly, "QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"},
        {path("a.db"), ReadWrite | Create, ""},
    };
    for (const auto& row : rows) {
        Database db = Database::open(row.path, row.flags);
        EXPECT_EQ(db.connectOptions(), row.options) << row.path << " " << row.flags;
    }
}

// The timeout is held as an int, so the largest millisecond count is cut down to 2147483647. On
// the read-only connection the option string is already taken and stays as it was.
TEST_F(SQLiteTest, BusyTimeoutOnlyWithoutOtherOptions) {
    Database db = Database::open(path("b.db"), ReadWrite | Create);
    db.setBusyTimeout(std::chrono::milliseconds::max());
    EXPECT_EQ(db.connectOptions(), "QSQLITE_BUSY_TIMEOUT=2147483647");
    // Shows that the connection still works after its options were changed.
    db.exec("CREATE TABLE t (a)");

    Database readOnly = Database::open(path("b.db"), ReadOnly);
    readOnly.setBusyTimeout(std::chrono::milliseconds::max());
    EXPECT_EQ(readOnly.connectOptions(), "QSQLITE_OPEN_READONLY");
}

TEST_F(SQLiteTest, OpenFailuresCarryCantOpen) {
    // SQLite creates a missing file but not missing directories, so this fails even with Create.
    // tryOpen() hands the exception back as a value; open() throws it.
    auto result = Database::tryOpen(path("missing/dir/c.db"), ReadWrite | Create);
    // std::get below would throw if the variant held a Database, so the test must stop here in
    // that case.
    ASSERT_TRUE(std::holds_alternative<Exception>(result));
    const auto& error = std::get<Exception>(result);
    EXPECT_STREQ(error.what(), "Error opening the database.");
    EXPECT_EQ(error.code, CantOpen);
    EXPECT_EQ(error.extendedCode, 0);
    // Without Create a missing file is an error, not a new empty database.
    EXPECT_THROW(Database::open(path("missing.db"), ReadOnly), Exception);
}

// A script is run statement by statement with no transaction around it, so what ran before the
// failure stays and what follows is skipped. Rows 1 and 2 remain: count 2, sum 3. Had the last
// insert run too, the sum would be 7.
TEST_F(SQLiteTest, ExecRunsEachStatementAndStopsAtTheFirstFailure) {
    Database db = Database::open(path("d.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1);\n");
    try {
        db.exec("INSERT INTO t VALUES (2);\nINSERT INTO nowhere VALUES (3);\nINSERT INTO t VALUES (4);\n");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.code, 1); // SQLITE_ERROR
        EXPECT_NE(std::string(error.what()).find("nowhere"), std::string::npos) << error.what();
    }
    Statement sum(db, "SELECT count(*), sum(a) FROM t");
    Query query(sum);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.get<std::int64_t>(0), 2);
    EXPECT_EQ(query.get<std::int64_t>(1), 3);
}

TEST_F(SQLiteTest, BindsAndReadsEveryType) {
    Database db = Database::open(path("e.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (i INTEGER, n INTEGER, s TEXT, o TEXT, ts INTEGER, nts INTEGER, b BLOB, r BLOB)");
    // The length is given because the bytes begin with a null, at which a plain C string would
    // end: four control bytes, a space and "raw" make 8.
    const std::string blob("\0\1\2\xff raw", 8);
    std::string borrowed = "borrowed bytes";
    const vlr::Timestamp time(vlr::Seconds(1700000000));
    {
        Statement insert(db, "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        Query query(insert);
        query.bind(1, std::numeric_limits<std::int64_t>::min());
        query.bind(2, nullptr);
        query.bind(3, std::string("Zürich"));
        query.bind(4, std::optional<std::string>());
        query.bind(5, time);
        query.bind(6, std::optional<vlr::Timestamp>());
        query.bindBlob(7, blob);
        // Passed as pointer and size; borrowed is declared outside the block, so its bytes outlive
        // the query that uses them.
        query.bindBlob(8, borrowed.data(), borrowed.size(), false);
        // An INSERT yields no row, so false here means done, not failed; failures throw.
        EXPECT_FALSE(query.run());
        EXPECT_EQ(query.lastInsertRowId(), 1);
        EXPECT_EQ(query.changes(), 1u);
    }
    Statement select(db, "SELECT i, n, s, o, ts, nts, b, r FROM t");
    Query query(select);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.get<std::int64_t>(0), std::numeric_limits<std::int64_t>::min());
    // A NULL column comes back as an empty optional when read through an optional type.
    EXPECT_EQ(query.get<std::optional<std::int64_t>>(1), std::nullopt);
    EXPECT_EQ(query.get<std::string>(2), "Zürich");
    EXPECT_EQ(query.get<std::optional<std::string>>(3), std::nullopt);
    EXPECT_EQ(query.get<vlr::Timestamp>(4), time);
    EXPECT_EQ(query.get<std::optional<vlr::Timestamp>>(5), std::nullopt);
    EXPECT_EQ(query.get<std::string>(6), blob);
    EXPECT_EQ(query.get<std::vector<std::uint8_t>>(6), std::vector<std::uint8_t>(blob.begin(), blob.end()));
    EXPECT_EQ(query.get<std::string>(7), borrowed);
    EXPECT_FALSE(query.run());
}

// Both statements are prepared once and reused by a new Query in each round. Round 3 inserts 3 and
// then reads 1, 2, 3, which is why the value can be compared with the running row count.
TEST_F(SQLiteTest, StatementRunsAgainAfterItsLastRow) {
    Database db = Database::open(path("f.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (a INTEGER)");
    Statement insert(db, "INSERT INTO t VALUES (?1)");
    Statement select(db, "SELECT a FROM t ORDER BY a");
    for (int round = 1; round <= 3; ++round) {
        {
            Query query(insert);
            query.bind(1, round);
            EXPECT_FALSE(query.run());
            EXPECT_EQ(query.lastInsertRowId(), round);
        }
        Query query(select);
        int rows = 0;
        while (query.run()) {
            EXPECT_EQ(query.get<std::int64_t>(0), ++rows);
        }
        EXPECT_EQ(rows, round);
    }
    // A statement without rows answers false and is ready to run again.
    Statement none(db, "SELECT a FROM t WHERE a > 100");
    Query query(none);
    EXPECT_FALSE(query.run());
    // The second call must neither throw nor return a row left over from the first.
    EXPECT_FALSE(query.run());
}

TEST_F(SQLiteTest, ErrorsCarryTheResultCode) {
    // The low byte is the basic code and the rest the extended one: 1032 = 4 * 256 + 8, giving 8
    // and 4.
    const Exception moved(1032, "moved");
    EXPECT_EQ(moved.code, 8);
    EXPECT_EQ(moved.extendedCode, 4);

    Database db = Database::open(path("g.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (a INTEGER UNIQUE)");
    Statement insert(db, "INSERT INTO t VALUES (?1)");
    {
        // The block ends this query before the same statement is bound again for the duplicate
        // insert.
        Query query(insert);
        query.bind(1, 1);
        query.run();
    }
    Query query(insert);
    query.bind(1, 1);
    try {
        query.run();
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.code, 19);        // SQLITE_CONSTRAINT
        EXPECT_EQ(error.extendedCode, 8); // SQLITE_CONSTRAINT_UNIQUE is 19 | 8 << 8
    }
    // The SQL is compiled in the constructor, so an unknown table is reported there and not at the
    // first run.
    EXPECT_THROW(Statement(db, "SELECT nothing FROM nowhere"), Exception);
}

TEST_F(SQLiteTest, GarbageFileIsNotADatabase) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the database opens it.
    std::ofstream(path("garbage.db")) << std::string(4096, 'x');
    Database db = Database::open(path("garbage.db"), ReadWrite | Create);
    try {
        db.exec("PRAGMA user_version");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.code, NotADatabase);
    }
}

// Of three transactions, the first is left to its destructor, the second committed and the third
// rolled back by hand. Only the value 2 may remain, whichever locking mode was asked for.
TEST_F(SQLiteTest, TransactionRollsBackUnlessCommitted) {
    Database db = Database::open(path("h.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (a INTEGER)");
    {
        Transaction transaction(db, TransactionMode::Immediate);
        db.exec("INSERT INTO t VALUES (1)");
    }
    {
        Transaction transaction(db);
        db.exec("INSERT INTO t VALUES (2)");
        transaction.commit();
    }
    {
        Transaction transaction(db, TransactionMode::Exclusive);
        db.exec("INSERT INTO t VALUES (3)");
        transaction.rollback();
    }
    Statement select(db, "SELECT group_concat(a) FROM t");
    Query query(select);
    ASSERT_TRUE(query.run());
    EXPECT_EQ(query.get<std::string>(0), "2");
}

TEST_F(SQLiteTest, OversizedValuesAreRefused) {
    Database db = Database::open(path("i.db"), ReadWrite | Create);
    db.exec("CREATE TABLE t (a)");
    Statement insert(db, "INSERT INTO t VALUES (?1)");
    Query query(insert);
    const char byte = 0;
    // One more than the largest 32-bit signed length, 2147483648. The buffer is a single byte, so
    // the size has to be refused before anything is read from it.
    const std::size_t tooLong = std::size_t(std::numeric_limits<std::int32_t>::max()) + 1;
    EXPECT_THROW(query.bindBlob(1, &byte, tooLong, false), std::range_error);
    EXPECT_THROW(query.bind(1, &byte, tooLong), std::range_error);
}
