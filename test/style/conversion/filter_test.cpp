/*
 * Checks what a JSON filter turns into, whether it is written in the legacy syntax or as an
 * expression: which syntax it is taken for, which expression results, and which message explains a
 * refusal. Text passes through parseJSON and GenericValue into convertFilter, whose result carries
 * both the filter and the error text, so one table can hold successes and refusals side by side.
 * Expressions are compared as the JSON they write back, and a smaller table evaluates legacy
 * filters on two features. The last test bounds the nesting depth for both syntaxes.
 */
#include "conversion_test_util.hpp"

#include <vlr/style/conversion/filter.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// Holds both sides of one conversion, so that a test can look at the refusal message when there is
// no filter.
struct Converted {
    // Empty when the conversion was refused, so the tests check it before they look inside.
    std::optional<Filter> filter;
    std::string message;
};

// Copies the message whether or not the conversion succeeded. Tests compare it for an expected
// refusal and print it when a conversion that should have succeeded did not.
Converted convertFilter(const std::string& json) {
    const auto document = test::parseJSON(json);
    ConversionError error;
    Converted result;
    result.filter = convert<Filter>(GenericValue(document), error);
    result.message = error.message;
    return result;
}

// Builds the message without a position. For ["foo", "a"] the expected text has "[0]: " put in
// front by the table row, while ["<", "$type", "Point"] reports the unknown name "filter-type-<"
// with no position, so the prefix cannot be part of this helper.
std::string unknown(const std::string& name) {
    return "Unknown expression \"" + name + R"(". If you wanted a literal array, use ["literal", [...]].)";
}

// Expected for true, for an object and for an empty array, and also for a bare true among the
// members of a legacy "all". A null filter is different: it converts, to "true".
const std::string notArray = "filter value must be a non empty array";
// Expected where a legacy operator finds something other than a property name, including an
// expression such as ["get", "a"] used inside a combination that was taken for legacy.
const std::string notString = "filter property must be a string";

} // namespace

