/*
 * Exercises the action journal at three levels: the numbered log files in its folder, the JSON
 * text of its records, and a whole Map that journals while it loads styles. Most cases start from
 * a temporary Folder, build the journal's implementation directly without a Map, and post records
 * or call its observer methods. Before written lines are compared, the journal is flushed or
 * destroyed, or the Map that owns it is destroyed. A fixed header time makes complete lines
 * comparable as text.
 */
#include "map/recording_frontend.hpp"
#include "storage/scripted_server.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <vlr/map/action_journal.hpp>
#include <vlr/map/action_journal_impl.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/client_options.hpp>
#include <vlr/util/tile_id.hpp>

#include <QTemporaryDir>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vlr;
using util::ActionJournal;
using util::ActionJournalHeader;
using util::ActionJournalRecord;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. Polling for
// text in a file that may not exist yet therefore works, but an empty result alone does not show
// that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream truncates the file and closes it at the end of the statement, so the text
// can be read back as soon as this returns.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The newline that ends the last record adds no empty line, so the size of the result is the
// number of records.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A journal folder in a temporary directory, with the files a case starts from.
struct Folder {
    // The folder gets whatever mode the umask leaves, not the 0700 the journal gives a folder it
    // makes itself. Cases that need the folder missing or different change it before building the
    // journal.
    Folder() { fs::create_directory(journal(), ec); }

    fs::path base() const { return fs::path(temp.path().toStdString()); }
    fs::path journal() const { return base() / "action_journal"; }
    fs::path file(int n) const { return journal() / ("action_journal." + std::to_string(n) + ".log"); }

    // Names present in the folder, with their contents.
    std::map<std::string, std::string> contents() const {
        // Links are followed when their contents are read, so a link in the folder shows up with
        // the text of its target.
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(journal())) {
            found[entry.path().filename().string()] = readFile(entry.path());
        }
        return found;
    }

    // The directory handed over is the base, not the journal folder: the journal appends
    // "action_journal" itself.
    ActionJournal::Options options(uint32_t count, uint32_t size = 1048576) const {
        ActionJournal::Options o;
        o.enabled = true;
        o.directory = base().string();
        o.maxFileCount = count;
        o.maxFileSize = size;
        return o;
    }

    // Removes the whole tree when the Folder is destroyed. Declare the Folder before the journal,
    // so that the journal goes first and still has its files while it closes.
    QTemporaryDir temp;
    std::error_code ec;
};

// The time is fixed and the optional strings stay unset, so the same call gives the same line on
// every run.
ActionJournalHeader bareHeader() {
    ActionJournalHeader header;
    header.time = 1772352309042; // 2026-03-01T08:05:09.042Z
    return header;
}

// Builds the line a journal should write for this header. `fill` adds the event members before the
// text is made; without it the line has no "event". The newline that ends a line in the file is
// not included, so callers add it.
std::string textOf(const char* name, const ActionJournalHeader& header,
                   const std::function<void(ActionJournalRecord&)>& fill = nullptr) {
    ActionJournalRecord record(name, header);
    if (fill) {
        fill(record);
    }
    return record.toText();
}

// Builds the journal without a Map, with default client options and no secrets to leave out. The
// constructor throws std::runtime_error when the folder cannot be used.
std::unique_ptr<ActionJournal::Impl> makeImpl(const ActionJournal::Options& options) {
    return std::make_unique<ActionJournal::Impl>(nullptr, options, ClientOptions(),
                                                 ActionJournal::Impl::Secrets());
}

} // namespace

