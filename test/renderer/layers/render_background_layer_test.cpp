/*
 * Runs a background render layer over a recording backend and checks the quads, uniform bytes and
 * statistics it leaves behind. A test builds a frame, registers the programs it needs, makes a
 * layer from a small paint description, and runs evaluate, update and the group's tweakers in that
 * order. The layer belongs to the fixture and the frames to the tests, so one layer can meet
 * several cameras in turn. Update decides which quads exist, and the tweakers fill the uniform
 * slots, so bytes are read only after the tweakers have run. Change requests pile up in the
 * fixture and are not executed here.
 */
#include "layer_test_frame.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/layers/render_background_layer.hpp>
#include <vlr/shaders/background_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/util/tile_cover.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace vlr;
using namespace vlr::shaders;

namespace {

// The defaults give an opaque black background. A null pattern means the pattern property is left
// unset, which is not the same as naming an image the atlas lacks.
struct Paint {
    Color color{0, 0, 0, 1};
    float opacity = 1;
    const char* pattern = nullptr;
};

// The style layer is a local, but its impl is shared, so the returned pointer keeps the impl alive
// after the layer is gone. The id is the same for all paints, which lets a test put a second impl
// on an existing render layer as an edit of the same layer.
Immutable<style::BackgroundLayerImpl> implOf(const Paint& paint) {
    style::BackgroundLayer layer("land");
    layer.setBackgroundColor(paint.color);
    layer.setBackgroundOpacity(paint.opacity);
    if (paint.pattern) {
        layer.setBackgroundPattern(style::expression::Image(paint.pattern));
    }
    return std::static_pointer_cast<const style::BackgroundLayerImpl>(layer.baseImpl);
}

class BackgroundLayerTest : public ::testing::Test {
protected:
    void makeLayer(const Paint& paint) { layer = std::make_unique<RenderBackgroundLayer>(implOf(paint)); }

