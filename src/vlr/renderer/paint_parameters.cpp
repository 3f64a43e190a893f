/*
 * Sets up the state shared by a frame's drawing and hands out stencil ids. Tile masks and 3D
 * drawables draw their ids from one counter, which goes back to 1 whenever the buffer is cleared.
 * The map of mask ids tells whether the buffer still holds the masks a caller wants; taking an id
 * for a 3D drawable empties it, which forces the next clipped layer to draw its masks again.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/transform_parameters.hpp>

#include <algorithm>
#include <string_view>

namespace vlr {

namespace {
constexpr std::string_view clippingMaskProgramName = "ClippingMaskProgram";

// Clip space is 2 units wide, so at a width of 800 one pixel is 2 / 800 = 0.0025. The sign of y
// follows the viewport mode.
std::array<float, 2> pixelsToGLUnitsOf(const TransformState& state) {
    const auto size = state.getSize();
    const float y = state.getViewportMode() == ViewportMode::FlippedY ? 2.0f : -2.0f;
    return {2.0f / static_cast<float>(size.width), y / static_cast<float>(size.height)};
}
} // namespace

PaintParameters::PaintParameters(gfx::Context& context_, float pixelRatio_, gfx::RendererBackend& backend_,
                                 MapMode mapMode_, std::uint32_t debugOptions_, TimePoint timePoint_,
                                 const TransformParameters& transformParams_, RenderStaticData& staticData_,
                                 std::uint64_t frameCount_)
    : context(context_)
    , backend(backend_)
    , encoder(context_.createCommandEncoder())
    , transformParams(transformParams_)
    , state(transformParams_.state)
    , staticData(staticData_)
    , shaders(*staticData_.shaders)
    , mapMode(mapMode_)
    , debugOptions(debugOptions_)
    , timePoint(timePoint_)
    , pixelRatio(pixelRatio_)
    , pixelsToGLUnits(pixelsToGLUnitsOf(transformParams_.state))
    , frameCount(frameCount_) {}

// The open pass is released before the encoder.
PaintParameters::~PaintParameters() {
    clippingMaskIDs.clear();
    renderPass.reset();
    encoder.reset();
}

// The buffer is cleared to 0 and ids start at 1, so 0 means no mask. The recorded mask ids are
// left to the callers, which empty them first.
void PaintParameters::clearStencil() {
    nextStencilID = 1;
    context.clearStencilBuffer(0);
}

bool PaintParameters::renderTileClippingMasks(const RenderTiles& tiles) {
    if (!tiles) {
        return true;
    }
    return renderTileClippingMasks(TileBatch(*tiles));
}

bool PaintParameters::renderTileClippingMasks(TileBatch tiles) {
    if (!renderPass) {
        return true;
    }
    if (tiles.size() > maxClippingMaskBatch) {
        return false;
    }
    // Entries are compared pairwise in the map's order. A batch listed in another order, or with a
    // repeated tile, does not match and is drawn again.
    if (clippingMaskIDs.size() == tiles.size() &&
        std::equal(clippingMaskIDs.begin(), clippingMaskIDs.end(), tiles.begin(),
                   [](const auto& entry, const RenderTile& tile) { return entry.first == tile.id; })) {
        return true;
    }

    clippingMaskIDs.clear();
    // With the next id at 200, 55 tiles still fit as 200 to 254, while 56 cause a clear. A full
    // batch of 255 always clears and then uses 1 to 255.
    if (nextStencilID + static_cast<std::int64_t>(tiles.size()) > 255) {
        clearStencil();
    }

    const auto program = shaders.getBuiltInGroup().getShader(std::string(clippingMaskProgramName));
    // The ids were emptied above and stay so, so the next call tries again.
    if (!program || program->typeName() != clippingMaskProgramName) {
        return true;
    }
    context.renderingStats().stencilUpdates++;

    for (const RenderTile& tile : tiles) {
        const auto [entry, inserted] = clippingMaskIDs.emplace(tile.id, nextStencilID);
        // A repeated tile keeps its first id and uses up no further one.
        if (!inserted) {
            continue;
        }
        const std::int32_t id = nextStencilID++;

        // Depth is neither tested nor written and colour is off, so drawing a mask changes nothing
        // but the stencil, where each covered pixel takes the tile's id.
        context.setDepthMode({gfx::CompareFunction::Always, gfx::DepthMaskType::ReadOnly, 0.0f, 1.0f});
        context.setStencilMode({gfx::CompareFunction::Always, 0, id, 0xFF, gfx::StencilOp::Keep,
                                gfx::StencilOp::Keep, gfx::StencilOp::Replace});
        context.setColorMode(gfx::ColorMode::disabled());
        context.setCullFaceMode(gfx::CullFaceMode::disabled());

        const mat4 tileMatrix = state.matrixFor(tile.id);
        mat4 matrix;
        matrix::multiply(matrix, transformParams.projMatrix, tileMatrix);
        context.renderTileClippingMask(*program, matrix, staticData);
    }
    return true;
}

std::vector<PaintParameters::TileBatch> PaintParameters::clippingMaskBatches(const RenderTiles& tiles) {
    std::vector<TileBatch> batches;
    if (!tiles) {
        return batches;
    }
    const TileBatch all(*tiles);
    // 600 tiles give batches of 255, 255 and 90. The batches are views into the tile list and are
    // valid only as long as it is.
    for (std::size_t first = 0; first < all.size(); first += maxClippingMaskBatch) {
        batches.push_back(all.subspan(first, std::min(maxClippingMaskBatch, all.size() - first)));
    }
    return batches;
}

gfx::StencilMode PaintParameters::stencilModeFor3D() {
    // The last id given out here is 254; at 255 the buffer is cleared and counting restarts at 1.
    if (nextStencilID > 254) {
        clippingMaskIDs.clear();
        clearStencil();
    }
    // The next tile-clipped layer must draw its masks again.
    clippingMaskIDs.clear();
    // A pixel that passes is marked with the id and then fails the test, so overlapping parts of
    // one drawable colour it once.
    return {gfx::CompareFunction::NotEqual,
            0xFF,
            nextStencilID++,
            0xFF,
            gfx::StencilOp::Keep,
            gfx::StencilOp::Keep,
            gfx::StencilOp::Replace};
}

} // namespace vlr
