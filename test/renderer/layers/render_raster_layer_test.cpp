/*
 * These tests run a raster layer through whole frames against a fake source, then inspect the
 * drawables, textures and uniform blocks it leaves behind. A frame evaluates the properties,
 * prepares from the source, updates the layer groups and then runs their tweakers, which write the
 * uniform blocks; reading a block before that step would find nothing current. Tiles and image
 * sources take separate paths: tile drawables are kept between frames while their bucket and quads
 * stay, those of an image are made anew each frame. The shared frame object supplies the camera,
 * the shaders and the graphics context.
 */
#include "layer_test_frame.hpp"
#include "renderer/fake_render_source.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/raster_layer_tweaker.hpp>
#include <vlr/renderer/layers/render_hillshade_layer.hpp>
#include <vlr/renderer/layers/render_raster_layer.hpp>
#include <vlr/renderer/sources/image_source_render_data.hpp>
#include <vlr/shaders/raster_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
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

// Two neighbours in the same row at zoom 3, so their matrices differ while everything else about
// them is alike.
const OverscaledTileID tileA(3, 0, 3, 4, 4);
const OverscaledTileID tileB(3, 0, 3, 5, 4);

using PaintJSON = std::map<std::string, std::string>;

// The tag goes into the first byte of a 2 by 2 image. The bucket starts with an image only; its
// texture appears once a frame has used it.
std::shared_ptr<RasterBucket> imageBucket(std::uint8_t tag) {
    PremultipliedImage image({2, 2});
    image.data[0] = tag;
    return std::make_shared<RasterBucket>(std::move(image));
}

class RasterLayerTest : public ::testing::Test {
protected:
    // The shader group has to be known by this name before the first update looks for it.
    RasterLayerTest() { frame.registerGroup("RasterShader"); }

    // Each call makes a new style and render layer, so a test may call it repeatedly without
    // inheriting drawables. The source is not reset and keeps its tiles.
    void makeLayer(const PaintJSON& paint = {}) {
        style = std::make_shared<style::RasterLayer>("raster", "source");
        for (const auto& [name, value] : paint) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderRasterLayer>(
            std::static_pointer_cast<const style::RasterLayerImpl>(style->baseImpl));
    }

    // The ids are listed first, because the render data is then attached by index: entry i must
    // belong to id i. The render data shares the bucket with the test, which can therefore change
    // it later and watch the effect.
    void setTiles(const std::vector<std::pair<OverscaledTileID, std::shared_ptr<RasterBucket>>>& tiles) {
        std::vector<OverscaledTileID> ids;
        for (const auto& [id, bucket] : tiles) {
            ids.push_back(id);
        }
        source.setTiles(ids);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            source.setRenderData(i, std::make_unique<RasterTileRenderData>(tiles[i].second));
        }
    }

    // The order matters: update builds from what prepare collected, and the tweakers need the
    // drawables that update made. Passing false reports an unchanged layer, so anything rebuilt in
    // that frame is due to the source alone.
    void runFrame(bool layerChanged = true) {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = layerChanged;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        // The cast gives both groups the same type, which the list needs. Either may be null, for
        // example when the source has no image.
        for (const auto& group : {layer->getLayerGroup(),
                                  std::static_pointer_cast<LayerGroupBase>(layer->getImageLayerGroup())}) {
            if (group) {
                group->runTweakers(*frame.parameters);
            }
        }
    }

    // The cast is unchecked and the pointer is dereferenced, so a frame must have made the tile
    // group before this is called.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    // The pointers are good only until a frame replaces the drawables; a test that compares across
    // frames keeps the ids instead. Collecting also checks that each tile has a single drawable,
    // in the translucent pass.
    std::map<OverscaledTileID, const gfx::Drawable*> tileDrawables() {
        std::map<OverscaledTileID, const gfx::Drawable*> result;
        group().visitTileDrawables(
            [&](RenderPass pass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
                EXPECT_EQ(pass, RenderPass::Translucent);
                EXPECT_EQ(result.count(id), 0u) << "one drawable per tile";
                result[id] = &drawable;
            });
        return result;
    }

    // The evaluated properties sit in slot 3 of the group, shared by its drawables, while each
    // drawable has its own matrix in slot 1.
    RasterEvaluatedPropsUBO props() {
        return test::blockOf<RasterEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    }

    // Members are destroyed in reverse order, so the render layer goes before the source and the
    // frame it worked with.
    test::LayerTestFrame frame{3.5};
    test::FakeRenderSource source;
    std::shared_ptr<style::RasterLayer> style;
    std::unique_ptr<RenderRasterLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(RasterLayerTest, TheColourAdjustmentsOfTheEvaluatedBlock) {
    struct Case {
        PaintJSON paint;
        std::array<float, 3> spin;
        float saturation;
        float contrast;
    };
    const float angle = 120.0f * std::numbers::pi_v<float> / 180.0f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float root3 = std::sqrt(3.0f);
    // Saturation 0.5 gives 1 - 1 / 0.501, about -0.996, and -1 gives 1. Contrast 0.5 gives 1 / (1
    // - 0.5) = 2, and -0.5 gives 1 - 0.5 = 0.5. For a hue of 120° the sine is about 0.866 and the
    // cosine -0.5, so the weights come to (0, 0, 1): a third of a turn simply exchanges the colour
    // channels.
    const Case cases[] = {
        {{}, {1, 0, 0}, 0, 1},
        {{{"raster-saturation", "0.5"}}, {1, 0, 0}, 1 - 1 / 0.501f, 1},
        {{{"raster-saturation", "-1"}}, {1, 0, 0}, 1, 1},
        {{{"raster-contrast", "0.5"}}, {1, 0, 0}, 0, 2},
        {{{"raster-contrast", "-0.5"}}, {1, 0, 0}, 0, 0.5f},
        {{{"raster-hue-rotate", "120"}},
         {(2 * c + 1) / 3, (-root3 * s - c + 1) / 3, (root3 * s - c + 1) / 3},
         0,
         1},
    };
    for (const Case& row : cases) {
        makeLayer(row.paint);
        setTiles({{tileA, imageBucket(1)}});
        runFrame();
        const RasterEvaluatedPropsUBO block = props();
        for (std::size_t i = 0; i < 3; ++i) {
            // The hue weights come from sines and cosines and need an absolute tolerance, since
            // some of them are 0 only up to rounding.
            EXPECT_NEAR(block.u_spin_weights[i], row.spin[i], 1e-6) << row.paint.size() << " weight " << i;
        }
        EXPECT_FLOAT_EQ(block.u_saturation_factor, row.saturation);
        EXPECT_FLOAT_EQ(block.u_contrast_factor, row.contrast);
        // No cross-fade: the tile's own texture, whole, also as the parent's.
        EXPECT_EQ(block.u_tl_parent, (std::array<float, 2>{0, 0}));
        EXPECT_EQ(block.u_scale_parent, 1.0f);
        EXPECT_EQ(block.u_buffer_scale, 1.0f);
        EXPECT_EQ(block.u_fade_t, 1.0f);
        EXPECT_EQ(block.u_opacity, 1.0f);
        EXPECT_EQ(block.u_brightness_low, 0.0f);
        EXPECT_EQ(block.u_brightness_high, 1.0f);
    }
}

