/*
 * Runs expressions written as JSON text through the parser and checks the error text with its key
 * path, the type and serialized form of a successful parse, the evaluated value and the dependency
 * flags. Most tests are a table of rows walked by one loop that streams the row's JSON into
 * failures. parseExpression builds a new parser for each text, so no errors or bindings carry over
 * between rows. Tests that need a parse option, the raw error list or the literal converter create
 * an ExpressionParser themselves. Depth and work limits are tested with texts built at run time by
 * nested.
 */
#include "expression_test_util.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/is_constant.hpp>
#include <vlr/style/expression/literal.hpp>

#include <set>
#include <string>

using namespace vlr::style::expression;
using vlr::test::parseExpression;

namespace {

// The member names matter here: expectParseErrors reads json and errors, and passes the expected
// type on only when the row type has a member called expected.
struct ErrorCase {
    const char* json;
    // nullopt parses without a wanted type, so only errors from within the expression itself can
    // appear. A set type also makes the root fail when its result does not fit, as with "5" where
    // a number is wanted.
    std::optional<ValueType> expected;
    const char* errors;
};

} // namespace

// A key is the path of array indexes from the root, with the operator name at index 0. In ["case",
// true, [null, 2], 3] the inner array is argument 2 and its bad name is element 0, which gives
// [2][0]. An error about the root expression itself has no key.
TEST(ExpressionParser, ReportsErrorsWithKeys) {
    // Some rows hold two mistakes to show that only the first is reported: ["any", 1, ["linear"]]
    // names the number at [1] and says nothing of the unknown operator at [2]. A wrong argument
    // type for a builtin is reported at the call, listing all the types found, and not at the
    // argument.
    const ErrorCase cases[] = {
        {"[]", std::nullopt,
         R"(Expected an array with at least one element. If you wanted a literal array, use ["literal", []].)"},
        {"[1, 2]", std::nullopt,
         R"([0]: Expression name must be a string, but found number instead. If you wanted a literal array, use ["literal", [...]].)"},
        {"[[1], 2]", std::nullopt,
         R"([0]: Expression name must be a string, but found array instead. If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["case", true, [null, 2], 3])", std::nullopt,
         R"([2][0]: Expression name must be a string, but found null instead. If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["linear", 1])", std::nullopt,
         R"([0]: Unknown expression "linear". If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["+", 1, ["linear"]])", std::nullopt,
         R"([2][0]: Unknown expression "linear". If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["zoom", 1])", std::nullopt, "Expected arguments of type (), but found (number) instead."},
        {R"(["-", "a"])", std::nullopt, "Expected arguments of type (number), but found (string) instead."},
        {R"(["+", 1, "x"])", std::nullopt,
         "Expected arguments of type (number), but found (number, string) instead."},
        {R"(["upcase", 1])", std::nullopt,
         "Expected arguments of type (string), but found (number) instead."},
        {R"("5")", ValueType(type::Number), "Expected number but found string instead."},
        {R"(["to-string", 1])", ValueType(type::Number), "Expected number but found string instead."},
        {"1", ValueType(type::Color), "Expected color but found number instead."},
        {R"({"a": 1})", std::nullopt, R"(Bare objects invalid. Use ["literal", {...}] instead.)"},
        {R"(["literal"])", std::nullopt,
         "'literal' expression requires exactly one argument, but found 0 instead."},
        {R"(["literal", 1, 2])", std::nullopt,
         "'literal' expression requires exactly one argument, but found 2 instead."},
        {R"(["to-number", "x"])", std::nullopt, R"(Could not convert "x" to number.)"},
        {R"(["case", true, ["to-number", "x"], 1])", std::nullopt,
         R"([2]: Could not convert "x" to number.)"},
        {R"(["any", 1, ["linear"]])", std::nullopt, "[1]: Expected boolean but found number instead."},
        {R"(["number", ["to-number", "a"], ["string", 1]])", std::nullopt,
         "[1]: Could not convert \"a\" to number."},
        // A constant that cannot take the expected type fails where it stands.
        {R"("nope")", ValueType(type::Color), "Could not parse color from value 'nope'"},
        {R"(["match", ["get", "k"], "a", "red", "nope"])", ValueType(type::Color),
         "[4]: Could not parse color from value 'nope'"},
        {R"x(["case", true, "red", "rgba(1,2)"])x", ValueType(type::Color),
         "[3]: Could not parse color from value 'rgba(1,2)'"},
    };
    // The whole error text is compared, so a second error line added to a row's message fails it
    // as surely as a changed word.
    vlr::test::expectParseErrors(cases);
}

