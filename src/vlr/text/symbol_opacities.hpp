/*
 * Copies the outcome of a placement into a bucket, instance by instance. updateBucketOpacities
 * looks each label up by its cross-tile id, appends one packed opacity per layout vertex, and
 * marks the placed symbols as hidden, in an orientation, or as an unused justified copy.
 * updateBucketDynamicVertices reads those marks afterwards to choose which copies to draw. The set
 * of seen ids is shared by the buckets of a layer, so the order in which buckets are visited
 * decides which one shows a label that several of them hold.
 */
#pragma once

// How a committed placement writes what it decided into a symbol bucket: the packed opacity of
// every glyph and icon vertex, which writing mode and which justification of each label is in
// use. The bucket is read through the members named here, as in symbol_placement.hpp.

#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/text/placement.hpp>
#include <vlr/text/placement_rules.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/text/symbol_placement.hpp>
#include <vlr/util/source_location.hpp>

#include <array>
#include <optional>

namespace vlr {

// The justification whose copy of a label's text serves an anchor.
inline style::TextJustifyType justificationOfAnchor(style::TextVariableAnchorType anchor) {
    using style::TextVariableAnchorType;
    // Top, Bottom and Center fall to the default, as they have no side to align to.
    switch (anchor) {
    case TextVariableAnchorType::Left:
    case TextVariableAnchorType::TopLeft:
    case TextVariableAnchorType::BottomLeft:
        return style::TextJustifyType::Left;
    case TextVariableAnchorType::Right:
    case TextVariableAnchorType::TopRight:
    case TextVariableAnchorType::BottomRight:
        return style::TextJustifyType::Right;
    default:
        return style::TextJustifyType::Center;
    }
}

// The opacity buffers are rebuilt from the start in the order of bucket.instances, which must be
// the order of the layout vertices: nothing but the position in the buffer ties an opacity to its
// vertex.
template <class Bucket>
void Placement::updateBucketOpacities(Bucket& bucket, const TransformState& state,
                                      CrossTileIDSet& seenCrossTileIDs) const {
    using style::TextWritingModeType;
    const auto& layout = *bucket.layout;
    auto clearOpacities = [](auto& buffer) {
        // A buffer without layout vertices has nothing to rewrite and is left alone.
        if (!buffer.vertices.empty()) {
            buffer.opacityVertices.beginRewrite();
        }
    };
    clearOpacities(bucket.text);
    clearOpacities(bucket.icon);
    clearOpacities(bucket.sdfIcon);
    for (auto* debug : {&bucket.iconCollisionBox, &bucket.textCollisionBox, &bucket.iconCollisionCircle,
                        &bucket.textCollisionCircle}) {
        if (hasDebugVertices(*debug)) {
            (*debug)->dynamicVertices.resize(0);
        }
    }
    // What the collision debug display draws of each box: whether it is placed, whether it is
    // in use at all, and how far a variable anchor moved it.
    auto appendDebug = [](auto& buffer, std::size_t count, bool placed, bool notUsed,
                          std::array<float, 2> shift) {
        using Vertex = typename std::remove_reference_t<decltype(buffer->dynamicVertices)>::value_type;
        // Both marks and the shift are repeated on each vertex, so callers pass a count of
        // vertices, four to a box.
        for (std::size_t i = 0; i < count; ++i) {
            buffer->dynamicVertices.emplace_back(
                Vertex{{static_cast<std::uint16_t>(placed), static_cast<std::uint16_t>(notUsed)},
                       {shift[0], shift[1]}});
        }
    };
    const bool rotateTextWithMap =
        layout.template get<style::TextRotationAlignment>() == style::AlignmentType::Map;
    const bool pitchTextWithMap =
        layout.template get<style::TextPitchAlignment>() == style::AlignmentType::Map;
    const auto bearing = static_cast<float>(state.getBearing());
    const bool variableAnchors = bucket.usesVariableTextAnchors();
    // The text box's vertices; the shift they were given.
    auto appendTextBoxes = [&](const auto& geometry, bool placed, std::uint32_t id) -> std::array<float, 2> {
        // Labels along a line are drawn as circles by appendCircles, which makes the opposite
        // test; one geometry never yields both.
        if (geometry.alongLine) {
            return {0, 0};
        }
        std::array<float, 2> shift{0, 0};
        // With variable anchors a box counts as unused until an offset is found for its id. With a
        // fixed anchor it is in use at once and unshifted.
        bool notUsed = variableAnchors;
        if (variableAnchors) {
            if (auto found = variableOffsets_.find(id); found != variableOffsets_.end()) {
                const VariableOffset& o = found->second;
                // The shift turns only for text that rotates with the map, and the sign of the
                // bearing depends on whether the text is also pitched with it.
                const float rotation = rotateTextWithMap ? (pitchTextWithMap ? bearing : -bearing) : 0;
                shift = variableAnchorShift(o.offset, o.textBoxScale, o.width, o.height,
                                            alignmentOfAnchor(o.anchor), rotation);
                notUsed = false;
            }
        }
        appendDebug(bucket.textCollisionBox, 4 * geometry.boxes.size(), placed, notUsed, shift);
        return shift;
    };
    auto appendCircles = [&](auto& buffer, const auto& geometry, bool placed) {
        if (!geometry.alongLine) {
            return;
        }
        // The shapes are keyed by the address of the geometry, so it has to be the instance's own
        // object, passed by reference; a copy would never be found.
        if (auto found = collisionCircles_.find(&geometry); found != collisionCircles_.end()) {
            for (const ProjectedCollisionShape& shape : found->second) {
                appendDebug(buffer, 4, placed, shape.kind != ProjectedCollisionShape::Kind::Circle, {0, 0});
            }
        } else {
            // With no projected shapes stored, the vertices are still appended at four per box, so
            // the entries of later instances keep their places.
            appendDebug(buffer, 4 * geometry.boxes.size(), placed, false, {0, 0});
        }
    };
    const bool iconTextFit = layout.template get<style::IconTextFit>() != style::IconTextFitType::None;
    auto append = [](auto& buffer, std::size_t count, const OpacityState& opacity) {
        using Vertex = typename std::remove_reference_t<decltype(buffer.opacityVertices)>::value_type;
        // The text or icon quads of one instance share one opacity, so it is packed once, outside
        // the loop.
        const float packed = packOpacity(opacity);
        for (std::size_t i = 0; i < count; ++i) {
            buffer.opacityVertices.emplace_back(Vertex{packed});
        }
    };
    // A bucket whose update stops short is never drawn from opacities shorter than its layout
    // vertices: the rest is hidden until an update runs through.
    auto hideTheRest = [](auto& buffer) {
        using Vertex = typename std::remove_reference_t<decltype(buffer.opacityVertices)>::value_type;
        const float packed = packOpacity(OpacityState{});
        // Adds nothing when the buffers already match in length, so calling it after a complete
        // walk is harmless.
        while (buffer.opacityVertices.elements() < buffer.vertices.elements()) {
            buffer.opacityVertices.emplace_back(Vertex{packed});
        }
    };
    auto finish = [&] {
        hideTheRest(bucket.text);
        hideTheRest(bucket.icon);
        hideTheRest(bucket.sdfIcon);
    };

    JointOpacityState defaultState{};
    // Used for ids the placement holds no opacity for. Normally they start hidden; in these two
    // cases a part that alwaysShown reports starts placed at full opacity, without waiting for a
    // placement that knows it.
    if (layout.template get<style::SymbolScreenSpace>() || (bucket.flags & symbolBucketJustReloaded) != 0) {
        const TextAndIcon always = alwaysShown(
            layout.template get<style::TextAllowOverlap>(), layout.template get<style::IconAllowOverlap>(),
            !bucket.text.vertices.empty(), !bucket.icon.vertices.empty() || !bucket.sdfIcon.vertices.empty(),
            layout.template get<style::TextOptional>(), layout.template get<style::IconOptional>());
        defaultState = {OpacityState{always.icon ? 1.0f : 0.0f, always.icon},
                        OpacityState{always.text ? 1.0f : 0.0f, always.text}};
    }

    auto& textSymbols = bucket.text.placedSymbols;
    for (auto& instance : bucket.instances) {
        if (!instance.check(VLR_SOURCE_LOCATION)) {
            continue;
        }
        const std::uint32_t id = instance.crossTileId;
        // Starts hidden and stays so for a repeated id: if two buckets of the layer hold id 7, the
        // first visited takes the stored opacity and the second draws nothing, which keeps the
        // label from appearing twice.
        JointOpacityState opacity{};
        // One probe of the set: an id it held already shows hidden.
        if (seenCrossTileIDs.insert(id).second) {
            auto found = opacities_.find(id);
            opacity = found != opacities_.end() ? found->second : defaultState;
        }

        const bool hasIcon = instance.hasIcon() || instance.hasSdfIcon();
        // The placed indexes are dereferenced below without further tests in most places, so they
        // must be checked before the first use.
        if ((instance.hasText() || hasIcon) &&
            !instance.checkIndexes(textSymbols.size(), bucket.icon.placedSymbols.size(),
                                   bucket.sdfIcon.placedSymbols.size(), VLR_SOURCE_LOCATION)) {
            // The remaining instances are given up: their vertices are filled up as hidden, and
            // the sorting and the copy of the sort order at the end are skipped.
            finish();
            return;
        }
        const bool hidden = opacity.isHidden();
        // An instance's icon lives in one of the two buffers; the marks, the quad count and the
        // opacities below must all go to that same one.
        auto& iconBuffer = instance.hasSdfIcon() ? bucket.sdfIcon : bucket.icon;
        auto& iconSymbols = iconBuffer.placedSymbols;

        if (instance.hasText()) {
            std::size_t count = 0;
            // Counts the vertices of each copy that exists, shown or not, because every copy has
            // its own layout vertices. Three justified copies and a vertical one of 5 quads each
            // make 80 vertices.
            auto take = [&](const std::optional<std::size_t>& index, std::size_t quads) {
                if (index) {
                    count += 4 * quads;
                    textSymbols[*index].hidden = hidden;
                }
            };
            take(instance.rightTextPlacedIndex, instance.rightQuadCount);
            // Single-line text is counted through its right index alone; adding the other two
            // would append more opacities than the text has vertices.
            if (!instance.singleLineText) {
                take(instance.centerTextPlacedIndex, instance.centerQuadCount);
                take(instance.leftTextPlacedIndex, instance.leftQuadCount);
            }
            take(instance.verticalTextPlacedIndex, instance.verticalQuadCount);
            // The copies get the same opacity. Which of them is really seen is settled by the
            // marks below, through the dynamic vertices.
            append(bucket.text, count, opacity.text);
        }

        // The writing mode in use: the other one's symbols are hidden by the dynamic vertices.
        std::optional<TextWritingModeType> orientation;
        if (bucket.allowVerticalPlacement) {
            // Without a stored orientation the symbols keep the marks they had, and the
            // variable-anchor step below treats the label as horizontal.
            auto found = placedOrientations_.find(id);
            if (found != placedOrientations_.end()) {
                orientation = found->second;
                const bool horizontal = *orientation == TextWritingModeType::Horizontal;
                // One of the two values is always empty, so marking one writing mode as in use
                // also clears the mark of the other, left over from an earlier placement.
                const std::optional<WritingModeType> asHorizontal =
                    horizontal ? std::optional(WritingModeType::Horizontal) : std::nullopt;
                const std::optional<WritingModeType> asVertical =
                    horizontal ? std::nullopt : std::optional(WritingModeType::Vertical);
                auto mark = [](auto& symbols, const std::optional<std::size_t>& index, auto value) {
                    if (index) {
                        symbols[*index].placedOrientation = value;
                    }
                };
                mark(textSymbols, instance.rightTextPlacedIndex, asHorizontal);
                if (!instance.singleLineText) {
                    mark(textSymbols, instance.centerTextPlacedIndex, asHorizontal);
                    mark(textSymbols, instance.leftTextPlacedIndex, asHorizontal);
                }
                mark(iconSymbols, instance.iconPlacedIndex, asHorizontal);
                mark(textSymbols, instance.verticalTextPlacedIndex, asVertical);
                mark(iconSymbols, instance.verticalIconPlacedIndex, asVertical);
            }
        }

        // Of the justified copies of a label only the one its anchor uses keeps the id.
        if (auto found = variableOffsets_.find(id); found != variableOffsets_.end()) {
            // For vertical text each justification leads to the same single copy, which therefore
            // keeps its id.
            const bool vertical = orientation == TextWritingModeType::Vertical;
            const auto indexOf = [&](style::TextJustifyType justify) {
                if (vertical) {
                    return instance.verticalTextPlacedIndex;
                }
                switch (justify) {
                case style::TextJustifyType::Right:
                    return instance.rightTextPlacedIndex;
                case style::TextJustifyType::Left:
                    return instance.leftTextPlacedIndex;
                default:
                    return instance.centerTextPlacedIndex;
                }
            };
            // With a left anchor the left copy keeps the id while the right and centre copies get
            // 0, which hides them in the dynamic vertices. The test compares indexes, not
            // justifications, so copies that share an index are not cleared by one another. If the
            // wanted copy does not exist, the others keep the id.
            const std::optional<std::size_t> used = indexOf(justificationOfAnchor(found->second.anchor));
            for (const auto justify : {style::TextJustifyType::Right, style::TextJustifyType::Center,
                                       style::TextJustifyType::Left}) {
                const std::optional<std::size_t> index = indexOf(justify);
                if (index && *index < textSymbols.size()) {
                    textSymbols[*index].crossTileID = used && *used != *index ? 0 : id;
                }
            }
        }

        if (hasIcon) {
            // As with the text, the horizontal and vertical icons both count when present, each
            // with iconQuadCount quads: one quad and both forms make 8 vertices.
            std::size_t count = 0;
            auto take = [&](const std::optional<std::size_t>& index) {
                if (index) {
                    count += 4 * instance.iconQuadCount;
                    iconSymbols[*index].hidden = hidden;
                }
            };
            take(instance.iconPlacedIndex);
            take(instance.verticalIconPlacedIndex);
            append(iconBuffer, count, opacity.icon);
        }

        // The text boxes come first because their shift is reused for the icon boxes: an icon
        // fitted to its text is moved along with it. Without text debug vertices the shifts stay
        // zero.
        std::array<float, 2> textShift{0, 0};
        std::array<float, 2> verticalTextShift{0, 0};
        if (hasDebugVertices(bucket.textCollisionBox)) {
            textShift = appendTextBoxes(instance.textCollision, opacity.text.placed, id);
            if (bucket.allowVerticalPlacement && instance.verticalTextCollision) {
                verticalTextShift = appendTextBoxes(*instance.verticalTextCollision, opacity.text.placed, id);
            }
        }
        if (hasDebugVertices(bucket.iconCollisionBox)) {
            if (!instance.iconCollision.alongLine) {
                appendDebug(bucket.iconCollisionBox, 4 * instance.iconCollision.boxes.size(),
                            opacity.icon.placed, false, iconTextFit ? textShift : std::array<float, 2>{0, 0});
            }
            if (bucket.allowVerticalPlacement && instance.verticalIconCollision &&
                !instance.verticalIconCollision->alongLine) {
                appendDebug(bucket.iconCollisionBox, 4 * instance.verticalIconCollision->boxes.size(),
                            opacity.text.placed, false,
                            iconTextFit ? verticalTextShift : std::array<float, 2>{0, 0});
            }
        }
        if (hasDebugVertices(bucket.iconCollisionCircle)) {
            appendCircles(bucket.iconCollisionCircle, instance.iconCollision, opacity.icon.placed);
        }
        if (hasDebugVertices(bucket.textCollisionCircle)) {
            appendCircles(bucket.textCollisionCircle, instance.textCollision, opacity.text.placed);
        }
    }

    finish();
    // The sort depends on the bearing and must precede the copy of featureSortOrder below, or the
    // retained data would keep the previous order.
    bucket.sortFeatures(static_cast<float>(state.getBearing()));
    bucket.checkIntegrity(VLR_SOURCE_LOCATION);
    // A bucket without retained data is simply skipped.
    if (auto found = retainedQueryData_.find(bucket.bucketInstanceId); found != retainedQueryData_.end()) {
        found->second.featureSortOrder = bucket.featureSortOrder;
    }
}

} // namespace vlr