// The choice of syntax comes before any conversion and does not depend on the filter being valid:
// ["foo", "a"] counts as an expression although converting it fails, and ["in", "a"] counts as
// legacy.
TEST(ConvertFilter, SyntaxIsJudgedByShape) {
    struct Case {
        std::string json;
        bool expression;
    };
    // Small differences in shape flip the answer. A three-element comparison is an expression only
    // if an operand is an array, so ["==", "a", "b"] is legacy, while the two- and four-element
    // forms are expressions. "has" is legacy for "$id" and "$type". In "all" and "any" one legacy
    // member makes the whole legacy, at any depth, and a boolean member does not decide: beside
    // ["==", "a", 1] the result is legacy, beside ["==", ["get", "a"], 1] it is an expression.
    const std::vector<Case> cases = {
        {"null", false},
        {"true", false},
        {"[]", false},
        {R"([1, "a"])", false},
        {R"(["has"])", false},
        {R"(["has", "a"])", true},
        {R"(["has", "$id"])", false},
        {R"(["has", "$type"])", false},
        {R"(["has", 1])", false},
        {R"(["!has", "a"])", false},
        {R"(["none"])", false},
        {R"(["!in", "a", ["b"]])", false},
        {R"(["in", "a"])", false},
        {R"(["in", "a", "b", "c"])", false},
        {R"(["in", "a", ["literal", ["b"]]])", true},
        {R"(["in", 1, "b"])", true},
        {R"(["==", "a", "b"])", false},
        {R"(["==", "a"])", true},
        {R"(["==", "a", "b", "c"])", true},
        {R"(["==", ["get", "a"], "b"])", true},
        {R"(["<", "a", ["literal", 1]])", true},
        {R"(["all"])", true},
        {R"(["any"])", true},
        {R"(["all", ["==", "a", 1], true])", false},
        {R"(["all", ["==", ["get", "a"], 1], true])", true},
        {R"(["any", ["all", ["has", "$id"]]])", false},
        {R"(["foo", "a"])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto document = test::parseJSON(c.json);
        EXPECT_EQ(isExpressionFilter(GenericValue(document)), c.expression);
    }
}

// Negated legacy operators have no expression of their own: "!=", "!in" and "!has" come out as "!"
// around the positive form, and "none" as "!" around "any". The "$type" and "$id" names pick
// separate operators and disappear from the arguments, as in ["==", "$id", 5], which becomes
// ["filter-id-==", 5].
TEST(ConvertFilter, Conversion) {
    struct Case {
        std::string json;
        // The expression written back, or the message of the refusal.
        std::string expected;
        // Stands before the legacy form, so a row that gives a legacy form has to spell out true,
        // while a refusal ends with false.
        bool converts = true;
        // The legacy form kept for reading back; empty for none.
        std::string legacy = {};
    };
    const std::vector<Case> cases = {
        {"null", "true"},
        {"true", notArray, false},
        {"[]", notArray, false},
        {R"({"==": 1})", notArray, false},
        {R"([1, "a", "b"])", "filter operator must be a string", false},
        // Expression filters keep no legacy form.
        {R"(["==", ["get", "a"], "b"])", R"(["==",["get","a"],"b"])"},
        // Folded: the string "a" is not in the list.
        {R"(["in", "a", ["literal", ["b", "c"]]])", "false"},
        {R"(["in", ["get", "a"], ["literal", ["b", "c"]]])", R"(["in",["get","a"],["literal",["b","c"]]])"},
        {R"(["has", "a"])", R"(["has","a"])"},
        {R"(["all"])", "true"},
        {R"(["any"])", "false"},
        {R"(["get", "a"])", R"(["boolean",["get","a"]])"},
        {R"(["foo", "a"])", "[0]: " + unknown("foo"), false},
        {R"(["==", ["get", "a"]])", "Expected two or three arguments.", false},
        // Legacy comparisons.
        {R"(["==", "a", "b"])", R"(["filter-==","a","b"])", true, R"(["==","a","b"])"},
        {R"(["!=", "a", 1])", R"(["!",["filter-==","a",1]])", true, R"(["!=","a",1])"},
        {R"(["<", "a", 1])", R"(["filter-<","a",1])", true, R"(["<","a",1])"},
        {R"([">", "a", "m"])", R"(["filter->","a","m"])", true, R"([">","a","m"])"},
        {R"(["<=", "a", 1])", R"(["filter-<=","a",1])", true, R"(["<=","a",1])"},
        {R"([">=", "a", 1])", R"(["filter->=","a",1])", true, R"([">=","a",1])"},
        {R"(["==", "$type", "Point"])", R"(["filter-type-==","Point"])", true, R"(["==","$type","Point"])"},
        {R"(["!=", "$type", "Point"])", R"(["!",["filter-type-==","Point"]])", true,
         R"(["!=","$type","Point"])"},
        {R"(["<", "$type", "Point"])", unknown("filter-type-<"), false},
        {R"(["==", "$id", 5])", R"(["filter-id-==",5])", true, R"(["==","$id",5])"},
        {R"([">", "$id", 5])", R"(["filter-id->",5])", true, R"([">","$id",5])"},
        {R"(["<=", "$id", "k"])", R"(["filter-id-<=","k"])", true, R"(["<=","$id","k"])"},
        {R"(["==", 5, "x"])", notString, false},
        {R"(["==", "a", {"b": 1}])", R"(Bare objects invalid. Use ["literal", {...}] instead.)", false},
        {R"(["<", "a", true])",
         "Expected arguments of type (string, number) | (string, string), but found (string, boolean) "
         "instead.",
         false},
        // Membership, with more values than fit in place.
        {R"(["in", "a", "b", "c"])", R"(["filter-in","a","b","c"])", true, R"(["in","a","b","c"])"},
        {R"(["in", "class", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", 1, null])",
         R"(["filter-in","class","a","b","c","d","e","f","g","h","i","j",1,null])", true,
         R"(["in","class","a","b","c","d","e","f","g","h","i","j",1,null])"},
        {R"(["!in", "a", "b"])", R"(["!",["filter-in","a","b"]])", true, R"(["!in","a","b"])"},
        {R"(["in", "$type", "Point", "Polygon"])", R"(["filter-type-in","Point","Polygon"])", true,
         R"(["in","$type","Point","Polygon"])"},
        {R"(["!in", "$id", 1, 2])", R"(["!",["filter-id-in",1,2]])", true, R"(["!in","$id",1,2])"},
        {R"(["!in", 1, 2])", notString, false},
        {R"(["in", "$type", 1])", "[1]: Expected string but found number instead.", false},
        // Presence.
        {R"(["has", "$id"])", R"(["filter-has-id"])", true, R"(["has","$id"])"},
        {R"(["has", "$type"])", "true", true, R"(["has","$type"])"},
        {R"(["!has", "a"])", R"(["!",["filter-has","a"]])", true, R"(["!has","a"])"},
        {R"(["!has", "$id"])", R"(["!",["filter-has-id"]])", true, R"(["!has","$id"])"},
        {R"(["!has", 1])", notString, false},
        // Operators alone.
        {R"(["none"])", "true", true, R"(["none"])"},
        {R"(["has"])", "true", true, R"(["has"])"},
        {R"(["in"])", "true", true, R"(["in"])"},
        // Combinations: every member is converted as a legacy filter.
        {R"(["all", ["any"], ["has", "$id"]])", R"(["all",false,["filter-has-id"]])", true,
         R"(["all",["any"],["has","$id"]])"},
        {R"(["any", ["==", "a", 1], ["has", "$id"]])", R"(["any",["filter-==","a",1],["filter-has-id"]])",
         true, R"(["any",["==","a",1],["has","$id"]])"},
        {R"(["none", ["==", "a", 1], ["has", "b"]])",
         R"(["!",["any",["filter-==","a",1],["filter-has","b"]]])", true,
         R"(["none",["==","a",1],["has","b"]])"},
        {R"(["all", ["==", "a", 1], true])", notArray, false},
        {R"(["all", ["==", ["get", "a"], 1], ["has", "$id"]])", notString, false},
        // An operator of neither syntax lets features pass inside a legacy filter,
        // and a part that is no plain value reads back as null.
        {R"(["all", ["foo", {"x": 1}], ["has", "$id"]])", R"(["all",true,["filter-has-id"]])", true,
         R"(["all",["foo",null],["has","$id"]])"},
        {R"(["all", ["within", 1], ["has", "$id"]])",
         "'within' expression requires valid geojson source that contains polygon geometry type.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto converted = convertFilter(c.json);
        // Compares the outcome itself, so a conversion that succeeds where a refusal is expected
        // fails too. A mismatch ends the test, because the checks below depend on which outcome it
        // was.
        ASSERT_EQ(converted.filter.has_value(), c.converts) << converted.message;
        // A refused filter has nothing to dereference, so the loop has to move on before the
        // expression checks.
        if (!c.converts) {
            EXPECT_EQ(converted.message, c.expected);
            continue;
        }
        // Both levels are checked, the member itself and what it points to, because the next line
        // dereferences through both.
        ASSERT_TRUE(converted.filter->expression && *converted.filter->expression);
        EXPECT_EQ(test::serialized(**converted.filter->expression), c.expected);
        // An empty expectation is a check as well: the filter must then hold no legacy form, so a
        // row that forgets to list one fails.
        if (c.legacy.empty()) {
            EXPECT_FALSE(converted.filter->legacyFilter);
        } else {
            ASSERT_TRUE(converted.filter->legacyFilter);
            EXPECT_EQ(test::jsonOf(*converted.filter->legacyFilter), c.legacy);
        }
    }
}