// The serialized form tells what the parser did with the tree. A folded constant comes back as its
// value, such as 3 for ["number", ["+", 1, 2]], while an added assertion or coercion shows up as a
// wrapper around the original expression.
TEST(ExpressionParser, AnnotatesAndFolds) {
    const struct {
        const char* json;
        // The wanted type decides the wrapper for a value of unknown type: a number is asserted
        // with "number", but a color is coerced with "to-color".
        std::optional<ValueType> expected;
        // Compared with the printed name of the type, which is why an image reads "resolvedImage"
        // and an array carries its item type and length.
        const char* type;
        // Compact JSON without spaces, compared as text. Arrays and objects that are values keep
        // their "literal" wrapper, since a bare array would read as an expression again. ["error",
        // "x"] is not folded either, so it parses and keeps its message.
        const char* serialized;
    } cases[] = {
        // A value read from the feature is asserted, not rejected.
        {R"(["get", "x"])", ValueType(type::Number), "number", R"(["number",["get","x"]])"},
        {R"(["get", "x"])", ValueType(type::Color), "color", R"(["to-color",["get","x"]])"},
        // Constant coercions fold into literals.
        {R"("red")", ValueType(type::Color), "color", R"(["rgba",255,0,0,1])"},
        {"2", ValueType(type::Padding), "padding", "[2,2,2,2]"},
        {R"x(["match", ["get", "k"], "a", "#00f", "rgba(0, 255, 0, 0.5)"])x", ValueType(type::Color), "color",
         R"(["match",["get","k"],"a",["rgba",0,0,255,1],["rgba",0,255,0,0.5]])"},
        {R"("a")", ValueType(type::Formatted), "formatted", R"(["format","a",{}])"},
        // An image id stays a coercion: its availability is read at evaluation.
        {R"("a")", ValueType(type::Image), "resolvedImage", R"(["image","a"])"},
        {R"(["literal", [1, 2]])", ValueType(type::Array(type::Number, 2)), "array<number, 2>",
         R"(["literal",[1,2]])"},
        {R"(["literal", []])", ValueType(type::Array(type::String)), "array<string>", R"(["literal",[]])"},
        {R"(["number", ["+", 1, 2]])", std::nullopt, "number", "3"},
        {R"(["get", "x", ["literal", {"x": 1}]])", std::nullopt, "number", "1"},
        {R"(["let", "a", 1, ["var", "a"]])", std::nullopt, "number", "1"},
        {R"(["+", ["zoom"], 1])", std::nullopt, "number", R"(["+",["zoom"],1])"},
        {R"(["error", "x"])", std::nullopt, "error", R"(["error","x"])"},
        {R"(["case", ["has", "x"], 1, 2])", std::nullopt, "number", R"(["case",["has","x"],1,2])"},
        {"42", std::nullopt, "number", "42"},
        {"null", std::nullopt, "null", "null"},
        {R"(["literal", {"a": [1, "x"]}])", std::nullopt, "object", R"(["literal",{"a":[1,"x"]}])"},
        // Image availability is known only at evaluation.
        {R"(["to-boolean", ["image", "a"]])", std::nullopt, "boolean", R"(["to-boolean",["image","a"]])"},
        {R"(["!", ["to-boolean", ["image", "a"]]])", std::nullopt, "boolean",
         R"(["!",["to-boolean",["image","a"]]])"},
    };
    for (const auto& c : cases) {
        auto parsed = parseExpression(c.json, c.expected);
        // Must come before the lines below, which dereference the expression. It ends the whole
        // test at the first row that does not parse, so later rows are then not run.
        ASSERT_TRUE(parsed.expression) << c.json << ": " << parsed.errors;
        EXPECT_EQ(toString(parsed.expression->type()), c.type) << c.json;
        EXPECT_EQ(vlr::test::jsonOf(parsed.expression->serialize()), c.serialized) << c.json;
    }
}

