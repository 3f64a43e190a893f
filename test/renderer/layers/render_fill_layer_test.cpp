/*
 * Runs fill layers through whole frames and checks which drawables a paint leads to, what their
 * uniform blocks hold, and when they are kept or rebuilt. The fixture joins a style layer, its
 * render layer and a fake source; a test makes the layer, gives the source a bucket built from the
 * same style, runs frames and reads the group. Drawables are told apart by type: 0 is the fill, 1
 * the pattern fill, 2 the outline and 3 the pattern outline. The last tests cover feature states,
 * foreign buckets and hit tests.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/layers/render_fill_layer.hpp>
#include <vlr/shaders/fill_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/util/tile_id.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

// Wrap 0, then zoom 2, column 1, row 1. Buckets are evaluated at this zoom, even where a test puts
// them under other tiles.
const OverscaledTileID tileID(2, 0, 2, 1, 1);

using PaintJSON = std::map<std::string, std::string>;

// A property that does not parse is reported by name. The map is ordered by name, so properties
// are set in that order, not in the order written.
std::unique_ptr<style::FillLayer> fillLayer(const PaintJSON& paint) {
    auto layer = std::make_unique<style::FillLayer>("fill", "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// A bucket of one square of the style layer `bucketLayer`, evaluated at the tile's zoom.
LayerRenderData squareBucket(const style::FillLayer& bucketLayer, std::uint8_t passes = 2) {
    // The cast opens the evaluated layer for one change, its passes. The bucket and the returned
    // data share the object, so it is changed before either gets it.
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedFillLayer>(bucketLayer, tileID.overscaledZ));
    evaluated->renderPasses = passes;
    auto bucket = std::make_shared<FillBucket>(FillBucket::LayerMap{{bucketLayer.getID(), evaluated}}, 1,
                                               tileID.overscaledZ);
    // The property c drives the data-driven colours and patterns, and the id 3 is what a feature
    // state is looked up by.
    const auto feature = test::stubFeature(FeatureType::Polygon, {test::squareRing(100, 100, 1000)},
                                           {{"c", std::string("red")}}, std::int64_t(3));
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);
    return {bucket, evaluated};
}

// Unlike the layer, the tile data is set apart from it, so that a test can give the same layer a
// new bucket, a foreign one or several tiles. The usual order is makeLayer, setBucket with a
// bucket of that style, then runFrame.
class FillLayerTest : public ::testing::Test {
protected:
    FillLayerTest() {
        for (const char* name :
             {"FillShader", "FillOutlineShader", "FillPatternShader", "FillOutlinePatternShader"}) {
            groups[name] = frame.registerGroup(name);
        }
    }

    void makeLayer(const PaintJSON& paint) {
        style = fillLayer(paint);
        layer = std::make_unique<RenderFillLayer>(
            std::static_pointer_cast<const style::FillLayerImpl>(style->baseImpl));
    }

    // Setting the tile list first clears the way for data at index 0. A new bucket, even one of
    // the same style, makes the layer rebuild its drawables.
    void setBucket(LayerRenderData data) {
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("fill", std::move(data)));
    }

    // Evaluates at the camera's zoom of 2.5. Tests that need a crossfade in progress pass their
    // own parameters to the overload.
    void runFrame() {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        runFrame(evaluation);
    }

    void runFrame(const EvaluationParameters& evaluation) {
        // Later steps use what earlier ones leave: the evaluated properties, then the source's
        // tiles, then the drawables whose blocks the tweakers fill. Blocks read before the last
        // step would be stale or absent.
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    // Dereferences without a check, so it may be called only after a frame in which the layer made
    // its group.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    std::vector<const gfx::Drawable*> drawables() {
        std::vector<const gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, const gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        // Sorted by type, so with one tile the fill is at index 0 and its outline at index 1. The
        // sort is not stable; with several tiles, drawables of equal type would come in no fixed
        // order.
        std::sort(result.begin(), result.end(),
                  [](const auto* a, const auto* b) { return a->getType() < b->getType(); });
        return result;
    }

    test::LayerTestFrame frame{2.5, {-40, -80}};
    std::map<std::string, std::shared_ptr<test::RecordingShaderGroup>> groups;
    test::FakeRenderSource source;
    std::unique_ptr<style::FillLayer> style;
    std::unique_ptr<RenderFillLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(FillLayerTest, KindsPassesDepthAndSubLayersFollowThePaint) {
    // The sub-layer is that of the outline, and -1 stands in the rows that expect no outline,
    // where it is not compared.
    struct Case {
        PaintJSON paint;
        std::uint8_t passes;
        std::vector<std::uint8_t> types;
        gfx::DepthMaskType fillDepth;
        std::int32_t outlineSubLayer;
    };
    // An opaque colour gives passes 3 and a fill that writes depth; an alpha of 0.99 or an opacity
    // of 0.5 is enough for pass 2 and read-only depth. A colour of its own moves the outline from
    // sub-layer 2 to 0, below the fill's 1. With a pattern, an outline colour or no antialiasing,
    // as the rows show, the outline can drop out altogether.
    const Case cases[] = {
        {{{"fill-color", R"("#ff0000")"}}, 3, {0, 2}, gfx::DepthMaskType::ReadWrite, 2},
        {{{"fill-color", R"json("rgba(255, 0, 0, 0.99)")json"}}, 2, {0, 2}, gfx::DepthMaskType::ReadOnly, 2},
        {{{"fill-opacity", "0.5"}}, 2, {0, 2}, gfx::DepthMaskType::ReadOnly, 2},
        {{{"fill-outline-color", R"("#00ff00")"}}, 3, {0, 2}, gfx::DepthMaskType::ReadWrite, 0},
        {{{"fill-antialias", "false"}}, 3, {0}, gfx::DepthMaskType::ReadWrite, -1},
        {{{"fill-pattern", R"("dots")"}}, 2, {1, 3}, gfx::DepthMaskType::ReadWrite, 2},
        {{{"fill-pattern", R"("dots")"}, {"fill-outline-color", R"("#00ff00")"}},
         2,
         {1},
         gfx::DepthMaskType::ReadWrite,
         -1},
    };
    for (const auto& c : cases) {
        const std::string label = c.paint.begin()->first + " " + c.paint.begin()->second;
        makeLayer(c.paint);
        setBucket(squareBucket(*style));
        runFrame();
        EXPECT_EQ(layer->getRenderPasses(), c.passes) << label;
        const auto found = drawables();
        std::vector<std::uint8_t> types;
        for (const auto* drawable : found) {
            types.push_back(drawable->getType());
            // Holds for opaque fills too: the layer may report both passes, yet its drawables are
            // filed under the translucent one.
            EXPECT_EQ(drawable->getRenderPass(), RenderPass::Translucent) << label;
            EXPECT_TRUE(drawable->getEnableStencil()) << label;
            // No tile has an atlas yet, so a pattern drawable must not draw.
            EXPECT_EQ(drawable->getEnabled(), drawable->getType() == 0 || drawable->getType() == 2) << label;
            if (drawable->getType() == 0 || drawable->getType() == 1) {
                EXPECT_EQ(drawable->getDepthType(), c.fillDepth) << label;
                EXPECT_EQ(drawable->getSubLayerIndex(), 1) << label;
            } else {
                // Outlines leave depth alone whatever the fill does, so they are checked against a
                // fixed value and not the table.
                EXPECT_EQ(drawable->getDepthType(), gfx::DepthMaskType::ReadOnly) << label;
                EXPECT_EQ(drawable->getSubLayerIndex(), c.outlineSubLayer) << label;
                EXPECT_EQ(drawable->getLineWidth(), 2) << label;
            }
        }
        EXPECT_EQ(types, c.types) << label;
        // Indexed by the drawable's type, so the order of the words has to follow the type
        // numbers.
        const char* words[] = {"fill/fill", "fill/fill-pattern", "fill/fill-outline",
                               "fill/fill-outline-pattern"};
        for (const auto* drawable : found) {
            EXPECT_EQ(drawable->getName(), words[drawable->getType()]) << label;
        }
    }
}

TEST_F(FillLayerTest, BlocksCarryTheEvaluatedValuesAndTheBinderFactors) {
    makeLayer({{"fill-color", R"json("rgba(0, 0, 255, 0.5)")json"}, {"fill-opacity", "0.75"}});
    setBucket(squareBucket(*style));
    runFrame();
    const auto props = test::blockOf<FillEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 4));
    // An unset outline colour is the fill colour.
    const std::array<float, 4> blue{0, 0, 0.5f, 0.5f};
    // Colours are premultiplied: blue 1 at alpha 0.5 becomes 0.5. The layer's opacity of 0.75 is
    // not worked into them and travels as a value of its own.
    EXPECT_EQ(props.u_color, blue);
    EXPECT_EQ(props.u_outline_color, blue);
    EXPECT_FLOAT_EQ(props.u_opacity, 0.75f);
    // A constant colour has to be requested as a uniform; were it missing here, the shader would
    // expect one per vertex.
    EXPECT_EQ(groups["FillShader"]->lastUniforms.names.count("color"), 1u);

    const auto found = drawables();
    ASSERT_EQ(found.size(), 2u);
    // Computed once, for the fill, and expected in both blocks: the outline must lie exactly on
    // the edge of its fill.
    const auto expected = LayerTweaker::toFloats(
        LayerTweaker::getTileMatrix(tileID.toUnwrapped(), *frame.parameters, {0, 0},
                                    style::TranslateAnchorType::Map, false, false, *found[0]));
    const auto fill = test::blockOf<FillDrawableUBO>(test::slotBytes(found[0]->getUniformBuffers(), 1));
    EXPECT_EQ(fill.u_matrix, expected);
    const auto outline =
        test::blockOf<FillOutlineDrawableUBO>(test::slotBytes(found[1]->getUniformBuffers(), 1));
    EXPECT_EQ(outline.u_matrix, expected);
}

TEST_F(FillLayerTest, PatternDrawablesDrawOnlyWithTheTilesIconAtlas) {
    makeLayer({{"fill-pattern", R"("dots")"}});
    const auto icon = frame.context().createTexture2D();
    // Every tile with a layout has atlas textures; the icon atlas comes with the placed images. The
    // tile with it comes first, so nothing it gets may carry over to the builders' next tiles.
    const std::vector<OverscaledTileID> ids{{2, 0, 2, 0, 1}, {2, 0, 2, 1, 1}, {2, 0, 2, 2, 1}};
    // The three states of a tile: an atlas with the icon texture, no atlas at all, and an atlas
    // whose textures are both null. Only the first may draw.
    const std::shared_ptr<AtlasTextures> atlases[] = {
        std::make_shared<AtlasTextures>(AtlasTextures{nullptr, icon}), nullptr,
        std::make_shared<AtlasTextures>()};
    source.setTiles(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        source.setRenderData(
            i, std::make_unique<test::BucketRenderData>("fill", squareBucket(*style), atlases[i]));
    }
    runFrame();
    // Drawables are built for all 3 tiles, 2 for each, whether or not they can draw yet; what a
    // missing atlas changes is that they are disabled.
    EXPECT_EQ(group().getDrawableCount(), 6u) << "a pattern fill and outline per tile";
    group().visitTileDrawables([&](RenderPass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
        const bool atlas = id == ids[0];
        SCOPED_TRACE(util::toString(id) + " " + drawable.getName());
        EXPECT_EQ(drawable.getEnabled(), atlas);
        // The tweaker is attached where there is an icon texture to bind, so its number tells the
        // tiles apart as well as the enabled flag does.
        EXPECT_EQ(drawable.getTweakers().size(), atlas ? 1u : 0u);
        EXPECT_EQ(drawable.getTexture(0), atlas ? icon : nullptr) << "bound as the drawable joined the group";
    });
}

TEST_F(FillLayerTest, PatternBlocksCarryTheTilesPixelCoordinatesTheImageCornersAndTheFade) {
    // Below zoom 2.2 the pattern fades from "dots" to "stripes".
    makeLayer({{"fill-pattern", R"(["step", ["zoom"], "dots", 2.2, "stripes"])"},
               {"fill-opacity", R"(["interpolate", ["linear"], ["zoom"], 2, ["get", "o"], 3, 1])"}});
    const auto icon = frame.context().createTexture2D();
    // The size is checked again as the texture size in each tile's block.
    icon->setSize({64, 32});
    const auto atlas = std::make_shared<AtlasTextures>(AtlasTextures{nullptr, icon});
    const ImagePositions patterns{{"dots", {10, 20, 18, 14}}, {"stripes", {30, 2, 6, 10}}};
    // Pixel coordinates are those of the tile's corner in the world at the integer zoom, split
    // into an upper part and a lower 16 bits so that large values survive as floats.
    struct Case {
        OverscaledTileID id;
        std::array<float, 2> upper;
        std::array<float, 2> lower;
        float tileRatio;
    };
    // At zoom 2.5 the integer zoom is 2: a tile is 512 pixels at zoom 2 and 1024 at zoom 1.
    const Case cases[] = {
        {{2, 0, 2, 3, 2}, {0, 0}, {1536, 1024}, 0.0625f},
        // 512 × (1 − 4) = −1536: the upper part is the arithmetic shift, the lower its 16 bits.
        {{2, -1, 2, 1, 1}, {-1, 0}, {64000, 512}, 0.0625f},
        {{1, 0, 1, 1, 0}, {0, 0}, {1024, 0}, 0.125f},
    };
    std::vector<OverscaledTileID> ids;
    for (const auto& c : cases) {
        ids.push_back(c.id);
    }
    source.setTiles(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        source.setRenderData(
            i, std::make_unique<test::BucketRenderData>("fill", squareBucket(*style), atlas, patterns));
    }
    // Evaluated half way through a fade, so both images and both scales are in use.
    runFrame(test::halfFaded(2.5f));

    const auto props = test::blockOf<FillEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 4));
    EXPECT_EQ(props.u_color, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(props.u_outline_color, (std::array<float, 4>{0, 0, 0, 1}));
    // The block holds the neutral 1 when the opacity comes with the vertices, so it cannot dim
    // them a second time.
    EXPECT_EQ(props.u_opacity, 1.0f) << "data-driven";
    EXPECT_FLOAT_EQ(props.u_fade, 0.75f);
    EXPECT_EQ(props.u_from_scale, 2.0f);
    EXPECT_EQ(props.u_to_scale, 1.0f);

    // Image rectangles are x, y, width, height, and the corners lie one pixel inside. For stripes
    // at 30, 2 with size 6 by 10 that is 31, 3 and 30 + 6 - 1 = 35, 2 + 10 - 1 = 11.
    const std::array<float, 4> dots{11, 21, 27, 33};
    const std::array<float, 4> stripes{31, 3, 35, 11};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        group().visitTileDrawables(
            [&](RenderPass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
                // The group is walked once per case, and drawables of the other tiles are passed
                // over, leaving two to check.
                if (id != c.id) {
                    return;
                }
                ++seen;
                SCOPED_TRACE(util::toString(id) + " " + drawable.getName());
                // Inside the lambda a failed assertion returns from the lambda alone, so the
                // remaining drawables are still visited.
                ASSERT_TRUE(drawable.getType() == 1 || drawable.getType() == 3);
                // The outline pattern block has the fill pattern block's layout.
                static_assert(sizeof(FillPatternDrawableUBO) == 96 &&
                              sizeof(FillOutlinePatternDrawableUBO) == 96);
                // Both types are read through the fill pattern block, which the size check above
                // allows for the outline as well.
                const auto block =
                    test::blockOf<FillPatternDrawableUBO>(test::slotBytes(drawable.getUniformBuffers(), 1));
                EXPECT_EQ(block.u_matrix, LayerTweaker::toFloats(LayerTweaker::getTileMatrix(
                                              c.id.toUnwrapped(), *frame.parameters, {0, 0},
                                              style::TranslateAnchorType::Map, false, false, drawable)));
                EXPECT_EQ(block.u_pixel_coord_upper, c.upper);
                // For the wrapped tile, -1536 is -1 × 65536 + 64000, so the upper part is -1 and
                // the lower 64000.
                EXPECT_EQ(block.u_pixel_coord_lower, c.lower);
                // Pixels per tile over 8192 tile units: 512 / 8192 = 0.0625 for the zoom-2 tiles
                // and 1024 / 8192 = 0.125 for the zoom-1 tile.
                EXPECT_EQ(block.u_tile_ratio, c.tileRatio);
                EXPECT_EQ(block.u_pattern_from_t, 0.0f) << "a constant pattern";
                EXPECT_EQ(block.u_pattern_to_t, 0.0f) << "a constant pattern";
                EXPECT_FLOAT_EQ(block.u_opacity_t, 0.5f) << "half way from zoom 2 to 3";
                const auto tileBlock =
                    test::blockOf<FillPatternTilePropsUBO>(test::slotBytes(drawable.getUniformBuffers(), 3));
                EXPECT_EQ(tileBlock.u_pattern_from, dots);
                EXPECT_EQ(tileBlock.u_pattern_to, stripes);
                EXPECT_EQ(tileBlock.u_texsize, (std::array<float, 2>{64, 32}));
                EXPECT_EQ(tileBlock.tileprops_pad1, 0.0f);
                EXPECT_EQ(tileBlock.tileprops_pad2, 0.0f);
            });
    }
    // Three tiles with a fill and an outline each. A visitor that matched no tile would otherwise
    // pass without a check.
    EXPECT_EQ(seen, 6u);
}

TEST_F(FillLayerTest, PatternImagesMissingFromTheTileGiveZeroCorners) {
    makeLayer({{"fill-pattern", R"("dots")"}});
    source.setTiles({tileID});
    // Neither an atlas nor image positions are given, as for a tile whose images have not come in
    // yet. The blocks must still be written, with zeros.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("fill", squareBucket(*style)));
    runFrame();
    const auto found = drawables();
    ASSERT_EQ(found.size(), 2u);
    for (const auto* drawable : found) {
        const auto tileBlock =
            test::blockOf<FillPatternTilePropsUBO>(test::slotBytes(drawable->getUniformBuffers(), 3));
        EXPECT_EQ(tileBlock.u_pattern_from, (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(tileBlock.u_pattern_to, (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(tileBlock.u_texsize, (std::array<float, 2>{0, 0})) << "no texture";
        // Two corner vectors of 16 bytes, a texture size of 8 and two padding floats of 4 make 48.
        EXPECT_EQ(test::slotBytes(drawable->getUniformBuffers(), 3).size(), 48u);
    }
}

TEST_F(FillLayerTest, ADataDrivenColourTravelsAsAnAttribute) {
    makeLayer({{"fill-color", R"(["match", ["get", "c"], "red", "#ff0000", "#0000ff"])"}});
    setBucket(squareBucket(*style));
    runFrame();
    const auto props = test::blockOf<FillEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 4));
    // The block falls back to opaque black, since a data-driven colour has no single value. The
    // real colours are looked for among the attributes further down.
    EXPECT_EQ(props.u_color, (std::array<float, 4>{0, 0, 0, 1}));
    // Being absent from the uniforms is what makes the shader read the colour per vertex, while
    // opacity, which stays constant, is still a uniform.
    EXPECT_EQ(groups["FillShader"]->lastUniforms.names.count("color"), 0u);
    EXPECT_EQ(groups["FillShader"]->lastUniforms.names.count("opacity"), 1u);
    EXPECT_EQ(layer->getRenderPasses(), 2) << "a data-driven colour may be translucent";
    const auto found = drawables();
    ASSERT_FALSE(found.empty());
    const auto& color = found[0]->getVertexAttributes()->get(1);
    ASSERT_TRUE(color);
    // The square has four corners, and its closing point is stored as a vertex of its own.
    EXPECT_EQ(color->getCount(), 5u) << "one value per vertex of the closed ring";
    // Positions are shared with the bucket's vertices, not copied for the drawable.
    EXPECT_TRUE(found[0]->getVertexAttributes()->get(0)->getSharedRawData());
}

TEST_F(FillLayerTest, DrawablesAreKeptForTheirBucketAndRebuiltForANewOne) {
    makeLayer({});
    setBucket(squareBucket(*style));
    runFrame();
    // The statistics add up over the layer's life: 2 after the first frame and still 2 after the
    // second, then 4 added and 2 removed once the bucket changes.
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
    const auto first = drawables();

    runFrame();
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
    // Compares addresses, so drawables rebuilt with the same content would fail here.
    EXPECT_EQ(drawables(), first);
    // Kept drawables read the render tile of the frame they draw in.
    source.relist();
    runFrame();
    EXPECT_EQ(drawables(), first);
    for (const auto* drawable : first) {
        // Relisting gives the source a new list of render tiles. A kept drawable that still
        // pointed into the old one would read a tile that is gone.
        EXPECT_EQ(drawable->tileData().renderTile, &source.getRenderTiles()->front());
    }

    // The style is the same, but the bucket is another object, and that alone has to replace both
    // drawables.
    setBucket(squareBucket(*style));
    runFrame();
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 4u);
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 2u);

    // A new tile list carries no render data, so the old tile's drawables go and nothing takes
    // their place.
    source.setTiles({OverscaledTileID(2, 0, 2, 2, 1)});
    runFrame();
    EXPECT_EQ(group().getDrawableCount(), 0u) << "the tile left and its new neighbour has no data";
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 4u);
}

TEST_F(FillLayerTest, ASteadyFrameMakesAttributesOnlyForPerVertexPatterns) {
    // The number is how many attribute arrays a second, unchanged frame may make.
    const struct {
        PaintJSON paint;
        std::size_t arrays;
    } cases[] = {
        {{}, 0},
        {{{"fill-color", R"(["match", ["get", "c"], "red", "#ff0000", "#0000ff"])"}}, 0},
        {{{"fill-pattern", R"("dots")"}}, 0},
        // Pattern positions per vertex follow the crossfade: the tile's attributes are made anew.
        {{{"fill-pattern", R"(["match", ["get", "c"], "red", "dots", "stripes"])"}}, 1},
    };
    for (const auto& c : cases) {
        makeLayer(c.paint);
        setBucket(squareBucket(*style));
        runFrame();
        ASSERT_FALSE(drawables().empty());
        // Taken after the first frame, which has to build its arrays anyway, so the difference
        // counts the steady frame alone.
        const std::size_t before = frame.context().attributeArraysMade;
        runFrame();
        // An empty paint has no first entry to print, and reading one from an empty map would be
        // undefined.
        EXPECT_EQ(frame.context().attributeArraysMade - before, c.arrays)
            << (c.paint.empty() ? "" : c.paint.begin()->second);
    }
}

TEST_F(FillLayerTest, ASteadyFrameUploadsNothingAndFeatureStatesStillReachTheGPU) {
    // Colour depends on a feature state, so it is stored per vertex and can change after the
    // bucket has been built.
    makeLayer({{"fill-color", R"(["case", ["boolean", ["feature-state", "hover"], false], "red", "blue"])"}});
    auto data = squareBucket(*style);
    // The reference is taken before the data is moved into the source. Moving hands over the
    // pointer and leaves the bucket where it is, so the reference holds until the source drops the
    // bucket.
    auto& bucket = static_cast<FillBucket&>(*data.bucket);
    setBucket(std::move(data));
    runFrame();
    // What a GPU drawable decides an upload by: its array, the time of its last upload, and the
    // modification times of the vectors it shares with the bucket.
    std::vector<std::pair<gfx::Drawable*, const gfx::VertexAttributeArray*>> kept;
    group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) {
        kept.emplace_back(&drawable, drawable.getVertexAttributes().get());
    });
    ASSERT_EQ(kept.size(), 2u);
    // Slot 1 is the colour. The vector behind it belongs to the bucket and is shared with the
    // drawables, so its modification time shows changes made in the bucket.
    const auto colorVector = [](const gfx::Drawable& drawable) {
        return drawable.getVertexAttributes()->get(1)->getSharedRawData();
    };
    for (auto [drawable, attributes] : kept) {
        ASSERT_TRUE(colorVector(*drawable));
        // Stands in for an upload, as no GPU is involved: from here on the drawable counts as up
        // to date with its colours.
        drawable->setAttributeUpdateTime(colorVector(*drawable)->getModifiedTime());
    }

    runFrame();
    for (auto [drawable, attributes] : kept) {
        // A new array or a cleared update time would each cause another upload, so both must come
        // through the steady frame unchanged.
        EXPECT_EQ(drawable->getVertexAttributes().get(), attributes);
        ASSERT_TRUE(drawable->getAttributeUpdateTime());
        EXPECT_EQ(*drawable->getAttributeUpdateTime(), colorVector(*drawable)->getModifiedTime());
    }

    test::StubLayer sourceLayer;
    // The same feature as in the bucket, with the same id 3, because the update looks up the
    // feature to evaluate its colour again.
    sourceLayer.features = {
        test::stubFeature(FeatureType::Polygon, {test::squareRing(100, 100, 1000)}, {}, std::int64_t(3))};
    // The state is keyed by the id as text, so the number 3 is found under "3". The colours are
    // rewritten in place, which is why the arrays below stay the same while the vector's time
    // moves past the last upload.
    bucket.updateFeatureStates({{"3", {{"hover", true}}}}, sourceLayer, "fill", {});
    runFrame();
    for (auto [drawable, attributes] : kept) {
        EXPECT_EQ(drawable->getVertexAttributes().get(), attributes);
        EXPECT_GT(colorVector(*drawable)->getModifiedTime(), *drawable->getAttributeUpdateTime())
            << "the changed colours upload again";
    }
}

TEST_F(FillLayerTest, ABucketWithoutTheLayersBindersDrawsNothingAndLogsOnce) {
    makeLayer({});
    auto foreign = std::make_unique<style::FillLayer>("other", "source");
    // This call also lists the tile, which has to be there before data can be set for it.
    setBucket(squareBucket(*foreign));
    // The entry names this layer but its bucket was made for another.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("fill", squareBucket(*foreign)));
    // Starts before the first frame, so it catches the one line that frame writes; the second
    // frame must add none.
    test::LogLines log;
    EXPECT_NO_THROW(runFrame());
    EXPECT_NO_THROW(runFrame());
    EXPECT_EQ(group().getDrawableCount(), 0u);
    EXPECT_TRUE(log.waitFor("has no binders for it"));
    EXPECT_EQ(log.with("has no binders for it").size(), 1u);
}

TEST_F(FillLayerTest, HitTestIntersectsRingsAndHonoursTheTranslation) {
    // The ring spans 0 to 1000. With the last hit-test argument at 1 the translation is 100 tile
    // units, so it is drawn from 100 to 1100 in x and its hole from 500 to 700.
    makeLayer({{"fill-translate", "[100, 0]"}});
    setBucket(squareBucket(*style));
    runFrame();
    // A square ring with a square hole.
    const auto feature = test::stubFeature(FeatureType::Polygon,
                                           {test::squareRing(0, 0, 1000), test::squareRing(400, 400, 200)});
    // Builds a closed square of 10 units from its corner. The sums are ints and have to be cast
    // back, as braces do not allow narrowing.
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 10), y},
                                   {std::int16_t(x + 10), std::int16_t(y + 10)},
                                   {x, std::int16_t(y + 10)},
                                   {x, y}};
    };
    const mat4 matrix{};
    EXPECT_TRUE(layer->hitTestFeature(box(200, 200), feature, frame.state, matrix, {}, 2.5f, 1.0f));
    EXPECT_TRUE(layer->hitTestFeature(box(1050, 200), feature, frame.state, matrix, {}, 2.5f, 1.0f))
        << "beyond the ring but on it as drawn, moved by the translation";
    EXPECT_FALSE(layer->hitTestFeature(box(1150, 200), feature, frame.state, matrix, {}, 2.5f, 1.0f));
    EXPECT_FALSE(layer->hitTestFeature(box(20, 200), feature, frame.state, matrix, {}, 2.5f, 1.0f))
        << "on the ring, but left of it as drawn";
}

TEST_F(FillLayerTest, HitTestTurnsAViewportTranslationWithTheMap) {
    // The anchor is a JSON string, hence the escaped quotes.
    makeLayer({{"fill-translate", "[100, 0]"}, {"fill-translate-anchor", "\"viewport\""}});
    setBucket(squareBucket(*style));
    runFrame();
    const auto feature = test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 1000)});
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 10), y},
                                   {std::int16_t(x + 10), std::int16_t(y + 10)},
                                   {x, std::int16_t(y + 10)},
                                   {x, y}};
    };
    // At bearing 90 east is up, so the right of the screen is the south of the map (+y), as the
    // fill is drawn.
    frame.state.setBearing(std::numbers::pi / 2);
    // Turned by the bearing, the 100 units go to y: the fill is drawn from 0 to 1000 in x and from
    // 100 to 1100 in y. The box at x 1050 would be hit if the translation were still applied along
    // the map's own x axis.
    const mat4 matrix{};
    EXPECT_TRUE(layer->hitTestFeature(box(200, 1050), feature, frame.state, matrix, {}, 2.5f, 1.0f));
    EXPECT_FALSE(layer->hitTestFeature(box(200, 20), feature, frame.state, matrix, {}, 2.5f, 1.0f));
    EXPECT_FALSE(layer->hitTestFeature(box(1050, 200), feature, frame.state, matrix, {}, 2.5f, 1.0f));
}

TEST(FillLayerFactory, MakesAFillRenderLayer) {
    style::FillLayer layer("fill", "source");
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    // Creation through the manager must give this very class; a null result or another kind of
    // layer fails the cast.
    EXPECT_NE(dynamic_cast<RenderFillLayer*>(render.get()), nullptr);
}