TEST_F(RasterLayerTest, NoOpacityNoPass) {
    makeLayer({{"raster-opacity", "0"}});
    setTiles({{tileA, imageBucket(1)}});
    runFrame();
    EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, 0);
    // A layer without a pass may have no group at all or an empty one; both count as nothing
    // drawn.
    EXPECT_EQ(layer->getLayerGroup() ? layer->getLayerGroup()->getDrawableCount() : 0u, 0u);
}

TEST_F(RasterLayerTest, EachTileDrawsItsOwnImageOnTheSharedQuadUnlessMasked) {
    makeLayer({{"raster-resampling", R"("nearest")"}});
    const auto a = imageBucket(1);
    const auto b = imageBucket(2);
    // The mask keeps two diagonally opposite quarters of the tile, so the shared quad, which
    // covers all of it, cannot be used.
    b->setMask({CanonicalTileID(1, 0, 0), CanonicalTileID(1, 1, 1)});
    setTiles({{tileA, a}, {tileB, b}});
    runFrame();
    const auto drawables = tileDrawables();
    ASSERT_EQ(drawables.size(), 2u);
    // The textures exist only because the frame made them from the buckets' images.
    ASSERT_TRUE(a->texture);
    ASSERT_TRUE(b->texture);
    EXPECT_NE(a->texture, b->texture);
    for (const auto& [id, bucket] : {std::pair{tileA, a}, std::pair{tileB, b}}) {
        const gfx::Drawable& drawable = *drawables.at(id);
        EXPECT_EQ(drawable.getTexture(0), bucket->texture);
        EXPECT_EQ(drawable.getTexture(1), bucket->texture) << "both slots hold the tile's own texture";
        EXPECT_EQ(bucket->texture->getSize(), (Size{2, 2}));
        // The sampler follows the "nearest" set on the layer.
        EXPECT_EQ(bucket->texture->getSamplerConfiguration().filter, gfx::TextureFilterType::Nearest);
        EXPECT_EQ(drawable.getColorMode(), gfx::ColorMode::alphaBlended());
    }
    // Four vertices are the one quad that covers a whole tile.
    EXPECT_EQ(drawables.at(tileA)->getVertexAttributes()->get(0)->getSharedRawData()->getRawCount(), 4u);
    // The same vertex object, not an equal copy, so the drawable uses the bucket's own data.
    EXPECT_EQ(drawables.at(tileB)->getVertexAttributes()->get(0)->getSharedRawData(), b->sharedVertices)
        << "a masked tile draws its own quads";

    // The camera stands still: tile matrices are pixel-aligned.
    const auto block =
        test::blockOf<RasterDrawableUBO>(test::slotBytes(drawables.at(tileA)->getUniformBuffers(), 1));
    mat4 expected;
    // The projection is multiplied from the left, onto the tile's matrix. The product is formed in
    // doubles and narrowed to floats last, which lets the next comparison be exact.
    matrix::multiply(expected, frame.transform.alignedProjMatrix, frame.state.matrixFor(tileA.toUnwrapped()));
    EXPECT_EQ(block.u_matrix, LayerTweaker::toFloats(expected));
}