    // Evaluation comes first because update builds its quads from the evaluated paint, and the
    // tweakers come last because they write to the group and drawables that update made. Setting
    // layerChanged makes a changed constant count; without it an old colour would survive the
    // call.
    void runFrame(test::LayerTestFrame& frame) {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        // A layer with nothing to draw may have no group yet, so the tweakers run only when there
        // is one.
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    // Dereferences the layer group without a check, so a frame that creates the group must have
    // run first.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    // The pointers are borrowed from the group. Comparing two such lists tells whether the very
    // same drawables were kept, not just equal ones, and an update that removes a quad ends the
    // use of its pointer.
    std::vector<const gfx::Drawable*> drawables() {
        std::vector<const gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, const gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    // The cast drops the fraction of the zoom, so a view at 1.5 is expected to be covered by tiles
    // of zoom 1.
    static std::vector<OverscaledTileID> coverOf(const TransformState& state) {
        return util::tileCover({state}, static_cast<std::uint8_t>(state.getZoom()));
    }

    std::unique_ptr<RenderBackgroundLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(BackgroundLayerTest, PassesAndClearColourFollowColourOpacityAndPattern) {
    struct Case {
        Paint paint;
        std::uint8_t passes;
        std::optional<Color> clear;
    };
    // Mask 3 is the opaque and translucent passes together, 2 the translucent pass alone, and 0
    // nothing at all. Clear colours are premultiplied, so opacity scales all four components: blue
    // (0, 0, 1, 1) at 0.5 becomes (0, 0, 0.5, 0.5). A pattern is translucent even at full opacity
    // and offers no clear colour, since one colour cannot stand for an image.
    const Case cases[] = {
        {{{1, 0, 0, 1}, 1}, 3, Color(1, 0, 0, 1)},
        {{{0.5f, 0, 0, 0.5f}, 1}, 2, Color(0.5f, 0, 0, 0.5f)},
        {{{0, 0, 1, 1}, 0.5f}, 2, Color(0, 0, 0.5f, 0.5f)},
        {{{0, 0, 1, 1}, 0}, 0, std::nullopt},
        {{{0, 0, 1, 1}, 1, "stripes"}, 2, std::nullopt},
    };
    // Both programs are registered for all cases, so a count of zero can only come from the paint
    // and not from a program that was not found.
    for (const Case& c : cases) {
        test::LayerTestFrame frame(1);
        frame.registerGroup("BackgroundShader");
        frame.registerGroup("BackgroundPatternShader");
        makeLayer(c.paint);
        runFrame(frame);
        EXPECT_EQ(layer->getRenderPasses(), c.passes) << int(c.passes);
        EXPECT_EQ(layer->solidBackgroundColor(), c.clear) << int(c.passes);
        const std::size_t expected = c.passes == 0 ? 0 : coverOf(frame.state).size();
        EXPECT_EQ(layer->getLayerGroup() ? group().getDrawableCount() : 0, expected) << int(c.passes);
    }
}

TEST_F(BackgroundLayerTest, OneQuadPerCoveredTileWithItsMatrixAndTheColourBlock) {
    test::LayerTestFrame frame(1.5);
    frame.registerGroup("BackgroundShader");
    makeLayer({{0.2f, 0.4f, 0.6f, 1}, 1});
    runFrame(frame);

    const auto cover = coverOf(frame.state);
    ASSERT_FALSE(cover.empty());
    ASSERT_EQ(group().getDrawableCount(), cover.size());
    EXPECT_EQ(layer->getStatistics().drawablesAdded, cover.size());

    // Slot 3 of the group holds the values all quads share, while slot 1 of a drawable holds its
    // own matrix. blockOf returns zeros when the size does not match, so the colour and opacity
    // checks also show that the block was really written; the padding check alone would not.
    const auto props = test::blockOf<BackgroundPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    EXPECT_EQ(props.u_color, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_FLOAT_EQ(props.u_opacity, 1.0f);
    EXPECT_EQ(props.props_pad1, 0.0f);

    for (const gfx::Drawable* drawable : drawables()) {
        EXPECT_EQ(drawable->getName(), "background");
        EXPECT_EQ(drawable->getRenderPass(), RenderPass::Opaque | RenderPass::Translucent);
        EXPECT_EQ(drawable->getDepthType(), gfx::DepthMaskType::ReadWrite);
        EXPECT_FALSE(drawable->getColorMode().blends());
        // This has to be a fatal check, because the tile id is dereferenced in the lines that
        // follow.
        ASSERT_TRUE(drawable->getTileID());
        EXPECT_NE(std::find(cover.begin(), cover.end(), *drawable->getTileID()), cover.end());
        EXPECT_NE(drawable->getLayerTweaker(), nullptr);

        // Projection goes on the left and the tile's own matrix on the right, so a vertex is
        // placed in the world before it is projected. Swapping the two would give another matrix.
        mat4 expected;
        matrix::multiply(expected, frame.transform.projMatrix,
                         frame.state.matrixFor(drawable->getTileID()->toUnwrapped()));
        const auto block =
            test::blockOf<BackgroundDrawableUBO>(test::slotBytes(drawable->getUniformBuffers(), 1));
        EXPECT_EQ(block.u_matrix, LayerTweaker::toFloats(expected));
    }
}

TEST_F(BackgroundLayerTest, KeepsTilesThatStayAndReplacesThoseThatLeaveOrChangePass) {
    test::LayerTestFrame first(2);
    first.registerGroup("BackgroundShader");
    makeLayer({{0, 0, 0, 1}, 1});
    runFrame(first);
    const std::size_t firstCount = group().getDrawableCount();
    const auto firstDrawables = drawables();

    // The same view again builds nothing.
    layer->update(first.shaders(), first.context(), first.state, nullptr, first.tree, changes);
    // The statistics add up over the layer's life and are not reset by a frame, so an unchanged
    // total means that this update added no quad.
    EXPECT_EQ(layer->getStatistics().drawablesAdded, firstCount);
    EXPECT_EQ(drawables(), firstDrawables);

    // Panned a long way: the tiles of the new cover get new quads, the others go.
    test::LayerTestFrame moved(2, {60, 120});
    moved.registerGroup("BackgroundShader");
    // Update runs without a new evaluation here: the paint stays as it was, and only the camera,
    // and with it the tile cover, differs.
    layer->update(moved.shaders(), moved.context(), moved.state, nullptr, moved.tree, changes);
    const auto cover = coverOf(moved.state);
    EXPECT_EQ(group().getDrawableCount(), cover.size());
    const auto firstCover = coverOf(first.state);
    std::size_t kept = 0;
    for (const auto& id : cover) {
        // Counts the tiles found in both covers. Ids do not repeat within a cover, so a tile adds
        // either 0 or 1.
        kept += std::count(firstCover.begin(), firstCover.end(), id);
    }
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, firstCount - kept);
    // Both totals include the first frame. With 4 tiles before, 4 after and 1 in common, 3 quads
    // are removed and 4 + 4 - 1 = 7 have been added in all.
    EXPECT_EQ(layer->getStatistics().drawablesAdded, firstCount + cover.size() - kept);

    // Translucent now: every quad is rebuilt for the translucent pass, blended.
    layer = std::make_unique<RenderBackgroundLayer>(implOf({{0, 0, 0, 1}, 0.5f}));
    runFrame(moved);
    for (const gfx::Drawable* drawable : drawables()) {
        EXPECT_EQ(drawable->getRenderPass(), RenderPass::Translucent);
        EXPECT_TRUE(drawable->getColorMode().blends());
    }
    EXPECT_EQ(group().getDrawableCount(), cover.size());
}

TEST_F(BackgroundLayerTest, OpacityChangeOnTheSameLayerDropsTheOpaqueQuads) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("BackgroundShader");
    makeLayer({{0, 0, 0, 1}, 1});
    runFrame(frame);
    const std::size_t count = group().getDrawableCount();

    // Replacing the impl is not enough: transition has to pick up the new paint before the next
    // evaluation can see it. The render layer itself stays, so its group still holds the opaque
    // quads when the frame starts.
    layer->baseImpl = implOf({{0, 0, 0, 1}, 0.5f});
    layer->transition(TransitionParameters{});
    runFrame(frame);
    EXPECT_EQ(group().getDrawableCount(), count) << "one quad per tile, not two";
    for (const gfx::Drawable* drawable : drawables()) {
        EXPECT_EQ(drawable->getRenderPass(), RenderPass::Translucent);
    }
    // Rebuilt quads do not prove that the shared block followed, so the opacity is read back as
    // well.
    const auto props = test::blockOf<BackgroundPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    EXPECT_FLOAT_EQ(props.u_opacity, 0.5f);
}

TEST_F(BackgroundLayerTest, PatternMissingFromTheAtlasDisablesTheGroupAndWritesNothing) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("BackgroundPatternShader");
    makeLayer({{0, 0, 0, 1}, 1, "stripes"});
    PatternAtlas atlas;
    // The tweakers find the atlas through the paint parameters, so it must be set before the frame
    // runs. It is empty, so the lookup of the image fails.
    frame.parameters->patternAtlas = &atlas;
    runFrame(frame);
    // The quads are built even though the image is absent. Only drawing is held back, by disabling
    // the group, so the quads are already there should the image turn up.
    ASSERT_GT(group().getDrawableCount(), 0u);
    EXPECT_FALSE(group().getEnabled());
    EXPECT_TRUE(test::slotBytes(group().getUniformBuffers(), 3).empty());
    for (const gfx::Drawable* drawable : drawables()) {
        EXPECT_TRUE(test::slotBytes(drawable->getUniformBuffers(), 1).empty());
    }
}

TEST_F(BackgroundLayerTest, APatternIsDrawnFromTheAtlasTextureAtItsImagesPixelRatio) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("BackgroundPatternShader");
    makeLayer({{0, 0, 0, 1}, 1, "stripes"});
    PatternAtlas atlas;
    // A 2x image on a 1x map: 12 x 8 pixels are 6 x 4 of the map's.
    const style::Image::Impl stripes("stripes", PremultipliedImage({12, 8}), 2.0f);
    // The image must be in the atlas before the upload below, which is what creates the texture
    // the quads are checked against.
    const auto position = atlas.addPattern(stripes);
    ASSERT_TRUE(position);
    auto encoder = frame.context().createCommandEncoder();
    atlas.upload(*encoder->createUploadPass("upload", frame.backend.getDefaultRenderable()));
    ASSERT_NE(atlas.getAtlasTexture(), nullptr);
    // Something else on the sampler's settings.
    atlas.getAtlasTexture()->setSamplerConfiguration({});
    frame.parameters->patternAtlas = &atlas;
    runFrame(frame);

