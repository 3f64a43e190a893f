/*
 * Compares expressions built in C++ with the same expressions parsed from JSON. Each pair must be
 * equal, serialize alike and match a third copy made by `fromJSONText`. Further tests look at the
 * children and result types of built expressions and at input that has to be refused. Builders and
 * `fromJSONText` report failure with a null pointer, so the tests check a pointer before using it.
 */
#include "operator_test_support.hpp"

#include <vlr/style/expression/dsl.hpp>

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
namespace dsl = vlr::style::expression::builder;
using vlr::test::parseExpression;

namespace {

// Moves the pointers into a vector one at a time, because a braced initializer list would have to
// copy them. A null second argument is left out, giving a list of one.
std::vector<dsl::ExpressionPtr> list(dsl::ExpressionPtr a, dsl::ExpressionPtr b = nullptr) {
    std::vector<dsl::ExpressionPtr> result;
    result.push_back(std::move(a));
    if (b) {
        result.push_back(std::move(b));
    }
    return result;
}

} // namespace

TEST(ExpressionBuilders, MatchParsedExpressions) {
    struct Case {
        const char* json;
        dsl::ExpressionPtr built;
    };
    Case cases[] = {
        {R"(["get", "name"])", dsl::get("name")},
        {R"(["zoom"])", dsl::call("zoom")},
        {R"(["concat", ["get", "a"], "-", ["get", "b"]])",
         [] {
             // `list` takes at most two expressions, so three parts are gathered in a lambda that
             // is called on the spot.
             std::vector<dsl::ExpressionPtr> parts;
             parts.push_back(dsl::get("a"));
             parts.push_back(dsl::literal("-"));
             parts.push_back(dsl::get("b"));
             return dsl::concat(std::move(parts));
         }()},
        {R"(["number", ["get", "n"], 0])", dsl::number(dsl::get("n"), dsl::literal(Value(0.0)))},
        {R"(["string", ["get", "s"]])", dsl::string(dsl::get("s"))},
        {R"(["boolean", ["get", "b"], false])", dsl::boolean(dsl::get("b"), dsl::literal(Value(false)))},
        {R"(["to-color", ["get", "c"], "red"])", dsl::toColor(dsl::get("c"), dsl::literal("red"))},
        {R"(["to-string", ["get", "c"]])", dsl::toString(dsl::get("c"))},
        {R"(["to-padding", ["get", "p"]])", dsl::toPadding(dsl::get("p"))},
        {R"(["==", ["get", "k"], "v"])", dsl::compare("==", dsl::get("k"), dsl::literal("v"))},
        {R"(["!=", ["get", "k"], ["get", "j"]])", dsl::compare("!=", dsl::get("k"), dsl::get("j"))},
        {R"(["image", ["concat", ["get", "icon"], "-15"]])",
         dsl::image(dsl::concat(list(dsl::get("icon"), dsl::literal("-15"))))},
        {R"(["+", ["zoom"], 1])", dsl::call("+", list(dsl::call("zoom"), dsl::literal(Value(1.0))))},
        {R"(["-", ["zoom"]])", dsl::call("-", dsl::call("zoom"))},
        {R"(["filter-in", "a", 1, 2])",
         [] {
             std::vector<dsl::ExpressionPtr> parts;
             parts.push_back(dsl::literal("a"));
             parts.push_back(dsl::literal(Value(1.0)));
             parts.push_back(dsl::literal(Value(2.0)));
             return dsl::call("filter-in", std::move(parts));
         }()},
    };
    // Taken by non-const reference, as the table owns the built expressions and they are compared
    // in place.
    for (auto& c : cases) {
        ASSERT_TRUE(c.built) << c.json;
        auto parsed = parseExpression(c.json);
        ASSERT_TRUE(parsed.expression) << c.json << ": " << parsed.errors;
        EXPECT_TRUE(*c.built == *parsed.expression) << c.json;
        // Checked in addition to equality, so that a built expression is also written out just
        // like its parsed twin.
        EXPECT_EQ(c.built->serialize(), parsed.expression->serialize()) << c.json;
        auto fromText = dsl::fromJSONText(c.json);
        ASSERT_TRUE(fromText) << c.json;
        EXPECT_TRUE(*fromText == *c.built) << c.json;
    }
}

