/*
 * Captures what the log sends to Qt's message handler and checks its text, filtering, order and
 * thread. Errors reach the handler before the record call returns, on the calling thread, while
 * other severities arrive later from a log thread, so tests of those must wait for their lines.
 * The captured lines are global and shared by these threads under one mutex. Tests find their own
 * lines by marker text.
 */
#include <vlr/actor/scheduler.hpp>
#include <vlr/util/logging.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;

namespace {

// The thread is kept so that tests can tell a line written by the caller from one written by the
// log thread.
struct Captured {
    QtMsgType type;
    std::string category;
    std::string text;
    std::thread::id thread;
};

// Guards the captured lines, which the handler adds to from several threads while a test reads
// them.
std::mutex capturedMutex;
std::vector<Captured> captured;
std::atomic<int> insideHandler{0};
// Stays set once two handler calls have overlapped, so a test that relies on it must reset it
// first.
std::atomic<bool> handlerOverlapped{false};

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The previous count is returned, so anything but 0 means another call is still inside. This
    // is counted before the mutex is taken, since the lock would make the calls wait for one
    // another and hide the overlap.
    if (insideHandler.fetch_add(1) != 0) {
        handlerOverlapped = true;
    }
    {
        std::lock_guard lock(capturedMutex);
        // The category pointer is checked because building a string from a null pointer is
        // undefined.
        captured.push_back(
            {type, context.category ? context.category : "", text.toStdString(), std::this_thread::get_id()});
    }
    insideHandler.fetch_sub(1);
}

