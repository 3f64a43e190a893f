/*
 * Turns a committed placement and the current view into a position and an angle for each drawn
 * vertex. updateBucketDynamicVertices takes the first route that fits the bucket: labels along
 * lines are reprojected, labels with variable anchors are shifted away from their anchor point,
 * and labels with a vertical form have the unused form hidden. It relies on the hidden,
 * placedOrientation and crossTileID marks that updateBucketOpacities leaves in the placed symbols,
 * so when both run for a bucket the opacities must go first.
 */
#pragma once

// Where the glyphs and icons of a symbol bucket are drawn this frame: labels moved to the
// variable anchor placement chose, the writing mode and justification not in use hidden, icons
// fitted to their text following it. The bucket is read through the members named here, as in
// symbol_placement.hpp.

#include <vlr/layout/symbol_projection.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/text/placement.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/text/symbol_placement.hpp>
#include <vlr/util/snap.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cmath>
#include <limits>

namespace vlr {

// The bit of a symbol bucket's flag word that says some text was moved to a variable anchor.
inline constexpr std::uint16_t symbolBucketMovedText = 0x100;

// Four vertices per glyph at the position; at minus infinity, nothing is drawn.
template <class List>
void appendGlyphVertices(List& list, std::size_t glyphs, Point<float> position, float angle) {
    using Vertex = typename List::value_type;
    // The count must match the symbol's share of the layout vertices: a hidden symbol still takes
    // its four entries per glyph, or the positions of the symbols after it would slide onto the
    // wrong glyphs.
    for (std::size_t i = 0; i < 4 * glyphs; ++i) {
        list.emplace_back(Vertex{{position.x, position.y, angle}});
    }
}
template <class List> void hideGlyphVertices(List& list, std::size_t glyphs) {
    const float away = -std::numeric_limits<float>::infinity();
    appendGlyphVertices(list, glyphs, {away, away}, 0);
}

// Returns whether dynamic vertices were written; on true the caller clears the bucket's uploaded
// flags. On false the text and icon vertices stay as they were.
template <class Bucket>
bool Placement::updateBucketDynamicVertices(Bucket& bucket, const TransformState& state,
                                            const PlacementTile& tile) const {
    using namespace style;
    const auto& layout = *bucket.layout;
    const bool hasIcons = !bucket.icon.vertices.empty() || !bucket.sdfIcon.vertices.empty();
    // Fitted icons need new positions only where their text can change place or writing mode.
    const bool updateFittedIcons = layout.template get<IconTextFit>() != IconTextFitType::None &&
                                   (bucket.allowVerticalPlacement ||
                                    (!bucket.text.vertices.empty() && bucket.usesVariableTextAnchors())) &&
                                   hasIcons;
    const SymbolPlacementType placement = layout.template get<SymbolPlacement>();

    if (placement != SymbolPlacementType::Point) {
        // Line labels follow their lines for the camera.
        bool reprojected = false;
        if (layout.template get<IconRotationAlignment>() == AlignmentType::Map) {
            const bool pitchWithMap = layout.template get<IconPitchAlignment>() == AlignmentType::Map;
            const bool keepUpright = layout.template get<IconKeepUpright>();
            for (auto* buffer : {&bucket.sdfIcon, &bucket.icon}) {
                if (!buffer->vertices.empty()) {
                    SymbolProjection::reprojectLabelsAlongLines(
                        buffer->dynamicVertices, buffer->placedSymbols, tile.matrix, pitchWithMap, true,
                        keepUpright, tile.tileID, *bucket.iconSizeBinder, state);
                    reprojected = true;
                }
            }
        }
        // Icons may have been reprojected even when the text needs nothing, so this exit reports
        // them instead of a plain false.
        if (bucket.text.vertices.empty() ||
            layout.template get<TextRotationAlignment>() != AlignmentType::Map) {
            return reprojected;
        }
        SymbolProjection::reprojectLabelsAlongLines(
            bucket.text.dynamicVertices, bucket.text.placedSymbols, tile.matrix,
            layout.template get<TextPitchAlignment>() == AlignmentType::Map, true,
            layout.template get<TextKeepUpright>(), tile.tileID, *bucket.textSizeBinder, state);
        return true;
    }

    auto& text = bucket.text;
    if (!bucket.text.vertices.empty() && bucket.usesVariableTextAnchors()) {
        text.dynamicVertices.beginRewrite();
        // Cleared before the walk and set again by the first label that is shown, so the bit
        // describes this rewrite and not an earlier one.
        bucket.flags &= static_cast<decltype(bucket.flags)>(~symbolBucketMovedText);
        const bool pitchWithMap = layout.template get<TextPitchAlignment>() == AlignmentType::Map;
        const bool rotateWithMap = layout.template get<TextRotationAlignment>() == AlignmentType::Map;
        const auto zoom = static_cast<float>(util::snapToInteger(std::log2(state.getScale())));
        const SizeUniforms size = bucket.textSizeBinder->uniformValues(zoom);
        const float tileScale = std::exp2(zoom - tile.tileID.overscaledZ);
        // A tile spans 8192 units and 512 pixels at its own zoom: there a pixel is 16 units, and
        // one zoom level further in it is 8.
        const float pixelsToTileUnits = 8192.0f / (std::exp2(zoom - tile.id.canonical.z) * 512.0f);
        const mat4 labelPlane = SymbolProjection::labelPlaneMatrix(tile.matrix, pitchWithMap, rotateWithMap,
                                                                   state, pixelsToTileUnits);
        const auto cameraToCenter =
            static_cast<float>(state.getSize().height / 2.0 / std::tan(state.getFieldOfView() / 2));
        const auto bearing = static_cast<float>(state.getBearing());
        boost::unordered_flat_map<std::size_t, Point<float>> iconPositions;

        for (const BucketSymbol& symbol : text.placedSymbols) {
            const std::size_t glyphs = symbol.glyphOffsets.size();
            // An id of 0 marks a justified copy that the chosen anchor does not use, and an empty
            // orientation the writing mode not in use. A label without a stored offset has no
            // chosen anchor to be moved to.
            auto offset = variableOffsets_.find(symbol.crossTileID);
            if (symbol.hidden || symbol.crossTileID == 0 ||
                (bucket.allowVerticalPlacement && !symbol.placedOrientation) ||
                offset == variableOffsets_.end()) {
                hideGlyphVertices(text.dynamicVertices, glyphs);
                continue;
            }
            bucket.flags |= symbolBucketMovedText;
            const VariableOffset& o = offset->second;
            // The w of this projection gives the label's distance for the size below, so it is
            // needed even when the map-pitched branch projects the shifted point anew.
            const SymbolProjection::ProjectedPoint anchor =
                SymbolProjection::projectPoint(symbol.anchorPoint, pitchWithMap ? tile.matrix : labelPlane);
            // Half of the perspective is applied: an anchor at the camera-to-centre distance gets
            // factor 1, one twice as far 0.75. Dividing by 24 turns the text size into a scale for
            // glyph units.
            float renderSize = evaluateSymbolSize(size, symbol.lowerSize, symbol.upperSize) *
                               (0.5f + 0.5f * cameraToCenter / anchor.w) / 24.0f;
            if (pitchWithMap) {
                // Map-pitched shifts are added in tile units before projection. At zoom 15 a tile
                // with overscaledZ 14 has a tileScale of 2, which halves the size.
                renderSize *= bucket.tilePixelRatio / tileScale;
            }
            const auto [h, v] = alignmentOfAnchor(o.anchor);
            // A left anchor has h = 0, so the text moves right by half its width: width 48 with a
            // textBoxScale of 2 adds 12 to the offset. A centred anchor leaves the offset alone.
            const Point<float> shift{(o.offset[0] - o.width * (h - 0.5f) / o.textBoxScale) * renderSize,
                                     (o.offset[1] - o.height * (v - 0.5f) / o.textBoxScale) * renderSize};
            Point<float> position;
            if (pitchWithMap) {
                position = SymbolProjection::projectPoint(
                               {symbol.anchorPoint.x + shift.x, symbol.anchorPoint.y + shift.y}, labelPlane)
                               .point;
            } else if (rotateWithMap) {
                // Turns the shift against the bearing so that it keeps its direction on the map:
                // at a bearing of 90 degrees (10, 0) becomes (0, -10).
                const float c = std::cos(bearing);
                const float s = std::sin(bearing);
                position = {anchor.point.x + shift.x * c + shift.y * s,
                            anchor.point.y - shift.x * s + shift.y * c};
            } else {
                position = {anchor.point.x + shift.x, anchor.point.y + shift.y};
            }
            // Only labels that got this far are entered, so the icon of a hidden label finds no
            // position below and is hidden too.
            if (updateFittedIcons && symbol.placedIconIndex) {
                iconPositions[*symbol.placedIconIndex] = position;
            }
            appendGlyphVertices(text.dynamicVertices, glyphs, position, symbol.angle);
        }

        // Runs after all the text, since an icon can be placed only once its label's position is
        // known. If no label was shown, the icon buffers are not rewritten.
        if (updateFittedIcons && (bucket.flags & symbolBucketMovedText) != 0) {
            for (auto* buffer : {&bucket.icon, &bucket.sdfIcon}) {
                buffer->dynamicVertices.beginRewrite();
                for (std::size_t i = 0; i < buffer->placedSymbols.size(); ++i) {
                    const BucketSymbol& symbol = buffer->placedSymbols[i];
                    auto found = iconPositions.find(i);
                    if (symbol.hidden || (bucket.allowVerticalPlacement && !symbol.placedOrientation) ||
                        found == iconPositions.end()) {
                        hideGlyphVertices(buffer->dynamicVertices, symbol.glyphOffsets.size());
                    } else {
                        appendGlyphVertices(buffer->dynamicVertices, symbol.glyphOffsets.size(),
                                            found->second, symbol.angle);
                    }
                }
            }
        }
        return true;
    }

    // Buckets with variable anchors have returned above, where the orientation was already
    // checked; what remains are fixed anchors, whose vertices change here only if a vertical form
    // exists.
    if (!bucket.allowVerticalPlacement || !!bucket.text.vertices.empty()) {
        return false;
    }
    // Only the writing mode in use shows.
    auto showInUse = [](auto& buffer) {
        buffer.dynamicVertices.beginRewrite();
        for (const BucketSymbol& symbol : buffer.placedSymbols) {
            if (symbol.hidden || !symbol.placedOrientation) {
                hideGlyphVertices(buffer.dynamicVertices, symbol.glyphOffsets.size());
            } else {
                appendGlyphVertices(buffer.dynamicVertices, symbol.glyphOffsets.size(), symbol.anchorPoint,
                                    symbol.angle);
            }
        }
    };
    showInUse(text);
    // Icons that are not fitted to the text keep their vertices.
    if (updateFittedIcons) {
        showInUse(bucket.icon);
        showInUse(bucket.sdfIcon);
    }
    return true;
}

} // namespace vlr
