/*
 * Checks which shader slots a fill, line or circle layer fills with vertex attributes and which
 * properties it sends as uniforms, when the bucket has all its paint binders or just the first
 * few. A maker function per layer type builds the style, a bucket with one feature and the render
 * layer. The test then hands the bucket to the layer through a fake source, runs evaluate, prepare
 * and update in that order, and reads the uniform set recorded by the shader group and the
 * attributes of the first drawable.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/layers/render_circle_layer.hpp>
#include <vlr/renderer/layers/render_fill_layer.hpp>
#include <vlr/renderer/layers/render_line_layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

const OverscaledTileID tileID(3, 0, 3, 4, 4);
// Larger than any binder list; keepFirstBinders then leaves the bucket's own binders alone.
constexpr std::size_t allBinders = std::numeric_limits<std::size_t>::max();

using PaintJSON = std::map<std::string, std::string>;
using BinderList = std::vector<std::unique_ptr<PaintPropertyBinder>>;

// The id "layer" given here is the key under which the makers and keepFirstBinders store and look
// up the bucket's data, so the three have to agree.
template <class LayerT> std::shared_ptr<LayerT> styleLayer(const PaintJSON& paint) {
    auto layer = std::make_shared<LayerT>("layer", "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// The bucket's binders of the layer cut to the first `kept`, in the bucket's order, filled anew
// for its one feature: a bucket made without the binders of the later properties.
template <class BucketT>
void keepFirstBinders(BucketT& bucket, BinderList all, std::size_t kept, const test::StubFeature& feature) {
    // Nothing to cut: the binders the bucket filled while adding the feature stay in use.
    if (kept == allBinders) {
        return;
    }
    PaintPropertyBinders binders;
    // Stops at the end of the list too, so a count larger than the list is harmless.
    for (std::size_t i = 0; i < kept && i < all.size(); ++i) {
        binders.add(std::move(all[i]));
    }
    // Filled up to the bucket's present vertex count, so the feature must have been added before;
    // the paint data then matches the vertices one to one.
    binders.populateVertexVectors(feature, bucket.vertices->elements(), 0, {}, nullptr, tileID.canonical);
    // at() throws if the bucket has no binders for "layer", so a mismatched id fails loudly
    // instead of adding an unused entry.
    bucket.paintPropertyBinders.at("layer") = std::move(binders);
}

struct LayerUnderTest {
    std::shared_ptr<style::Layer> style;
    std::unique_ptr<RenderLayer> layer;
    // Bucket and evaluated properties, moved into the fake source's render data by the test; the
    // other members stay usable after that.
    LayerRenderData data;
    // The program family whose variant the uniform set chooses.
    std::string program;
};

// A square polygon whose property c is "red", so the match expressions take their first branch.
// The binders are rebuilt from the same evaluated values the bucket was made with.
LayerUnderTest fillLayer(const PaintJSON& paint, std::size_t kept) {
    auto style = styleLayer<style::FillLayer>(paint);
    const auto evaluated = test::evaluated<EvaluatedFillLayer>(*style, tileID.overscaledZ);
    // Evaluated layers are shared as const, so the cast is needed to set the passes by hand,
    // before the bucket and the render data take the pointer.
    std::const_pointer_cast<EvaluatedLayer>(evaluated)->renderPasses = 2;
    auto bucket =
        std::make_shared<FillBucket>(FillBucket::LayerMap{{"layer", evaluated}}, 1, tileID.overscaledZ);
    const auto feature = test::stubFeature(FeatureType::Polygon, {test::squareRing(100, 100, 1000)},
                                           {{"c", std::string("red")}});
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);

    const auto& values = static_cast<const EvaluatedFillLayer&>(*evaluated).evaluated;
    const float zoom = tileID.overscaledZ;
    // The order carries meaning, since a cut keeps a prefix: keeping 1 leaves the colour and drops
    // opacity, outline colour and pattern.
    BinderList binders;
    binders.push_back(makePaintPropertyBinder<style::FillColor>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::FillOpacity>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::FillOutlineColor>(values, zoom));
    binders.push_back(makePatternPropertyBinder<style::FillPattern>(values));
    keepFirstBinders(*bucket, std::move(binders), kept, feature);

    auto layer = std::make_unique<RenderFillLayer>(
        std::static_pointer_cast<const style::FillLayerImpl>(style->baseImpl));
    return {style, std::move(layer), {bucket, evaluated}, "FillShader"};
}

// Same steps as for the fill, with a line of three points that turns one corner. The line bucket
// additionally takes layout properties evaluated at the tile's zoom.
LayerUnderTest lineLayer(const PaintJSON& paint, std::size_t kept) {
    auto style = styleLayer<style::LineLayer>(paint);
    const auto evaluated = test::evaluated<EvaluatedLineLayer>(*style, tileID.overscaledZ);
    std::const_pointer_cast<EvaluatedLayer>(evaluated)->renderPasses = 2;
    auto bucket = std::make_shared<LineBucket>(
        style::LineLayoutProperties::evaluate(style->impl().layout, tileID.overscaledZ),
        LineBucket::LayerMap{{"layer", evaluated}}, 1, tileID.overscaledZ);
    const auto feature = test::stubFeature(FeatureType::LineString, {{{100, 100}, {2000, 100}, {2000, 3000}}},
                                           {{"c", std::string("red")}});
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);

    const auto& values = static_cast<const EvaluatedLineLayer&>(*evaluated).evaluated;
    const float zoom = tileID.overscaledZ;
    // Width comes last, so keeping 7 of the 8 drops the width alone and leaves the floor width in.
    BinderList binders;
    binders.push_back(makePaintPropertyBinder<style::LineBlur>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::LineColor>(values, zoom));
    // The floor width is created directly from its evaluated value and default instead of through
    // the helper the other properties use.
    binders.push_back(TypedPaintPropertyBinder<float>::create(values.floorWidth,
                                                              style::LineFloorWidth::defaultValue(), zoom));
    binders.push_back(makePaintPropertyBinder<style::LineGapWidth>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::LineOffset>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::LineOpacity>(values, zoom));
    binders.push_back(makePatternPropertyBinder<style::LinePattern>(values));
    binders.push_back(makePaintPropertyBinder<style::LineWidth>(values, zoom));
    keepFirstBinders(*bucket, std::move(binders), kept, feature);

    auto layer = std::make_unique<RenderLineLayer>(
        std::static_pointer_cast<const style::LineLayerImpl>(style->baseImpl));
    return {style, std::move(layer), {bucket, evaluated}, "LineShader"};
}

// A single point with r = 7, which the radius expression reads directly and the opacity expression
// divides by 10, giving 0.7.
LayerUnderTest circleLayer(const PaintJSON& paint, std::size_t kept) {
    auto style = styleLayer<style::CircleLayer>(paint);
    const auto evaluated = test::evaluated<EvaluatedCircleLayer>(*style, tileID.overscaledZ);
    std::const_pointer_cast<EvaluatedLayer>(evaluated)->renderPasses = 2;
    auto bucket = std::make_shared<CircleBucket>(CircleBucket::LayerMap{{"layer", evaluated}},
                                                 MapMode::Continuous, tileID.overscaledZ);
    const auto feature = test::stubFeature(FeatureType::Point, {{{100, 100}}}, {{"r", 7.0}});
    bucket->addCircleFeature(feature, feature.geometries, 0, tileID.canonical, 0);

    const auto& values = static_cast<const EvaluatedCircleLayer&>(*evaluated).evaluated;
    const float zoom = tileID.overscaledZ;
    // Keeping 3 leaves blur, colour and opacity; the radius and the three stroke properties are
    // dropped together.
    BinderList binders;
    binders.push_back(makePaintPropertyBinder<style::CircleBlur>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleColor>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleOpacity>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleRadius>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleStrokeColor>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleStrokeOpacity>(values, zoom));
    binders.push_back(makePaintPropertyBinder<style::CircleStrokeWidth>(values, zoom));
    keepFirstBinders(*bucket, std::move(binders), kept, feature);

    auto layer = std::make_unique<RenderCircleLayer>(
        std::static_pointer_cast<const style::CircleLayerImpl>(style->baseImpl));
    return {style, std::move(layer), {bucket, evaluated}, "CircleShader"};
}

// These expressions read a feature property, so their value is not constant over the layer and has
// to come from a binder. For the "red" feature they give red, 0.5 and 3.
const char* const redOrBlue = R"(["match", ["get", "c"], "red", "#ff0000", "#0000ff"])";
const char* const halfOrWhole = R"(["match", ["get", "c"], "red", 0.5, 1])";
const char* const byColourName = R"(["match", ["get", "c"], "red", 3, 5])";

} // namespace

// A data-driven property whose binder the bucket lacks: the fill keeps its slot and sends it as a
// uniform; the line and the circle leave it out, and the properties after it move up a slot.
TEST(BinderAttributes, EachLayerTreatsAMissingBinderByItsOwnRule) {
    // Expected names and slots are sets, so the order in which a layer adds its uniforms does not
    // matter, just which ones it adds and where.
    struct Case {
        const char* name;
        std::function<LayerUnderTest(const PaintJSON&, std::size_t)> make;
        PaintJSON paint;
        std::size_t keptBinders;
        std::set<std::string> uniforms;
        std::set<std::uint64_t> uniformSlots;
        std::set<std::size_t> attributeSlots;
    };
    // Shared by both line cases: a width without a binder is left out altogether, so no "width"
    // uniform joins the list.
    const std::set<std::string> lineUniforms{"blur",   "opacity",    "gapwidth",
                                             "offset", "pattern_to", "pattern_from"};
    // Attributes and uniforms share one numbering. The full fill has attributes in 0 to 3 and the
    // pattern uniforms in 4 and 5; cut to the colour, opacity and outline turn into uniforms in 2
    // and 3 and the pattern stays put. The full line has width in 7, floor width in 8 and the
    // pattern in 9 and 10; without the width these become 7, 8 and 9. In the circle, losing the
    // radius moves blur from 3 to 2 and opacity from 4 to 3.
    const Case cases[] = {
        {"fill, every binder",
         fillLayer,
         {{"fill-color", redOrBlue}, {"fill-opacity", halfOrWhole}, {"fill-outline-color", redOrBlue}},
         allBinders,
         {"pattern_from", "pattern_to"},
         {4, 5},
         {0, 1, 2, 3}},
        {"fill, only the colour's binder: the opacity and outline go as uniforms in their slots",
         fillLayer,
         {{"fill-color", redOrBlue}, {"fill-opacity", halfOrWhole}, {"fill-outline-color", redOrBlue}},
         1,
         {"opacity", "outline_color", "pattern_from", "pattern_to"},
         {2, 3, 4, 5},
         {0, 1}},
        {"line, every binder",
         lineLayer,
         {{"line-color", redOrBlue}, {"line-width", byColourName}},
         allBinders,
         lineUniforms,
         {3, 4, 5, 6, 9, 10},
         {0, 1, 2, 7, 8}},
        {"line, no width binder: no width, the floor width and the pattern move up",
         lineLayer,
         {{"line-color", redOrBlue}, {"line-width", byColourName}},
         7,
         lineUniforms,
         {3, 4, 5, 6, 8, 9},
         {0, 1, 2, 7}},
        {"circle, every binder",
         circleLayer,
         {{"circle-radius", R"(["get", "r"])"}, {"circle-opacity", R"(["/", ["get", "r"], 10])"}},
         allBinders,
         {"color", "blur", "stroke_color", "stroke_width", "stroke_opacity"},
         {1, 3, 5, 6, 7},
         {0, 2, 4}},
        {"circle, no radius or stroke binders: only the present ones are counted",
         circleLayer,
         {{"circle-radius", R"(["get", "r"])"}, {"circle-opacity", R"(["/", ["get", "r"], 10])"}},
         3,
         {"color", "blur"},
         {1, 2},
         {0, 3}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case, so uniforms recorded for one layer cannot be mistaken for
        // those of the next.
        test::LayerTestFrame frame{3.5};
        std::map<std::string, std::shared_ptr<test::RecordingShaderGroup>> programs;
        // Registers the groups for all three layer types at once; afterwards just the one named by
        // the subject is read.
        for (const char* name :
             {"FillShader", "FillOutlineShader", "FillPatternShader", "FillOutlinePatternShader",
              "LineShader", "LineGradientShader", "LinePatternShader", "LineSDFShader", "CircleShader"}) {
            programs[name] = frame.registerGroup(name);
        }
        LayerUnderTest subject = c.make(c.paint, c.keptBinders);
        test::FakeRenderSource source;
        // Has to come before setRenderData, which addresses a tile by its index in the last
        // layout.
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("layer", std::move(subject.data)));
        UniqueChangeRequestVec changes;
        EvaluationParameters evaluation(3.5f);
        // Marks the layer as changed, as on its first evaluation, when there are no earlier
        // properties to keep.
        evaluation.layerChanged = true;
        subject.layer->evaluate(evaluation);
        // Hands the layer the source whose tile carries the bucket; without this step update would
        // have no tile to build drawables from.
        subject.layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        subject.layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);

        // What the group was asked for last, which is the variant chosen for this bucket's
        // binders.
        const gfx::PropertiesAsUniforms& uniforms = programs[subject.program]->lastUniforms;
        EXPECT_EQ(std::set<std::string>(uniforms.names.begin(), uniforms.names.end()), c.uniforms);
        EXPECT_EQ(std::set<std::uint64_t>(uniforms.indices.begin(), uniforms.indices.end()), c.uniformSlots);

        const auto* group = dynamic_cast<const TileLayerGroup*>(subject.layer->getLayerGroup().get());
        // A null here means there is no group or one of another kind; stopping avoids
        // dereferencing it below.
        ASSERT_NE(group, nullptr);
        std::vector<const gfx::Drawable*> drawables;
        group->visitTileDrawables([&](RenderPass, const OverscaledTileID&, const gfx::Drawable& drawable) {
            drawables.push_back(&drawable);
        });
        // Must be an ASSERT, since front() on an empty list below would be undefined.
        ASSERT_FALSE(drawables.empty()) << "the tile is drawn";
        std::set<std::size_t> slots;
        // Walks all slots rather than just the expected ones, so an attribute left in a slot that
        // should be empty is caught as well.
        for (std::size_t slot = 0; slot < gfx::VertexAttributeArray::slotCount; ++slot) {
            if (drawables.front()->getVertexAttributes()->get(slot)) {
                slots.insert(slot);
            }
        }
        EXPECT_EQ(slots, c.attributeSlots);
    }
}