// Evaluates one parsed expression with two contexts. If the parser folded the coercion to a
// constant, both evaluations would give the same answer.
TEST(ExpressionParser, AvailabilityOfAnImageIsReadAtEvaluation) {
    auto parsed = parseExpression(R"(["to-boolean", ["image", "a"]])");
    ASSERT_TRUE(parsed.expression) << parsed.errors;
    // The flag tells callers that the result can change with the set of available images although
    // the expression reads neither the feature nor the zoom.
    EXPECT_TRUE(parsed.expression->has(Dependency::Image));
    // The context stores only a pointer to this set, so the set has to outlive each evaluation
    // that uses the context.
    const std::set<std::string> images = {"a"};
    EvaluationContext context;
    context.availableImages = &images;
    EXPECT_EQ(vlr::test::evaluated(*parsed.expression, context), "true");
    // With no image set given, the image counts as unavailable. Running this after the "true" case
    // also shows that the earlier answer was not kept in the expression.
    EXPECT_EQ(vlr::test::evaluated(*parsed.expression), "false");
}

// With the default option a wanted type wraps ["get", "x"] in an assertion, as AnnotatesAndFolds
// shows for a number. With omit the child keeps its own type, value, even though a string was
// asked for, so the caller has to deal with the mismatch. The parser is driven directly because
// parseExpression has no parameter for the option.
TEST(ExpressionParser, OmitLeavesTheChildUnchecked) {
    rapidjson::Document document;
    document.Parse(R"(["get", "x"])");
    ExpressionParser parser(ValueType(type::String));
    auto result = parser.parse(vlr::style::conversion::GenericValue(document), TypeAnnotationOption::omit);
    ASSERT_TRUE(result);
    EXPECT_EQ(toString((*result)->type()), "value");
}

// An index passed to error becomes the key in front of the message, so 2 gives "[2]: ". Lines are
// joined by a newline with none at the end, which the exact comparisons in the other tests rely
// on.
TEST(ExpressionParser, ErrorTextJoinsLines) {
    ExpressionParser parser;
    parser.error("first");
    parser.error("second", 2);
    EXPECT_EQ(parser.errorText(), "first\n[2]: second");
}

// A let binds name and value pairs, and its last argument is the result. An inner let hides an
// outer binding of the same name, giving 2, but when one let binds a name twice the first binding
// wins, giving 1. Bindings of the same let do not see each other: in ["let", "a", 1, "b", ["var",
// "a"], ...] the var is argument 4 and its name is element 1, hence the key [4][1].
TEST(ExpressionParser, LetAndVarScopes) {
    const struct {
        const char* json;
        const char* result; // JSON of the folded value, or the error text
    } cases[] = {
        {R"(["let", "a", 1, ["+", ["var", "a"], 1]])", "2"},
        {R"(["let", "x", 1, ["let", "x", 2, ["var", "x"]]])", "2"},
        {R"(["let", "x", 1, "x", 2, ["var", "x"]])", "1"},
        {R"(["let", "a", 1, "b", 2])", "2"},
        {R"(["let", "a", 1, "b", ["var", "a"], ["var", "b"]])",
         R"([4][1]: Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)"},
        {R"(["var", "a"])",
         R"([1]: Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)"},
        {R"(["var"])", "'var' expression requires exactly one string literal argument."},
        {R"(["var", 1])", "'var' expression requires exactly one string literal argument."},
        {R"(["let", "text-size", 1, 0])",
         "[1]: Variable names must contain only alphanumeric characters or '_'."},
        {R"(["let", "é", 1, 0])", "[1]: Variable names must contain only alphanumeric characters or '_'."},
        {R"(["let", "ok", 1, "Open Sans", 2, 0])",
         "[1]: Variable names must contain only alphanumeric characters or '_'."},
        {R"(["let", 5, 1, 0])", "[1]: Expected string, but found number instead."},
        {R"(["let", "a", 1])", "Expected at least 3 arguments, but found 2 instead."},
    };
    // A row does not say whether it should parse. Either outcome is compared with the same text,
    // and an error message can't equal the JSON of a folded value here, so a row that takes the
    // wrong branch still fails.
    for (const auto& c : cases) {
        auto parsed = parseExpression(c.json);
        if (parsed.expression) {
            // An empty context is enough because the rows that parse use only constants and bound
            // variables.
            auto value = parsed.expression->evaluate({});
            ASSERT_TRUE(value) << c.json;
            EXPECT_EQ(stringifyJSON(*value), c.result) << c.json;
        } else {
            EXPECT_EQ(parsed.errors, c.result) << c.json;
        }
    }
}

