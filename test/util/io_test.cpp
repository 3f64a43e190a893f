/*
 * Checks reading and deleting files against a real temporary directory, and the test for absolute
 * paths. Reads answer an empty optional when they cannot deliver exactly what was asked, whereas a
 * failed delete throws with the errno value. Deleting a file that is not there counts as success.
 */
#include <vlr/util/exception.hpp>
#include <vlr/util/io.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace vlr::util;

namespace {

void writeFile(const std::string& path, const std::string& data) {
    // The temporary stream is closed at the end of this statement, so the data is written before a
    // test reads it. Binary mode prevents line ends from being translated.
    std::ofstream(path, std::ios::binary) << data;
}

} // namespace

// Each test gets its own directory, which is removed with its contents when the fixture is
// destroyed.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(FileTest, ReadsWholeFileByteForByte) {
    // The length is given because the text contains a null, at which a plain literal would end.
    const std::string data("line\r\nnul\0byte\n\xff", 16);
    writeFile(path("data"), data);
    EXPECT_EQ(readFile(path("data")), data);
    writeFile(path("empty"), "");
    EXPECT_EQ(readFile(path("empty")), std::string());
    EXPECT_EQ(readFile(path("missing")), std::nullopt);
    EXPECT_EQ(readFile(dir_.path().toStdString() + "/missing/dir/file"), std::nullopt);
    // A directory is not an empty file.
    EXPECT_EQ(readFile(dir_.path().toStdString()), std::nullopt);
    EXPECT_EQ(readFile(dir_.path().toStdString(), ByteRange{0, 0}), std::nullopt);
}

TEST_F(FileTest, RangedReadsAnswerOnlyBytesInTheFile) {
    // Ten bytes, so 9 is the last valid offset.
    writeFile(path("data"), "0123456789");
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Row {
        uint64_t first;
        uint64_t last;
        std::optional<std::string> expected;
    };
    // Both ends are inclusive: 3 to 5 gives three bytes. For 0 to max the length, max + 1, wraps
    // to 0 and must not pass as an empty read.
    const Row rows[] = {
        {0, 0, "0"},
        {3, 5, "345"},
        {0, 9, "0123456789"},
        {9, 9, "9"},
        // Short files are not padded out to the range.
        {5, 10, std::nullopt},
        {10, 10, std::nullopt},
        {100, 200, std::nullopt},
        // Reversed ranges, and ones whose length wraps around.
        {5, 4, std::nullopt},
        {0, max, std::nullopt},
        {max, max, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(readFile(path("data"), ByteRange{row.first, row.last}), row.expected)
            << row.first << ".." << row.last;
    }
    EXPECT_EQ(readFile(path("missing"), ByteRange{0, 0}), std::nullopt);
}

TEST_F(FileTest, DeletesFilesAndIgnoresMissingOnes) {
    writeFile(path("doomed"), "x");
    deleteFile(path("doomed"));
    EXPECT_EQ(readFile(path("doomed")), std::nullopt);
    EXPECT_NO_THROW(deleteFile(path("doomed")));
    EXPECT_NO_THROW(deleteFile(path("never-there")));
}

TEST_F(FileTest, FailedDeleteRaisesWithErrno) {
    ASSERT_EQ(::mkdir(path("full").c_str(), 0755), 0);
    writeFile(path("full") + "/inside", "x");
    try {
        deleteFile(path("full"));
        FAIL() << "deleting a non-empty directory succeeded";
    } catch (const IOException& e) {
        // POSIX allows either code for a directory that is not empty.
        EXPECT_TRUE(e.code == ENOTEMPTY || e.code == EEXIST) << e.code;
        // Searching backwards from position 0 makes this a prefix test, which leaves the system's
        // own wording after the colon open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not delete file " + path("full") + ": ", 0), 0u)
            << e.what();
    }
}

TEST_F(FileTest, FailedDeleteInReadOnlyDirectory) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    ASSERT_EQ(::mkdir(path("locked").c_str(), 0755), 0);
    writeFile(path("locked") + "/file", "x");
    // Removing a file needs write permission on its directory, not on the file. The mode is
    // restored at the end so that the temporary directory can be cleaned up.
    ASSERT_EQ(::chmod(path("locked").c_str(), 0555), 0);
    try {
        deleteFile(path("locked") + "/file");
        ADD_FAILURE() << "deleting from a read-only directory succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, EACCES);
    }
    ::chmod(path("locked").c_str(), 0755);
}

TEST(Path, IsAbsolute) {
    struct Row {
        const char* path;
        bool absolute;
    };
    // Only a leading slash counts, so a file URL is not an absolute path.
    const Row rows[] = {
        {"", false}, {"/", true}, {"/tmp/x", true}, {"tmp/x", false}, {"./x", false}, {"file:///x", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isAbsolutePath(row.path), row.absolute) << '"' << row.path << '"';
    }
}