TEST_F(RasterLayerTest, DrawablesStayWhileTheirBucketAndItsQuadsStay) {
    makeLayer();
    const auto a = imageBucket(1);
    setTiles({{tileA, a}});
    runFrame();
    // The id is compared rather than the address, because a new drawable could be given the memory
    // of the old one.
    const util::UniqueIdentity first = tileDrawables().at(tileA)->getID();
    const auto texture = a->texture;

    // The same tile with the same bucket is listed again, and the layer itself is unchanged.
    source.relist();
    runFrame(false);
    EXPECT_EQ(tileDrawables().at(tileA)->getID(), first) << "kept, its geometry re-pointed";
    EXPECT_EQ(a->texture, texture) << "made once";

    // The bucket stays the same object but its quads change, which is enough to need a new
    // drawable.
    a->setMask({CanonicalTileID(1, 0, 0)});
    source.relist();
    runFrame(false);
    EXPECT_NE(tileDrawables().at(tileA)->getID(), first) << "rebuilt for the new quads";

    // A different bucket under the same tile id: the old drawable must go, or the tile would go on
    // showing the old image.
    const auto replaced = imageBucket(3);
    setTiles({{tileA, replaced}});
    runFrame(false);
    const auto drawables = tileDrawables();
    ASSERT_EQ(drawables.size(), 1u);
    EXPECT_EQ(drawables.at(tileA)->getTexture(0), replaced->texture);

    // The image pointer is null. The tile is still listed, but its earlier drawable has to
    // disappear.
    setTiles({{tileA, std::make_shared<RasterBucket>(std::shared_ptr<const PremultipliedImage>{})}});
    runFrame(false);
    EXPECT_TRUE(tileDrawables().empty()) << "a bucket without an image draws nothing";
}

TEST_F(RasterLayerTest, AnImageIsDrawnOncePerMatrixEveryFrame) {
    makeLayer();
    // This bucket has an image but no geometry, so the test supplies the quad itself: four
    // vertices and two triangles that share the edge from 1 to 2. The segment must match them,
    // with 4 vertices and 6 indices.
    auto bucket = std::make_shared<RasterBucket>(std::make_shared<const PremultipliedImage>(Size{4, 4}));
    bucket->vertices->emplace_back(RasterVertex{{0, 0}, {0, 0}});
    bucket->vertices->emplace_back(RasterVertex{{100, 0}, {8192, 0}});
    bucket->vertices->emplace_back(RasterVertex{{0, 100}, {0, 8192}});
    bucket->vertices->emplace_back(RasterVertex{{100, 100}, {8192, 8192}});
    bucket->triangles->emplace_back(0, 1, 2);
    bucket->triangles->emplace_back(1, 2, 3);
    bucket->segments.push_back(Segment{0, 0, 4, 6, 0, {}});
    // The same tile in world copies 0 and 1, so the image is to appear twice, one world apart.
    const mat4 first = frame.state.matrixFor(UnwrappedTileID(0, CanonicalTileID(1, 0, 0)));
    const mat4 second = frame.state.matrixFor(UnwrappedTileID(1, CanonicalTileID(1, 0, 0)));
    ImageSourceRenderData data(bucket, {first, second}, "source");
    // The source keeps a plain pointer, so the data must live until the last frame that uses it.
    source.imageData = &data;

    runFrame();
    const auto images = layer->getImageLayerGroup();
    ASSERT_TRUE(images);
    ASSERT_EQ(images->getDrawableCount(), 2u);
    std::vector<std::array<float, 16>> matrices;
    std::set<util::UniqueIdentity> ids;
    images->visitDrawables([&](const gfx::Drawable& drawable) {
        // Without a tile id the tweaker cannot look up a matrix, so the drawable carries its own
        // in its data.
        EXPECT_FALSE(drawable.getTileID());
        EXPECT_NE(dynamic_cast<const RasterDrawableData*>(drawable.getData().get()), nullptr);
        EXPECT_EQ(drawable.getTexture(0), bucket->texture);
        // Matrices are gathered in the order of the visit, which the loop below expects to be the
        // order in which they were given.
        matrices.push_back(
            test::blockOf<RasterDrawableUBO>(test::slotBytes(drawable.getUniformBuffers(), 1)).u_matrix);
        ids.insert(drawable.getID());
    });
    for (std::size_t i = 0; i < 2; ++i) {
        mat4 expected;
        matrix::multiply(expected, frame.transform.alignedProjMatrix, i == 0 ? first : second);
        EXPECT_EQ(matrices[i], LayerTweaker::toFloats(expected)) << i;
    }

    // The group fetched after the first frame is still the layer's, so it can be read again here.
    runFrame(false);
    images->visitDrawables(
        [&](const gfx::Drawable& drawable) { EXPECT_EQ(ids.count(drawable.getID()), 0u); });
    EXPECT_EQ(images->getDrawableCount(), 2u) << "made anew each frame";

    // Again an image without geometry, this time left that way. The drawables of the frame before
    // must be removed, not merely left unreplaced.
    ImageSourceRenderData empty(
        std::make_shared<RasterBucket>(std::make_shared<const PremultipliedImage>(Size{4, 4})), {first},
        "source");
    source.imageData = &empty;
    runFrame(false);
    EXPECT_EQ(images->getDrawableCount(), 0u) << "an image bucket without quads draws nothing";
}