// A binding that reads the feature can't be folded, so the let has to survive parsing, unlike the
// constant lets in LetAndVarScopes.
TEST(ExpressionParser, LetWithFeatureDataStaysAndSerializes) {
    auto parsed = parseExpression(R"(["let", "b", ["get", "x"], "a", 1, ["var", "b"]])");
    ASSERT_TRUE(parsed.expression);
    // Checks that the parser did not replace the let by its body, which would leave the var
    // without its binding.
    EXPECT_EQ(parsed.expression->kind(), ExpressionKind::Let);
    // Bindings are written in name order and not in source order: "b" comes first in the input,
    // "a" first in the output. The unused binding "a" is kept.
    EXPECT_EQ(vlr::test::jsonOf(parsed.expression->serialize()),
              R"(["let","a",1,"b",["get","x"],["var","b"]])");
    // The body is only ["var", "b"], so the feature dependency has to come through from the bound
    // value.
    EXPECT_TRUE(parsed.expression->has(Dependency::Feature));
}

// Feature independence and global state independence are separate questions. Each row fails
// exactly one of them, so an expression that passes one check must not be taken for a constant.
TEST(ExpressionParser, ConstantAnalysis) {
    const struct {
        const char* json;
        bool featureIndependent;
        bool globalStateIndependent;
    } cases[] = {
        {R"(["get", "x"])", false, true},       {R"(["zoom"])", true, false},
        {R"(["+", ["zoom"], 1])", true, false}, {R"(["filter-==", "a", 1])", false, true},
        {R"(["geometry-type"])", false, true},  {R"(["heatmap-density"])", true, false},
    };
    for (const auto& c : cases) {
        auto parsed = parseExpression(c.json);
        ASSERT_TRUE(parsed.expression) << c.json << parsed.errors;
        EXPECT_EQ(isFeatureIndependent(*parsed.expression), c.featureIndependent) << c.json;
        EXPECT_EQ(isGlobalStateIndependent(*parsed.expression), c.globalStateIndependent) << c.json;
        // Depending on either the feature or the global state is enough to make an expression
        // non-constant, so this holds for each row without a column of its own.
        EXPECT_FALSE(isConstantExpression(*parsed.expression)) << c.json;
    }
}

// Decides from the first element alone: the array must start with a string that names a known
// expression. An empty array, a leading number, an unknown name and a bare string are all plain
// values. The arguments are not checked here.
TEST(ExpressionParser, IsExpressionArray) {
    const struct {
        const char* json;
        bool expression;
    } cases[] = {
        {R"(["literal", 1])", true},
        {R"(["concat", "a"])", true},
        {"[]", false},
        {"[1]", false},
        {R"(["nothing", 1])", false},
        {R"("zoom")", false},
        {R"(["to-variableanchoroffset", 1])", false},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        document.Parse(c.json);
        EXPECT_EQ(isExpressionArray(vlr::style::conversion::GenericValue(document)), c.expression) << c.json;
    }
}

