/*
 * Drives a hillshade render layer through whole frames over a fake tile source and checks its two
 * drawing steps: each tile's elevations are prepared into a render target held by its bucket, then
 * a shading drawable samples that target's texture. A frame evaluates, prepares and updates the
 * layer, hands the queued change requests to a registry, and last runs the tweakers that fill the
 * uniform blocks the tests read. The bucket carries its prepared state and its target from frame
 * to frame, so most cases change a bucket, a style or the tile list between two frames and compare
 * what was kept, replaced or retired.
 */
#include "layer_test_frame.hpp"
#include "renderer/fake_render_source.hpp"
#include "style/model/layers/layer_test_util.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/render_hillshade_layer.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/transition_parameters.hpp>
#include <vlr/tile/raster_tile_render_data.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

using PaintJSON = std::map<std::string, std::string>;

// The image is 4 x 4, and the grid made from it has one more cell on each side, 4 + 2 = 6, so
// tests expect a 6 x 6 elevation texture but a 4 x 4 target.
std::shared_ptr<HillshadeBucket> demBucket(Tileset::DEMEncoding encoding = Tileset::DEMEncoding::Terrarium) {
    return std::make_shared<HillshadeBucket>(PremultipliedImage({4, 4}), encoding);
}

class HillshadeLayerTest : public ::testing::Test {
protected:
    // Both groups have to be registered before the first frame, because update takes its shaders
    // from this frame's registry.
    HillshadeLayerTest() {
        frame.registerGroup("HillshadePrepareShader");
        frame.registerGroup("HillshadeShader");
    }

    // Replaces the style and the render layer but leaves the registry and the source as they are,
    // so a test that calls it twice has to remove the first layer's targets itself.
    void makeLayer(const PaintJSON& paint = {}) {
        style = std::make_shared<style::HillshadeLayer>("hillshade", "source");
        for (const auto& [name, value] : paint) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderHillshadeLayer>(
            std::static_pointer_cast<const style::HillshadeLayerImpl>(style->baseImpl));
        // This puts requests in the queue; the registry sees them when the next frame runs it.
        layer->setRenderable(true, changes);
    }

    // Render data is attached by index, so the source has to know the tile list first, and entry i
    // of the argument is both tile i and its bucket.
    void setTiles(const std::vector<std::pair<OverscaledTileID, std::shared_ptr<HillshadeBucket>>>& tiles) {
        std::vector<OverscaledTileID> ids;
        for (const auto& [id, bucket] : tiles) {
            ids.push_back(id);
        }
        source.setTiles(ids);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            source.setRenderData(i, std::make_unique<RasterTileRenderData>(tiles[i].second));
        }
    }

    // Runs one frame. Null parameters mean the frame's own camera; other parameters reach the
    // tweakers alone, while update still works with the frame's state.
    void runFrame(const PaintParameters* parameters = nullptr) {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        // Has to come before the tweakers: a target made in this update enters registry.targets
        // here, and without that its preparation drawable would be skipped below and have no
        // uniform blocks.
        registry.run(changes);
        const PaintParameters& paint = parameters ? *parameters : *frame.parameters;
        // A layer that has built nothing may have no group yet.
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(paint);
        }
        // Preparation drawables live in the groups of the targets, not in the layer's own group,
        // so they need this second pass.
        for (const auto& target : registry.targets) {
            target->visitLayerGroups([&](LayerGroupBase& group) { group.runTweakers(paint); });
        }
    }

    // Needs a frame that has made the layer's group, since the pointer is dereferenced unchecked.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    // The pointers are borrowed from the group, so after another frame a test has to collect them
    // again or compare IDs.
    std::vector<gfx::Drawable*> shadingDrawables() {
        std::vector<gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    // The preparation drawable of a tile's target.
    static gfx::Drawable* prepareDrawable(RenderTarget& target) {
        // Stays null when the target holds no drawable; with several, the last one visited would
        // win.
        gfx::Drawable* found = nullptr;
        target.visitLayerGroups([&](LayerGroupBase& group) {
            static_cast<TileLayerGroup&>(group).visitTileDrawables(
                [&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) { found = &drawable; });
        });
        return found;
    }

    // Zoom 3.5 lies between tile zooms 3 and 4, and most tests here give the layer tiles of zoom
    // 3.
    test::LayerTestFrame frame{3.5, LatLng(20, 10)};
    test::FakeRenderSource source;
    test::TargetRegistry registry;
    std::shared_ptr<style::HillshadeLayer> style;
    std::unique_ptr<RenderHillshadeLayer> layer;
    UniqueChangeRequestVec changes;
};

