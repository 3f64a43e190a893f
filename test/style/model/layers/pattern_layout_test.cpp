/*
 * Builds pattern layouts over a stub tile layer and checks which features they keep, in what
 * order, and which images they ask for. A test sets JSON on a real style layer, turns it into
 * evaluated properties at the tile's zoom and hands these to the layout together with the stub's
 * features. The layout does its work in the constructor, adding the needed images to the map the
 * caller passes in, so the tests only construct and then look. Fill, line and fill-extrusion
 * layers are covered.
 */
#include "layer_test_util.hpp"
#include "support/stub_feature.hpp"

#include <vlr/style/layers/pattern_layout.hpp>

#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

// Stands in for a decoded tile layer: one property map for each feature, with the position in the
// vector as the feature's index.
class StubLayer final : public GeometryTileLayer {
public:
    explicit StubLayer(std::vector<PropertyMap> features_)
        : features(std::move(features_)) {}
    std::size_t featureCount() const override { return features.size(); }
    // Makes a new polygon feature with a copy of the properties on each call, also in the line
    // tests. The index is not checked and must be below featureCount().
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override {
        auto feature = std::make_unique<test::StubFeature>();
        feature->type = FeatureType::Polygon;
        feature->properties = features[index];
        return feature;
    }
    std::string getName() const override { return "areas"; }
    std::vector<PropertyMap> features;
};

// The layer as the render layer evaluates it at the zoom, without transitions.
template <class EvaluatedT, class LayerT>
Immutable<EvaluatedLayer> evaluated(const LayerT& layer, float zoom) {
    // The cast down needs no check, since the implementation comes from a LayerT. The result
    // shares it with the layer and does not copy it.
    auto impl = std::static_pointer_cast<const typename LayerT::Impl>(layer.baseImpl);
    auto transitioning = layer.impl().paint.untransitioned();
    const EvaluationParameters parameters(zoom);
    // Line properties go through the free function evaluate, the other types through the member
    // function of their paint properties.
    if constexpr (std::is_same_v<LayerT, LineLayer>) {
        return std::make_shared<const EvaluatedT>(impl, evaluate(transitioning, parameters),
                                                  CrossfadeParameters{});
    } else {
        return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters),
                                                  CrossfadeParameters{});
    }
}

// Gives each value a feature of its own, under the same key, so the feature indices follow the
// order of the values.
std::vector<PropertyMap> features(const char* key, std::vector<Value> values) {
    std::vector<PropertyMap> result;
    for (auto& value : values) {
        result.push_back({{key, std::move(value)}});
    }
    return result;
}

// Lists the tile indices of the features in layout order, which makes sorting visible as a plain
// sequence of numbers.
template <class LayoutT> std::vector<std::size_t> order(const LayoutT& layout) {
    std::vector<std::size_t> result;
    for (const auto& feature : layout.features()) {
        result.push_back(feature.index);
    }
    return result;
}

// Overscaled and canonical zoom are both 14, which gives an overscaling of 1.
const OverscaledTileID tile(14, 0, CanonicalTileID(14, 8000, 5000));
const std::set<std::string> noImages;