// Each row: the journal files present, the count kept, the line size limit; then the files
// after one more line and the file the line went to.
TEST(ActionJournalFiles, RenumbersAtStartAndRotatesWhenFull) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, std::string>> before;
        uint32_t count;
        uint32_t size;
        std::map<int, std::string> after; // file -> contents before the new line
        int written;
    };
    // The posted line is 49 bytes long, so it cannot join these 30 under the limit of 40, and both
    // rows that use this text must move to a new file.
    const std::string full(30, 'x');
    // In the first row files 2, 7 and 9 meet a count of 2: file 2 is dropped, 7 becomes 0, 9
    // becomes 1, and the line is appended to file 1, which is still far below its limit. In the
    // third row all five numbers are taken, so file 0 is dropped, the others move down by one and
    // the line starts a new file 4.
    const std::vector<Row> rows = {
        {"renumbers and drops the lowest",
         {{2, "two\n"}, {7, "seven\n"}, {9, "nine\n"}},
         2,
         1000,
         {{0, "seven\n"}, {1, "nine\n"}},
         1},
        {"starts with file 0", {}, 5, 1000, {{0, ""}}, 0},
        {"shifts when the last file is full",
         {{0, "a\n"}, {1, "b\n"}, {2, "c\n"}, {3, "d\n"}, {4, full}},
         5,
         40,
         {{0, "b\n"}, {1, "c\n"}, {2, "d\n"}, {3, full}, {4, ""}},
         4},
        {"starts the next file while there is room",
         {{0, "a\n"}, {1, full}},
         5,
         40,
         {{0, "a\n"}, {1, full}, {2, ""}},
         2},
        {"a count of 0 keeps one file", {{0, "a\n"}, {1, "b\n"}}, 0, 1000, {{0, "b\n"}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder folder;
        for (const auto& [number, text] : row.before) {
            writeFile(folder.file(number), text);
        }
        auto impl = makeImpl(folder.options(row.count, row.size));
        impl->post("line", bareHeader(), nullptr);
        impl->flush();
        const std::string line = textOf("line", bareHeader()) + "\n";
        std::map<std::string, std::string> expected;
        for (const auto& [number, text] : row.after) {
            expected[folder.file(number).filename().string()] = text + (number == row.written ? line : "");
        }
        // Comparing the whole folder also catches files left over or created in addition, not just
        // wrong text.
        EXPECT_EQ(folder.contents(), expected);
    }
}

TEST(ActionJournalFiles, ALineLongerThanTheLimitAlwaysStartsAFile) {
    Folder folder;
    auto impl = makeImpl(folder.options(5, 10));
    impl->post("a-name-far-longer-than-ten-bytes", bareHeader(), nullptr);
    impl->post("a-name-far-longer-than-ten-bytes", bareHeader(), nullptr);
    impl->flush();
    // Even the empty file it started with.
    EXPECT_EQ(folder.contents().size(), 3u);
    // A missing file would read as empty too, so this needs the count of three above to show that
    // file 0 was kept.
    EXPECT_EQ(readFile(folder.file(0)), "");
    EXPECT_EQ(linesOf(readFile(folder.file(1))).size(), 1u);
    EXPECT_EQ(linesOf(readFile(folder.file(2))).size(), 1u);
}

TEST(ActionJournalFiles, LeavesWhatIsNotItsOwnAlone) {
    Folder folder;
    // With a count of 1, any file the journal took for its own would be dropped or renumbered.
    // These miss its naming in different ways: another prefix, a number too large for 32 bits, and
    // a leading zero. The link below has a proper name but is not a regular file.
    writeFile(folder.journal() / "notes.3.log", "mine\n");
    writeFile(folder.journal() / "action_journal.99999999999.log", "huge\n");
    writeFile(folder.journal() / "action_journal.07.log", "seven\n");
    writeFile(folder.base() / "elsewhere.log", "target\n");
    fs::create_symlink(folder.base() / "elsewhere.log", folder.journal() / "action_journal.5.log");
    {
        // There is no flush here: leaving the block destroys the journal, and the posted line must
        // be in the file by then.
        auto impl = makeImpl(folder.options(1));
        impl->post("line", bareHeader(), nullptr);
    }
    const auto contents = folder.contents();
    EXPECT_EQ(contents.at("notes.3.log"), "mine\n");
    EXPECT_EQ(contents.at("action_journal.99999999999.log"), "huge\n");
    EXPECT_EQ(contents.at("action_journal.07.log"), "seven\n");
    EXPECT_EQ(readFile(folder.base() / "elsewhere.log"), "target\n");
    // This looks at the link itself, while the read above goes through it to the target; both must
    // be unchanged.
    EXPECT_TRUE(fs::is_symlink(folder.journal() / "action_journal.5.log"));
    EXPECT_EQ(contents.at("action_journal.0.log"), textOf("line", bareHeader()) + "\n");

    struct stat info {};
    ASSERT_EQ(::stat(folder.file(0).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ActionJournalFiles, RefusesAFolderOthersCouldSteer) {
    struct Row {
        const char* name;
        std::function<void(const Folder&)> prepare;
    };
    // Each step starts from the empty folder the constructor made, which must be removed before a
    // link or a file can take its name. The mode 0777 is set with chmod because the umask would
    // narrow it at creation.
    const std::vector<Row> rows = {
        {"a link to another folder",
         [](const Folder& f) {
             fs::remove(f.journal());
             fs::create_directory(f.base() / "other");
             fs::create_directory_symlink(f.base() / "other", f.journal());
         }},
        {"a file",
         [](const Folder& f) {
             fs::remove(f.journal());
             writeFile(f.journal(), "x");
         }},
        {"writable by others", [](const Folder& f) { ::chmod(f.journal().c_str(), 0777); }},
        {"a base that does not exist", [](const Folder& f) { fs::remove(f.journal()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder folder;
        row.prepare(folder);
        ActionJournal::Options options = folder.options(5);
        // The base of a Folder always exists, so this row has to name a missing directory below
        // it.
        if (std::string(row.name) == "a base that does not exist") {
            options.directory = (folder.base() / "missing").string();
        }
        EXPECT_THROW(makeImpl(options), std::runtime_error);
        // Only the link row creates this folder. It must stay empty, so the refusal has to come
        // before any file is created through the link.
        if (fs::exists(folder.base() / "other")) {
            EXPECT_TRUE(fs::is_empty(folder.base() / "other"));
        }
    }
}

TEST(ActionJournalFiles, MakesItsFolderForItsUserAlone) {
    Folder folder;
    // Without the folder the journal has to create it, and so its own choice of mode can be
    // checked.
    fs::remove(folder.journal());
    auto impl = makeImpl(folder.options(5));
    struct stat info {};
    // Unlike stat, lstat does not follow a link, so the check below proves a real directory.
    ASSERT_EQ(::lstat(folder.journal().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The reported path is the resolved one, so a link anywhere in the temporary path must be
    // resolved in the expected text as well.
    EXPECT_EQ(impl->directory(), fs::canonical(folder.base()).string() + "/action_journal");
}

TEST(ActionJournalRecords, LinesInTheirOrder) {
    ActionJournalHeader named = bareHeader();
    named.clientName = "app";
    named.styleName = "Demo";
    named.styleURL = "http://example/style.json";
    struct Row {
        const char* name;
        std::string text;
        const char* expected;
    };
    // The expected texts are raw strings: the \n in them is a backslash and an n, as JSON escapes
    // it, while the text passed to addString holds a real line break. A real break would split the
    // record over two lines of the journal.
    const std::vector<Row> rows = {
        {"bare header", textOf("onWillStartLoadingMap", bareHeader()),
         R"({"name":"onWillStartLoadingMap","time":"2026-03-01T08:05:09.042Z"})"},
        {"header strings only when set", textOf("onDidBecomeIdle", named),
         R"({"name":"onDidBecomeIdle","time":"2026-03-01T08:05:09.042Z","clientName":"app",)"
         R"("styleName":"Demo","styleURL":"http://example/style.json"})"},
        {"camera mode last",
         textOf("onCameraDidChange", bareHeader(), [](auto& r) { r.addInt("cameraMode", 1); }),
         R"({"name":"onCameraDidChange","time":"2026-03-01T08:05:09.042Z","event":{"cameraMode":1}})"},
        {"a break in a text stays in its line",
         textOf("onDidFailLoadingMap", bareHeader(),
                [](auto& r) {
                    r.addString("error", "two\nlines");
                    r.addInt("code", 2);
                }),
         R"({"name":"onDidFailLoadingMap","time":"2026-03-01T08:05:09.042Z","event":{"error":"two\nlines","code":2}})"},
        {"shader names and fonts",
         textOf("onShaderCompileFailed", bareHeader(),
                [](auto& r) {
                    r.addShaderName(31);
                    r.addUint("backend", 0);
                    r.addFonts({"Open", "Noto"});
                }),
         R"({"name":"onShaderCompileFailed","time":"2026-03-01T08:05:09.042Z","event":)"
         R"({"shader":"SymbolTextAndIconShader","backend":0,"fonts":["Open","Noto"]}})"},
    };
    for (const Row& row : rows) {
        // Comparing text instead of parsed JSON also fixes the order of the members.
        EXPECT_EQ(row.text, row.expected) << row.name;
    }
}

namespace {

// The lines a journal wrote for the calls `act` made on its observer.
std::vector<std::string> journalLines(const std::function<void(ActionJournal::Impl&)>& act,
                                      uint32_t statsInterval = 60) {
    // Reading file 0 alone is enough: the folder starts empty, and the few lines a case writes
    // stay far below the limit of 1048576 bytes at which a second file would start.
    Folder folder;
    ActionJournal::Options options = folder.options(5);
    options.statsIntervalSeconds = statsInterval;
    auto impl = makeImpl(options);
    act(*impl);
    impl->flush();
    return linesOf(readFile(folder.file(0)));
}

// Parse copies the strings, so the document does not depend on `line` afterwards. Malformed text
// is not reported here; a caller that expects it must ask HasParseError before reading members.
rapidjson::Document parsed(const std::string& line) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    return document;
}

} // namespace

TEST(ActionJournalRecords, EventMembers) {
    const auto lines = journalLines([](ActionJournal::Impl& journal) {
        // The tile id takes its numbers as overscaled zoom, wrap, zoom, x, y, so the record must
        // show x 5, y 2, zoom 3 and overscaled zoom 4. The wrap is not recorded.
        journal.onTileAction(TileAction::StartParse, OverscaledTileID(4, 0, 3, 5, 2), "demo");
        journal.onSpriteRequested(std::nullopt);
        journal.onSpriteError(style::Sprite("default", "http://x/sprite"),
                              std::make_exception_ptr(std::runtime_error("bad")));
        journal.onGlyphsError({"Sans"}, GlyphRange{256, 511, 0}, nullptr);
    });
    ASSERT_EQ(lines.size(), 4u);
    const auto tile = parsed(lines[0]);
    ASSERT_TRUE(tile.HasMember("event"));
    std::vector<std::string> keys;
    // The parsed object keeps its members in the order of the text, so this list checks the order
    // as well as the names.
    for (const auto& member : tile["event"].GetObject()) {
        keys.push_back(member.name.GetString());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"action", "tileX", "tileY", "tileZ", "overscaledZ", "sourceID"}));
    EXPECT_STREQ(tile["event"]["action"].GetString(), "StartParse");
    EXPECT_EQ(tile["event"]["tileX"].GetUint(), 5u);
    EXPECT_EQ(tile["event"]["tileY"].GetUint(), 2u);
    EXPECT_EQ(tile["event"]["tileZ"].GetUint(), 3u);
    EXPECT_EQ(tile["event"]["overscaledZ"].GetUint(), 4u);

    // A request without a sprite has nothing to tell, so the record ends after its header.
    EXPECT_FALSE(parsed(lines[1]).HasMember("event"));
    const auto sprite = parsed(lines[2]);
    EXPECT_STREQ(sprite["event"]["id"].GetString(), "default");
    EXPECT_STREQ(sprite["event"]["error"].GetString(), "bad");
    const auto glyphs = parsed(lines[3]);
    EXPECT_EQ(glyphs["event"]["rangeStart"].GetUint(), 256u);
    // A null exception leaves the "error" member out; the range is still recorded.
    EXPECT_FALSE(glyphs["event"].HasMember("error"));
}

TEST(ActionJournalRecords, StatisticsOncePerInterval) {
    const auto lines = journalLines(
        [](ActionJournal::Impl& journal) {
            const double start = ActionJournal::Impl::steadyNow();
            const double encoding[] = {1, 2, 6, 1, 1, 1};
            for (int frame = 1; frame <= 6; ++frame) {
                // Frame times are passed in, so no real time has to go by. The frames end 25
                // seconds apart: frame 3, at 75, is the first past the interval of 60 and reports
                // frames 1 to 3, with an encoding average of (1 + 2 + 6) / 3 = 3. Counting starts
                // again there, so frame 5, 50 seconds later, is too early and frame 6 gives the
                // second report.
                journal.frameFinished(encoding[frame - 1], 10.0 * frame, start + 25.0 * frame);
            }
        },
        60);
    ASSERT_EQ(lines.size(), 2u);
    const auto first = parsed(lines[0]);
    EXPECT_STREQ(first["name"].GetString(), "renderingStats");
    EXPECT_EQ(first["event"]["encodingMin"].GetDouble(), 1);
    EXPECT_EQ(first["event"]["encodingMax"].GetDouble(), 6);
    EXPECT_EQ(first["event"]["encodingAvg"].GetDouble(), 3);
    EXPECT_EQ(first["event"]["renderingAvg"].GetDouble(), 20);
    // The second covers frames 4 to 6 alone.
    const auto second = parsed(lines[1]);
    EXPECT_EQ(second["event"]["renderingMin"].GetDouble(), 40);
    EXPECT_EQ(second["event"]["renderingAvg"].GetDouble(), 50);
}

TEST(ActionJournalMap, EveryRecordOfAMapLoadingOverHttpLeavesItsKeysOut) {
    test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    server.script(R"({
        "/style.json": [{"body": "{\"version\": 8, \"name\": \"Keyed\", \"sources\": {}, \"layers\": []}"}],
        "/missing.json": [{"status": 404, "body": "no"}]
    })");
    Folder folder;
    ActionJournal::Options journal = folder.options(5);
    ResourceOptions resources;
    // The same key also appears in the first style URL below, while the second URL carries a
    // different token under another parameter. Both values share a word, so one search per line
    // covers them.
    resources.setApiKey("K3Y-SECRET");
    {
        test::RecordingFrontend frontend;
        MapObserver& observer = MapObserver::null();
        Map map(frontend, observer, MapOptions().withSize({64, 64}), resources,
                ClientOptions().withName("tester").withVersion("1"), journal);
        map.getStyle().loadURL(server.url("/style.json?key=K3Y-SECRET&v=1"));
        // The first style must have arrived before the next URL is loaded, or its finishing record
        // might never be written.
        ASSERT_TRUE(test::waitFor([&] { return map.getStyle().getName() == "Keyed"; }));
        map.getStyle().loadURL(server.url("/missing.json?access_token=T0KEN-SECRET"));
        // Polls the file itself while the Map is alive, so the failure must reach the disk without
        // a flush from here. The Map is destroyed at the end of this block, which adds the last
        // record before the lines are read.
        ASSERT_TRUE(test::waitFor(
            [&] { return readFile(folder.file(0)).find("onDidFailLoadingMap") != std::string::npos; }));
    }
    const auto lines = linesOf(readFile(folder.file(0)));
    ASSERT_GE(lines.size(), 5u);
    std::set<std::string> names;
    for (const std::string& line : lines) {
        const auto record = parsed(line);
        // The check has to stop the test, because the member lookups below need a parsed object.
        ASSERT_FALSE(record.HasParseError()) << line;
        names.insert(record["name"].GetString());
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_STREQ(record["clientName"].GetString(), "tester");
    }
    EXPECT_EQ(parsed(lines.front())["name"].GetString(), std::string("onMapCreate"));
    EXPECT_EQ(parsed(lines.back())["name"].GetString(), std::string("onMapDestroy"));
    EXPECT_TRUE(names.contains("onDidFinishLoadingStyle"));
    EXPECT_TRUE(names.contains("onDidFailLoadingMap"));
    // Only the key parameter is taken out of the recorded URL: the path and v=1 stay.
    EXPECT_NE(readFile(folder.file(0)).find(R"("styleURL":")" + server.url("/style.json?v=1")),
              std::string::npos);
}

TEST(ActionJournalMap, AnUnusableFolderLeavesTheMapWithoutAJournal) {
    // Declared before the Map, so that it is already listening when the constructor tries to start
    // the journal.
    test::LogLines log;
    test::RecordingFrontend frontend;
    ActionJournal::Options journal;
    journal.enabled = true;
    journal.directory = "/nonexistent/vellora";
    // The implementation throws for a folder it cannot use. Here nothing may escape the
    // constructor: the Map is built all the same, and the reason appears only in the log.
    Map map(frontend, MapObserver::null(), MapOptions().withSize({64, 64}), ResourceOptions(),
            ClientOptions(), journal);
    EXPECT_TRUE(log.waitFor("The action journal is off: cannot resolve /nonexistent/vellora"));
}
