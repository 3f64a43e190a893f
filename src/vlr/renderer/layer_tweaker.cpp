/*
 * Works out the matrices, unit scales and pattern positions that go into the uniform blocks of
 * tile drawables, and tells which blocks can be kept from an earlier frame. beginTileBlocks
 * compares the frame's inputs with the stored ones and takes a new generation when something
 * differs. tileBlocksCurrent then compares a drawable's stamp with that generation, and
 * markTileBlocksCurrent sets the stamp. So beginTileBlocks comes first in a frame, and a drawable
 * is marked only after its block is written.
 */
#include <vlr/renderer/layer_tweaker.hpp>

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <atomic>
#include <cmath>

namespace vlr {

mat4 LayerTweaker::getTileMatrix(const UnwrappedTileID& tileID, const PaintParameters& parameters,
                                 const std::array<float, 2>& translation, style::TranslateAnchorType anchor,
                                 bool nearClipped, bool inViewportPixelUnits, const gfx::Drawable& drawable,
                                 bool aligned) {
    mat4 tileMatrix = parameters.state.matrixFor(tileID);
    // A drawable with an origin has vertices relative to that point. The shift is applied in tile
    // coordinates, before the projection.
    if (const auto& origin = drawable.getOrigin()) {
        mat4 moved;
        matrix::translate(moved, tileMatrix, origin->first, origin->second, 0);
        tileMatrix = moved;
    }
    const TransformParameters& transform = parameters.transformParams;
    // The aligned projection wins when both aligned and nearClipped are set.
    const mat4& projection = aligned       ? transform.alignedProjMatrix
                             : nearClipped ? transform.nearClippedProjMatrix
                                           : transform.projMatrix;
    mat4 projected;
    matrix::multiply(projected, projection, tileMatrix);
    return RenderTile::translatedMatrix(tileID, projected, translation, anchor, parameters.state,
                                        inViewportPixelUnits);
}

namespace {

// Unique across tweakers, so that a drawable stamped by a tweaker since replaced is never taken
// for one written by its successor.
std::atomic<std::uint64_t> lastTileBlockGeneration{0};

} // namespace

void LayerTweaker::beginTileBlocks(const PaintParameters& parameters) {
    const TileBlockInputs inputs{parameters.transformParams.projMatrix, parameters.state.getScale(),
                                 parameters.state.getBearing(), parameters.pixelsToGLUnits,
                                 parameters.pixelRatio};
    // Generation 0 means that none was taken yet, so the first call always takes one. The inputs
    // are compared exactly: the smallest turn or zoom makes every stamped block out of date.
    if (tileBlockGeneration_ == 0 || propertiesUpdated_ || evaluatedProperties_ != tileBlockProperties_ ||
        !(inputs == tileBlockInputs_)) {
        tileBlockInputs_ = inputs;
        tileBlockProperties_ = evaluatedProperties_;
        // Relaxed order is enough, as only the uniqueness of the number matters. Adding 1 keeps 0
        // free for "none yet".
        tileBlockGeneration_ = lastTileBlockGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
    }
}

bool LayerTweaker::tileBlocksCurrent(const gfx::Drawable& drawable) const {
    // A drawable whose block went is written again whatever its stamp says.
    return drawable.getTweakedGeneration() == tileBlockGeneration_ && drawable.getUniformBuffers().get(1);
}

void LayerTweaker::markTileBlocksCurrent(gfx::Drawable& drawable) const {
    drawable.setTweakedGeneration(tileBlockGeneration_);
}

// A drawable without an owner is accepted by any tweaker; one that belongs to another tweaker is
// left to it.
bool LayerTweaker::ownsTileDrawable(const gfx::Drawable& drawable) const {
    if (!drawable.getTileID()) {
        return false;
    }
    const auto& owner = drawable.getLayerTweaker();
    return !owner || owner.get() == this;
}

double LayerTweaker::mapZoom(const PaintParameters& parameters) {
    double zoom = std::log2(parameters.state.getScale());
    // The logarithm can miss a whole zoom by a rounding error. 13.9999999999 becomes 14, where a
    // floor would give 13, while 13.99 stays as it is.
    if (const double whole = std::round(zoom); std::abs(whole - zoom) < 1e-9) {
        zoom = whole;
    }
    return zoom;
}

double LayerTweaker::pixelsToTileUnits(double zoom, std::uint8_t tileZoom) {
    // At the tile's own zoom this is 16 units per pixel, one zoom level further in 8, and one
    // level out 32.
    return 8192.0 / (512.0 * std::exp2(zoom - tileZoom));
}

// Narrowing comes last, after the matrix products were made in double precision.
std::array<float, 16> LayerTweaker::toFloats(const mat4& matrix) {
    std::array<float, 16> result{};
    for (std::size_t i = 0; i < 16; ++i) {
        result[i] = static_cast<float>(matrix[i]);
    }
    return result;
}

LayerTweaker::PatternPositions
LayerTweaker::placePattern(const PaintPropertyBinders& binders, const RenderTile& tile,
                           const style::CrossFaded<style::expression::Image>& images,
                           const CrossfadeParameters& crossfade) {
    PatternPositions positions;
    // An empty id names no image: a layer without a constant pattern looks nothing up.
    if (tile.renderData) {
        if (!images.from.id().empty()) {
            positions.from = tile.renderData->getPattern(images.from.id());
        }
        if (!images.to.id().empty()) {
            positions.to = tile.renderData->getPattern(images.to.id());
        }
    }
    // The binders are told even when no image was found, so they do not keep the positions of a
    // tile handled before.
    for (std::size_t i = 0; i < binders.size(); ++i) {
        binders[i].setPatternParameters(positions.from, positions.to, crossfade);
    }
    return positions;
}

// Without an image all corners are 0, so the block can still be filled.
std::array<float, 4> LayerTweaker::patternCorners(const std::optional<ImagePosition>& position) {
    if (!position) {
        return {0, 0, 0, 0};
    }
    const auto corners = position->packed();
    return {static_cast<float>(corners[0]), static_cast<float>(corners[1]), static_cast<float>(corners[2]),
            static_cast<float>(corners[3])};
}

std::array<float, 2> LayerTweaker::textureSize(const gfx::Drawable& drawable) {
    const auto& texture = drawable.getTexture(0);
    if (!texture) {
        return {0, 0};
    }
    return {static_cast<float>(texture->getSize().width), static_cast<float>(texture->getSize().height)};
}

} // namespace vlr
