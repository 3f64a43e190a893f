/*
 * Converts JSON text to Formatted and compares either the resulting sections or the refusal
 * message. A plain string gives one section; an array gives one section per element, each a text
 * with optional parameters or a serialized image. Both tests parse each row, convert it with a
 * fresh error and compare exactly.
 */
#include <vlr/style/conversion/formatted.hpp>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style::conversion;
using vlr::style::expression::Formatted;
using vlr::style::expression::FormattedSection;
using vlr::style::expression::Image;

namespace {

// Leaves scale, fonts, colour and image unset, so comparing with such a section also proves that
// the conversion set none of them.
FormattedSection text(std::string t) {
    FormattedSection section;
    section.text = std::move(t);
    return section;
}

} // namespace

TEST(FormattedConversion, Converts) {
    FormattedSection scaled = text("a");
    scaled.fontScale = 1.5;
    FormattedSection styled = text("b");
    styled.fontStack = std::vector<std::string>{"x", "y"};
    styled.textColor = Color(1, 0, 0, 1);
    FormattedSection icon;
    // The image is expected as not available, since the JSON gives only its name.
    icon.image = Image("x", false);
    struct Case {
        const char* json;
        std::vector<FormattedSection> sections;
    };
    // Tolerated input: an unknown parameter such as "other" is skipped, a "font-scale" that is no
    // number leaves the scale unset, and extra elements after an image are ignored.
    const Case cases[] = {
        {R"("abc")", {text("abc")}},
        {"[]", {}},
        {R"([["a"]])", {text("a")}},
        {R"([["a", {"font-scale": 1.5}], ["b", {"text-font": ["x", "y"], "text-color": "red", "other": 1}]])",
         {scaled, styled}},
        {R"([["a", {"font-scale": "big"}]])", {text("a")}},
        {R"([[["image", "x"]]])", {icon}},
        {R"([[["image", "x", "ignored"], "ignored"]])", {icon}},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        document.Parse(c.json);
        ConversionError error;
        const auto result = convert<Formatted>(GenericValue(document), error);
        ASSERT_TRUE(result) << c.json << ": " << error.message;
        EXPECT_EQ(*result, Formatted(c.sections)) << c.json;
    }
}

TEST(FormattedConversion, Errors) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Fonts and colours are strict, unlike the scale. In the last row a valid first section does
    // not save the value: one bad section refuses all of it.
    const Case cases[] = {
        {"5", "Formatted must be plain string or array type."},
        {"[5]", "Section has to contain a text and std::optional parameters or an image."},
        {"[[]]", "Section has to contain a text and std::optional parameters or an image."},
        {"[[5]]", "Section has to contain a text."},
        {R"([["a", 5]])", "Parameters have to be enclosed in an object."},
        {R"([["a", {"text-font": "x"}]])", "Font stack has to be an array."},
        {R"([["a", {"text-font": ["x", 1]}]])", "Font has to be a string."},
        {R"([["a", {"text-color": "nope"}]])", "value must be a valid color"},
        {R"([["a", {"text-color": 1}]])", "value must be a string"},
        {R"([[["image"]]])", "Image section has to contain image name."},
        {R"([[["icon", "x"]]])", "Serialized image section has to contain 'image' operator."},
        {R"([[["image", 5]]])", "Serialized image section agument has to be of a String type."},
        {R"([["a"], [5]])", "Section has to contain a text."},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        document.Parse(c.json);
        ConversionError error;
        EXPECT_FALSE(convert<Formatted>(GenericValue(document), error)) << c.json;
        EXPECT_EQ(error.message, c.message) << c.json;
    }
}
