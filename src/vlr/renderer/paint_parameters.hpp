#pragma once

#include <vlr/gfx/render_tiles.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>

namespace vlr {

class EvaluatedLight;
class LineAtlas;
class PatternAtlas;
class RenderStaticData;
class RenderTile;
class RenderTreeParameters;
class TransformParameters;
class TransformState;

namespace gfx {
class CommandEncoder;
class Context;
class RenderPass;
class RendererBackend;
class ShaderRegistry;
} // namespace gfx

// What everything drawn in one frame receives: the context, the encoder and open pass, the
// frame's projections, the current pass, layer and depth slice, and which tile masks the
// stencil buffer holds. Render thread; one per frame, made by the renderer.
class PaintParameters {
public:
    using TileBatch = std::span<const std::reference_wrapper<const RenderTile>>;

    // Stencil ids are 8-bit: a batch of masks holds at most this many tiles.
    static constexpr std::size_t maxClippingMaskBatch = 255;
    static constexpr std::uint32_t overdrawInspectorOption = 0x20;

    PaintParameters(gfx::Context&, float pixelRatio, gfx::RendererBackend&, MapMode,
                    std::uint32_t debugOptions, TimePoint, const TransformParameters&, RenderStaticData&,
                    std::uint64_t frameCount);
    PaintParameters(const PaintParameters&) = delete;
    PaintParameters& operator=(const PaintParameters&) = delete;
    ~PaintParameters();

    // Draws the stencil masks of a batch of tiles, giving each an id; nothing when the masks in
    // the stencil buffer are already these tiles'. A batch larger than maxClippingMaskBatch
    // would run the ids past 8 bits: it draws nothing and answers false.
    bool renderTileClippingMasks(TileBatch tiles);
    bool renderTileClippingMasks(const RenderTiles& tiles);
    // The tile list cut into batches of at most maxClippingMaskBatch tiles.
    static std::vector<TileBatch> clippingMaskBatches(const RenderTiles& tiles);

    // The stencil mode of one 3D drawable; it takes an id and makes the tile masks stale.
    gfx::StencilMode stencilModeFor3D();

    gfx::Context& context;
    gfx::RendererBackend& backend;
    std::unique_ptr<gfx::CommandEncoder> encoder;
    std::unique_ptr<gfx::RenderPass> renderPass;

    const TransformParameters& transformParams;
    const TransformState& state;
    RenderStaticData& staticData;
    gfx::ShaderRegistry& shaders;
    // Set by the renderer when the frame has them.
    const RenderTreeParameters* treeParameters = nullptr;
    const EvaluatedLight* evaluatedLight = nullptr;
    LineAtlas* lineAtlas = nullptr;
    PatternAtlas* patternAtlas = nullptr;

    RenderPass pass = RenderPass::Opaque;
    MapMode mapMode;
    std::uint32_t debugOptions;
    TimePoint timePoint;
    float pixelRatio;
    std::array<float, 2> pixelsToGLUnits;

    // The tiles whose masks the stencil buffer holds, with their ids.
    std::map<UnwrappedTileID, std::int32_t> clippingMaskIDs;
    std::int32_t nextStencilID = 1;
    std::uint32_t currentLayer = 0;
    float depthRangeSize = 0;
    std::uint32_t opaquePassCutoff = 0;
    float symbolFadeChange = 0;
    std::uint64_t frameCount;
    std::array<double, 3> tileLodValues{};

private:
    void clearStencil();
};

} // namespace vlr
