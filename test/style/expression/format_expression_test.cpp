/*
 * Checks the format operator from parsing through evaluation to serialisation, then two neighbours
 * that work on its output: the per-section override and the text field property. Expected values
 * are mostly built section by section and compared whole. Trees come from JSON where the parser's
 * own type checks matter, and from builder calls where those checks must be bypassed. Features are
 * stubs on the stack, referred to by pointer from the context.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/format_expression.hpp>
#include <vlr/style/property_expression.hpp>

#include <gtest/gtest.h>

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

// Returns an empty value after recording a failure, so the caller's loop can go on to its next
// row. The recorded failure still fails the test, even for a row that expects no sections.
Formatted evaluateFormatted(const std::string& json, const EvaluationContext& context = {}) {
    auto parsed = parseExpression(json);
    if (!parsed.expression) {
        ADD_FAILURE() << json << ": " << parsed.errors;
        return {};
    }
    const auto result = parsed.expression->evaluate(context);
    if (!result || !result->is<Formatted>()) {
        ADD_FAILURE() << json << ": " << vlr::test::describe(result);
        return {};
    }
    return result->get<Formatted>();
}

// Only the text is set; callers add the options they expect, and everything else stays at its
// default.
FormattedSection text(std::string t) {
    FormattedSection section;
    section.text = std::move(t);
    return section;
}

} // namespace

TEST(FormatExpression, ParseErrors) {
    // Errors from a nested value carry the path [1] in these rows whichever argument is at fault.
    // For example, the bad font-scale sits inside the object at index 2 of its array. Where the
    // section itself cannot be parsed, a second line from format follows the nested message.
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["format"])", "Expected at least one argument."},
        {R"(["format", {"font-scale": 2}])", "First argument must be an image or text section."},
        {R"(["format", "a", {}, {}])",
         "[1]: Bare objects invalid. Use [\"literal\", {...}] instead.\nCannot parse formatted section."},
        {R"(["format", "a", {"font-scale": "x"}])", "[1]: Expected number but found string instead."},
        {R"(["format", "a", {"text-font": "x"}])", "[1]: Expected array<string> but found string instead."},
        {R"(["format", "a", {"text-color": 1}])", "[1]: Expected color but found number instead."},
        {R"(["format", "a", "b", ["linear"]])",
         "[1][0]: Unknown expression \"linear\". If you wanted a literal array, use [\"literal\", [...]].\n"
         "Cannot parse formatted section."},
    };
    vlr::test::expectParseErrors(cases);
    // Unknown option keys are ignored.
    EXPECT_TRUE(parseExpression(R"(["format", "a", {"color": 1}])").expression);
}

TEST(FormatExpression, Sections) {
    FormattedSection styled = text("big");
    styled.fontScale = 1.5;
    styled.fontStack = std::vector<std::string>{"Open Sans Bold", "Arial Unicode MS Bold"};
    styled.textColor = Color(1, 0, 0, 1);
    // The expected icon section has no font scale, although its row passes 2.
    FormattedSection icon;
    icon.image = Image("marker", false);
    struct Case {
        const char* json;
        std::vector<FormattedSection> sections;
    };
    // Null and an empty image name are treated differently: null still produces a section with
    // empty text, while the empty image produces none, so the text sections around it become
    // neighbours. The number 3 becomes the text "3", and a missing options object means the same
    // as an empty one.
    const Case cases[] = {
        {R"(["format", "a"])", {text("a")}},
        {R"(["format", "a", "b", {}])", {text("a"), text("b")}},
        {R"(["format", "big", {"font-scale": 1.5, "text-font": ["literal", ["Open Sans Bold",
           "Arial Unicode MS Bold"]], "text-color": "red"}])",
         {styled}},
        {R"(["format", null, {}, 3, {}])", {text(""), text("3")}},
        {R"(["format", ["image", "marker"], {"font-scale": 2}])", {icon}},
        {R"(["format", ["image", ""]])", {}},
        {R"(["format", "a", ["image", ""], "b"])", {text("a"), text("b")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateFormatted(c.json), Formatted(c.sections)) << c.json;
    }
}

TEST(FormatExpression, EvaluationErrors) {
    vlr::test::StubFeature feature;
    // Mixing a string and a number makes the item type value, which is why the message names
    // array<value, 2> and not an array of strings.
    feature.properties = {{"fonts", std::vector<vlr::Value>{std::string("a"), std::uint64_t(1)}},
                          {"color", std::string("red")}};
    EvaluationContext context;
    context.feature = &feature;
    struct Case {
        const char* json;
        const char* result;
    };
    // An error in any section or option fails the whole expression, and where two options fail,
    // the font scale's error is the one reported.
    const Case cases[] = {
        // The options are asserted to their types before format sees them.
        {R"(["format", "a", {"text-font": ["get", "fonts"]}])",
         "error: Expected value to be of type array<string>, but found array<value, 2> instead."},
        {R"(["format", "a", {}, ["error", "last"]])", "error: last"},
        {R"(["format", "a", {"font-scale": ["error", "scale"], "text-color": ["error", "color"]}])",
         "error: scale"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, context), c.result) << c.json;
    }
    // A colour read from the feature is coerced.
    const Formatted colored =
        evaluateFormatted(R"(["format", "a", {"text-color": ["get", "color"]}])", context);
    // Fatal, because the next line indexes the first section.
    ASSERT_EQ(colored.sections().size(), 1u);
    EXPECT_EQ(colored.sections()[0].textColor, Color(1, 0, 0, 1));

    // Built in code, the options may hold anything.
    struct Built {
        const char* option;
        Value value;
        const char* message;
    };
    const Built built[] = {
        {"text-font", ValueArray{std::string("a"), 1.0},
         "Format text-font option must evaluate to an array of strings"},
        {"text-font", Null, "Format text-font option must evaluate to an array of strings"},
        {"text-color", std::string("red"), "Format text-color option must evaluate to Color"},
    };
    for (const auto& b : built) {
        // Building the section directly skips the parser, so no assertion is wrapped around the
        // option and the wrong type reaches format's own check at evaluation.
        FormatExpressionSection section(builder::literal("a"));
        (std::string(b.option) == "text-font" ? section.textFont : section.textColor) =
            builder::literal(b.value);
        const FormatExpression format({section});
        // An empty context is enough, since the section holds only literals.
        const auto result = format.evaluate({});
        ASSERT_FALSE(result) << b.option;
        EXPECT_EQ(result.error().message, b.message);
    }
}

TEST(FormatExpression, SerialisesAndParsesBack) {
    const char* const cases[] = {
        R"(["format", ["get", "a"], {"font-scale": 1.5}, "b"])",
        R"(["format", ["get", "a"], {"text-font": ["literal", ["x"]], "text-color": ["get", "c"]}])",
        R"(["format", ["image", ["get", "icon"]], {}, ["get", "label"], {}])",
    };
    for (const char* json : cases) {
        auto parsed = parseExpression(json);
        ASSERT_TRUE(parsed.expression) << json << ": " << parsed.errors;
        // The round trip is judged by comparing trees, not text, because the serialised form need
        // not match the input's spelling, as the missing options object below shows.
        const std::string serialized = stringifyJSON(fromFeatureValue(parsed.expression->serialize()));
        auto again = parseExpression(serialized);
        ASSERT_TRUE(again.expression) << serialized << ": " << again.errors;
        EXPECT_TRUE(*again.expression == *parsed.expression) << serialized;
    }
    auto twoSections = parseExpression(R"(["format", ["get", "a"], {"font-scale": 1.5}, "b"])").expression;
    ASSERT_TRUE(twoSections);
    const vlr::Value serialized = twoSections->serialize();
    const auto& array = serialized.get<std::vector<vlr::Value>>();
    // The input array has four elements, but an options object is written after every section,
    // even one that had none. That gives five: the operator name, then two pairs of section and
    // options.
    ASSERT_EQ(array.size(), 5u);
    EXPECT_EQ(array[2], vlr::Value(PropertyMap{{"font-scale", 1.5}}));
    EXPECT_EQ(array[4], vlr::Value(PropertyMap{}));
    // The dependency comes from the nested get and must be passed up to the format node.
    EXPECT_TRUE(twoSections->has(Dependency::Feature));
}

// An override looks for its property in the context's current section first, and falls back to its
// own default, here either a constant or an expression over the feature.
TEST(FormatExpression, SectionOverride) {
    const Color blue(0, 0, 1, 1);
    FormatSectionOverride constant(type::Color, blue, "text-color");
    std::shared_ptr<const Expression> fromFeature = builder::toColor(builder::get("color"));
    FormatSectionOverride computed(type::Color, style::PropertyExpression<Color>(fromFeature, blue),
                                   "text-color");
    // Even a constant default reports a feature dependency.
    EXPECT_EQ(constant.dependencies(), Dependency::Feature);
    EXPECT_TRUE(computed.has(Dependency::Feature));

    FormattedSection red = text("r");
    red.textColor = Color(1, 0, 0, 1);
    const vlr::Value redSection = formattedSectionProperties(red);
    // Translucent colours come back exactly, whatever rounding the colour's
    // text form makes.
    const Color translucentWhite(0.51f, 0.51f, 0.51f, 0.51f);
    FormattedSection white = text("w");
    white.textColor = translucentWhite;
    const vlr::Value whiteSection = formattedSectionProperties(white);
    const Color faintRed(0.125f, 0, 0, 0.125f);
    FormattedSection faint = text("f");
    faint.textColor = faintRed;
    const vlr::Value faintSection = formattedSectionProperties(faint);
    const vlr::Value plainSection = formattedSectionProperties(text("p"));
    // A value that is present wins even with the wrong type: the integer 5 comes back as the
    // number 5.0, and neither the colour type nor the default replaces it.
    const vlr::Value number = PropertyMap{{"text-color", std::uint64_t(5)}};
    // A section that is not an object can hold no property, so it must behave like a missing
    // section.
    const vlr::Value notAnObject = std::string("x");

    vlr::test::StubFeature feature;
    feature.properties = {{"color", std::string("lime")}};
    struct Case {
        const vlr::Value* section;
        Value constantResult;
        Value computedResult;
    };
    // The feature's colour is lime, that is (0, 1, 0, 1), so wherever the section has no colour
    // the constant override gives blue and the computed one gives green.
    const Case cases[] = {
        {&redSection, Color(1, 0, 0, 1), Color(1, 0, 0, 1)},
        {&whiteSection, translucentWhite, translucentWhite},
        {&faintSection, faintRed, faintRed},
        {&plainSection, blue, Color(0, 1, 0, 1)},
        {&number, 5.0, 5.0},
        {&notAnObject, blue, Color(0, 1, 0, 1)},
        {nullptr, blue, Color(0, 1, 0, 1)},
    };
    for (const auto& c : cases) {
        EvaluationContext context;
        context.feature = &feature;
        // This may be null, which stands for evaluating outside any section.
        context.formattedSection = c.section;
        const auto a = constant.evaluate(context);
        const auto b = computed.evaluate(context);
        // Both results must hold values before they are dereferenced below.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, c.constantResult) << stringifyJSON(*a);
        EXPECT_EQ(*b, c.computedResult) << stringifyJSON(*b);
    }
    EXPECT_TRUE(constant == FormatSectionOverride(type::Color, blue, "text-color"));
    // Equality takes in the property name as well as the default.
    EXPECT_FALSE(constant == FormatSectionOverride(type::Color, blue, "icon-color"));
    EXPECT_FALSE(constant == computed);
    // Only the operator name is written out, without the default or the property name, so this
    // text alone cannot rebuild the node.
    EXPECT_EQ(constant.serialize(),
              vlr::Value(std::vector<vlr::Value>{std::string("format-section-override")}));
}

// A text field's value is taken out of the evaluation result when the result owns it; a result
// that refers to the tree's own value (a constant) must be copied, or the next evaluation would
// find it emptied.
TEST(FormatExpression, TextFieldPropertyTakesOnlyWhatItOwns) {
    struct Case {
        const char* json;
        std::vector<std::string> texts;
    };
    // The rows alternate between results made from the feature and results held by the tree. In
    // the row with "at", the index is read from the feature, so the expression is not constant,
    // yet the string it finds belongs to a literal in the tree.
    const Case cases[] = {
        {R"(["get", "name"])", {"Ålesund"}},
        {R"(["format", ["get", "name"], {}, " ", {}, ["get", "name"], {"font-scale": 0.8}])",
         {"Ålesund", " ", "Ålesund"}},
        {R"(["literal", "constant"])", {"constant"}},
        {R"(["format", "a", {"font-scale": 2}, "b", {}])", {"a", "b"}},
        // A text past the short-string size, taken from the feature or from the tree.
        {R"(["get", "long"])", {"Llanfairpwllgwyngyll railway station"}},
        {R"(["string", ["at", ["get", "first"], ["literal", ["a constant too long to be kept in place"]]]])",
         {"a constant too long to be kept in place"}},
        {R"(["get", "rank"])", {"12"}},
    };
    vlr::test::StubFeature feature;
    feature.properties = PropertyMap{{"name", std::string("Ålesund")},
                                     {"long", std::string("Llanfairpwllgwyngyll railway station")},
                                     {"rank", std::uint64_t(12)},
                                     {"first", 0.0}};
    EvaluationContext context;
    context.feature = &feature;
    for (const Case& c : cases) {
        // Asking for the formatted type makes the parser accept plain strings and numbers and
        // convert them, so rank 12 arrives as the text "12".
        auto parsed = parseExpression(c.json, ValueType(type::Formatted));
        ASSERT_TRUE(parsed.expression) << c.json << ": " << parsed.errors;
        const style::PropertyExpression<Formatted> property(std::move(parsed.expression));
        // One evaluation would not reveal a stolen constant: round 0 would still see the text, and
        // only round 1 would find it gone.
        for (int round = 0; round < 3; ++round) {
            // A failed evaluation would show up as the text "fallback", which no row expects.
            const Formatted value = property.evaluate(context, Formatted("fallback"));
            std::vector<std::string> texts;
            for (const FormattedSection& section : value.sections()) {
                texts.push_back(section.text);
            }
            EXPECT_EQ(texts, c.texts) << c.json << " round " << round;
        }
    }
}
