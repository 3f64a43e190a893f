/*
 * Checks the type descriptions used by the expression parser: how they print, when one type fits
 * where another is wanted, and how they compare and copy. The printed names matter beyond this
 * test, as the mismatch messages are built from them. Arrays get most of the rows, since their
 * item type and optional length take part in all three.
 */
#include <vlr/style/expression/type.hpp>

#include <gtest/gtest.h>

using namespace vlr::style::expression;

// An array of value without a length prints as plain "array"; an item type or a length brings in
// the angle brackets. A length of 0 is a real length and is printed, unlike a missing one.
TEST(ExpressionType, PrintedNames) {
    const struct {
        ValueType type;
        const char* name;
    } cases[] = {
        {type::Null, "null"},
        {type::VariableAnchorOffsetCollection, "variableAnchorOffsetCollection"},
        {type::Image, "resolvedImage"},
        {type::Array(type::Value), "array"},
        {type::Array(type::Value, 0), "array<value, 0>"},
        {type::Array(type::Number, 3), "array<number, 3>"},
        {type::Array(type::String), "array<string>"},
        {type::Array(ValueType(type::Array(type::Number))), "array<array<number>>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toString(c.type), c.name);
    }
}

// The arguments are not interchangeable: a fixed length fits where no length is wanted, but not
// the reverse. An actual type of error fits anything. The empty array, array<value, 0>, fits an
// array of numbers without a length, having no item that could be wrong, but not one of length 2.
TEST(ExpressionType, SubtypeMismatch) {
    const struct {
        ValueType expected;
        ValueType actual;
        const char* message; // null when the actual type fits
    } cases[] = {
        {type::Array(type::Number, 2), type::Error, nullptr},
        {type::String, type::Error, nullptr},
        {type::Array(type::Number), type::Array(type::Value, 0), nullptr},
        {type::Array(type::Number, 2), type::Array(type::Value, 0),
         "Expected array<number, 2> but found array<value, 0> instead."},
        {type::Array(type::Number, 2), type::Array(type::Value, 3),
         "Expected array<number, 2> but found array<value, 3> instead."},
        {type::Array(type::String), type::Array(type::Value, 2),
         "Expected array<string> but found array<value, 2> instead."},
        {type::Array(type::Number), type::Array(type::Number, 5), nullptr},
        {type::Array(type::Number, 5), type::Array(type::Number),
         "Expected array<number, 5> but found array<number> instead."},
        {type::Array(type::Number), type::Number, "Expected array<number> but found number instead."},
        {type::Value, type::Array(ValueType(type::Array(type::String)), 2), nullptr},
        {type::Value, type::Image, nullptr},
        {type::Value, type::Collator, "Expected value but found collator instead."},
        {type::Value, type::VariableAnchorOffsetCollection,
         "Expected value but found variableAnchorOffsetCollection instead."},
        {type::String, type::Value, "Expected string but found value instead."},
        {type::Collator, type::Collator, nullptr},
        {type::Error, type::Number, "Expected error but found number instead."},
    };
    for (const auto& c : cases) {
        auto mismatch = subtypeMismatch(c.expected, c.actual);
        SCOPED_TRACE(toString(c.expected) + " <- " + toString(c.actual));
        if (c.message) {
            ASSERT_TRUE(mismatch);
            EXPECT_EQ(*mismatch, c.message);
        } else {
            // The message is dereferenced only if the check fails, when there is one; GoogleTest
            // does not evaluate the streamed part otherwise.
            EXPECT_FALSE(mismatch) << *mismatch;
        }
    }
}

// Item type and length both count for equality, so array<number> and array<number, 2> are
// different types although the second fits the first.
TEST(ExpressionType, EqualityAndCopies) {
    EXPECT_NE(ValueType(type::Array(type::Number)), ValueType(type::Array(type::Number, 2)));
    EXPECT_EQ(ValueType(type::Array(type::Number, 2)), ValueType(type::Array(type::Number, 2)));
    EXPECT_NE(ValueType(type::Array(type::Number)), ValueType(type::Array(type::String)));
    EXPECT_NE(ValueType(type::Number), ValueType(type::String));

    // A nested array type holds another type inside it. Overwriting the original after the copy
    // shows that the copy keeps its own full description.
    ValueType original = type::Array(ValueType(type::Array(type::String, 1)));
    ValueType copy = original;
    original = type::Number;
    EXPECT_EQ(toString(copy), "array<array<string, 1>>");
}