    EXPECT_TRUE(group().getEnabled());
    const auto props =
        test::blockOf<BackgroundPatternPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    // The image lies one pixel inside its place in the atlas, so its corners are at x + 1 and x +
    // 1 + 12 = x + 13, and at y + 1 and y + 1 + 8 = y + 9. These stay in atlas pixels, while the
    // size below is divided by the pixel ratio of 2.
    EXPECT_EQ(props.u_pattern_tl_b, (std::array<float, 2>{float(position->x + 1), float(position->y + 1)}));
    EXPECT_EQ(props.u_pattern_br_b, (std::array<float, 2>{float(position->x + 13), float(position->y + 9)}));
    EXPECT_EQ(props.u_pattern_size_b, (std::array<float, 2>{6, 4}));
    const auto sampler = atlas.getAtlasTexture()->getSamplerConfiguration();
    EXPECT_EQ(sampler.filter, gfx::TextureFilterType::Linear);
    EXPECT_EQ(sampler.wrapU, gfx::TextureWrapType::Clamp);
    EXPECT_TRUE(sampler.maxAnisotropy);
    ASSERT_FALSE(drawables().empty());
    for (const gfx::Drawable* drawable : drawables()) {
        EXPECT_EQ(drawable->getTexture(0), atlas.getAtlasTexture()) << "not whatever the unit holds";
    }
}

TEST_F(BackgroundLayerTest, MissingProgramEmptiesTheGroup) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("BackgroundShader");
    makeLayer({{0, 0, 0, 1}, 1});
    runFrame(frame);
    ASSERT_GT(group().getDrawableCount(), 0u);