// Names live in two places: operators found by findOperator, and builtins with overloads found in
// a table. "zoom" is only in the second. The truncated "interpolat" guards against a lookup that
// accepts a prefix.
TEST(ExpressionParser, RegistryAndTableLookups) {
    EXPECT_TRUE(findOperator("interpolate"));
    EXPECT_FALSE(findOperator("interpolat"));
    EXPECT_FALSE(findOperator("zoom"));
    EXPECT_TRUE(findBuiltinEntry("zoom"));
    // Two overloads, one reading from the feature and one from an object given as second argument.
    EXPECT_EQ(findBuiltin("get").size(), 2u);
    EXPECT_TRUE(findBuiltin("nothing").empty());
    // The table is sorted by hash, then by name.
    auto table = builtinTable();
    // Starts at 1 so that the previous entry exists. Names may be equal, since overloads share
    // one, and then the hashes are equal too. This order keeps the overloads of a name next to
    // each other, which findBuiltin needs to return them as one contiguous range.
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_TRUE(
            table[i - 1].hash < table[i].hash ||
            (table[i - 1].hash == table[i].hash && std::string_view(table[i - 1].name) <= table[i].name));
    }
    // Every overload is found under its name, among exactly the overloads of that name, in table order.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto overloads = findBuiltin(table[i].name);
        ASSERT_FALSE(overloads.empty()) << table[i].name;
        // Compares addresses, not contents: the entry must lie in the half-open range from data()
        // to data() + size(). That holds only if findBuiltin returns a view into the table itself
        // and not a copy.
        EXPECT_LE(overloads.data(), &table[i]) << table[i].name;
        EXPECT_GT(overloads.data() + overloads.size(), &table[i]) << table[i].name;
        for (const auto& overload : overloads) {
            EXPECT_STREQ(overload.name, table[i].name);
        }
        // A name with one more character usually finds nothing, and then the loop does not run. If
        // it does find entries, they must carry exactly that name, which catches a match on hash
        // or prefix alone.
        const std::string longer = std::string(table[i].name) + "x";
        for (const auto& overload : findBuiltin(longer)) {
            EXPECT_EQ(overload.name, longer);
        }
        // The first character alone, such as "g" for "get". It may be a builtin of its own, and
        // for a one-character name like "+" it is the same name, so an empty result is allowed and
        // only a wrong name fails.
        const std::string_view shorter = std::string_view(table[i].name).substr(0, 1);
        if (!findBuiltin(shorter).empty()) {
            EXPECT_EQ(findBuiltin(shorter).front().name, shorter);
        }
    }
    // Checks that each lookup returns the entry of that very name and not merely some entry.
    for (const char* name : {"==", "all", "case", "coalesce", "format", "literal", "match", "step", "var"}) {
        ASSERT_TRUE(findOperator(name)) << name;
        EXPECT_STREQ(findOperator(name)->name, name);
    }
}

// Equality is structural: two separate parses of the same text compare equal, while a call with an
// extra argument differs even though subtracting 0 would change only the argument count.
TEST(ExpressionParser, BuiltinCallsCompareAndCarryFlags) {
    auto a = parseExpression(R"(["-", ["get", "x"]])");
    auto b = parseExpression(R"(["-", ["get", "x"], 0])");
    auto c = parseExpression(R"(["-", ["get", "x"]])");
    ASSERT_TRUE(a.expression && b.expression && c.expression);
    EXPECT_FALSE(*a.expression == *b.expression);
    EXPECT_TRUE(*a.expression == *c.expression);
    auto zoom = parseExpression(R"(["+", ["zoom"], 1])");
    // The call has no zoom dependency of its own. It takes the flag over from its ["zoom"]
    // argument.
    EXPECT_TRUE(zoom.expression->has(Dependency::Zoom));
    auto objectGet = parseExpression(R"(["get", "k", ["object", ["get", "o"]]])");
    ASSERT_TRUE(objectGet.expression);
    // Error expressions compare equal whatever their messages, and one built directly serializes
    // without its message. Code that must tell two errors apart can't use equality for it.
    const ErrorExpression errorA("a");
    const ErrorExpression errorB("b");
    const Literal one(Value(1.0));
    // Bound to the base class so that the comparison goes through Expression's operator, including
    // the case where the two sides are of different kinds.
    const Expression& a1 = errorA;
    EXPECT_TRUE(a1 == static_cast<const Expression&>(errorB));
    EXPECT_FALSE(a1 == static_cast<const Expression&>(one));
    EXPECT_EQ(vlr::test::jsonOf(errorA.serialize()), R"(["error"])");
}

