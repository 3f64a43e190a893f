#pragma once

#include <vlr/style/types.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <memory>

namespace vlr {

class DebugBucket;
class Tile;
class TileRenderData;
class TransformState;
struct SourcePrepareParameters;

// One tile of a render source as one frame draws it. Rebuilt by its source every frame; the tile
// itself belongs to the source's tile pyramid. Render thread.
class RenderTile {
public:
    RenderTile(UnwrappedTileID id, Tile& tile);
    RenderTile(RenderTile&&) noexcept;
    RenderTile(const RenderTile&) = delete;
    RenderTile& operator=(const RenderTile&) = delete;
    ~RenderTile();

    // Keeps the debug bucket it holds while that still matches the tile and the debug options.
    void prepare(const SourcePrepareParameters& parameters);

    // The matrix moved by a paint translation, in viewport pixels or in tile units.
    static mat4 translatedMatrix(const UnwrappedTileID& id, const mat4& matrix,
                                 const std::array<float, 2>& translation, style::TranslateAnchorType anchor,
                                 const TransformState& state, bool inViewportPixelUnits);
    mat4 translatedMatrix(const std::array<float, 2>& translation, style::TranslateAnchorType anchor,
                          const TransformState& state) const {
        return translatedMatrix(id, matrix, translation, anchor, state, false);
    }

    UnwrappedTileID id;
    mat4 matrix{};
    mat4 nearClippedMatrix{};
    // Shared with the render tile of the frame before, whose bucket it took over.
    std::shared_ptr<const DebugBucket> debugBucket;
    Tile& tile;
    std::unique_ptr<TileRenderData> renderData;
    bool needsRendering = false;
};

} // namespace vlr
