/*
 * Checks which stencil ids tile clipping masks and 3D stencil modes get, using a context that
 * records clears, masks and draws as ordered events. Ids come from nextStencilID, and
 * clippingMaskIDs remembers which tile holds which. A test builds a frame, turns tile ids into
 * render tiles, makes the call and compares the events with those two fields. The recording and
 * the counter carry over between calls on one frame, so a test that needs a known start builds a
 * new frame or sets them itself. The last test checks the pixel to GL scale instead.
 */
#include "support/recording_frame.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/tile_layer_group.hpp>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace vlr;
using test::RecordedEvent;
using Kind = RecordedEvent::Kind;

namespace {

// Zoom 9 has 512 columns, so 300 tiles side by side stay distinct and inside the world.
std::vector<UnwrappedTileID> row(std::uint32_t first, std::uint32_t count) {
    std::vector<UnwrappedTileID> ids;
    for (std::uint32_t x = first; x < first + count; ++x) {
        ids.emplace_back(9, x, 7);
    }
    return ids;
}

std::vector<RecordedEvent> eventsOf(const test::RecordingContext& context, Kind kind) {
    std::vector<RecordedEvent> result;
    for (const auto& event : context.events()) {
        if (event.kind == kind) {
            result.push_back(event);
        }
    }
    return result;
}

std::vector<std::int32_t> maskIDs(const test::RecordingContext& context) {
    std::vector<std::int32_t> ids;
    for (const auto& event : eventsOf(context, Kind::ClippingMask)) {
        ids.push_back(event.value);
    }
    return ids;
}

// Both ends are included: range(1, 4) is 1, 2, 3, 4.
std::vector<std::int32_t> range(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace

// Ids run from 1 to 255 in eight bits, so the group has to split 300 tiles into 255 and 45. A
// batch must be drawn before the next clear, which wipes the masks its drawables are tested
// against.
TEST(TileClippingMasks, ThreeHundredTilesAreMaskedInTwoBatches) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto ids = row(0, 300);
    const auto group = context.createTileLayerGroup(0, 300, "fill");
    group->setRenderTiles(frame.renderTiles(ids));
    const auto shader = std::make_shared<test::RecordingShader>("TestShader");
    for (const auto& id : ids) {
        auto builder = context.createDrawableBuilder("tile");
        builder->setShader(shader);
        builder->setEnableStencil(true);
        builder->addVertices({{0, 0}, {1, 0}, {0, 1}}, 0, 3);
        builder->flush(context);
        auto drawable = std::move(builder->takeDrawables().front());
        const auto tileID = id.overscaleTo(id.canonical.z);
        drawable->setTileID(tileID);
        group->addDrawable(RenderPass::Opaque, tileID, std::move(drawable));
    }

    group->render(*frame.parameters);

    // Each batch: a clear, its masks, then its tiles' drawables.
    std::vector<Kind> shape;
    // Runs of one kind shrink to a single entry, so 255 masks in a row count once and the order of
    // the phases remains.
    for (const auto& event : context.events()) {
        if (shape.empty() || shape.back() != event.kind) {
            shape.push_back(event.kind);
        }
    }
    EXPECT_EQ(shape, (std::vector<Kind>{Kind::ClearStencil, Kind::ClippingMask, Kind::Draw,
                                        Kind::ClearStencil, Kind::ClippingMask, Kind::Draw}));
    auto expectedIDs = range(1, 255);
    const auto second = range(1, 45);
    expectedIDs.insert(expectedIDs.end(), second.begin(), second.end());
    EXPECT_EQ(maskIDs(context), expectedIDs);

    // Every tile draws once, against the id its own mask got in its batch.
    const auto& draws = context.draws();
    ASSERT_EQ(draws.size(), 300u);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        ASSERT_TRUE(draws[i].tileID);
        EXPECT_EQ(draws[i].tileID->toUnwrapped(), ids[i]);
        EXPECT_EQ(draws[i].stencil.func, gfx::CompareFunction::Equal);
        // Index 254 ends the first batch with ref 255; index 255 opens the second with ref 1, and
        // index 299 ends it with 45.
        EXPECT_EQ(draws[i].stencil.ref, static_cast<std::int32_t>(i < 255 ? i + 1 : i - 254)) << i;
        EXPECT_LE(draws[i].stencil.ref, 255);
    }
    EXPECT_EQ(context.renderingStats().stencilUpdates, 2);
    EXPECT_EQ(context.renderingStats().stencilClears, 2);
}

