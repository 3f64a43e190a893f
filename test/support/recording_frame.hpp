/*
 * Gives a test a ready paint setup whose output can be read back. The constructor builds the
 * backend, static data and transform, then the paint parameters that draw on them; a test draws
 * through `parameters`, with lists from `renderTiles`, and inspects the result through
 * `context()`. Those lists refer into the frame's own storage, so the frame must outlive them.
 */
#pragma once

#include "recording_backend.hpp"

#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/tile/tile.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vlr::test {

// One frame over a recording backend: registered shaders, static data, paint parameters with
// the main render pass open, and render tiles of stand-in tiles.
class RecordingFrame {
public:
    explicit RecordingFrame(Size size = {512, 512})
        : backend(size)
        , staticData(std::make_unique<gfx::ShaderRegistry>())
        , transform(makeState(size)) {
        backend.initShaders(*staticData.shaders, ProgramParameters(false, 1.0f));
        parameters =
            std::make_unique<PaintParameters>(backend.getContext(), 1.0f, backend, MapMode::Continuous, 0,
                                              TimePoint(), transform, staticData, 0);
        parameters->renderPass = parameters->encoder->createRenderPass(
            "main", {backend.getDefaultRenderable(), Color{0, 0, 0, 0}, 1.0f, 0});
        // Setup goes through the same recording context, so it is cleared last to keep the opening
        // of "main" out of what a test reads.
        context().clearRecording();
    }

    RecordingContext& context() { return backend.context(); }

    // Render tiles for the ids, in order; the tiles live as long as the frame.
    RenderTiles renderTiles(const std::vector<UnwrappedTileID>& ids) {
        auto list = std::make_shared<std::vector<std::reference_wrapper<const RenderTile>>>();
        for (const auto& id : ids) {
            // Overscaling to the tile's own canonical zoom means no overscaling: an id at
            // canonical z 3 gets overscaled zoom 3.
            const auto& tile =
                tiles_.emplace_back(std::make_unique<StubTile>(id.overscaleTo(id.canonical.z)));
            list->push_back(renderTiles_.emplace_back(id, *tile));
        }
        return list;
    }

    RecordingBackend backend;
    RenderStaticData staticData;
    TransformParameters transform;
    std::unique_ptr<PaintParameters> parameters;

private:
    class StubTile final : public Tile {
    public:
        explicit StubTile(OverscaledTileID id_)
            : Tile(Kind::Geometry, id_, "source", nullptr) {}
        std::unique_ptr<TileRenderData> createRenderData() override { return nullptr; }
        void cancel() override {}
        bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return false; }
    };

    static TransformState makeState(Size size) {
        TransformState state;
        state.setSize(size);
        return state;
    }

    // Deques, because appending at the end leaves references to existing elements valid; with
    // vectors, growth would break lists already handed out.
    std::deque<std::unique_ptr<StubTile>> tiles_;
    std::deque<RenderTile> renderTiles_;
};

} // namespace vlr::test
