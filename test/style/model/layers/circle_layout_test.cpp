/*
 * Builds circle layouts over a stub tile layer and checks the order in which features are kept for
 * drawing. Each number passed to a test becomes the "key" property of one feature; the helper lays
 * the features out with the given style layer and returns the original tile indices of those that
 * remain. The expected lists are therefore indices, not keys.
 */
#include "layer_test_util.hpp"

#include "style/expression/expression_test_util.hpp"

#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/circle_layout.hpp>

#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

class StubLayer final : public GeometryTileLayer {
public:
    explicit StubLayer(std::vector<double> values_)
        : values(std::move(values_)) {}
    std::size_t featureCount() const override { return values.size(); }
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override {
        auto feature = std::make_unique<test::StubFeature>();
        feature->properties["key"] = values[index];
        return feature;
    }
    std::string getName() const override { return "points"; }
    std::vector<double> values;
};

std::vector<std::size_t> drawingOrder(const CircleLayer& layer, std::vector<double> keys) {
    auto impl = std::static_pointer_cast<const CircleLayerImpl>(layer.baseImpl);
    const LayerFactory::LayerGroup group{std::make_shared<const EvaluatedCircleLayer>(impl)};
    CircleLayout layout(14, MapMode::Continuous, CanonicalTileID(14, 0, 0),
                        std::make_unique<StubLayer>(std::move(keys)), group);
    EXPECT_FALSE(layout.hasDependencies());
    EXPECT_EQ(layout.bucketLeaderID(), "circles");
    EXPECT_EQ(layout.layers().count("circles"), 1u);
    std::vector<std::size_t> order;
    for (const auto& feature : layout.features()) {
        order.push_back(feature.index);
    }
    return order;
}

TEST(CircleLayout, OrdersFeaturesBySortKey) {
    CircleLayer plain("circles", "points");
    EXPECT_EQ(drawingOrder(plain, {2, 1, 2}), (std::vector<std::size_t>{0, 1, 2}))
        << "tile order without a key";

    CircleLayer sorted("circles", "points");
    ASSERT_EQ(setJSON(sorted, "circle-sort-key", R"(["get", "key"])"), std::nullopt);
    // Index 1 has the lowest key, 1, so it comes first. Indices 0 and 2 tie at 2 and the later one
    // goes ahead, which gives 1, 2, 0.
    EXPECT_EQ(drawingOrder(sorted, {2, 1, 2}), (std::vector<std::size_t>{1, 2, 0}))
        << "lower keys first, equal keys in reverse tile order";
    EXPECT_EQ(drawingOrder(sorted, {3, 1, 3, 0}), (std::vector<std::size_t>{3, 1, 2, 0}));

    // A constant still counts as a sort key: the three features tie at 5, so tile order is
    // reversed rather than kept.
    CircleLayer constant("circles", "points");
    setJSON(constant, "circle-sort-key", "5");
    EXPECT_EQ(drawingOrder(constant, {1, 2, 3}), (std::vector<std::size_t>{2, 1, 0}));

    // Keys 1, 2 and 3 are not above 10, so the layout ends up with no features.
    CircleLayer filtered("circles", "points");
    setJSON(filtered, "filter", R"([">", ["get", "key"], 10])");
    EXPECT_TRUE(drawingOrder(filtered, {1, 2, 3}).empty()) << "features that fail the filter are dropped";
}

} // namespace
