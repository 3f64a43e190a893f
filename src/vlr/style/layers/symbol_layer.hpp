/*
 * Declares a symbol layer from two lists, one row for each paint or layout property, which macros
 * expand into the property types and the layer class. SymbolLayerImpl adds what a row cannot
 * express: comparing layouts, collecting fonts and a flag derived from "text-field". The flag has
 * to be refreshed through propertyChanged whenever that property changes, because
 * hasLayoutDifference relies on it to decide whether a new text colour needs a new layout.
 * EvaluatedSymbolLayer then joins the implementation with its evaluated paint, without a
 * cross-fade.
 */
#pragma once

#include <vlr/style/expression/formatted.hpp>
#include <vlr/style/layers/layer_type.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/padding.hpp>

#include <string>
#include <vector>

namespace vlr::style {

using VariableAnchorList = std::vector<TextVariableAnchorType>;
using WritingModeList = std::vector<TextWritingModeType>;

// The fonts of text whose "text-font" is undefined, for the style and the symbol layout alike.
StringList defaultFontStack();

// A row gives the C++ name, the key in the style document, the property type with its value type,
// and the default. Icons and text have the same seven properties. Rows are joined by backslashes,
// so a line comment between them would swallow the rest of the list, and the last row must not end
// in one. Commas in a default are protected by parentheses but not by braces: Color(0.0f, 0.0f,
// 0.0f, 1.0f) stays one macro argument, while FloatPair{1.0f, 2.0f} would be split in two.
#define VLR_SYMBOL_PAINT(X)                                                                                  \
    X(IconColor, "icon-color", DataDrivenPaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))                \
    X(IconHaloBlur, "icon-halo-blur", DataDrivenPaintProperty<float>, 0.0f)                                  \
    X(IconHaloColor, "icon-halo-color", DataDrivenPaintProperty<Color>, Color())                             \
    X(IconHaloWidth, "icon-halo-width", DataDrivenPaintProperty<float>, 0.0f)                                \
    X(IconOpacity, "icon-opacity", DataDrivenPaintProperty<float>, 1.0f)                                     \
    X(IconTranslate, "icon-translate", PaintProperty<FloatPair>, FloatPair{})                                \
    X(IconTranslateAnchor, "icon-translate-anchor", PaintProperty<TranslateAnchorType>,                      \
      TranslateAnchorType::Map)                                                                              \
    X(TextColor, "text-color", DataDrivenPaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))                \
    X(TextHaloBlur, "text-halo-blur", DataDrivenPaintProperty<float>, 0.0f)                                  \
    X(TextHaloColor, "text-halo-color", DataDrivenPaintProperty<Color>, Color())                             \
    X(TextHaloWidth, "text-halo-width", DataDrivenPaintProperty<float>, 0.0f)                                \
    X(TextOpacity, "text-opacity", DataDrivenPaintProperty<float>, 1.0f)                                     \
    X(TextTranslate, "text-translate", PaintProperty<FloatPair>, FloatPair{})                                \
    X(TextTranslateAnchor, "text-translate-anchor", PaintProperty<TranslateAnchorType>,                      \
      TranslateAnchorType::Map)