TEST_F(RasterLayerTest, ADrawableWithoutTileOrImageIsLoggedAndSkipped) {
    makeLayer();
    // The frame evaluates the layer, so the tweaker below has evaluated properties to work with.
    // There are no tiles, which keeps other drawables out of the test.
    runFrame();
    test::LogLines log;
    auto builder = frame.context().createDrawableBuilder("stray");
    auto group = frame.context().createLayerGroup(0, 1, "stray");
    // The drawable is added with neither a tile id nor image data, the one combination for which
    // no matrix can be found.
    group->addDrawable(std::move(builder->getCurrentDrawable(true)));
    RasterLayerTweaker tweaker(layer->getID(), layer->getEvaluatedProperties());
    tweaker.apply(*group, *frame.parameters);
    EXPECT_TRUE(log.waitFor("Invalid raster layer drawable: neither tile id nor image data is set."));
    // Slot 1 would hold the matrix. Its emptiness shows that the drawable was passed over and not
    // given a made-up one.
    group->visitDrawables([](const gfx::Drawable& drawable) {
        EXPECT_TRUE(test::slotBytes(drawable.getUniformBuffers(), 1).empty()) << "skipped";
    });
}

TEST_F(RasterLayerTest, WhileTheCameraMovesTileMatricesAreNotPixelAligned) {
    makeLayer();
    setTiles({{tileA, imageBucket(1)}});
    // The drawables are made with the camera at rest; only the tweakers run again below.
    runFrame();
    // A copy, so the fixture's own camera stays still.
    TransformState moving = frame.state;
    moving.setPanningInProgress(true);
    const TransformParameters transform(moving);
    // If the two projections were equal, the test would pass whichever one the tweaker chose.
    ASSERT_NE(transform.projMatrix, transform.alignedProjMatrix) << "a camera between pixels";
    PaintParameters parameters(frame.backend.getContext(), 1.0f, frame.backend, MapMode::Continuous, 0,
                               TimePoint(), transform, frame.staticData, 0);
    // No update takes place, so the new matrix can come only from the parameters passed here.
    layer->getLayerGroup()->runTweakers(parameters);
    const auto block =
        test::blockOf<RasterDrawableUBO>(test::slotBytes(tileDrawables().at(tileA)->getUniformBuffers(), 1));
    mat4 expected;
    matrix::multiply(expected, transform.projMatrix, moving.matrixFor(tileA.toUnwrapped()));
    EXPECT_EQ(block.u_matrix, LayerTweaker::toFloats(expected));
}

// Two types are asked for, so a registry that made the same render layer for every impl would
// fail.
TEST(RasterLayerFactories, TheRegistryMakesTheRasterAndHillshadeRenderLayers) {
    const style::RasterLayer raster("raster", "source");
    const style::HillshadeLayer hillshade("hillshade", "dem");
    const auto rasterLayer = LayerManager::get().createRenderLayer(raster.baseImpl);
    const auto hillshadeLayer = LayerManager::get().createRenderLayer(hillshade.baseImpl);
    EXPECT_NE(dynamic_cast<const RenderRasterLayer*>(rasterLayer.get()), nullptr);
    EXPECT_NE(dynamic_cast<const RenderHillshadeLayer*>(hillshadeLayer.get()), nullptr);
}
