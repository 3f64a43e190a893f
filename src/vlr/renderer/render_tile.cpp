/*
 * Readies one tile for drawing and works out how a paint translation moves it. The prepare step
 * takes the tile's render data, keeps or replaces the debug bucket and stores the matrices. The
 * member overload of translatedMatrix reads the matrix stored there, so prepare has to run first.
 */
#include <vlr/renderer/render_tile.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <cmath>
#include <utility>

namespace vlr {

RenderTile::RenderTile(UnwrappedTileID id_, Tile& tile_)
    : id(id_)
    , tile(tile_) {}

// Defaulted here, where TileRenderData is a complete type; the header only forward-declares it,
// and unique_ptr cannot delete an incomplete type.
RenderTile::RenderTile(RenderTile&&) noexcept = default;
RenderTile::~RenderTile() = default;

void RenderTile::prepare(const SourcePrepareParameters& parameters) {
    // A tile may yield no render data, and the image manager may be absent; either way the
    // preparation of images is skipped.
    renderData = tile.createRenderData();
    if (renderData && parameters.imageManager) {
        renderData->prepare(*parameters.imageManager);
    }
    needsRendering = tile.usedByRenderedLayers;
    if (parameters.debugOptions != 0) {
        const bool renderable = tile.isRenderable();
        const bool complete = tile.isComplete();
        if (!debugBucket || !debugBucket->matches(renderable, complete, tile.modified, tile.expires,
                                                  parameters.debugOptions)) {
            debugBucket = std::make_shared<const DebugBucket>(tile.id, renderable, complete, tile.modified,
                                                              tile.expires, parameters.debugOptions,
                                                              parameters.sourceID);
        }
    } else {
        debugBucket.reset();
    }
    // Both products use the same tile matrix and differ in the projection alone.
    const mat4 tileMatrix = parameters.transform.state.matrixFor(id);
    matrix::multiply(matrix, parameters.transform.projMatrix, tileMatrix);
    matrix::multiply(nearClippedMatrix, parameters.transform.nearClippedProjMatrix, tileMatrix);
}

mat4 RenderTile::translatedMatrix(const UnwrappedTileID& id, const mat4& matrix,
                                  const std::array<float, 2>& translation, style::TranslateAnchorType anchor,
                                  const TransformState& state, bool inViewportPixelUnits) {
    if (translation[0] == 0 && translation[1] == 0) {
        return matrix;
    }
    const bool viewport = anchor == style::TranslateAnchorType::Viewport;
    // The state's rotation angle is minus the bearing: with the bearing itself a viewport-anchored
    // translation would turn against the map.
    const double stateAngle = -state.getBearing();
    // The offset is turned only when the anchor and the matrix use different axes: map anchor in
    // viewport pixels, or viewport anchor in tile units.
    double angle = 0;
    if (inViewportPixelUnits) {
        angle = viewport ? 0.0 : stateAngle;
    } else {
        angle = viewport ? -stateAngle : 0.0;
    }
    const double x = translation[0] * std::cos(angle) - translation[1] * std::sin(angle);
    const double y = translation[0] * std::sin(angle) + translation[1] * std::cos(angle);

    mat4 result;
    if (inViewportPixelUnits) {
        matrix::translate(result, matrix, x, y, 0);
    } else {
        // The logarithm can land a hair beside a whole zoom, which would leave the factor slightly
        // off.
        double zoom = std::log2(state.getScale());
        if (const double rounded = std::round(zoom); std::abs(rounded - zoom) < 1e-9) {
            zoom = rounded;
        }
        // At a zoom equal to the tile's canonical z, one unit of translation becomes 8192 / 512 =
        // 16 tile units; one zoom level further in, it becomes 8.
        const double factor = 8192.0 / (std::exp2(zoom - id.canonical.z) * 512.0);
        matrix::translate(result, matrix, x * factor, y * factor, 0);
    }
    return result;
}

} // namespace vlr
