/*
 * Checks how GenericValue reads a parsed JSON document: scalar readers, array and object access,
 * member visiting, moves, and the conversion to GeoJSON. The usual path is text to rapidjson
 * document, document to GenericValue, then free functions that answer with an empty optional, zero
 * or false when the kind does not fit. The document is kept alive beside the value for as long as
 * the value is read. The parseGeoJSON tests start from raw text instead and also pin the error
 * messages.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/present_members.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vlr;
using namespace vlr::style::conversion;

namespace {

// A parse error is recorded with its text but does not stop the test, because EXPECT is non-fatal;
// the caller still receives a document.
rapidjson::Document parseJSON(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// One row of the table: a JSON text and the answer expected from each reader. An empty optional
// means the reader must refuse the value, so "5" in quotes has a string but no number.
struct ScalarCase {
    const char* json;
    bool undefined;
    bool array;
    bool object;
    const char* typeName;
    std::optional<bool> boolean;
    std::optional<double> number;
    std::optional<std::string> string;
    std::optional<Value> value;
};

} // namespace

TEST(GenericValue, ScalarOperationsOnParsedJSON) {
    // Integers are expected in the narrowest fitting kind: 3 as unsigned, -3 as signed, and
    // whatever fits neither as a double. The rows at both ends of the 64-bit ranges guard that
    // choice.
    const std::vector<ScalarCase> cases = {
        // A JSON null is undefined, yet toValue turns it into false.
        {"null", true, false, false, "null", std::nullopt, std::nullopt, std::nullopt, Value(false)},
        {"true", false, false, false, "boolean", true, std::nullopt, std::nullopt, Value(true)},
        {"false", false, false, false, "boolean", false, std::nullopt, std::nullopt, Value(false)},
        {"3", false, false, false, "number", std::nullopt, 3.0, std::nullopt, Value(std::uint64_t{3})},
        {"-3", false, false, false, "number", std::nullopt, -3.0, std::nullopt, Value(std::int64_t{-3})},
        {"3.5", false, false, false, "number", std::nullopt, 3.5, std::nullopt, Value(3.5)},
        // Written with a fraction or an exponent: a double, even when whole.
        {"3.0", false, false, false, "number", std::nullopt, 3.0, std::nullopt, Value(3.0)},
        {"1e2", false, false, false, "number", std::nullopt, 100.0, std::nullopt, Value(100.0)},
        {"18446744073709551615", false, false, false, "number", std::nullopt, 18446744073709551615.0,
         std::nullopt, Value(std::uint64_t{18446744073709551615u})},
        {"-9223372036854775808", false, false, false, "number", std::nullopt, -9223372036854775808.0,
         std::nullopt, Value(std::int64_t{-9223372036854775807 - 1})},
        // Beyond 64 bits: a double.
        {"18446744073709551616", false, false, false, "number", std::nullopt, 18446744073709551616.0,
         std::nullopt, Value(18446744073709551616.0)},
        {"\"5\"", false, false, false, "string", std::nullopt, std::nullopt, "5", Value(std::string("5"))},
        {"\"\"", false, false, false, "string", std::nullopt, std::nullopt, "", Value(std::string())},
        {"[1]", false, true, false, "array", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"{}", false, false, true, "object", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Declared before the value, so it is destroyed after it.
        const rapidjson::Document document = parseJSON(c.json);
        const GenericValue value(document);
        EXPECT_EQ(isUndefined(value), c.undefined);
        EXPECT_EQ(isArray(value), c.array);
        EXPECT_EQ(isObject(value), c.object);
        EXPECT_EQ(typeNameOf(value), c.typeName);
        EXPECT_EQ(toBool(value), c.boolean);
        EXPECT_EQ(toDouble(value), c.number);
        // The float answer is derived from the double column, so a row cannot state two
        // conflicting numbers: 3.5 gives 3.5f, and an empty column demands an empty float too.
        EXPECT_EQ(toNumber(value),
                  c.number ? std::optional<float>(static_cast<float>(*c.number)) : std::nullopt);
        EXPECT_EQ(toString(value), c.string);
        EXPECT_EQ(toValue(value), c.value);
        if (!c.array) {
            // Zero rather than a failure, so a loop bounded by the length does nothing on a
            // non-array, strings and null included.
            EXPECT_EQ(arrayLength(value), 0u);
        }
        if (!c.object) {
            // Looking up a name in a non-object gives an empty optional, the same answer as for a
            // missing member.
            EXPECT_FALSE(objectMember(value, "a"));
            bool visited = false;
            EXPECT_FALSE(eachMember(value, [&](const std::string&, const GenericValue&) {
                visited = true;
                return std::optional<ConversionError>();
            }));
            // The empty result above does not prove this: the visitor returns no error either, so
            // a call to it would go unnoticed without the flag.
            EXPECT_FALSE(visited);
        }
    }
}

TEST(GenericValue, NumberKeepsDoubleAndNarrowsToFloat) {
    const rapidjson::Document document = parseJSON("[0.1, 1e300, -1e300]");
    const GenericValue value(document);
    EXPECT_EQ(toNumber(arrayMember(value, 0)), 0.1f);
    EXPECT_EQ(toDouble(arrayMember(value, 0)), 0.1);
    // Beyond the float range the narrowing saturates instead of being undefined.
    EXPECT_EQ(toNumber(arrayMember(value, 1)), HUGE_VALF);
    EXPECT_EQ(toNumber(arrayMember(value, 2)), -HUGE_VALF);
    // The same element that became infinite as a float is still finite here; the saturation
    // belongs to the narrowing alone.
    EXPECT_EQ(toDouble(arrayMember(value, 1)), 1e300);
}

TEST(GenericValue, ArrayMembers) {
    const rapidjson::Document document = parseJSON(R"(["a", [2, 3], null])");
    const GenericValue value(document);
    // Fatal on a mismatch, since the indexes used below rely on this length.
    ASSERT_EQ(arrayLength(value), 3u);
    EXPECT_EQ(toString(arrayMember(value, 0)), "a");
    const GenericValue nested = arrayMember(value, 1);
    ASSERT_TRUE(isArray(nested));
    ASSERT_EQ(arrayLength(nested), 2u);
    // A whole number inside a nested array keeps its unsigned integer kind, just as at the root.
    EXPECT_EQ(toValue(arrayMember(nested, 1)), Value(std::uint64_t{3}));
    EXPECT_TRUE(isUndefined(arrayMember(value, 2)));
}

TEST(GenericValue, ObjectMembers) {
    const rapidjson::Document document = parseJSON(R"({"a": 1, "b": null, "a": 2, "c": {"d": "e"}})");
    const GenericValue value(document);

    // The first of two members of one name wins.
    const std::optional<GenericValue> a = objectMember(value, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(toDouble(*a), 1.0);
    // A null member is there, and undefined.
    const std::optional<GenericValue> b = objectMember(value, "b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(isUndefined(*b));
    // Names are matched with regard to case: the object has "a" but no "A".
    EXPECT_FALSE(objectMember(value, "A"));
    EXPECT_FALSE(objectMember(value, "z"));
    const std::optional<GenericValue> c = objectMember(value, "c");
    ASSERT_TRUE(c);
    const std::optional<GenericValue> d = objectMember(*c, "d");
    ASSERT_TRUE(d);
    EXPECT_EQ(toString(*d), "e");

    // Visiting differs from lookup: it reports both members named "a", in document order, where
    // objectMember gave just the first. Code that fills a map from a visit has to settle
    // duplicates itself.
    std::vector<std::string> names;
    EXPECT_FALSE(eachMember(value, [&](const std::string& name, const GenericValue&) {
        names.push_back(name);
        return std::optional<ConversionError>();
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a", "c"}));
}

// The one pass answers for every name what a search for that name alone answers: the first member
// of the name, absent when that one is null, even among names of one length.
TEST(GenericValue, PresentMembersAnswerAsTheSearchOfEachName) {
    // Filter, layout and source share a length of six, and minzoom and maxzoom one of seven, so
    // length alone cannot pick the name. The empty name is a legal JSON key and is searched like
    // the others.
    const std::array<std::string_view, 7> names = {"filter",  "layout", "source", "minzoom",
                                                   "maxzoom", "",       "id"};
    // The texts cover shuffled order, near misses such as "minzoo" and "Filter", duplicates with
    // null, and non-objects. In the fourth, filter is null first and an array second, so it counts
    // as absent; layout is {} first, so its later null changes nothing.
    const char* const objects[] = {
        R"({})",
        R"({"id": 1, "filter": 2, "layout": 3, "source": 4, "minzoom": 5, "maxzoom": 6, "": 7})",
        R"({"maxzoom": 6, "source": 4, "other": 0, "layout": 3, "filter": 2, "Filter": 9, "minzoo": 8})",
        R"({"filter": null, "filter": ["all"], "layout": {}, "layout": null})",
        R"({"id": "a", "id": "b", "source": null, "minzoom": 1, "minzoom": 2})",
        R"({"filters": 1, "filte": 2, "i": 3, "idd": 4, "": null, "": 5})",
        R"([1, 2])",
        R"("filter")",
        R"(null)",
    };
    for (const char* text : objects) {
        const rapidjson::Document document = parseJSON(text);
        const GenericValue value(document);
        // Slot i belongs to names[i]. The array is created anew for each text, so a member found
        // in one object cannot pass for a result of the next.
        std::array<std::optional<GenericValue>, names.size()> members;
        presentMembers(value, names, members);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A string_view does not promise a terminating zero, so a temporary string supplies
            // one. It lives until the end of this statement, which covers the call.
            const std::optional<GenericValue> alone = presentMember(value, std::string(names[i]).c_str());
            // Must be fatal: the comparison below dereferences members[i] after testing just the
            // other optional.
            ASSERT_EQ(members[i].has_value(), alone.has_value()) << text << " " << names[i];
            if (alone) {
                EXPECT_EQ(jsonOf(*members[i]), jsonOf(*alone)) << text << " " << names[i];
            }
        }
    }
}

TEST(GenericValue, EachMemberStopsAtFirstError) {
    const rapidjson::Document document = parseJSON(R"({"a": 1, "b": "bad", "c": 3})");
    const GenericValue value(document);
    std::vector<std::string> names;
    // The return type is spelled out because the two return statements have different types,
    // ConversionError and nullopt, from which none could be deduced.
    const std::optional<ConversionError> error = eachMember(
        value, [&](const std::string& name, const GenericValue& member) -> std::optional<ConversionError> {
            names.push_back(name);
            // Tests whether a number is present, not its value, so a member holding 0 would pass.
            if (!toNumber(member)) {
                return ConversionError{name + " must be a number"};
            }
            return std::nullopt;
        });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "b must be a number");
    // The name is recorded before the check, so the failing "b" is listed. The absence of "c" is
    // what proves the visit ended there.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(GenericValue, MovedValueStillReadsTheDocument) {
    const rapidjson::Document document = parseJSON(R"({"k": [1, 2]})");
    // The root value is a temporary that is gone after this statement, so the member found must
    // depend on the document and not on the value it was looked up in.
    std::optional<GenericValue> member = objectMember(GenericValue(document), "k");
    ASSERT_TRUE(member);
    GenericValue moved = std::move(*member);
    // Destroys the source of the move; the moved value has to remain readable without it.
    member.reset();
    EXPECT_EQ(arrayLength(moved), 2u);
    GenericValue other(document);
    // Assignment replaces a value that already reads something else: other was the root object and
    // must now be the array.
    other = std::move(moved);
    EXPECT_TRUE(isArray(other));
}

TEST(GenericValue, ToGeoJSON) {
    {
        const rapidjson::Document document = parseJSON(R"({"type": "Point", "coordinates": [1, 2]})");
        ConversionError error;
        const std::optional<GeoJSON> geojson = toGeoJSON(GenericValue(document), error);
        ASSERT_TRUE(geojson);
        EXPECT_EQ(*geojson, GeoJSON(Geometry(Point<double>(1, 2))));
        // Success leaves the message as it was, so callers should judge by the returned optional.
        EXPECT_EQ(error.message, "");
    }
    {
        const rapidjson::Document document = parseJSON(R"({"type": "LineString", "coordinates": [[1, 2]]})");
        ConversionError error;
        // One position is valid JSON but too few for a line, so this failure comes from the
        // geometry rules and not from the parser.
        EXPECT_FALSE(toGeoJSON(GenericValue(document), error));
        EXPECT_EQ(error.message, "A line string must have two or more coordinate points.");
    }
}

TEST(GenericValue, ParseGeoJSONText) {
    struct Case {
        std::string text;
        std::optional<GeoJSON> expected;
        std::string message;
    };
    // Offsets count bytes from zero. In the row ending in "} x", the closing brace is byte 39, the
    // space 40 and the x 41, which is the offset reported. For bad encoding the offset is that of
    // the first byte of the broken sequence: in "Po\xe9nt" the value's quote is byte 9, so \xe9 is
    // byte 12.
    const std::vector<Case> cases = {
        {R"({"type": "Point", "coordinates": [1.5, -2]})", GeoJSON(Geometry(Point<double>(1.5, -2))), ""},
        {"{", std::nullopt, "Missing a name for object member. at offset 1"},
        {"", std::nullopt, "The document is empty. at offset 0"},
        {R"({"type": "Point", "coordinates": [1, 2]} x)", std::nullopt,
         "The document root must not be followed by other values. at offset 41"},
        {"// comment\n{}", std::nullopt, "Invalid value. at offset 0"},
        {"[]", std::nullopt, "GeoJSON must be an object"},
        {R"({"type": "Feature"})", std::nullopt, "Feature must have a geometry property"},
        // Invalid UTF-8 fails, in a key, in a value and in a name that would be echoed back.
        {"{\"type\": \"Point\", \"coordinates\": [1, 2], \"\xff\": 1}", std::nullopt,
         "Invalid encoding in string. at offset 42"},
        {"{\"type\": \"Feature\", \"geometry\": null, \"properties\": {\"a\": \"\xc3\x28\"}}", std::nullopt,
         "Invalid encoding in string. at offset 59"},
        {"{\"type\": \"Po\xe9nt\"}", std::nullopt, "Invalid encoding in string. at offset 12"},
        {"{\"type\": \"Feature\", \"geometry\": null, \"properties\": {\"name\": \"\xc3\xa9\"}}",
         [] {
             GeoJSONFeature feature;
             // The bytes c3 a9 form a complete two-byte sequence and must come through unchanged;
             // c3 28 above fails because 28 is not a continuation byte.
             feature.properties = {{"name", std::string("\xc3\xa9")}};
             return GeoJSON(feature);
         }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConversionError error;
        EXPECT_EQ(parseGeoJSON(c.text, error), c.expected);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(GenericValue, ParseGeoJSONReadsEveryCoordinateAsItsNearestDouble) {
    ConversionError error;
    const std::optional<GeoJSON> parsed = parseGeoJSON(test::ulpSensitivePoints(), error);
    ASSERT_TRUE(parsed) << error.message;
    // Checked before get, which needs the variant to hold this very type.
    ASSERT_TRUE(parsed->is<FeatureCollection>());
    // Compared for equality with no tolerance, so a parser that rounds a coordinate to a
    // neighbouring double fails here.
    EXPECT_EQ(test::pointsOf(parsed->get<FeatureCollection>()), test::ulpSensitiveExpected());
}

TEST(GenericValue, ParseGeoJSONOfDeepNestingFailsWithoutCrashing) {
    // The brackets and braces balance, so depth is the sole reason to refuse this text. A parser
    // recursing once per bracket would need 100000 nested calls and could exhaust the stack.
    const std::string deep = R"({"type": "Feature", "geometry": null, "properties": {"a": )" +
                             std::string(100000, '[') + std::string(100000, ']') + "}}";
    ConversionError error;
    EXPECT_FALSE(parseGeoJSON(deep, error));
    EXPECT_EQ(error.message, "GeoJSON is nested too deeply");
}