// Asking again for tiles that already have masks succeeds without recording anything, and the
// counter stays at 5, one past the four ids in use.
TEST(TileClippingMasks, TheSameTilesAgainDrawNothing) {
    test::RecordingFrame frame;
    const auto tiles = frame.renderTiles(row(0, 4));
    EXPECT_TRUE(frame.parameters->renderTileClippingMasks(tiles));
    EXPECT_EQ(maskIDs(frame.context()), range(1, 4));
    frame.context().clearRecording();

    EXPECT_TRUE(frame.parameters->renderTileClippingMasks(tiles));
    EXPECT_TRUE(frame.context().events().empty());
    EXPECT_EQ(frame.parameters->nextStencilID, 5);
}

// The counter plus the number of tiles may not exceed 255. If it would, the buffer is cleared once
// and ids start again at 1; otherwise they go on from the counter.
TEST(TileClippingMasks, IdsRestartWhenTheNextBatchWouldPass255) {
    struct Case {
        std::int32_t nextStencilID;
        std::uint32_t tiles;
        bool clears;
        std::int32_t firstID;
    };
    // For 254 and one tile the sum is 255, which still fits, so id 254 is used without a clear.
    // For 201 and 100 tiles it is 301, so a clear comes first and the ids are 1 to 100.
    const Case cases[] = {
        {201, 100, true, 1}, // 200 masked, 100 more
        {255, 1, true, 1},
        {254, 1, false, 254},
        {1, 254, false, 1},
        // 1 + 255 passes 255: a full batch always starts on a cleared buffer.
        {1, 255, true, 1},
    };
    for (const auto& c : cases) {
        test::RecordingFrame frame;
        frame.parameters->nextStencilID = c.nextStencilID;
        EXPECT_TRUE(frame.parameters->renderTileClippingMasks(frame.renderTiles(row(0, c.tiles))));
        EXPECT_EQ(eventsOf(frame.context(), Kind::ClearStencil).size(), c.clears ? 1u : 0u)
            << c.nextStencilID;
        EXPECT_EQ(maskIDs(frame.context()),
                  range(c.firstID, c.firstID + static_cast<std::int32_t>(c.tiles) - 1));
        EXPECT_EQ(frame.parameters->clippingMaskIDs.size(), c.tiles);
    }
}

// The repeat shares the first one's mask and takes no id, so the other tile gets 2 rather than 3.
TEST(TileClippingMasks, ARepeatedTileGetsOneMask) {
    test::RecordingFrame frame;
    const UnwrappedTileID id(4, 3, 3);
    EXPECT_TRUE(
        frame.parameters->renderTileClippingMasks(frame.renderTiles({id, id, UnwrappedTileID(4, 4, 3)})));
    EXPECT_EQ(maskIDs(frame.context()), range(1, 2));
    EXPECT_EQ(frame.parameters->clippingMaskIDs.at(id), 1);
}

// Even after a clear, 256 tiles cannot be numbered from 1 in eight bits. The call returns false
// before it touches the buffer or the map, so a caller has to split its tiles first.
TEST(TileClippingMasks, ABatchTooLargeForEightBitsIsRefused) {
    test::RecordingFrame frame;
    const auto tiles = frame.renderTiles(row(0, 256));
    EXPECT_FALSE(frame.parameters->renderTileClippingMasks(tiles));
    EXPECT_TRUE(frame.context().events().empty());
    EXPECT_TRUE(frame.parameters->clippingMaskIDs.empty());

    const auto batches = PaintParameters::clippingMaskBatches(tiles);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 255u);
    EXPECT_EQ(batches[1].size(), 1u);
    EXPECT_TRUE(PaintParameters::clippingMaskBatches(nullptr).empty());
}