namespace {

// ["!", ["!", ... true]] or ["literal", [[ ... ]]] nested to the given depth.
std::string nested(const std::string& open, const std::string& leaf, const std::string& close,
                   std::size_t depth) {
    // With depth 2, the opening text for "!" and the leaf true, this gives ["!", ["!", true]].
    // Depth 0 gives the leaf alone.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += leaf;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

} // namespace

// Calls and the contents of a literal both have to be bounded, since either can recurse once per
// level. Depth 200 must still parse, so that a tighter limit does not turn away usable styles,
// while 1000 must be refused.
TEST(ExpressionParser, RefusesNestingThatWouldExhaustTheStack) {
    const struct {
        // A std::string and not a const char* as in the other tables, because nested returns a
        // temporary whose buffer would be gone by the time the loop reads it.
        std::string json;
        bool parses;
    } cases[] = {
        {nested(R"(["!", )", "true", "]", 200), true},
        {nested(R"(["!", )", "true", "]", 1000), false},
        {R"(["literal", )" + nested("[", "1", "]", 200) + "]", true},
        {R"(["literal", )" + nested("[", "1", "]", 1000) + "]", false},
        {R"(["literal", )" + nested(R"({"a": )", "1", "}", 1000) + "]", false},
    };
    for (const auto& c : cases) {
        auto parsed = parseExpression(c.json);
        EXPECT_EQ(bool(parsed.expression), c.parses) << c.json.substr(0, 40);
        // Overload resolution may clear the depth message and meet the work bound instead.
        if (!c.parses) {
            // Either message counts as a proper refusal; a missing expression with some other
            // error text would not.
            EXPECT_TRUE(parsed.errors.find("Expression is nested too deeply.") != std::string::npos ||
                        parsed.errors.find("Expression is too complex.") != std::string::npos)
                << parsed.errors.substr(0, 200);
        }
    }
}

// The shallow case has three calls. The innermost one is argument 1 of argument 1 of the root and
// is the call that receives 5, so its mismatch is keyed [1][1]. The work bound must therefore
// leave room for ordinary mistakes to be explained.
TEST(ExpressionParser, AFailureDeepInsideAChainOfCallsIsReportedWithoutExponentialWork) {
    // Each level parses a failed argument twice (once with the overload's type,
    // once for the mismatch message): 2^60 parses without a bound.
    auto parsed = parseExpression(nested(R"(["!", )", "5", "]", 60));
    EXPECT_FALSE(parsed.expression);
    // The depth of 60 is well under the 200 levels that parse elsewhere, so the refusal has to
    // come from the bound on work and not from the one on depth.
    EXPECT_NE(parsed.errors.find("Expression is too complex."), std::string::npos)
        << parsed.errors.substr(0, 200);

    // A shallow failure still gets its own message.
    EXPECT_EQ(parseExpression(nested(R"(["!", )", "5", "]", 3)).errors,
              "[1][1]: Expected arguments of type (boolean), but found (number) instead.");
}

// Plain JSON values read into literals as their feature values convert: integers of every width
// as the nearest double, texts with their escapes, booleans and null.
TEST(Literal, PlainValuesAsTheirFeatureValuesConvert) {
    const char* cases[] = {
        "0",
        "-1",
        "9007199254740993",
        "18446744073709551615",
        "-9223372036854775808",
        "1.5",
        "1e300",
        "-0.0",
        R"("text")",
        R"("")",
        R"("a\u0000b")",
        "true",
        "false",
        "null",
        R"([1, "two", [false]])",
    };
    for (const char* json : cases) {
        rapidjson::Document document;
        // Full precision makes RapidJSON round decimal texts to the nearest double; its default
        // number parsing may be off in the last digits.
        document.Parse<rapidjson::kParseFullPrecisionFlag>(json);
        ASSERT_FALSE(document.HasParseError()) << json;
        const vlr::style::conversion::GenericValue value(document);
        ExpressionParser parser;
        auto literal = Literal::convertValue(value, parser);
        ASSERT_TRUE(literal) << json;
        // Null and the array are compared with values written out here, and continue skips the
        // comparison with the feature value path that the scalars go through.
        if (document.IsNull()) {
            EXPECT_EQ(*literal, Null);
            continue;
        }
        if (document.IsArray()) {
            // The integer 1 becomes a double inside an array too, and the inner array stays an
            // array of its own.
            EXPECT_EQ(*literal, Value(ValueArray{1.0, std::string("two"), ValueArray{false}}));
            continue;
        }
        auto plain = vlr::style::conversion::toValue(value);
        ASSERT_TRUE(plain) << json;
        EXPECT_EQ(*literal, fromFeatureValue(*plain)) << json;
        // Compares the types on top of the values, so that both conversion paths also agree on
        // what kind of value the text is.
        EXPECT_EQ(typeOf(*literal), typeOf(fromFeatureValue(*plain))) << json;
    }
}