// A frame's paint parameters for another camera.
struct Camera {
    // Works on a copy of the state, so the frame's own camera is not turned. The transform is made
    // from that copy and the parameters from the transform, and the members are declared in the
    // same order, so the parameters are destroyed first.
    Camera(test::LayerTestFrame& frame, double bearing) {
        state = frame.state;
        state.setBearing(bearing);
        transform = std::make_unique<TransformParameters>(state);
        parameters = std::make_unique<PaintParameters>(frame.backend.getContext(), 1.0f, frame.backend,
                                                       MapMode::Continuous, 0, TimePoint(), *transform,
                                                       frame.staticData, 0);
    }
    TransformState state;
    std::unique_ptr<TransformParameters> transform;
    std::unique_ptr<PaintParameters> parameters;
};

} // namespace

TEST_F(HillshadeLayerTest, EachTileIsPreparedIntoItsOwnTargetThenShadedFromIt) {
    makeLayer();
    source.maxZoom = 12;
    const OverscaledTileID id(3, 0, 3, 4, 3);
    const auto bucket = demBucket(Tileset::DEMEncoding::Terrarium);
    setTiles({{id, bucket}});
    runFrame();

    // The pass mask is a sum of bits: 2 for translucent and 4 for 3D.
    EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, 6) << "translucent and 3D";
    EXPECT_EQ(layer->getMaxZoom(), 12);
    ASSERT_TRUE(bucket->prepared);
    ASSERT_TRUE(bucket->renderTarget);
    // Comparing whole sets proves both that the bucket's target was announced and that no other
    // one was.
    EXPECT_EQ(registry.targets, (std::set<std::shared_ptr<RenderTarget>>{bucket->renderTarget}));
    EXPECT_EQ(bucket->renderTarget->getOffscreenTexture()->getSize(), (Size{4, 4})) << "the elevations' side";

    gfx::Drawable* prepare = prepareDrawable(*bucket->renderTarget);
    ASSERT_NE(prepare, nullptr);
    EXPECT_EQ(prepare->getTileID(), id);
    EXPECT_EQ(prepare->getColorMode(), gfx::ColorMode::unblended());
    ASSERT_TRUE(prepare->getTexture(0));
    EXPECT_EQ(prepare->getTexture(0)->getSize(), (Size{6, 6})) << "the bordered grid";
    const auto tileProps =
        test::blockOf<HillshadePrepareTilePropsUBO>(test::slotBytes(prepare->getUniformBuffers(), 3));
    // Terrarium heights are red * 256 + green + blue / 256 - 32768, so the factors are 256, 1 and
    // 1 / 256, and the last value is subtracted. Red 128 with green and blue 0 gives height 0.
    EXPECT_EQ(tileProps.u_unpack, (std::array<float, 4>{256, 1, 0.00390625f, 32768}));
    EXPECT_EQ(tileProps.u_dimension, (std::array<float, 2>{6, 6}));
    EXPECT_EQ(tileProps.u_zoom, 3.0f);
    EXPECT_EQ(tileProps.u_maxzoom, 12.0f);
    const auto onto =
        test::blockOf<HillshadePrepareDrawableUBO>(test::slotBytes(prepare->getUniformBuffers(), 1));
    // Tile units onto the target: (0, 0) to (-1, -1), (8192, 8192) to (1, 1).
    EXPECT_FLOAT_EQ(onto.u_matrix[0], 1.0f / 4096);
    EXPECT_FLOAT_EQ(onto.u_matrix[5], 1.0f / 4096);
    // The matrix is stored by columns, so 12 and 13 are the translation: 8192 / 4096 - 1 = 1 at
    // the far edge.
    EXPECT_FLOAT_EQ(onto.u_matrix[12], -1.0f);
    EXPECT_FLOAT_EQ(onto.u_matrix[13], -1.0f);

    const auto shading = shadingDrawables();
    ASSERT_EQ(shading.size(), 1u);
    EXPECT_EQ(shading[0]->getTexture(0), bucket->renderTarget->getTexture());
    EXPECT_EQ(shading[0]->getColorMode(), gfx::ColorMode::alphaBlended());
    // Inverse Mercator for a row edge at zoom 3, which has 8 rows. Row 4 gives a = 0, the equator;
    // row 3 gives a = pi / 4, about 41 degrees north.
    const auto latitude = [](double row) {
        const double a = std::numbers::pi - row * 2 * std::numbers::pi / 8;
        return static_cast<float>(std::atan(std::sinh(a)) * 180 / std::numbers::pi);
    };
    const auto tile =
        test::blockOf<HillshadeTilePropsUBO>(test::slotBytes(shading[0]->getUniformBuffers(), 2));
    EXPECT_FLOAT_EQ(tile.u_latrange[0], latitude(3));
    EXPECT_FLOAT_EQ(tile.u_latrange[1], latitude(4));
    // No paint was set, so these are the defaults: exaggeration 0.5 and a light from 335 degrees,
    // given in radians.
    EXPECT_FLOAT_EQ(tile.u_light[0], 0.5f);
    EXPECT_FLOAT_EQ(tile.u_light[1], 335.0f * std::numbers::pi_v<float> / 180.0f);
    // The colours are the same for every tile, so they are read from the group's buffers and not
    // from a drawable's.
    const auto colours =
        test::blockOf<HillshadeEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    EXPECT_EQ(colours.u_highlight, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(colours.u_shadow, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(colours.u_accent, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(HillshadeLayerTest, TheLightTurnsWithTheViewportOnlyWhenAnchoredToIt) {
    // Zoom 3 has rows 0 to 7, so row 7 is the last one.
    const OverscaledTileID bottom(3, 0, 3, 4, 7);
    for (const char* anchor : {"viewport", "map"}) {
        makeLayer({{"hillshade-illumination-anchor", std::string("\"") + anchor + "\""},
                   {"hillshade-illumination-direction", "90"}});
        setTiles({{bottom, demBucket(Tileset::DEMEncoding::Caskel)}});
        Camera camera(frame, std::numbers::pi / 2);
        runFrame(camera.parameters.get());
        const auto block = test::blockOf<HillshadeTilePropsUBO>(
            test::slotBytes(shadingDrawables()[0]->getUniformBuffers(), 2));
        const float direction = std::numbers::pi_v<float> / 2;
        // With a bearing of 0 both anchors would give the same angle and the test would prove
        // nothing.
        ASSERT_NE(camera.state.getBearing(), 0.0);
        // The bearing is read back from the state, so the expected angle does not depend on how
        // setBearing stores a quarter turn.
        const float bearing = static_cast<float>(camera.state.getBearing());
        EXPECT_FLOAT_EQ(block.u_light[1], std::string(anchor) == "viewport" ? direction - bearing : direction)
            << anchor;
        // The bottom row has no row below it: both latitudes are of its top edge.
        EXPECT_EQ(block.u_latrange[0], block.u_latrange[1]);
        // The first target is this round's, because the end of the loop empties the registry.
        const auto prepare = prepareDrawable(*registry.targets.begin()->get());
        // The colour factors are steps of 0.1: 256 * 256 * 0.1 = 6553.6 for red, 256 * 0.1 = 25.6
        // for green and 0.1 for blue, with 10000 to subtract.
        EXPECT_EQ(
            test::blockOf<HillshadePrepareTilePropsUBO>(test::slotBytes(prepare->getUniformBuffers(), 3))
                .u_unpack,
            (std::array<float, 4>{6553.6f, 25.6f, 0.1f, 10000.0f}));
        // The removal has to be queued and run before makeLayer replaces the layer, or the next
        // round would find two targets.
        layer->onLayerRemoved(changes);
        registry.run(changes);
        EXPECT_TRUE(registry.targets.empty());
    }
}

// An exaggeration of 0 clears every render pass, yet the drawable built by the earlier frame stays
// in the group.
TEST_F(HillshadeLayerTest, WithoutExaggerationNothingIsBuiltOrRemoved) {
    makeLayer();
    const OverscaledTileID id(3, 0, 3, 4, 3);
    setTiles({{id, demBucket()}});
    runFrame();
    ASSERT_EQ(shadingDrawables().size(), 1u);
    ASSERT_EQ(setJSON(*style, "hillshade-exaggeration", "0"), std::nullopt);
    // setJSON changes the style side; the render layer takes the new value through its baseImpl
    // and a transition.
    layer->baseImpl = style->baseImpl;
    layer->transition(TransitionParameters{});
    source.relist();
    runFrame();
    EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, 0);
    EXPECT_EQ(shadingDrawables().size(), 1u);
}

TEST_F(HillshadeLayerTest, ANewBorderPreparesTheTileAgainAndRetiresItsTarget) {
    makeLayer();
    const OverscaledTileID id(3, 0, 3, 4, 3);
    const auto bucket = demBucket();
    setTiles({{id, bucket}});
    runFrame();
    // Holding the old target keeps its address in use, so the new target cannot compare equal to
    // it by chance.
    const std::shared_ptr<RenderTarget> first = bucket->renderTarget;
    const util::UniqueIdentity shadingID = shadingDrawables()[0]->getID();

    // What the raster-DEM tile does when it copies a neighbour's edge.
    bucket->prepared = false;
    // Both flags are cleared together: one asks for the preparation again, the other for a new
    // target to do it in.
    bucket->renderTargetMade = false;
    source.relist();
    runFrame();
    ASSERT_TRUE(bucket->renderTarget);
    EXPECT_NE(bucket->renderTarget, first);
    // The old target left in the same frame in which the new one arrived.
    EXPECT_EQ(registry.targets, (std::set<std::shared_ptr<RenderTarget>>{bucket->renderTarget}));
    const auto shading = shadingDrawables();
    ASSERT_EQ(shading.size(), 1u);
    EXPECT_EQ(shading[0]->getID(), shadingID) << "the shading drawable stays";
    EXPECT_EQ(shading[0]->getTexture(0), bucket->renderTarget->getTexture()) << "and samples the new texture";

    const auto replacement = demBucket();
    setTiles({{id, replacement}});
    runFrame();
    EXPECT_EQ(registry.targets, (std::set<std::shared_ptr<RenderTarget>>{replacement->renderTarget}));
    // The test still holds the old bucket, so its target was released by the layer and not by the
    // bucket's destruction.
    EXPECT_FALSE(bucket->renderTarget) << "the replaced bucket let its target go";
}

// Hiding the layer retires its target from the registry but leaves the bucket prepared. When the
// layer is shown again, its group is announced anew, while the finished texture is used without
// another preparation.
TEST_F(HillshadeLayerTest, BecomingRenderableAgainAnnouncesNoTarget) {
    makeLayer();
    const auto bucket = demBucket();
    setTiles({{OverscaledTileID(3, 0, 3, 4, 3), bucket}});
    runFrame();
    ASSERT_EQ(registry.targets.size(), 1u);
    layer->setRenderable(false, changes);
    registry.run(changes);
    EXPECT_TRUE(registry.targets.empty());
    EXPECT_TRUE(registry.groups.empty());
    layer->setRenderable(true, changes);
    registry.run(changes);
    source.relist();
    runFrame();
    EXPECT_TRUE(registry.targets.empty());
    EXPECT_EQ(registry.groups.size(), 1u);
    EXPECT_TRUE(bucket->prepared) << "the prepared texture still serves the shading";
    EXPECT_EQ(shadingDrawables()[0]->getTexture(0), bucket->renderTarget->getTexture());
}

TEST_F(HillshadeLayerTest, PanningAcross200TilesKeepsTheTargetsBoundedByTheTilesShown) {
    makeLayer();
    // A view of 2 x 2 tiles moving east one column a frame; each tile comes with a new bucket,
    // as a tile pyramid's do, and the buckets of tiles behind stay alive in a cache.
    std::map<std::uint32_t, std::map<std::uint32_t, std::shared_ptr<HillshadeBucket>>> cache;
    std::size_t mostTargets = 0;
    for (std::uint32_t column = 0; column < 100; ++column) {
        std::vector<std::pair<OverscaledTileID, std::shared_ptr<HillshadeBucket>>> view;
        for (std::uint32_t x = column; x < column + 2; ++x) {
            for (std::uint32_t y = 0; y < 2; ++y) {
                // The first visit creates an empty entry, filled below; the second frame that
                // shows this column finds the same bucket again.
                auto& bucket = cache[x][y];
                if (!bucket) {
                    bucket = demBucket();
                }
                view.emplace_back(OverscaledTileID(8, 0, 8, x, y), bucket);
            }
        }
        setTiles(view);
        runFrame();
        // Neighbouring views share one column, so each later frame brings 2 new tiles and loses 2.
        // A peak of 4 shows that old targets go in the frame that adds new ones; otherwise it
        // would reach 6.
        mostTargets = std::max(mostTargets, registry.targets.size());
        EXPECT_EQ(layer->getRenderTargets().size(), registry.targets.size());
    }
    EXPECT_EQ(mostTargets, 4u);
    EXPECT_EQ(registry.targets.size(), 4u);
    std::size_t holding = 0;
    for (const auto& [x, column] : cache) {
        for (const auto& [y, bucket] : column) {
            holding += bucket->renderTarget ? 1 : 0;
            // The last view shows columns 99 and 100, so this selects columns 0 to 98, all of them
            // behind the view.
            if (x + 2 < 101) {
                EXPECT_FALSE(bucket->renderTarget || bucket->prepared) << "a cached bucket keeps no target";
            }
        }
    }
    EXPECT_EQ(holding, 4u);
    EXPECT_EQ(cache.size() * 2, 202u) << "200 tiles and more passed through the view";
}
