/*
 * Translates between style enumeration values and their text. A table per enumeration, held in a
 * specialization of detail::EnumNames, pairs values with names; Enum<T>::fromName searches it by
 * text and Enum<T>::toString by value, so both directions read the same data. The tables are
 * compile-time constants, and nothing is cached or changed at run time. The two lookups are
 * defined after the tables, since a specialization has to be declared before the first use that
 * would instantiate it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vlr::style {

// Values count up from 0 in one byte. The tables below name the enumerators explicitly, so
// reordering them leaves the lookups right. A new enumerator also needs a table entry: without
// one, toString gives empty text for it and fromName cannot produce it, and the build still
// passes.
enum class VisibilityType : std::uint8_t { Visible, None };
enum class TranslateAnchorType : std::uint8_t { Map, Viewport };
enum class RasterResamplingType : std::uint8_t { Linear, Nearest };
enum class HillshadeIlluminationAnchorType : std::uint8_t { Map, Viewport };
enum class CirclePitchScaleType : std::uint8_t { Map, Viewport };
enum class LineCapType : std::uint8_t { Round, Butt, Square };
enum class LineJoinType : std::uint8_t { Miter, Bevel, Round, FakeRound, FlipBevel };
enum class SymbolPlacementType : std::uint8_t { Point, Line, LineCenter };
enum class TextVariableAnchorType : std::uint8_t {
    Center,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};
enum class SymbolZOrderType : std::uint8_t { Auto, ViewportY, Source };
enum class TextJustifyType : std::uint8_t { Auto, Center, Left, Right };
enum class TextTransformType : std::uint8_t { None, Uppercase, Lowercase };
enum class TextWritingModeType : std::uint8_t { Horizontal, Vertical };
// T() is the enumerator numbered 0. That is Map here, while SymbolZOrderType and TextJustifyType
// begin with Auto, so moving enumerators changes what a default-built value means.
enum class AlignmentType : std::uint8_t { Map, Viewport, Auto };
enum class IconTextFitType : std::uint8_t { None, Both, Width, Height };
enum class LightAnchorType : std::uint8_t { Map, Viewport };

// The style language's names of an enumeration's values; the same name may mean different values
// in different enumerations ("auto", "none", "map"), so a name is only looked up in its own table.
template <typename T> class Enum {
public:
    using Type = T;

    // Exact, case-sensitive match.
    static std::optional<T> fromName(std::string_view name);
    // The name of a value of the type; empty text for anything else.
    static const char* toString(T value);
};

namespace detail {

// Declared but not defined, so a lookup on an enumeration that has no table stops the build
// instead of failing at run time.
template <typename T> struct EnumNames;

// Variadic because braces do not group macro arguments: one {value, "name"} entry arrives as two
// arguments, and __VA_ARGS__ puts them back with their commas. The array length follows from the
// entries, and a static constexpr member is implicitly inline, so the header can be included in
// many sources.
#define VLR_STYLE_ENUM_NAMES(T, ...)                                                                         \
    template <> struct EnumNames<T> { static constexpr std::pair<T, const char*> values[] = {__VA_ARGS__}; };

VLR_STYLE_ENUM_NAMES(VisibilityType, {VisibilityType::Visible, "visible"}, {VisibilityType::None, "none"})
VLR_STYLE_ENUM_NAMES(TranslateAnchorType, {TranslateAnchorType::Map, "map"},
                     {TranslateAnchorType::Viewport, "viewport"})
VLR_STYLE_ENUM_NAMES(RasterResamplingType, {RasterResamplingType::Linear, "linear"},
                     {RasterResamplingType::Nearest, "nearest"})
VLR_STYLE_ENUM_NAMES(HillshadeIlluminationAnchorType, {HillshadeIlluminationAnchorType::Map, "map"},
                     {HillshadeIlluminationAnchorType::Viewport, "viewport"})
VLR_STYLE_ENUM_NAMES(CirclePitchScaleType, {CirclePitchScaleType::Map, "map"},
                     {CirclePitchScaleType::Viewport, "viewport"})
VLR_STYLE_ENUM_NAMES(LineCapType, {LineCapType::Round, "round"}, {LineCapType::Butt, "butt"},
                     {LineCapType::Square, "square"})
VLR_STYLE_ENUM_NAMES(LineJoinType, {LineJoinType::Miter, "miter"}, {LineJoinType::Bevel, "bevel"},
                     {LineJoinType::Round, "round"}, {LineJoinType::FakeRound, "fakeround"},
                     {LineJoinType::FlipBevel, "flipbevel"})
VLR_STYLE_ENUM_NAMES(SymbolPlacementType, {SymbolPlacementType::Point, "point"},
                     {SymbolPlacementType::Line, "line"}, {SymbolPlacementType::LineCenter, "line-center"})
VLR_STYLE_ENUM_NAMES(TextVariableAnchorType, {TextVariableAnchorType::Center, "center"},
                     {TextVariableAnchorType::Left, "left"}, {TextVariableAnchorType::Right, "right"},
                     {TextVariableAnchorType::Top, "top"}, {TextVariableAnchorType::Bottom, "bottom"},
                     {TextVariableAnchorType::TopLeft, "top-left"},
                     {TextVariableAnchorType::TopRight, "top-right"},
                     {TextVariableAnchorType::BottomLeft, "bottom-left"},
                     {TextVariableAnchorType::BottomRight, "bottom-right"})
VLR_STYLE_ENUM_NAMES(SymbolZOrderType, {SymbolZOrderType::Auto, "auto"},
                     {SymbolZOrderType::ViewportY, "viewport-y"}, {SymbolZOrderType::Source, "source"})
VLR_STYLE_ENUM_NAMES(TextJustifyType, {TextJustifyType::Auto, "auto"}, {TextJustifyType::Center, "center"},
                     {TextJustifyType::Left, "left"}, {TextJustifyType::Right, "right"})
VLR_STYLE_ENUM_NAMES(TextTransformType, {TextTransformType::None, "none"},
                     {TextTransformType::Uppercase, "uppercase"}, {TextTransformType::Lowercase, "lowercase"})
VLR_STYLE_ENUM_NAMES(TextWritingModeType, {TextWritingModeType::Horizontal, "horizontal"},
                     {TextWritingModeType::Vertical, "vertical"})
VLR_STYLE_ENUM_NAMES(AlignmentType, {AlignmentType::Map, "map"}, {AlignmentType::Viewport, "viewport"},
                     {AlignmentType::Auto, "auto"})
VLR_STYLE_ENUM_NAMES(IconTextFitType, {IconTextFitType::None, "none"}, {IconTextFitType::Both, "both"},
                     {IconTextFitType::Width, "width"}, {IconTextFitType::Height, "height"})
VLR_STYLE_ENUM_NAMES(LightAnchorType, {LightAnchorType::Map, "map"}, {LightAnchorType::Viewport, "viewport"})

#undef VLR_STYLE_ENUM_NAMES

} // namespace detail

// A linear scan, cheap because the longest table has nine entries. For LineCapType, "butt" fails
// against "round", matches the second entry and gives Butt; "Butt" runs through the table and
// gives nullopt.
template <typename T> std::optional<T> Enum<T>::fromName(std::string_view name) {
    for (const auto& [value, text] : detail::EnumNames<T>::values) {
        // A string_view against a C string compares characters, not pointers, so name need not be
        // null-terminated.
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

// The result points to a string literal, which lives as long as the program: callers may keep the
// pointer and must not free it.
template <typename T> const char* Enum<T>::toString(T value) {
    for (const auto& [entry, text] : detail::EnumNames<T>::values) {
        if (entry == value) {
            return text;
        }
    }
    // Reached when a number outside the table was cast to the enumeration, for example 7 as a
    // LineCapType.
    return "";
}

} // namespace vlr::style