TEST(PatternLayout, WithoutPatternNeedsNoImages) {
    FillLayer fill("fill", "land");
    fill.setSourceLayer("areas");
    ImageDependencies dependencies;
    FillPatternLayout layout(tile, dependencies, noImages,
                             std::make_unique<StubLayer>(features("key", {1.0, 2.0})),
                             {evaluated<EvaluatedFillLayer>(fill, 14)});
    EXPECT_FALSE(layout.hasDependencies()) << "the bucket is built in the same parse";
    EXPECT_TRUE(dependencies.empty());
    EXPECT_EQ(order(layout), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(layout.features()[0].patterns().empty());
    EXPECT_EQ(layout.bucketLeaderID(), "fill");
    EXPECT_EQ(layout.sourceLayerName(), "areas");
    EXPECT_EQ(layout.zoom(), 14.0f);
    EXPECT_EQ(layout.overscaling(), 1u);
}

TEST(PatternLayout, ConstantPatternWaitsForItsImage) {
    FillLayer fill("fill", "land");
    ASSERT_EQ(setJSON(fill, "fill-pattern", R"("brick")"), std::nullopt);
    FillLayer other("other", "land");
    ASSERT_EQ(setJSON(other, "fill-pattern", R"("tiles")"), std::nullopt);
    // One image is already listed, under another type than a pattern would get. The layout adds
    // "brick" to this map but must not turn the "tiles" entry into a pattern.
    ImageDependencies dependencies{{"tiles", ImageType::Icon}};
    FillPatternLayout layout(
        tile, dependencies, noImages, std::make_unique<StubLayer>(features("key", {1.0})),
        {evaluated<EvaluatedFillLayer>(fill, 14), evaluated<EvaluatedFillLayer>(other, 14)});
    EXPECT_TRUE(layout.hasDependencies());
    EXPECT_EQ(dependencies, (ImageDependencies{{"brick", ImageType::Pattern}, {"tiles", ImageType::Icon}}))
        << "an image already needed keeps its entry";
    ASSERT_EQ(layout.features().size(), 1u);
    EXPECT_TRUE(layout.features()[0].patterns().empty()) << "constant patterns are not per feature";
    EXPECT_EQ(layout.layers().size(), 2u);
}

// The expression does not depend on zoom, so the three images of a feature are the same. "dots" is
// used by two features but needed only once.
TEST(PatternLayout, FeatureDependentPatternTakesOneImageAtEveryZoom) {
    LineLayer line("line", "roads");
    ASSERT_EQ(setJSON(line, "line-pattern", R"(["get", "image"])"), std::nullopt);
    ImageDependencies dependencies;
    LinePatternLayout layout(tile, dependencies, noImages,
                             std::make_unique<StubLayer>(features("image", {"dots", "dashes", "dots"})),
                             {evaluated<EvaluatedLineLayer>(line, 14)});
    EXPECT_TRUE(layout.hasDependencies());
    EXPECT_EQ(dependencies,
              (ImageDependencies{{"dots", ImageType::Pattern}, {"dashes", ImageType::Pattern}}));
    ASSERT_EQ(layout.features().size(), 3u);
    EXPECT_EQ(layout.features()[1].patterns(),
              (PatternLayerMap{{"line", PatternDependency{"dashes", "dashes", "dashes"}}}));
}

TEST(PatternLayout, ZoomDependentPatternTakesTheImagesItFadesTo) {
    LineLayer line("line", "roads");
    // The steps lie so that each zoom picks another output: 14 is below 15 and reads "low", giving
    // "a"; 15 reads "mid", giving "b"; 16 gives the fixed "high".
    ASSERT_EQ(setJSON(line, "line-pattern",
                      R"(["step", ["zoom"], ["get", "low"], 15, ["get", "mid"], 16, "high"])"),
              std::nullopt);
    ImageDependencies dependencies;
    LinePatternLayout layout(
        tile, dependencies, noImages,
        std::make_unique<StubLayer>(std::vector<PropertyMap>{{{"low", "a"}, {"mid", "b"}}}),
        {evaluated<EvaluatedLineLayer>(line, 14)});
    ASSERT_EQ(layout.features().size(), 1u);
    // At tile zoom 14 the images come from zooms 14, 15 and 16.
    EXPECT_EQ(layout.features()[0].patterns(),
              (PatternLayerMap{{"line", PatternDependency{"a", "b", "high"}}}));
    EXPECT_EQ(dependencies.size(), 3u);
}

// Layers that share a bucket are judged one by one: the plain layer comes first and gives the
// bucket its id, yet only the patterned layer appears in the entries of the features.
TEST(PatternLayout, OnlyDataDrivenLayersGetEntries) {
    FillLayer plain("plain", "land");
    FillLayer patterned("patterned", "land");
    ASSERT_EQ(setJSON(patterned, "fill-pattern", R"(["get", "image"])"), std::nullopt);
    ImageDependencies dependencies;
    FillPatternLayout layout(
        tile, dependencies, noImages, std::make_unique<StubLayer>(features("image", {"grass", "sand"})),
        {evaluated<EvaluatedFillLayer>(plain, 14), evaluated<EvaluatedFillLayer>(patterned, 14)});
    EXPECT_TRUE(layout.hasDependencies());
    EXPECT_EQ(layout.bucketLeaderID(), "plain");
    ASSERT_EQ(layout.features().size(), 2u);
    EXPECT_EQ(layout.features()[0].patterns(),
              (PatternLayerMap{{"patterned", PatternDependency{"grass", "grass", "grass"}}}));
    EXPECT_EQ(layout.features()[1].patterns(),
              (PatternLayerMap{{"patterned", PatternDependency{"sand", "sand", "sand"}}}));
}

TEST(PatternLayout, SortKeyOrdersFeatures) {
    struct Case {
        const char* sortKey;
        std::vector<Value> keys;
        std::vector<std::size_t> order;
    };
    // Without a sort key the tile order stays. With one, lower keys come first and equal keys come
    // in reverse tile order: keys 3, 1, 3 give 1, 2, 0, and a constant key turns the whole order
    // round to 2, 1, 0. The text value lands between -1 and 2, as a key of 0 would.
    const Case cases[] = {
        {nullptr, {3.0, 1.0, 3.0}, {0, 1, 2}},
        {R"(["get", "key"])", {3.0, 1.0, 3.0}, {1, 2, 0}},
        {R"(["get", "key"])", {2.0, "not a number", -1.0}, {2, 1, 0}},
        {"5", {1.0, 2.0, 3.0}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        FillLayer fill("fill", "land");
        if (c.sortKey) {
            ASSERT_EQ(setJSON(fill, "fill-sort-key", c.sortKey), std::nullopt);
        }
        ImageDependencies dependencies;
        FillPatternLayout layout(tile, dependencies, noImages,
                                 std::make_unique<StubLayer>(features("key", c.keys)),
                                 {evaluated<EvaluatedFillLayer>(fill, 14)});
        EXPECT_EQ(order(layout), c.order) << (c.sortKey ? c.sortKey : "no sort key");
    }

    LineLayer line("line", "roads");
    ASSERT_EQ(setJSON(line, "line-sort-key", R"(["get", "key"])"), std::nullopt);
    ASSERT_EQ(setJSON(line, "line-cap", R"("round")"), std::nullopt);
    ImageDependencies dependencies;
    // Tile data of zoom 14 shown at zoom 16, so the overscaling is 2^(16 - 14) = 4, while zoom()
    // reports the overscaled 16.
    const OverscaledTileID overscaled(16, 0, CanonicalTileID(14, 8000, 5000));
    LinePatternLayout layout(overscaled, dependencies, noImages,
                             std::make_unique<StubLayer>(features("key", {3.0, 1.0, 3.0})),
                             {evaluated<EvaluatedLineLayer>(line, 16)});
    EXPECT_EQ(order(layout), (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_EQ(layout.features()[0].sortKey, 1.0f);
    EXPECT_EQ(layout.layout().get<LineCap>(), LineCapType::Round);
    EXPECT_EQ(layout.zoom(), 16.0f);
    EXPECT_EQ(layout.overscaling(), 4u);
}

// Extrusions have no sort key, so the features keep their tile order, and the sort key stored with
// each stays 0.
TEST(PatternLayout, FillExtrusionKeepsTileOrder) {
    FillExtrusionLayer extrusion("buildings", "city");
    ASSERT_EQ(setJSON(extrusion, "fill-extrusion-pattern", R"(["get", "image"])"), std::nullopt);
    ImageDependencies dependencies;
    FillExtrusionPatternLayout layout(tile, dependencies, noImages,
                                      std::make_unique<StubLayer>(features("image", {"b", "a", "c"})),
                                      {evaluated<EvaluatedFillExtrusionLayer>(extrusion, 14)});
    EXPECT_TRUE(layout.hasDependencies());
    EXPECT_EQ(order(layout), (std::vector<std::size_t>{0, 1, 2}));
    for (const auto& feature : layout.features()) {
        EXPECT_EQ(feature.sortKey, 0.0f);
    }
}

TEST(PatternLayout, FilteredOutFeaturesStillRecordConstantImages) {
    FillLayer fill("fill", "land");
    ASSERT_EQ(setJSON(fill, "fill-pattern", R"("brick")"), std::nullopt);
    // Both keys, 1 and 2, fail the filter, so no feature is left. The image is still requested
    // because a constant pattern is known without looking at a feature.
    ASSERT_EQ(setJSON(fill, "filter", R"([">", ["get", "key"], 10])"), std::nullopt);
    ImageDependencies dependencies;
    FillPatternLayout layout(tile, dependencies, noImages,
                             std::make_unique<StubLayer>(features("key", {1.0, 2.0})),
                             {evaluated<EvaluatedFillLayer>(fill, 14)});
    EXPECT_TRUE(layout.features().empty());
    EXPECT_EQ(dependencies, (ImageDependencies{{"brick", ImageType::Pattern}}));
}

} // namespace