TEST(TileClippingMasks, NothingWithoutAPassOrAProgram) {
    {
        test::RecordingFrame frame;
        frame.parameters->renderPass.reset();
        // Cleared after the reset, so that events recorded up to here are not counted.
        frame.context().clearRecording();
        EXPECT_TRUE(frame.parameters->renderTileClippingMasks(frame.renderTiles(row(0, 3))));
        EXPECT_TRUE(frame.context().events().empty());
        EXPECT_TRUE(frame.parameters->renderTileClippingMasks(nullptr));
    }
    {
        test::RecordingFrame frame;
        // Puts a shader of another name in the mask program's place. The id map must then stay
        // empty, or later draws could be tested against ids that were not written.
        frame.staticData.shaders->getBuiltInGroup().replaceShader(
            std::make_shared<test::RecordingShader>("SomethingElse"), "ClippingMaskProgram");
        EXPECT_TRUE(frame.parameters->renderTileClippingMasks(frame.renderTiles(row(0, 3))));
        EXPECT_TRUE(maskIDs(frame.context()).empty());
        EXPECT_TRUE(frame.parameters->clippingMaskIDs.empty());
    }
}

TEST(TileClippingMasks, MaskStateIsSetThroughTheContext) {
    test::RecordingFrame frame;
    frame.parameters->renderTileClippingMasks(frame.renderTiles(row(0, 1)));
    const auto& context = frame.context();
    EXPECT_EQ(context.depthMode(),
              (gfx::DepthMode{gfx::CompareFunction::Always, gfx::DepthMaskType::ReadOnly, 0.0f, 1.0f}));
    // Always with a test mask of 0 ignores what the buffer holds, and Replace writes the ref, 1
    // for the first tile, through the full write mask.
    EXPECT_EQ(context.stencilMode(),
              (gfx::StencilMode{gfx::CompareFunction::Always, 0, 1, 0xFF, gfx::StencilOp::Keep,
                                gfx::StencilOp::Keep, gfx::StencilOp::Replace}));
    EXPECT_EQ(context.colorMode(), gfx::ColorMode::disabled());
    EXPECT_EQ(context.cullFaceMode(), gfx::CullFaceMode::disabled());
}

// The masks use ids 1 and 2, so the 3D mode takes 3 and moves the counter to 4. NotEqual with
// Replace lets a pixel be written once per ref: the first fragment to pass stores 3 and later ones
// fail. Such writes can replace mask ids in the buffer, so the remembered ones no longer hold.
TEST(StencilModeFor3D, TakesAnIdAndForgetsTheMasks) {
    test::RecordingFrame frame;
    frame.parameters->renderTileClippingMasks(frame.renderTiles(row(0, 2)));
    const auto mode = frame.parameters->stencilModeFor3D();
    EXPECT_EQ(mode, (gfx::StencilMode{gfx::CompareFunction::NotEqual, 0xFF, 3, 0xFF, gfx::StencilOp::Keep,
                                      gfx::StencilOp::Keep, gfx::StencilOp::Replace}));
    EXPECT_TRUE(frame.parameters->clippingMaskIDs.empty());
    EXPECT_EQ(frame.parameters->nextStencilID, 4);
    EXPECT_TRUE(eventsOf(frame.context(), Kind::ClearStencil).empty());

    // One more id on top of 255 would pass the limit, so the buffer is cleared and ref 1 is given
    // out.
    frame.parameters->nextStencilID = 255;
    EXPECT_EQ(frame.parameters->stencilModeFor3D().ref, 1);
    EXPECT_EQ(eventsOf(frame.context(), Kind::ClearStencil).size(), 1u);
}

// GL units span 2 across the viewport, so one pixel of 400 by 200 is 2/400 wide and 2/200 high.
// The y factor is negative unless the viewport is flipped.
TEST(PaintParameters, PixelsToGLUnitsFollowTheViewportMode) {
    TransformState state;
    state.setSize({400, 200});
    test::RecordingBackend backend;
    RenderStaticData staticData(std::make_unique<gfx::ShaderRegistry>());
    {
        const TransformParameters transform(state);
        const PaintParameters parameters(backend.getContext(), 1, backend, MapMode::Continuous, 0,
                                         TimePoint(), transform, staticData, 0);
        EXPECT_EQ(parameters.pixelsToGLUnits, (std::array<float, 2>{2.0f / 400, -2.0f / 200}));
    }
    state.setViewportMode(ViewportMode::FlippedY);
    const TransformParameters transform(state);
    const PaintParameters parameters(backend.getContext(), 1, backend, MapMode::Continuous, 0, TimePoint(),
                                     transform, staticData, 0);
    EXPECT_EQ(parameters.pixelsToGLUnits, (std::array<float, 2>{2.0f / 400, 2.0f / 200}));
    EXPECT_EQ(backend.contextsCreated(), 1);
}
