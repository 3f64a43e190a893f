/*
 * Checks built-in functions that need nothing from the context: arithmetic, logic, strings,
 * colours and types, along with the messages for arguments that fit no signature. Arithmetic goes
 * through evaluateNumber and is compared as doubles, because infinities, NaN and the sign of zero
 * matter there; the logic, string and colour rows are compared as text. The test for truncated
 * text builds its calls directly, without JSON. Evaluation uses an empty context where one is
 * passed.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/dsl.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vlr::CanonicalTileID;
using vlr::Color;
using vlr::FeatureType;
using vlr::GeometryCollection;
using vlr::GeometryCoordinate;
using vlr::GeometryCoordinates;
using vlr::Point;
using vlr::PropertyMap;
namespace style = vlr::style;
using namespace vlr::style::expression;
using vlr::test::evaluateJSON;
using vlr::test::parseExpression;

namespace {

// Parses and evaluates with an empty context and insists on a double. A failure is recorded and 0
// returned, so the caller's loop goes on; the test still fails even where 0 was the expected
// value. ADD_FAILURE is used because the ASSERT macros cannot return from a function with a
// result.
double evaluateNumber(const std::string& json) {
    auto parsed = parseExpression(json);
    if (!parsed.expression) {
        ADD_FAILURE() << json << ": " << parsed.errors;
        return 0;
    }
    const auto result = parsed.expression->evaluate({});
    // The order matters: the type may be asked only once the result is known to hold a value.
    if (!result || !result->is<double>()) {
        ADD_FAILURE() << json << ": " << vlr::test::describe(result);
        return 0;
    }
    return result->get<double>();
}

// JSON has no literals for infinity and NaN, so the table takes its expected values from here,
// while the expressions produce theirs by calculation, as in ["/", 0, 0].
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// A zero divisor counts as positive whatever its sign: 1 divided by -0.0 is expected to be inf,
// where plain floating-point division gives -inf. The remainder takes the sign of the dividend, so
// -5 % 3 is -2.
TEST(BuiltinFunctions, Arithmetic) {
    struct Case {
        const char* json;
        double expected;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The row with 0.49999999999999994
    // rules out adding 0.5 and taking the floor, since that sum rounds to 1. min and max start
    // from inf and -inf and pass over NaN, so min of a single NaN is inf.
    const Case cases[] = {
        {R"(["/", 1, 0])", inf},
        {R"(["/", -1, 0])", -inf},
        {R"(["/", 0, 0])", notANumber},
        {R"(["/", 1, -0.0])", inf},
        {R"(["/", -1, -0.0])", -inf},
        {R"(["/", 7, 2])", 3.5},
        {R"(["%", 5, 0])", notANumber},
        {R"(["%", -5, 3])", -2},
        {R"(["%", 5.5, 2])", 1.5},
        {R"(["round", 2.5])", 3},
        {R"(["round", -2.5])", -3},
        {R"(["round", 0.49999999999999994])", 0},
        {R"(["round", -0.4])", -0.0},
        {R"(["floor", -1.5])", -2},
        {R"(["ceil", -1.5])", -1},
        {R"(["abs", -3])", 3},
        {R"(["log2", 8])", 3},
        {R"(["log2", 3])", 1.5849625007211563},
        {R"(["log10", 1000])", 3},
        {R"(["ln", 0])", -inf},
        {R"(["ln", ["e"]])", 1},
        {R"(["sqrt", -1])", notANumber},
        {R"(["^", 2, 10])", 1024},
        {R"(["-", 5, 7])", -2},
        {R"(["-", 5])", -5},
        {R"(["+"])", 0},
        {R"(["*"])", 1},
        {R"(["+", 1, 2, 3.5])", 6.5},
        {R"(["*", 2, 3, 4])", 24},
        {R"(["min"])", inf},
        {R"(["max"])", -inf},
        {R"(["max", 1, 2, 3])", 3},
        {R"(["min", 3, ["/", 0, 0], 1])", 1},
        {R"(["max", ["/", 0, 0], -4])", -4},
        {R"(["min", ["/", 0, 0]])", inf},
        {R"(["pi"])", 3.141592653589793},
        {R"(["ln2"])", 0.6931471805599453},
        {R"(["cos", 0])", 1},
        {R"(["atan", 1])", 0.7853981633974483},
    };
    for (const auto& c : cases) {
        const double actual = evaluateNumber(c.json);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct result.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(actual)) << c.json << " gave " << actual;
        } else {
            EXPECT_EQ(actual, c.expected) << c.json;
            // 0.0 and -0.0 compare equal, so the sign is checked separately; without this,
            // rounding -0.4 to plain 0 would pass.
            EXPECT_EQ(std::signbit(actual), std::signbit(c.expected)) << c.json;
        }
    }
}

TEST(BuiltinFunctions, LogicStringsColoursAndTypes) {
    struct Case {
        const char* json;
        const char* result;
    };
    // concat adds nothing for a null, so "a", null, 2.5 gives "a2.5". Upper-casing can lengthen
    // text, as ß becomes SS. A fully transparent colour loses its components: 10, 20, 30 with
    // alpha 0 reads back as four zeros. The error call has a constant argument too, yet it must
    // fail at evaluation and not while parsing.
    const Case cases[] = {
        {R"(["!", true])", "false"},
        {R"(["concat", "a", 1, true])", R"("a1true")"},
        {R"(["concat"])", R"("")"},
        {R"(["concat", "a", null, 2.5])", R"("a2.5")"},
        {R"(["upcase", "straße"])", R"("STRASSE")"},
        {R"(["downcase", "STRASSE Ärger"])", R"("strasse ärger")"},
        {R"(["upcase", "istanbul"])", R"("ISTANBUL")"}, // no Turkish dotted I
        {R"(["downcase", "I"])", R"("i")"},
        {R"(["typeof", ["literal", [1, 2]]])", R"("array<number, 2>")"},
        {R"(["typeof", null])", R"("null")"},
        {R"(["typeof", ["literal", {"a": 1}]])", R"("object")"},
        {R"(["typeof", ["rgb", 1, 2, 3]])", R"("color")"},
        {R"(["to-rgba", ["rgba", 255, 0, 0, 0.5]])", "[255,0,0,0.5]"},
        {R"(["to-rgba", ["rgba", 10, 20, 30, 0]])", "[0,0,0,0]"},
        {R"(["to-rgba", ["rgb", 0, 0, 0]])", "[0,0,0,1]"},
        {R"(["to-rgba", "red"])", "[255,0,0,1]"},
        // Constant calls are evaluated while parsing, so their errors are parse errors.
        {R"(["rgba", 300, 0, 0, 1])",
         "parse: Invalid rgba value [300, 0, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255."},
        {R"(["rgb", 0, -1, 0])",
         "parse: Invalid rgba value [0, -1, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255."},
        {R"(["rgba", 255, 0, 0, 1.5])",
         "parse: Invalid rgba value [255, 0, 0, 1.5]: 'a' must be between 0 and 1."},
        {R"(["error", "Unsupported image type"])", "error: Unsupported image type"},
        {R"(["is-supported-script", "abc"])", "true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json), c.result) << c.json;
    }
}

TEST(BuiltinFunctions, CaseMappingOfTruncatedText) {
    // A sequence cut short by the end of the text must not be read past; the
    // letters before it are still mapped.
    const std::string truncated[] = {"abc\xC3", "abc\xE2\x82", "abc\xF0\x9F\x98"};
    // The texts end one byte short of a two-, three- and four-byte UTF-8 sequence.
    for (const auto& text : truncated) {
        for (const char* name : {"upcase", "downcase"}) {
            auto call = builder::call(name, builder::literal(Value(text)));
            ASSERT_TRUE(call);
            const auto result = call->evaluate({});
            ASSERT_TRUE(result && result->is<std::string>()) << name;
            // Only the three letters are compared; what becomes of the cut sequence is left open.
            EXPECT_EQ(result->get<std::string>().substr(0, 3), std::string(name) == "upcase" ? "ABC" : "abc");
        }
    }
}

// The message gives the accepted types first and then the type of each argument found. For + one
// "number" stands for any count of them. For - with one argument, the one-argument form is named
// and not the two-argument form.
TEST(BuiltinFunctions, SignatureErrors) {
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["+", 1, "x"])", "Expected arguments of type (number), but found (number, string) instead."},
        {R"(["-", "a"])", "Expected arguments of type (number), but found (string) instead."},
        {R"(["zoom", 1])", "Expected arguments of type (), but found (number) instead."},
        {R"(["rgb", 1, 2])",
         "Expected arguments of type (number, number, number), but found (number, number) instead."},
        {R"(["to-rgba", 5])", "Expected arguments of type (color), but found (number) instead."},
    };
    vlr::test::expectParseErrors(cases);
}