// Runs the converted expressions instead of reading their text, with one feature that has every
// property the filters name and one that lacks some of them.
TEST(ConvertFilter, LegacyFiltersSelectFeatures) {
    GeoJSONFeature road;
    road.geometry = LineString<double>{{0, 0}, {1, 1}};
    road.properties.emplace("class", std::string("street"));
    road.properties.emplace("lanes", std::uint64_t(2));
    // Only the road has an id, which lets ["has", "$id"] and ["==", "$id", 7] tell the two
    // features apart.
    road.id = std::uint64_t(7);

    // Has neither "lanes" nor an id. ["<", "lanes", 2] is therefore false for both features: the
    // road's 2 is not below 2, and the park has no value to compare.
    GeoJSONFeature park;
    park.geometry = Point<double>{0, 0};
    park.properties.emplace("class", std::string("park"));

    struct Case {
        std::string json;
        bool road;
        bool park;
    };
    // Each row gives the expected answer for the road, then for the park. The "none" row is true
    // for the road because "street" is neither "park" nor "water", and false for the park because
    // its first member matches.
    const std::vector<Case> cases = {
        {R"(["==", "class", "street"])", true, false},
        {R"(["!=", "class", "street"])", false, true},
        {R"([">=", "lanes", 2])", true, false},
        {R"(["<", "lanes", 2])", false, false},
        {R"(["in", "class", "a", "b", "c", "d", "e", "f", "g", "h", "i", "park"])", false, true},
        {R"(["!in", "class", "park"])", true, false},
        {R"(["has", "lanes"])", true, false},
        {R"(["!has", "lanes"])", false, true},
        {R"(["has", "$id"])", true, false},
        {R"(["==", "$id", 7])", true, false},
        {R"(["in", "$type", "LineString", "Polygon"])", true, false},
        {R"(["==", "$type", "Point"])", false, true},
        {R"(["all", ["has", "class"], ["!has", "lanes"]])", false, true},
        {R"(["none", ["==", "class", "park"], ["==", "class", "water"]])", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto converted = convertFilter(c.json);
        ASSERT_TRUE(converted.filter) << converted.message;
        // Refers to the expression owned by the conversion result, which stays alive until the end
        // of this iteration.
        const auto& expression = **converted.filter->expression;
        EXPECT_EQ(*style::expression::evaluateOnFeature(expression, std::nullopt, road), c.road);
        EXPECT_EQ(*style::expression::evaluateOnFeature(expression, std::nullopt, park), c.park);
    }
}

TEST(ConvertFilter, NestingIsBoundedInEitherSyntax) {
    // Repeats the opening text, places the leaf, then closes as many times. With the opening of an
    // "all", the leaf ["has", "$id"] and depth 2 this gives ["all", ["all", ["has", "$id"]]].
    const auto nested = [](const std::string& open, const std::string& leaf, const std::string& close,
                           std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += open;
        }
        text += leaf;
        for (std::size_t i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    const std::string tooDeep = style::expression::nestedTooDeeplyMessage;

    // Well within the limit both syntaxes convert.
    EXPECT_TRUE(convertFilter(nested(R"(["all", )", R"(["has", "$id"])", "]", 100)).filter);
    // Only the leaf differs from the case above. An "all" takes its syntax from its members, so
    // "a" in place of "$id" turns the whole nest into an expression.
    EXPECT_TRUE(convertFilter(nested(R"(["all", )", R"(["has", "a"])", "]", 100)).filter);

    // 300 levels are over the limit but still modest; 20000 shows that the refusal comes from
    // counting levels and not from how much stack happens to be left. Input this deep gets past
    // the parser because parseJSON reads iteratively.
    for (const std::size_t depth : {300, 20000}) {
        SCOPED_TRACE(depth);
        // Legacy all the way down.
        auto converted = convertFilter(nested(R"(["all", )", R"(["has", "$id"])", "]", depth));
        EXPECT_FALSE(converted.filter);
        // An exact match, so no chain of argument positions may pile up in front of the message on
        // its way out of the nest.
        EXPECT_EQ(converted.message, tooDeep);
        // Expression syntax all the way down.
        converted = convertFilter(nested(R"(["all", )", R"(["has", "a"])", "]", depth));
        EXPECT_FALSE(converted.filter);
        EXPECT_EQ(converted.message, tooDeep);
        // Deep parts that no conversion step looks at are still written back.
        converted =
            convertFilter(R"(["all", ["foo", )" + nested("[", "1", "]", depth) + R"(], ["has", "$id"]])");
        // Inside a legacy filter ["foo", ...] converts to true without a look at its argument, so
        // this refusal can only come from keeping the legacy form for reading back.
        EXPECT_FALSE(converted.filter);
        EXPECT_EQ(converted.message, tooDeep);
        // Here the depth sits in the operand of a comparison. The array operand alone would make
        // that member an expression, but ["has", "$id"] beside it keeps the whole filter legacy.
        converted = convertFilter(R"(["all", ["==", "a", [)" + nested("[", "1", "]", depth) +
                                  R"(, 1]], ["has", "$id"]])");
        EXPECT_FALSE(converted.filter);
        EXPECT_EQ(converted.message, tooDeep);
    }
}