    // No background program is registered on this frame, so the pattern layer cannot find the one
    // it asks for and must end up without quads instead of failing.
    test::LayerTestFrame bare(1);
    layer = std::make_unique<RenderBackgroundLayer>(implOf({{0, 0, 0, 1}, 1, "stripes"}));
    runFrame(bare);
    EXPECT_EQ(group().getDrawableCount(), 0u);
}

TEST(BackgroundLayerFactory, MakesTheBackgroundRenderLayer) {
    // The manager picks the class from the impl it is given, and the cast yields null for any
    // other kind of render layer.
    const auto layer = LayerManager::get().createRenderLayer(implOf({}));
    EXPECT_NE(dynamic_cast<RenderBackgroundLayer*>(layer.get()), nullptr);
}

TEST_F(BackgroundLayerTest, EvaluatesAgainOnlyWhatCanHaveChanged) {
    makeLayer({{1, 0, 0, 1}, 1});
    EvaluationParameters evaluation(3.0f);
    layer->evaluate(evaluation);
    EXPECT_EQ(layer->solidBackgroundColor(), Color(1, 0, 0, 1)) << "the first evaluation takes every value";

    // The green paint is handed over by transition, but stays out of sight until an evaluation has
    // a reason to take it. A zoom change is no such reason for a constant; a changed layer is.
    layer->baseImpl = implOf({{0, 1, 0, 1}, 1});
    layer->transition(TransitionParameters{});
    evaluation.zoomChanged = true;
    layer->evaluate(evaluation);
    EXPECT_EQ(layer->solidBackgroundColor(), Color(1, 0, 0, 1))
        << "a constant, no transition, layer unchanged";

    evaluation.layerChanged = true;
    layer->evaluate(evaluation);
    EXPECT_EQ(layer->solidBackgroundColor(), Color(0, 1, 0, 1));
}