// Lines that contain the marker, in arrival order.
std::vector<Captured> linesWith(const std::string& marker) {
    // The matches are copied under the lock, so the caller can examine them while new lines
    // arrive.
    std::lock_guard lock(capturedMutex);
    std::vector<Captured> found;
    for (const auto& line : captured) {
        if (line.text.find(marker) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

} // namespace

class LogTest : public ::testing::Test {
protected:
    // Qt has a single handler for the whole process, so the previous one is kept for restoring.
    void SetUp() override { previous_ = qInstallMessageHandler(capture); }
    void TearDown() override {
        // The handler is put back before the lines are cleared, so that later messages go there
        // and do not fill the list for the next test.
        qInstallMessageHandler(previous_);
        std::lock_guard lock(capturedMutex);
        captured.clear();
    }

    // Waits until the marker's line has come through the log thread.
    std::vector<Captured> waitForLines(const std::string& marker, size_t count) {
        // Each poll takes and releases the mutex, which lets the handler add lines in between.
        // More lines than count may be returned, so the callers check the exact number themselves.
        vlr::test::waitFor([&] { return linesWith(marker).size() >= count; });
        return linesWith(marker);
    }

    QtMessageHandler previous_ = nullptr;
};

TEST_F(LogTest, LineFormat) {
    struct Row {
        Event event;
        int64_t code;
        std::string message;
        std::string expected;
    };
    // A negative code is left out of the line but 0 is shown, as the Timing and Database rows have
    // it. An empty message drops the colon and the space as well.
    const Row rows[] = {
        {Event::General, -1, "StillImageCallback not set",
         R"x([ ERROR ]  "{unknown}[General]: StillImageCallback not set")x"},
        {Event::General, 11, "StillImageCallback not set",
         R"x([ ERROR ]  "{unknown}[General](11): StillImageCallback not set")x"},
        {Event::Database, 0, "disk I/O", R"x([ ERROR ]  "{unknown}[Database](0): disk I/O")x"},
        {Event::Timing, -7, "negative", R"x([ ERROR ]  "{unknown}[Timing]: negative")x"},
        {Event::HttpRequest, 1234567, "big", R"x([ ERROR ]  "{unknown}[HttpRequest](1234567): big")x"},
        {Event::General, -1, "", R"x([ ERROR ]  "{unknown}[General]")x"},
        {Event::Glyph, 3, "", R"x([ ERROR ]  "{unknown}[Glyph](3)")x"},
        // The explicit-code entry does not filter; the name table still answers.
        {Event::Unknown, -1, "odd", R"x([ ERROR ]  "{unknown}[Unknown]: odd")x"},
        // Qt quotes the line and escapes what is special in it.
        {Event::Style, -1, "say \"hi\"", R"x([ ERROR ]  "{unknown}[Style]: say \"hi\"")x"},
        {Event::Style, -1, "two\nlines", R"x([ ERROR ]  "{unknown}[Style]: two\nlines")x"},
        // The line is UTF-8 and stays so.
        {Event::Glyph, -1, "Z\xC3\xBCrich", "[ ERROR ]  \"{unknown}[Glyph]: Z\xC3\xBCrich\""},
    };
    for (const auto& row : rows) {
        {
            // The lock has to end with this block: an error calls the handler on this same thread,
            // and it would deadlock on a mutex already held here.
            std::lock_guard lock(capturedMutex);
            captured.clear();
        }
        Log::record(EventSeverity::Error, row.event, row.code, row.message);
        std::lock_guard lock(capturedMutex);
        // No wait is needed, because an error has been written by the time record returns.
        ASSERT_EQ(captured.size(), 1u) << row.expected;
        EXPECT_EQ(captured[0].text, row.expected);
        // Even an error arrives as a Qt warning, so the severity can be read only from the text.
        EXPECT_EQ(captured[0].type, QtWarningMsg);
        EXPECT_EQ(captured[0].category, "default");
    }
}

TEST_F(LogTest, ErrorIsWrittenAtOnceOthersOnTheLogThread) {
    Log::record(EventSeverity::Warning, Event::Render, "warning-marker");
    Log::record(EventSeverity::Info, Event::Setup, "info-marker");
    // The error is recorded last but is checked first, since it does not wait for the two records
    // before it.
    Log::record(EventSeverity::Error, Event::Render, "error-marker");

    // Written before record returned, on this thread.
    const auto errors = linesWith("error-marker");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, R"x([ ERROR ]  "{unknown}[Render]: error-marker")x");
    EXPECT_EQ(errors[0].thread, std::this_thread::get_id());

    struct Row {
        const char* marker;
        const char* expected;
    };
    const Row rows[] = {
        {"warning-marker", R"x([ WARNING ]  "{unknown}[Render]: warning-marker")x"},
        {"info-marker", R"x([ INFO ]  "{unknown}[Setup]: info-marker")x"},
    };
    for (const auto& row : rows) {
        const auto lines = waitForLines(row.marker, 1);
        ASSERT_EQ(lines.size(), 1u) << row.marker;
        EXPECT_EQ(lines[0].text, row.expected);
        // The same warning type as for errors, but written on another thread than the caller's.
        EXPECT_NE(lines[0].thread, std::this_thread::get_id());
        EXPECT_EQ(lines[0].type, QtWarningMsg);
        EXPECT_EQ(lines[0].category, "default");
    }
}

TEST_F(LogTest, GeneralEntryDropsDebugAndUnknown) {
    Log::record(EventSeverity::Debug, Event::General, "dropped-marker debug");
    Log::record(EventSeverity::Warning, Event::Unknown, "dropped-marker unknown");
    // An unknown event is dropped even as an error, which would otherwise be written at once.
    Log::record(EventSeverity::Error, Event::Unknown, "dropped-marker unknown error");
    Log::Debug(Event::Render, "dropped-marker helper");
    // The log thread writes in order: once this arrives, nothing dropped is still on its way.
    Log::record(EventSeverity::Warning, Event::General, "after-marker");
    ASSERT_EQ(waitForLines("after-marker", 1).size(), 1u);
    EXPECT_TRUE(linesWith("dropped-marker").empty());
}

// Only the C-text entry filters; the text-string and explicit-code entries hand
// every record to dispatch, where Debug travels by the log thread.
TEST_F(LogTest, OtherEntriesDoNotFilter) {
    // Each row stores a call, because the argument types choose the entry: a std::string picks the
    // text-string entry and the number 5 the explicit-code one.
    struct Row {
        std::function<void()> record;
        const char* marker;
        const char* expected;
    };
    const Row rows[] = {
        {[] { Log::record(EventSeverity::Debug, Event::Render, std::string("kept-marker text")); },
         "kept-marker text", R"x([ DEBUG ]  "{unknown}[Render]: kept-marker text")x"},
        {[] { Log::record(EventSeverity::Debug, Event::Style, 5, "kept-marker code"); }, "kept-marker code",
         R"x([ DEBUG ]  "{unknown}[Style](5): kept-marker code")x"},
        {[] { Log::record(EventSeverity::Warning, Event::Unknown, std::string("kept-marker unknown")); },
         "kept-marker unknown", R"x([ WARNING ]  "{unknown}[Unknown]: kept-marker unknown")x"},
    };
    for (const auto& row : rows) {
        row.record();
        const auto lines = waitForLines(row.marker, 1);
        ASSERT_EQ(lines.size(), 1u) << row.marker;
        EXPECT_EQ(lines[0].text, row.expected);
        EXPECT_NE(lines[0].thread, std::this_thread::get_id()) << row.marker;
    }
}

// The sequenced schedulers are handed out in turn; the log takes its own when
// the first record of any severity reaches dispatch. Run in a fresh process,
// where nothing has logged yet.
TEST(LogInstance, FirstRecordTakesTheLogsScheduler) {
    // The threadsafe style runs the test program again for the child process, so no scheduler has
    // been handed out there when the statement starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto first = Scheduler::getSequenced();
            Log::record(EventSeverity::Error, Event::General, "first record");
            int handedOut = 1;
            while (handedOut <= 10 && Scheduler::getSequenced() != first) {
                // The first scheduler counts as 1, and each different one adds 1 until the first
                // returns. If the log has taken one of the ten, eight others remain and the count
                // ends at 9. If it had taken none, the count would be 10. The limit ends the loop
                // should the first never return.
                ++handedOut;
            }
            // The first, the log's and eight others make up the ten.
            std::_Exit(handedOut == 9 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, AsynchronousRecordsKeepTheirOrder) {
    for (int i = 0; i < 50; ++i) {
        // Warnings and infos alternate to show that they share one queue and keep their order
        // across severities.
        Log::record(i % 2 ? EventSeverity::Info : EventSeverity::Warning, Event::General,
                    "order-marker " + std::to_string(i));
    }
    const auto lines = waitForLines("order-marker", 50);
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // The closing quote is part of the search, or "order-marker 1" would also match the line
        // of record 10.
        EXPECT_NE(lines[i].text.find("order-marker " + std::to_string(i) + "\""), std::string::npos)
            << lines[i].text;
    }
}

TEST_F(LogTest, ConcurrentRecordsNeverMix) {
    // The flag is global and may still be set from an earlier test.
    handlerOverlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                // Every third record is an error, 34 of each thread's 100, and is written on that
                // thread. The rest go through the log thread, so both ways of writing compete for
                // the handler.
                const auto severity = i % 3 == 0 ? EventSeverity::Error : EventSeverity::Warning;
                Log::record(severity, Event::General,
                            "mix-marker " + std::to_string(t) + "-" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        // After the joins every record call has returned, but warnings may still be queued, hence
        // the wait for all 4 x 100 lines.
        thread.join();
    }
    const auto lines = waitForLines("mix-marker", 400);
    EXPECT_EQ(lines.size(), 400u);
    EXPECT_FALSE(handlerOverlapped);
    for (const auto& line : lines) {
        EXPECT_TRUE(line.text.starts_with("[ ")) << line.text;
        EXPECT_TRUE(line.text.ends_with("\"")) << line.text;
        // The first and last occurrence coincide only if the marker appears once, so a line that
        // joined two records would fail here.
        EXPECT_EQ(line.text.find("mix-marker"), line.text.rfind("mix-marker")) << line.text;
    }
}
