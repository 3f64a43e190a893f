/*
 * Answers questions about a symbol layer that need more than its raw properties: which font stacks
 * its text can ask for, whether its text field colours its own sections, and whether a change
 * needs a new layout. The section answer comes from walking the text field once; it is stored in
 * the implementation, and hasLayoutDifference reads it from there.
 */
#include <vlr/style/layers/symbol_layer.hpp>

#include <vlr/style/expression/format_expression.hpp>
#include <vlr/util/logging.hpp>

#include <functional>

namespace vlr::style {

namespace {

// Searches the tree depth first, so a "format" nested inside another operator counts too. The cast
// rests on the operator name alone: it needs "format" to belong to FormatExpression and nothing
// else.
bool formatSetsTextColor(const expression::Expression& expression) {
    if (expression.operatorName() == "format") {
        for (const auto& section :
             static_cast<const expression::FormatExpression&>(expression).getSections()) {
            if (section.textColor) {
                return true;
            }
        }
    }
    bool found = false;
    // The callback cannot stop the iteration, but once a colour is found the short circuit keeps
    // it from descending into the remaining children.
    expression.forEachChild(
        [&](const expression::Expression& child) { found = found || formatSetsTextColor(child); });
    return found;
}

} // namespace

StringList defaultFontStack() {
    // Every evaluation of the layout properties asks for it: a copy of one list costs fewer
    // allocations than building it from literals each time.
    static const StringList stack{"Open Sans Regular", "Arial Unicode MS Regular"};
    return stack;
}

bool hasFormatSectionOverrides(const PropertyValue<expression::Formatted>& textField) {
    if (textField.isConstant()) {
        for (const auto& section : textField.asConstant().sections()) {
            if (section.textColor) {
                return true;
            }
        }
        return false;
    }
    // An undefined text field is neither constant nor expression and answers false.
    return textField.isExpression() && formatSetsTextColor(textField.asExpression().getExpression());
}

bool SymbolLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    const auto& symbol = static_cast<const SymbolLayerImpl&>(other);
    if (baseLayoutDiffers(*this, other) || layout != symbol.layout ||
        paint.hasDataDrivenPropertyDifference(symbol.paint)) {
        return true;
    }
    // The flag follows from "text-field", and the layouts are equal at this point, so this side's
    // flag speaks for both.
    if (!formatSectionOverrides) {
        return false;
    }
    // Section colours are laid out with the text, so a change of the colour they override moves
    // into the buckets; only constants can be compared here.
    const auto& color = paint.get<TextColor>().value;
    const auto& otherColor = symbol.paint.get<TextColor>().value;
    return color.isConstant() && otherColor.isConstant() && color.asConstant() != otherColor.asConstant();
}

void SymbolLayerImpl::stringifyLayout(expression::JSONWriter& writer) const {
    LayoutWriter<SymbolLayoutProperties>::write(writer, layout);
}

void SymbolLayerImpl::populateFontStack(FontStackSet& fontStacks) const {
    if (layout.get<TextField>().isUndefined()) {
        return;
    }
    const auto& font = layout.get<TextFont>();
    if (font.isUndefined()) {
        // An undefined property does not show its default, so the stack the text will use has to
        // be added by hand.
        fontStacks.insert(defaultFontStack());
        return;
    }
    if (font.isConstant()) {
        fontStacks.insert(font.asConstant());
        return;
    }
    // An expression adds every stack it can produce: one that chooses between two literal stacks
    // inserts both. Stacks inserted before an invalid output stay in the set.
    for (const auto& output : font.asExpression().getExpression().possibleOutputs()) {
        std::optional<StringList> stack = output ? expression::valueAs<StringList>(*output) : std::nullopt;
        if (!stack) {
            Log::Warning(Event::ParseStyle,
                         "Layer '" + id +
                             "' has an invalid value for text-font and will not render text. "
                             "Output values must be contained as literals within the expression.");
            return;
        }
        fontStacks.insert(std::move(*stack));
    }
}

SymbolLayer::~SymbolLayer() = default;

} // namespace vlr::style
