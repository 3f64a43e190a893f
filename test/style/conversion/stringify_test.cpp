/*
 * Checks the JSON text that style values are written as. A helper runs a value through stringify
 * with a rapidjson writer and returns the text, and one test sets that form beside stringifyJSON
 * for the same value.
 */
#include <vlr/style/conversion/stringify.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <string>

using namespace vlr;
using namespace vlr::style::expression;

namespace {

template <class T> std::string written(const T& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    style::conversion::stringify(writer, value);
    // The text is copied into the returned string before the local buffer is destroyed.
    return buffer.GetString();
}

} // namespace

TEST(ConversionStringify, StyleWriters) {
    using style::TextVariableAnchorType;
    EXPECT_EQ(written(Padding(1, 2, 3, 4.5f)), "[1.0,2.0,3.0,4.5]");
    EXPECT_EQ(written(VariableAnchorOffsetCollection({{TextVariableAnchorType::Top, {0.0f, 1.0f}},
                                                      {TextVariableAnchorType::Left, {2.0f, 0.0f}}})),
              "[\"top\",[0.0,1.0],\"left\",[2.0,0.0]]");
    EXPECT_EQ(written(Formatted("a")), "[\"format\",\"a\",{}]");
}

// The style writer keeps the fraction of whole numbers; the expression JSON
// form writes them as integers.
TEST(ConversionStringify, NumberForms) {
    FormattedSection section;
    section.text = "a";
    section.fontScale = 2;
    // A scale of 2 comes out as 2.0 in one form and 2 in the other, so texts from the two writers
    // can't be compared with each other.
    const Formatted formatted({section});
    EXPECT_EQ(written(formatted), "[\"format\",\"a\",{\"font-scale\":2.0}]");
    EXPECT_EQ(stringifyJSON(style::expression::Value(formatted)), "[\"format\",\"a\",{\"font-scale\":2}]");
}
