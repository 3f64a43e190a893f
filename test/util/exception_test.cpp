/*
 * Checks how a caught error becomes text and how the exception classes are told apart by type. The
 * first two tests keep a throwing callable in each table row, so one loop can raise, catch and
 * compare unrelated types. The last test builds its exception directly and reads the code and
 * message from it.
 */
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace vlr::util;

TEST(Exception, CapturedTextNamesWhatWasThrown) {
    struct Row {
        const char* name;
        std::function<void()> raise;
        std::string expected;
    };
    // The integer and the string literal have no what() to ask, so both end in the same fallback
    // text and the thrown value itself is not shown.
    const Row rows[] = {
        {"runtime error", [] { throw std::runtime_error("boom"); }, "boom"},
        {"logic error", [] { throw std::out_of_range("index"); }, "index"},
        {"engine exception", [] { throw StyleParseException("bad tilejson"); }, "bad tilejson"},
        {"integer", [] { throw 42; }, "Unknown exception type"},
        {"string literal", [] { throw "text"; }, "Unknown exception type"},
    };
    for (const auto& row : rows) {
        std::exception_ptr error;
        try {
            row.raise();
        } catch (...) {
            // Holds on to the thrown object after the handler ends, so it can be turned into text
            // outside the catch block.
            error = std::current_exception();
        }
        EXPECT_EQ(toString(error), row.expected) << row.name;
    }
    // A null pointer has no exception to rethrow, so it needs a text of its own.
    EXPECT_EQ(toString(std::exception_ptr()), "(null)");
}

// Handlers tell failures apart by type, so each class must be caught as itself
// and as the engine's base, never as a sibling.
TEST(Exception, FamilyIsCaughtByType) {
    struct Row {
        const char* name;
        std::function<void()> raise;
        // Takes the base reference from the handler and asks for the dynamic type, which catching
        // by reference preserves.
        std::function<bool(const Exception&)> isSelf;
    };
    const Row rows[] = {
        {"misuse", [] { throw MisuseException("m"); },
         [](const Exception& e) { return dynamic_cast<const MisuseException*>(&e) != nullptr; }},
        {"not found", [] { throw NotFoundException("m"); },
         [](const Exception& e) { return dynamic_cast<const NotFoundException*>(&e) != nullptr; }},
        {"style load", [] { throw StyleLoadException("m"); },
         [](const Exception& e) { return dynamic_cast<const StyleLoadException*>(&e) != nullptr; }},
        {"style parse", [] { throw StyleParseException("m"); },
         [](const Exception& e) { return dynamic_cast<const StyleParseException*>(&e) != nullptr; }},
        {"style image", [] { throw StyleImageException("m"); },
         [](const Exception& e) { return dynamic_cast<const StyleImageException*>(&e) != nullptr; }},
    };
    for (const auto& row : rows) {
        try {
            row.raise();
            // Reached only when raise() returns normally; it records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << row.name << " did not throw";
        } catch (const Exception& e) {
            EXPECT_TRUE(row.isSelf(e)) << row.name;
            // Probes one sibling for all rows: the cast must succeed in the "style load" row and
            // fail in the others, so deriving another of these classes from StyleLoadException
            // would break it.
            EXPECT_EQ(dynamic_cast<const StyleLoadException*>(&e) != nullptr,
                      std::string(row.name) == "style load")
                << row.name;
            EXPECT_STREQ(e.what(), "m");
        }
    }
}

TEST(Exception, IOExceptionCarriesCodeAndSystemText) {
    for (int code : {ENOENT, EACCES, ENOTEMPTY}) {
        const IOException error(code, "Could not delete file /x");
        EXPECT_EQ(error.code, code);
        // The system text is fetched at run time because its wording depends on the platform.
        // Comparing std::string objects compares contents, not pointers.
        EXPECT_EQ(std::string(error.what()), std::string("Could not delete file /x: ") + std::strerror(code));
    }
}