TEST(ExpressionBuilders, Shapes) {
    auto zoom = dsl::call("zoom");
    ASSERT_TRUE(zoom);
    EXPECT_TRUE(zoom->has(Dependency::Zoom));
    // The three refusals differ in cause: a name that cannot be called as an operator, an argument
    // given to `zoom`, which takes none, and a string where `+` needs numbers.
    EXPECT_FALSE(dsl::call("linear"));
    EXPECT_FALSE(dsl::call("zoom", dsl::literal(Value(1.0))));
    EXPECT_FALSE(dsl::call("+", list(dsl::literal("x"))));

    // The fallback becomes a second child, so the number of children tells whether one was given.
    auto one = dsl::number(dsl::get("n"));
    auto two = dsl::number(dsl::get("n"), dsl::literal(Value(1.0)));
    std::vector<const Expression*> children;
    one->forEachChild([&](const Expression& e) { children.push_back(&e); });
    EXPECT_EQ(children.size(), 1u);
    // The vector holds bare pointers into the expression visited last. They are valid while that
    // expression lives, and clearing keeps earlier children out of the count.
    children.clear();
    two->forEachChild([&](const Expression& e) { children.push_back(&e); });
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1]->kind(), ExpressionKind::Literal);

    auto sprite = dsl::get("sprite");
    ASSERT_TRUE(sprite);
    // `get` is an ordinary built-in call whose property name is a literal child, not a field of
    // its own.
    EXPECT_EQ(sprite->kind(), ExpressionKind::BuiltinCall);
    children.clear();
    sprite->forEachChild([&](const Expression& e) { children.push_back(&e); });
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->kind(), ExpressionKind::Literal);

    EXPECT_EQ(dsl::literal("a")->serialize(), vlr::Value(std::string("a")));
    // An array is wrapped in a `literal` call when written out, since a bare JSON array would be
    // read as an operator with arguments. A plain string needs no wrapping.
    EXPECT_EQ(dsl::literal(Value(ValueArray{1.0, 2.0}))->serialize(),
              vlr::Value(std::vector<vlr::Value>{std::string("literal"), std::vector<vlr::Value>{1.0, 2.0}}));
    EXPECT_EQ(dsl::toFormatted(dsl::get("t"))->type(), ValueType(type::Formatted));
    EXPECT_EQ(dsl::toImage(dsl::get("t"))->type(), ValueType(type::Image));
    EXPECT_EQ(dsl::toVariableAnchorOffset(dsl::get("t"))->type(),
              ValueType(type::VariableAnchorOffsetCollection));
}

TEST(ExpressionBuilders, FromJSONText) {
    struct Case {
        const char* json;
        bool parses;
    };
    // A bare number is a complete expression, while a bare object is not. Broken JSON, an unknown
    // operator and empty text all give null as well.
    const Case cases[] = {
        {R"(["get", "name"])", true}, {R"(["+", 1)", false}, {R"({"a": 1})", false}, {"5", true},
        {R"(["linear", 1])", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bool(dsl::fromJSONText(c.json)), c.parses) << c.json;
    }
    auto five = dsl::fromJSONText("5");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->kind(), ExpressionKind::Literal);
    // An empty context is enough, since a literal needs neither zoom nor feature.
    EXPECT_EQ(*five->evaluate({}), Value(5.0));
}

TEST(ExpressionBuilders, DeeplyNestedTextIsRefusedWithoutExhaustingTheStack) {
    // Deep enough that a parser using a stack frame per level without a limit would be likely to
    // run out of stack and crash instead of returning.
    const std::size_t depth = 100000;
    std::string json;
    for (std::size_t i = 0; i < depth; ++i) {
        json += R"(["!", )";
    }
    json += "true";
    // Closes all the brackets, so the text is well formed and the null result comes from its
    // depth, not from a syntax error.
    json.append(depth, ']');
    EXPECT_EQ(dsl::fromJSONText(json.c_str()), nullptr);
}