// Rows have the same four parts as in the paint list, but a property placed here makes any change
// of it a layout difference. The DataDriven types accept values that depend on the feature, the
// plain ones do not: "icon-padding" can differ between icons, while "text-padding" is one number
// for the layer. "icon-image" and "text-field" are the two with the additional WithTokens wrapper.
// The default of "text-font" calls defaultFontStack, the function populateFontStack also uses, so
// the fonts collected for an undefined property match the ones the layout falls back to.
#define VLR_SYMBOL_LAYOUT(X)                                                                                 \
    X(IconAllowOverlap, "icon-allow-overlap", LayoutProperty<bool>, false)                                   \
    X(IconAnchor, "icon-anchor", DataDrivenLayoutProperty<TextVariableAnchorType>,                           \
      TextVariableAnchorType::Center)                                                                        \
    X(IconIgnorePlacement, "icon-ignore-placement", LayoutProperty<bool>, false)                             \
    X(IconImage, "icon-image", WithTokens<DataDrivenLayoutProperty<expression::Image>>, expression::Image()) \
    X(IconKeepUpright, "icon-keep-upright", LayoutProperty<bool>, false)                                     \
    X(IconOffset, "icon-offset", DataDrivenLayoutProperty<FloatPair>, FloatPair{})                           \
    X(IconOptional, "icon-optional", LayoutProperty<bool>, false)                                            \
    X(IconPadding, "icon-padding", DataDrivenLayoutProperty<Padding>, Padding(2.0f))                         \
    X(IconPitchAlignment, "icon-pitch-alignment", LayoutProperty<AlignmentType>, AlignmentType::Auto)        \
    X(IconRotate, "icon-rotate", DataDrivenLayoutProperty<float>, 0.0f)                                      \
    X(IconRotationAlignment, "icon-rotation-alignment", LayoutProperty<AlignmentType>, AlignmentType::Auto)  \
    X(IconSize, "icon-size", DataDrivenLayoutProperty<float>, 1.0f)                                          \
    X(IconTextFit, "icon-text-fit", LayoutProperty<IconTextFitType>, IconTextFitType::None)                  \
    X(IconTextFitPadding, "icon-text-fit-padding", LayoutProperty<FloatQuad>, FloatQuad{})                   \
    X(SymbolAvoidEdges, "symbol-avoid-edges", LayoutProperty<bool>, false)                                   \
    X(SymbolPlacement, "symbol-placement", LayoutProperty<SymbolPlacementType>, SymbolPlacementType::Point)  \
    X(SymbolScreenSpace, "symbol-screen-space", LayoutProperty<bool>, false)                                 \
    X(SymbolSortKey, "symbol-sort-key", DataDrivenLayoutProperty<float>, 0.0f)                               \
    X(SymbolSpacing, "symbol-spacing", LayoutProperty<float>, 250.0f)                                        \
    X(SymbolZOrder, "symbol-z-order", LayoutProperty<SymbolZOrderType>, SymbolZOrderType::Auto)              \
    X(TextAllowOverlap, "text-allow-overlap", LayoutProperty<bool>, false)                                   \
    X(TextAnchor, "text-anchor", DataDrivenLayoutProperty<TextVariableAnchorType>,                           \
      TextVariableAnchorType::Center)                                                                        \
    X(TextField, "text-field", WithTokens<DataDrivenLayoutProperty<expression::Formatted>>,                  \
      expression::Formatted())                                                                               \
    X(TextFont, "text-font", DataDrivenLayoutProperty<StringList>, defaultFontStack())                       \
    X(TextIgnorePlacement, "text-ignore-placement", LayoutProperty<bool>, false)                             \
    X(TextJustify, "text-justify", DataDrivenLayoutProperty<TextJustifyType>, TextJustifyType::Center)       \
    X(TextKeepUpright, "text-keep-upright", LayoutProperty<bool>, true)                                      \
    X(TextLetterSpacing, "text-letter-spacing", DataDrivenLayoutProperty<float>, 0.0f)                       \
    X(TextLineHeight, "text-line-height", LayoutProperty<float>, 1.2f)                                       \
    X(TextMaxAngle, "text-max-angle", LayoutProperty<float>, 45.0f)                                          \
    X(TextMaxWidth, "text-max-width", DataDrivenLayoutProperty<float>, 10.0f)                                \
    X(TextOffset, "text-offset", DataDrivenLayoutProperty<FloatPair>, FloatPair{})                           \
    X(TextOptional, "text-optional", LayoutProperty<bool>, false)                                            \
    X(TextPadding, "text-padding", LayoutProperty<float>, 2.0f)                                              \
    X(TextPitchAlignment, "text-pitch-alignment", LayoutProperty<AlignmentType>, AlignmentType::Auto)        \
    X(TextRadialOffset, "text-radial-offset", DataDrivenLayoutProperty<float>, 0.0f)                         \
    X(TextRotate, "text-rotate", DataDrivenLayoutProperty<float>, 0.0f)                                      \
    X(TextRotationAlignment, "text-rotation-alignment", LayoutProperty<AlignmentType>, AlignmentType::Auto)  \
    X(TextSize, "text-size", DataDrivenLayoutProperty<float>, 16.0f)                                         \
    X(TextTransform, "text-transform", DataDrivenLayoutProperty<TextTransformType>, TextTransformType::None) \
    X(TextVariableAnchor, "text-variable-anchor", LayoutProperty<VariableAnchorList>, VariableAnchorList())  \
    X(TextVariableAnchorOffset, "text-variable-anchor-offset",                                               \
      DataDrivenLayoutProperty<VariableAnchorOffsetCollection>, VariableAnchorOffsetCollection())            \
    X(TextWritingMode, "text-writing-mode", LayoutProperty<WritingModeList>, WritingModeList())

// Expands both lists under the Symbol prefix. It has to come after the lists and before
// SymbolLayerImpl, whose base class takes the paint and layout property sets as template
// arguments. The same lists are expanded once more for SymbolLayer below, so a new row reaches
// both places without another edit here.
VLR_STYLE_LAYER_PROPERTIES(Symbol, VLR_SYMBOL_PAINT, VLR_SYMBOL_LAYOUT)

// Whether the sections of a text field carry their own text colour: a constant's sections, or
// any "format" section with a colour in the expression.
bool hasFormatSectionOverrides(const PropertyValue<expression::Formatted>& textField);

// Immutable once installed; shared with the render thread and the tile workers.
class SymbolLayerImpl final
    : public PropertyLayerImpl<SymbolPaintProperties, SymbolLayoutProperties, symbolLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    // The other implementation must also be a symbol layer's, since it is cast without a check.
    // With section colours in the text, changing a constant "text-color" from black to red answers
    // true even though it is a paint property.
    bool hasLayoutDifference(const Layer::Impl& other) const override;
    // Only the layout is handed to the writer, so layers that differ in nothing but paint write
    // the same text.
    void stringifyLayout(expression::JSONWriter& writer) const override;
    // Adds to the set without clearing it, so one set can gather the stacks of many layers. A
    // layer with an undefined "text-field" adds nothing.
    void populateFontStack(FontStackSet& fontStacks) const override;

    // Kept in step with "text-field" before the implementation is installed, so that readers on
    // other threads never see it written.
    static void propertyChanged(SymbolLayerImpl& impl, TextField*) {
        // The unnamed pointer only selects this overload by its type and is never read. The new
        // text field must already be in the layout when this runs, because the flag is computed
        // from there and not from an argument.
        impl.formatSectionOverrides = hasFormatSectionOverrides(impl.layout.get<TextField>());
    }

    // False fits a new implementation, whose text field is still undefined. Code that writes
    // "text-field" into the layout without calling propertyChanged leaves the flag stale, and a
    // later change of a constant text colour could then keep buckets with the old colour.
    bool formatSectionOverrides = false;
};

// A layer of type "symbol": labels and icons.
VLR_STYLE_LAYER_CLASS(SymbolLayer, SymbolLayerImpl, VLR_SYMBOL_PAINT, VLR_SYMBOL_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedSymbolLayer = TypedEvaluatedLayer<style::SymbolLayerImpl, false>;
} // namespace vlr
