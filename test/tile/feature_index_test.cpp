/*
 * Exercises the spatial index that finds a tile's features under a query geometry, along with its
 * helpers for envelopes, offsets, rotation and feature ids. Rings are inserted per bucket, a
 * bucket is tied to the style layers it draws, and a query collects the entries meeting its box,
 * loads each feature from the tile data, filters it and asks the render layer for the final hit.
 * Results are grouped by layer, the latest insertion first. In-memory tile data and a recording
 * render layer stand in for the real ones, so the tests see both what is reported and which hit
 * tests ran.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/source_feature_state.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/tile/feature_id.hpp>
#include <vlr/tile/feature_index.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <vector>

using namespace vlr;

namespace {

using C = GeometryCoordinate;

// Holds its own copies of id, properties and geometry, so it stays valid however long the index
// keeps it and whatever happens to the layer it came from.
class TestFeature final : public GeometryTileFeature {
public:
    TestFeature(FeatureIdentifier id_, PropertyMap properties_, GeometryCollection geometry_)
        : id(std::move(id_))
        , properties(std::move(properties_))
        , geometry(std::move(geometry_)) {}

    FeatureType getType() const override { return FeatureType::Polygon; }
    std::optional<Value> getValue(const std::string& key) const override {
        const auto it = properties.find(key);
        return it == properties.end() ? std::nullopt : std::optional<Value>(it->second);
    }
    const PropertyMap& getProperties() const override { return properties; }
    FeatureIdentifier getID() const override { return id; }
    const GeometryCollection& getGeometries() const override { return geometry; }

    FeatureIdentifier id;
    PropertyMap properties;
    GeometryCollection geometry;
};

// The stored form of a feature. TestLayer builds a new TestFeature from it on each getFeature
// call.
struct FeatureRecord {
    FeatureIdentifier id;
    PropertyMap properties;
    GeometryCollection geometry;
};

class TestLayer final : public GeometryTileLayer {
public:
    TestLayer(std::string name_, std::vector<FeatureRecord> features_)
        : name(std::move(name_))
        , features(std::move(features_)) {}

    std::size_t featureCount() const override { return features.size(); }
    // at() throws for an index past the end, so a wrong feature index coming out of the feature
    // index fails the test instead of reading stray memory.
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t i) const override {
        const auto& f = features.at(i);
        return std::make_unique<TestFeature>(f.id, f.properties, f.geometry);
    }
    std::string getName() const override { return name; }

    std::string name;
    std::vector<FeatureRecord> features;
};

class TestData final : public GeometryTileData {
public:
    // Copies the whole map, which lets one data set serve several indexes that each own their tile
    // data.
    std::unique_ptr<GeometryTileData> clone() const override { return std::make_unique<TestData>(*this); }
    // Null for an unknown name; the test with an entry of a missing source layer relies on this.
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override {
        const auto it = layers.find(name);
        return it == layers.end() ? nullptr : std::make_unique<TestLayer>(name, it->second);
    }
    std::map<std::string, std::vector<FeatureRecord>> layers;
};

constexpr LayerTypeInfo drawnInfo{"test-fill",
                                  LayerTypeInfo::Source::Required,
                                  LayerTypeInfo::Pass3D::NotRequired,
                                  LayerTypeInfo::Layout::NotRequired,
                                  LayerTypeInfo::FadingTiles::NotRequired,
                                  LayerTypeInfo::CrossTileIndex::NotRequired,
                                  LayerTypeInfo::TileKind::Geometry};
// Differs from drawnInfo in needing layout, fading tiles and the cross-tile index. The last of
// these is what makes a query skip the layer's own hit test.
constexpr LayerTypeInfo placedInfo{"test-symbol",
                                   LayerTypeInfo::Source::Required,
                                   LayerTypeInfo::Pass3D::NotRequired,
                                   LayerTypeInfo::Layout::Required,
                                   LayerTypeInfo::FadingTiles::Required,
                                   LayerTypeInfo::CrossTileIndex::Required,
                                   LayerTypeInfo::TileKind::Geometry};

class TestLayerImpl final : public style::Layer::Impl {
public:
    // The source name is derived from the id, so a reported feature shows which style layer it
    // came through: layer "a" gives "source-a".
    TestLayerImpl(std::string id_, const LayerTypeInfo* info_)
        : LayerImpl(id_, "source-" + id_)
        , info(info_) {}
    bool hasLayoutDifference(const style::LayerImpl&) const override { return false; }
    void stringifyLayout(style::expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return info; }

    // Not owned. It points to one of the constants above, which live as long as the program.
    const LayerTypeInfo* info;
};

// Hits the features whose "hit" property is true, and remembers what it saw.
class FakeRenderLayer final : public RenderLayer {
public:
    explicit FakeRenderLayer(std::string id, const LayerTypeInfo* info = &drawnInfo)
        : RenderLayer(std::make_shared<const EvaluatedLayer>(
              std::make_shared<const TestLayerImpl>(std::move(id), info))) {}

    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override {}
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }

    // The hit test is const, so the members that record its arguments are mutable. They are
    // overwritten on each call and thus describe the last feature tested.
    bool hitTestFeature(const GeometryCoordinates&, const GeometryTileFeature& feature, const TransformState&,
                        const mat4&, const FeatureState& state, float zoom_,
                        float pixelsToTileUnits_) const override {
        ++calls;
        zoom = zoom_;
        pixelsToTileUnits = pixelsToTileUnits_;
        seenState = state;
        const auto hit = feature.getValue("hit");
        // A feature without the property counts as hit too, so a Fixture built without hits leaves
        // the decision to the query box alone.
        return !hit || *hit == Value(true);
    }

    mutable int calls = 0;
    mutable float zoom = -1;
    mutable float pixelsToTileUnits = -1;
    mutable FeatureState seenState;
};

// A closed ring of five points, the first repeated at the end. Equal corners are allowed and
// shrink it to a single position.
GeometryCoordinates square(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return {C(x1, y1), C(x2, y1), C(x2, y2), C(x1, y2), C(x1, y1)};
}

// One bucket, "leader", drawn by layers "a" and "b". Features are inserted in index order, so
// feature i also gets sort index i, and a result listing f2 before f0 shows the reversed drawing
// order.
struct Fixture {
    // Feature i of layer "layer" has id i and the property "name" = "f<i>".
    explicit Fixture(std::vector<GeometryCollection> geometries, std::vector<bool> hits = {}) {
        auto data = std::make_unique<TestData>();
        auto& features = data->layers["layer"];
        for (std::size_t i = 0; i < geometries.size(); ++i) {
            PropertyMap properties{{"name", std::string("f") + std::to_string(i)}};
            // Hits may be shorter than geometries; the features beyond its end get no "hit"
            // property.
            if (i < hits.size()) {
                // An element of std::vector<bool> is a proxy object, so it is turned into a real
                // bool before it becomes a property value.
                properties["hit"] = bool(hits[i]);
            }
            features.push_back({uint64_t(i), properties, geometries[i]});
        }
        // The index takes over the tile data here, so the features must be complete by now; the
        // insertions below read the rings from the geometries argument instead.
        index = std::make_unique<FeatureIndex>(std::move(data));
        for (std::size_t i = 0; i < geometries.size(); ++i) {
            index->insert(geometries[i], i, "layer", "leader");
        }
        index->setBucketLayerIDs("leader", {"a", "b"});
    }

    // The names of the features each layer reports.
    std::map<std::string, std::vector<std::string>>
    query(const GeometryCoordinates& geometry, const FeatureIndex::Layers& layers, float radius = 0,
          const FeatureQueryOptions& options = {}, const SourceFeatureState* state = nullptr) {
        // Tile size 512 at scale 1 makes 8192 / 512 = 16 tile units per pixel, the factor by which
        // the radius, given in pixels, grows the box.
        FeatureIndex::QueryResult result;
        index->query(result, geometry, transform, mat4{}, options, UnwrappedTileID(0, {3, 2, 1}), layers, 512,
                     1, radius, state);
        std::map<std::string, std::vector<std::string>> names;
        // A layer gets a key in names only once a feature is found for it, so an expected empty
        // map means that no layer reported anything.
        for (const auto& [layer, features] : result) {
            for (const auto& f : features) {
                names[layer].push_back(f.properties.at("name").get<std::string>());
            }
        }
        // Keeps the full features of the latest query for tests that look beyond the names.
        last = result;
        return names;
    }

    std::unique_ptr<FeatureIndex> index;
    TransformState transform;
    FeatureIndex::QueryResult last;
};

using Names = std::map<std::string, std::vector<std::string>>;

} // namespace

TEST(FeatureIndex, RingEnvelope) {
    const auto e = ringEnvelope({C(3, -4), C(-1, 7), C(2, 2)});
    EXPECT_EQ(e.minX, -1);
    EXPECT_EQ(e.minY, -4);
    EXPECT_EQ(e.maxX, 3);
    EXPECT_EQ(e.maxY, 7);
    // With no points the minima stay at the top of the 16-bit range and the maxima at the bottom.
    // Such an inverted envelope overlaps no box, and joining it with another leaves the other
    // unchanged.
    const auto empty = ringEnvelope({});
    EXPECT_EQ(empty.minX, 32767);
    EXPECT_EQ(empty.minY, 32767);
    EXPECT_EQ(empty.maxX, -32768);
    EXPECT_EQ(empty.maxY, -32768);
}

// Rings long enough to be taken several points at a time: each extreme sits at every position,
// including the last points that a whole step does not reach, and at the ends of the range.
TEST(FeatureIndex, RingEnvelopeOfLongRings) {
    for (std::size_t size : {8u, 9u, 11u, 12u, 13u, 31u}) {
        for (std::size_t at = 0; at < size; ++at) {
            SCOPED_TRACE(testing::Message() << size << " points, extremes at " << at);
            GeometryCoordinates ring(size, C(10, 20));
            // One point holds the smallest x and the largest y, the next one the opposite pair, so
            // mixing up the two axes or their extremes would show. The modulo lets the pair wrap
            // round the end of the ring.
            ring[at] = C(-32768, 32767);
            ring[(at + 1) % size] = C(32767, -32768);
            ring[(at + 2) % size] = C(-5, 30);
            const auto e = ringEnvelope(ring);
            EXPECT_EQ(e.minX, -32768);
            EXPECT_EQ(e.minY, -32768);
            EXPECT_EQ(e.maxX, 32767);
            EXPECT_EQ(e.maxY, 32767);

            GeometryCoordinates small(size, C(10, 20));
            // A single outlier now decides both minX and maxY. With 13 points and at = 12 it is
            // the very last one, so skipping the tail after whole steps of four would give minX =
            // 10 instead of -5.
            small[at] = C(-5, 30);
            const auto f = ringEnvelope(small);
            EXPECT_EQ(f.minX, -5);
            EXPECT_EQ(f.minY, 20);
            EXPECT_EQ(f.maxX, 10);
            EXPECT_EQ(f.maxY, 30);
        }
    }
}

TEST(FeatureIndex, ReportsTheFeaturesDrawnLastFirst) {
    Fixture f({{square(0, 0, 100, 100)}, {square(50, 50, 150, 150)}, {square(90, 90, 200, 200)}});
    FakeRenderLayer a("a");
    // The point lies in all three squares: the first ends at 100, the second starts at 50 and the
    // third at 90.
    EXPECT_EQ(f.query({C(95, 95)}, {{"a", &a}}), (Names{{"a", {"f2", "f1", "f0"}}}));
    // The feature carries the style layer's source, the source layer and geographic geometry.
    const Feature& hit = f.last.at("a").front();
    EXPECT_EQ(hit.source, "source-a");
    EXPECT_EQ(hit.sourceLayer, "layer");
    EXPECT_EQ(hit.id, FeatureIdentifier(uint64_t(2)));
    EXPECT_TRUE(std::holds_alternative<Polygon<double>>(hit.geometry));
    EXPECT_EQ(a.zoom, 3.0f);
    EXPECT_EQ(a.pixelsToTileUnits, 16.0f);
}

TEST(FeatureIndex, OnlyRingsReachingIntoTheTileAreIndexed) {
    // The first feature lies wholly outside, yet takes sort index 0.
    Fixture f({{square(8192, 0, 8300, 10)}, {square(-10, -10, 10, 10)}, {square(-300, 8000, -200, 8100)}});
    FakeRenderLayer a("a");
    // The tile covers 0 up to but not including 8192, so a ring starting at x = 8192 is outside,
    // as is one ending at x = -200. The ring from -10 to 10 reaches in and is kept with its full
    // extent.
    EXPECT_EQ(f.query({C(-8192, -8192), C(16383, 16383)}, {{"a", &a}}), (Names{{"a", {"f1"}}}));
    // A whole-tile query reaches every entry: the outside ring still is not one.
    EXPECT_EQ(a.calls, 1);
    // The next insertion takes sort index 3: drawn last, reported first.
    f.index->insert({square(0, 0, 5, 5)}, 0, "layer", "leader");
    // The order follows the insertions and not the feature numbers: feature 0 comes first because
    // its new ring went in last.
    EXPECT_EQ(f.query({C(0, 0)}, {{"a", &a}}), (Names{{"a", {"f0", "f1"}}}));
}

TEST(FeatureIndex, RingsReachingMuchOfTheTileAreFoundAsSmallOnesAre) {
    // Rings spanning the tile before, between and after smaller ones, one spanning it only in x,
    // and one a quarter of it.
    Fixture f({{square(-128, -128, 8320, 8320)},
               {square(10, 10, 20, 20)},
               {square(0, 0, 8192, 8192)},
               {square(-5, 100, 8200, 200)},
               {square(-10, -10, 9000, 9000), square(4000, 4000, 4010, 4010)},
               {square(4096, 4096, 8192, 8192)}});
    FakeRenderLayer a("a");
    // f3 is missing since its band starts at y = 100. The wide rings must still take their places
    // in the drawing order around the small f1.
    EXPECT_EQ(f.query({C(15, 15)}, {{"a", &a}}), (Names{{"a", {"f4", "f2", "f1", "f0"}}}));
    EXPECT_EQ(f.query({C(8191, 8191)}, {{"a", &a}}), (Names{{"a", {"f5", "f4", "f2", "f0"}}}));
    EXPECT_EQ(f.query({C(0, 150)}, {{"a", &a}}), (Names{{"a", {"f4", "f3", "f2", "f0"}}}));
    // Both rings of f4 contain this point, yet it is listed once.
    EXPECT_EQ(f.query({C(4005, 4005)}, {{"a", &a}}), (Names{{"a", {"f4", "f2", "f0"}}}));
    EXPECT_EQ(f.query({C(4095, 4095)}, {{"a", &a}}), (Names{{"a", {"f4", "f2", "f0"}}}));
    // One pixel widens the box by 16 units to 4079..4111, which reaches f5 at 4096.
    EXPECT_EQ(f.query({C(4095, 4095)}, {{"a", &a}}, 1), (Names{{"a", {"f5", "f4", "f2", "f0"}}}));
    // Boxes wholly outside the tile meet nothing, however far the rings reach.
    EXPECT_EQ(f.query({C(-5, -5)}, {{"a", &a}}), Names{});
    // 8192 already belongs to the next tile, even though the rings of f0 and f4 go beyond it.
    EXPECT_EQ(f.query({C(8192, 100)}, {{"a", &a}}), Names{});
    EXPECT_EQ(f.query({C(100, -1)}, {{"a", &a}}), Names{});
    // Reaching in by the radius or by a corner is enough.
    EXPECT_EQ(f.query({C(-10, 5000)}, {{"a", &a}}), Names{});
    // The box becomes x = -26..6 and so enters the tile; without the radius it ends at -10.
    EXPECT_EQ(f.query({C(-10, 5000)}, {{"a", &a}}, 1), (Names{{"a", {"f4", "f2", "f0"}}}));
    EXPECT_EQ(f.query({C(-100, -100), C(0, 0)}, {{"a", &a}}), (Names{{"a", {"f4", "f2", "f0"}}}));
}

TEST(FeatureIndex, AFeatureWithSeveralRingsIsReportedOncePerLayer) {
    Fixture f({{square(0, 0, 10, 10), square(20, 20, 30, 30)}});
    FakeRenderLayer a("a");
    FakeRenderLayer b("b");
    // The query box covers both rings, so the feature is met twice. It must be reported once for
    // each layer, not once for each ring nor once overall.
    EXPECT_EQ(f.query({C(0, 0), C(30, 30)}, {{"a", &a}, {"b", &b}}), (Names{{"a", {"f0"}}, {"b", {"f0"}}}));
}

TEST(FeatureIndex, ReportsOnlyTheQueriedLayersOfABucket) {
    Fixture f({{square(0, 0, 10, 10)}});
    FakeRenderLayer b("b");
    FakeRenderLayer other("c");
    // The bucket draws "a" and "b" while the query asks for "b" and "c". Only the overlap is
    // tested, so "c" is never asked about a feature its bucket does not hold.
    EXPECT_EQ(f.query({C(5, 5)}, {{"b", &b}, {"c", &other}}), (Names{{"b", {"f0"}}}));
    EXPECT_EQ(other.calls, 0);
}

// A bucket's layers set again replace those set before, and leave other buckets' as they were.
TEST(FeatureIndex, ABucketsLayersSetAgainReplaceTheEarlierOnes) {
    Fixture f({{square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}});
    f.index->insert({square(0, 0, 10, 10)}, 1, "layer", "second");
    const std::string c = "c";
    const std::string d = "d";
    const std::string* ids[] = {&c, &d};
    // This form takes pointers to the names instead of the names themselves and must have the same
    // effect as the initializer list used below.
    f.index->setBucketLayerIDs("second", std::span<const std::string* const>(ids));
    // Drops "a" from the first bucket. Without the replacement, a.calls would be 2 at the end, one
    // for each of its features.
    f.index->setBucketLayerIDs("leader", {"b"});
    FakeRenderLayer a("a");
    FakeRenderLayer b("b");
    FakeRenderLayer cLayer("c");
    FakeRenderLayer dLayer("d");
    EXPECT_EQ(f.query({C(5, 5)}, {{"a", &a}, {"b", &b}, {"c", &cLayer}, {"d", &dLayer}}),
              (Names{{"b", {"f1", "f0"}}, {"c", {"f1"}}, {"d", {"f1"}}}));
    EXPECT_EQ(a.calls, 0);
}

TEST(FeatureIndex, TheLayersHitTestDecides) {
    Fixture f({{square(0, 0, 100, 100)}, {square(0, 0, 100, 100)}}, {false, true});
    FakeRenderLayer a("a");
    // Both features pass the box and are hit-tested, hence two calls, but f0 has "hit" set to
    // false.
    EXPECT_EQ(f.query({C(50, 50)}, {{"a", &a}}), (Names{{"a", {"f1"}}}));
    EXPECT_EQ(a.calls, 2);
    // Layers placed through the cross-tile index count as hit on the box alone.
    FakeRenderLayer placed("b", &placedInfo);
    // f0 is reported here despite its "hit" = false, because the hit test is not consulted at all.
    EXPECT_EQ(f.query({C(50, 50)}, {{"b", &placed}}), (Names{{"b", {"f1", "f0"}}}));
    EXPECT_EQ(placed.calls, 0);
}

TEST(FeatureIndex, TheFilterDropsWhatItRejects) {
    Fixture f({{square(0, 0, 100, 100)}, {square(0, 0, 100, 100)}});
    FeatureQueryOptions options;
    options.filter = style::Filter(std::shared_ptr<const style::expression::Expression>(
        style::expression::builder::fromJSONText(R"(["!=", ["get", "name"], "f1"])")));
    // Stops the test if the expression did not parse; the result below would otherwise say nothing
    // about filtering.
    ASSERT_TRUE(options.filter->expression && *options.filter->expression);
    FakeRenderLayer a("a");
    FakeRenderLayer b("b");
    EXPECT_EQ(f.query({C(50, 50)}, {{"a", &a}, {"b", &b}}, 0, options),
              (Names{{"a", {"f0"}}, {"b", {"f0"}}}));
}

TEST(FeatureIndex, TheQueryBoxGrowsByTheRadiusInTileUnits) {
    // 16 tile units per pixel: 10 pixels reach 160 units out.
    Fixture f({{square(200, 200, 210, 210)}});
    FakeRenderLayer a("a");
    // 40 + 160 = 200 just touches the square, and touching counts. From 39 the box ends at 199 and
    // misses it.
    EXPECT_EQ(f.query({C(40, 40)}, {{"a", &a}}, 10), (Names{{"a", {"f0"}}}));
    EXPECT_EQ(f.query({C(39, 39)}, {{"a", &a}}, 10), Names{});
    // 1000 pixels would be 16000 units: capped at 8192.
    Fixture far({{square(8192 - 1, 0, 8192 - 1, 0)}});
    // With the margin capped, -2 + 8192 = 8190 falls one short of the feature at 8191, while -1 +
    // 8192 = 8191 meets it.
    EXPECT_EQ(far.query({C(-2, 0)}, {{"a", &a}}, 1000), Names{});
    EXPECT_EQ(far.query({C(-1, 0)}, {{"a", &a}}, 1000), (Names{{"a", {"f0"}}}));
}

TEST(FeatureIndex, AWideMarginDoesNotWrapTheQueryBox) {
    // Added in 16 bits, 30000 + 8192 and -30000 - 8192 would wrap to the
    // other side and empty the box.
    Fixture f({{square(5000, 5000, 5100, 5100)}});
    FakeRenderLayer a("a");
    // The upper edge is 30000 + 8192 = 38192; kept in 16 bits it would become -27344, below the
    // lower edge of -8092. The next query does the same to the lower edge, and the last one to
    // both.
    EXPECT_EQ(f.query({C(100, 100), C(30000, 30000)}, {{"a", &a}}, 1000), (Names{{"a", {"f0"}}}));
    EXPECT_EQ(f.query({C(-30000, -30000), C(6000, 6000)}, {{"a", &a}}, 1000), (Names{{"a", {"f0"}}}));
    EXPECT_EQ(f.query({C(-32768, -32768), C(32767, 32767)}, {{"a", &a}}, 1000), (Names{{"a", {"f0"}}}));
}

TEST(FeatureIndex, HandsTheFeatureStateToTheHitTestAndTheResult) {
    Fixture f({{square(0, 0, 10, 10)}, {square(0, 0, 10, 10)}});
    SourceFeatureState states;
    // States are looked up by source layer and by the id as text, so the numeric id 1 has to match
    // "1".
    states.updateState("layer", "1", {{"hover", true}});
    FakeRenderLayer a("a");
    f.query({C(5, 5)}, {{"a", &a}}, 0, {}, &states);
    ASSERT_EQ(f.last.at("a").size(), 2u);
    // Entry 0 is feature 1, since the later insertion is reported first.
    EXPECT_EQ(f.last.at("a")[0].state, (PropertyMap{{"hover", true}}));
    EXPECT_TRUE(f.last.at("a")[1].state.empty());
    // The last hit test was that of feature 0, which has no state.
    EXPECT_TRUE(a.seenState.empty());
}

// Buckets reading one source layer (a fill and the line around it) each report what they
// inserted, in their own drawing order, whatever rings the index keeps once for both.
TEST(FeatureIndex, BucketsSharingASourceLayerReportWhatEachInserted) {
    auto data = std::make_unique<TestData>();
    const std::vector<GeometryCollection> shapes = {
        {square(0, 0, 100, 100)},
        {square(50, 50, 150, 150), square(3000, 3000, 3010, 3010)},
        {square(1000, 1000, 1100, 1100)},
        {square(-10, -10, 9000, 9000)}};
    // Both source layers get the same shapes, but names starting with "f" or "g", so a feature
    // loaded from the wrong layer is recognised by its name.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        data->layers["layer"].push_back({uint64_t(i), {{"name", "f" + std::to_string(i)}}, shapes[i]});
        data->layers["other"].push_back({uint64_t(i), {{"name", "g" + std::to_string(i)}}, shapes[i]});
    }
    // One call of insert. The defaults keep the common case short: source layer "layer" and the
    // feature's own rings.
    struct Insertion {
        std::size_t feature;
        std::string leader;
        std::string sourceLayer = "layer";
        // Rings other than the feature's own, when given.
        GeometryCollection rings = {};
    };
    // Expected lists just the layers that report something; a layer without hits is left out.
    struct Query {
        GeometryCoordinates geometry;
        Names expected;
    };
    struct Case {
        const char* name;
        std::vector<Insertion> insertions;
        std::vector<Query> queries;
    };
    // Covers the tile and its eight neighbours, so each indexed ring is met.
    const GeometryCoordinates tile = {C(-8192, -8192), C(16383, 16383)};
    // In the second case the line bucket takes features 1, 3, 0. At (75, 75) it therefore reports
    // f0, f3, f1, the reverse of its own order, while the fill reports f3, f1, f0 for the same
    // rings. The fourth and fifth cases give a bucket rings that differ from those another bucket
    // inserted for the same feature: sharing by feature index alone would report the line where
    // only the fill has a ring.
    const std::vector<Case> cases = {
        {"the same features, one bucket after the other",
         {{0, "fill"}, {1, "fill"}, {2, "fill"}, {0, "line"}, {1, "line"}, {2, "line"}},
         {{{C(75, 75)}, {{"fill", {"f1", "f0"}}, {"line", {"f1", "f0"}}, {"casing", {"f1", "f0"}}}},
          {{C(3005, 3005)}, {{"fill", {"f1"}}, {"line", {"f1"}}, {"casing", {"f1"}}}},
          {tile,
           {{"fill", {"f2", "f1", "f0"}}, {"line", {"f2", "f1", "f0"}}, {"casing", {"f2", "f1", "f0"}}}}}},
        {"the line takes some of the features, in another order",
         {{0, "fill"}, {1, "fill"}, {2, "fill"}, {3, "fill"}, {1, "line"}, {3, "line"}, {0, "line"}},
         {{{C(75, 75)},
           {{"fill", {"f3", "f1", "f0"}}, {"line", {"f0", "f3", "f1"}}, {"casing", {"f0", "f3", "f1"}}}},
          {{C(1050, 1050)}, {{"fill", {"f3", "f2"}}, {"line", {"f3"}}, {"casing", {"f3"}}}}}},
        {"insertions of the buckets interleaved",
         {{0, "fill"}, {0, "line"}, {1, "line"}, {1, "fill"}},
         {{{C(75, 75)}, {{"fill", {"f1", "f0"}}, {"line", {"f1", "f0"}}, {"casing", {"f1", "f0"}}}},
          {{C(10, 10)}, {{"fill", {"f0"}}, {"line", {"f0"}}, {"casing", {"f0"}}}}}},
        {"a feature inserted again with other rings",
         {{0, "fill"}, {1, "fill"}, {0, "line", "layer", {square(2000, 2000, 2100, 2100)}}, {1, "line"}},
         {{{C(50, 50)}, {{"fill", {"f1", "f0"}}, {"line", {"f1"}}, {"casing", {"f1"}}}},
          {{C(2050, 2050)}, {{"line", {"f0"}}, {"casing", {"f0"}}}}}},
        {"a feature inserted again with only some of its rings",
         {{1, "fill"}, {1, "line", "layer", {square(50, 50, 150, 150)}}},
         {{{C(100, 100)}, {{"fill", {"f1"}}, {"line", {"f1"}}, {"casing", {"f1"}}}},
          {{C(3005, 3005)}, {{"fill", {"f1"}}}}}},
        {"the same index in another source layer",
         {{0, "fill"}, {0, "dots", "other"}, {0, "line"}},
         {{{C(50, 50)}, {{"fill", {"f0"}}, {"line", {"f0"}}, {"casing", {"f0"}}, {"dots", {"g0"}}}}}},
        {"rings reaching much of the tile",
         {{3, "fill"}, {0, "fill"}, {3, "line"}, {0, "line"}},
         {{{C(5000, 5000)}, {{"fill", {"f3"}}, {"line", {"f3"}}, {"casing", {"f3"}}}},
          {{C(20, 20)}, {{"fill", {"f0", "f3"}}, {"line", {"f0", "f3"}}, {"casing", {"f0", "f3"}}}}}},
        {"three buckets",
         {{0, "fill"}, {1, "fill"}, {1, "dots"}, {0, "line"}, {1, "line"}},
         {{{C(75, 75)},
           {{"fill", {"f1", "f0"}}, {"line", {"f1", "f0"}}, {"casing", {"f1", "f0"}}, {"dots", {"f1"}}}}}},
    };
    FakeRenderLayer fill("fill");
    FakeRenderLayer line("line");
    FakeRenderLayer casing("casing");
    FakeRenderLayer dots("dots");
    const FeatureIndex::Layers layers{{"fill", &fill}, {"line", &line}, {"casing", &casing}, {"dots", &dots}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh index for each case, so neither sort indices nor shared rings carry over; the
        // clone leaves the original data for the next one.
        FeatureIndex index(data->clone());
        index.setBucketLayerIDs("fill", {"fill"});
        // Two layers drawn by one bucket, so "casing" must list the same features as "line" in
        // each case. The layers are named before any insertion here, whereas Fixture does it
        // afterwards; both orders work.
        index.setBucketLayerIDs("line", {"line", "casing"});
        index.setBucketLayerIDs("dots", {"dots"});
        for (const Insertion& insertion : c.insertions) {
            // Empty rings mean that none were given, so the feature's own shape is inserted.
            const GeometryCollection& rings =
                insertion.rings.empty() ? shapes[insertion.feature] : insertion.rings;
            index.insert(rings, insertion.feature, insertion.sourceLayer, insertion.leader);
        }
        for (std::size_t q = 0; q < c.queries.size(); ++q) {
            SCOPED_TRACE(testing::Message() << "query " << q);
            FeatureIndex::QueryResult result;
            index.query(result, c.queries[q].geometry, TransformState(), mat4{}, {},
                        UnwrappedTileID(0, {3, 2, 1}), layers, 512, 1, 0, nullptr);
            Names names;
            for (const auto& [layer, features] : result) {
                for (const auto& feature : features) {
                    names[layer].push_back(feature.properties.at("name").get<std::string>());
                    // The first letter of the name tells which source layer the properties were
                    // read from; the reported sourceLayer has to agree with it.
                    EXPECT_EQ(feature.sourceLayer, names[layer].back()[0] == 'f' ? "layer" : "other");
                }
            }
            EXPECT_EQ(names, c.queries[q].expected);
        }
    }
}

TEST(FeatureIndex, AnEntryOfAMissingSourceLayerYieldsNothing) {
    Fixture f({{square(0, 0, 10, 10)}});
    // This entry meets the box and has the higher sort index, but its source layer does not exist.
    // The query must pass over it and still report f0 from the layer that does.
    f.index->insert({square(0, 0, 10, 10)}, 0, "elsewhere", "leader");
    FakeRenderLayer a("a");
    EXPECT_EQ(f.query({C(5, 5)}, {{"a", &a}}), (Names{{"a", {"f0"}}}));
}

TEST(FeatureIndex, WithoutTileDataNothingIsFound) {
    // Insertions and layer ids are still accepted without tile data; a query then leaves the
    // result empty and runs no hit test, as there is no feature to load.
    FeatureIndex index(nullptr);
    index.insert({square(0, 0, 10, 10)}, 0, "layer", "leader");
    index.setBucketLayerIDs("leader", {"a"});
    FakeRenderLayer a("a");
    FeatureIndex::QueryResult result;
    index.query(result, {C(5, 5)}, TransformState(), mat4{}, {}, UnwrappedTileID(0, {0, 0, 0}), {{"a", &a}},
                512, 1, 0, nullptr);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(a.calls, 0);
}

TEST(FeatureIndex, OffsetQueryGeometry) {
    const GeometryCoordinates query = {C(100, 100), C(-5, 7)};
    // A zero offset gives no geometry instead of an unchanged copy, whether or not it is anchored
    // to the viewport, so callers must be ready for the empty result.
    EXPECT_FALSE(FeatureIndex::offsetQueryGeometry(query, {0, 0}, false, 1, 16));
    EXPECT_FALSE(FeatureIndex::offsetQueryGeometry(query, {0, 0}, true, 1, 16));
    const GeometryCoordinates moved = {C(68, 52), C(-37, -41)};
    // The offset is scaled to tile units and subtracted: (2, 3) * 16 = (32, 48), so (100, 100)
    // becomes (68, 52). At bearing 0 the viewport anchor changes nothing.
    EXPECT_EQ(FeatureIndex::offsetQueryGeometry(query, {2, 3}, false, 1, 16), moved);
    EXPECT_EQ(FeatureIndex::offsetQueryGeometry(query, {2, 3}, true, 0, 16), moved);
    // Anchored to the viewport, the offset (32, 48) turns by -90 degrees to (48, -32).
    const auto turned =
        FeatureIndex::offsetQueryGeometry(query, {2, 3}, true, static_cast<float>(std::numbers::pi / 2), 16);
    // Subtracting (48, -32) takes (100, 100) to (52, 132) and (-5, 7) to (-53, 39).
    EXPECT_EQ(turned, (GeometryCoordinates{C(52, 132), C(-53, 39)}));
    // Fractions truncate toward zero.
    EXPECT_EQ(FeatureIndex::offsetQueryGeometry({C(0, 0)}, {-0.5f, 0.9f}, false, 0, 3),
              (GeometryCoordinates{C(1, -2)}));
}

TEST(FeatureIndex, RotatePoint) {
    // In single precision cos(-pi/2) is not quite 0: -32 comes out a little
    // below -32 and truncates back to it.
    EXPECT_EQ(rotatePoint(C(32, 48), -static_cast<float>(std::numbers::pi / 2)), C(48, -32));
    // The sine of pi in single precision is a tiny nonzero number, so y comes out as a small
    // fraction and truncation brings it to 0.
    EXPECT_EQ(rotatePoint(C(100, 0), static_cast<float>(std::numbers::pi)), C(-100, 0));
    // The multiply-adds are fused: unfused, x' would round to 222 before truncation.
    const float angle = 6 * 0.001f;
    // The exact x' is about 221.99999, so the smallest difference in rounding decides between 221
    // and 222.
    EXPECT_EQ(rotatePoint(C(223, 166), angle), C(221, 167));
    // Here x' is about -285.99999, and the nearest float is -286 itself, so truncation keeps -286.
    // y' is about -1.002 and becomes -1.
    EXPECT_EQ(rotatePoint(C(-286, 1), 7 * 0.001f), C(-286, -1));
    // 10 * cos(45 degrees) is about 7.07, cut to 7 on both axes.
    EXPECT_EQ(rotatePoint(C(10, 0), static_cast<float>(std::numbers::pi / 4)), C(7, 7));
}

TEST(FeatureIndex, FeatureIDText) {
    EXPECT_EQ(featureIDToString(uint64_t(42)), "42");
    EXPECT_EQ(featureIDToString(int64_t(-7)), "-7");
    EXPECT_EQ(featureIDToString(1.5), "1.5");
    // A whole number stored as a double prints without a fraction, so it reads the same as the
    // integer id 2.
    EXPECT_EQ(featureIDToString(2.0), "2");
    EXPECT_EQ(featureIDToString(std::string("road.1")), "road.1");
    // A null id has no text at all, which is distinct from an empty string.
    EXPECT_FALSE(featureIDToString(NullValue{}));
}

// The entry reaches its names through references that must point at strings inside the same
// object. A member-wise copy or move would leave them pointing into the source, and they would
// dangle once that is gone.
TEST(FeatureIndex, IndexedSubfeatureOwnsItsNames) {
    const std::string layer = "layer";
    const std::string leader = "leader";
    const IndexedSubfeatureView view{3, 9, layer, leader, 0, 0};
    // The names and both indices come from the view, while the bucket instance and collision group
    // are the new 5 and 2, not the view's zeros.
    IndexedSubfeature stamped(view, 5, 2);
    EXPECT_EQ(stamped.index, 3u);
    EXPECT_EQ(stamped.sortIndex, 9u);
    EXPECT_EQ(stamped.bucketInstanceId, 5u);
    EXPECT_EQ(stamped.collisionGroupId, 2u);
    EXPECT_NE(&stamped.sourceLayerName.get(), &layer);
    std::vector<IndexedSubfeature> moved;
    moved.push_back(stamped);
    moved.push_back(IndexedSubfeature(1, "other", "lead", 4));
    // The argument is an element of the vector being extended, and growing may move all entries to
    // new storage. Afterwards moved[0] is moved-from, which is why the loop below leaves it out.
    moved.emplace_back(std::move(moved[0]));
    const IndexedSubfeature copy = moved[2];
    for (const IndexedSubfeature* entry :
         std::vector<const IndexedSubfeature*>{&moved[1], &moved[2], &copy}) {
        // Compares byte addresses: the name's string object has to lie within the entry's own
        // bytes. Comparing the text alone could pass even if the reference still led to another
        // entry.
        const auto* self = reinterpret_cast<const char*>(entry);
        const auto* name = reinterpret_cast<const char*>(&entry->sourceLayerName.get());
        EXPECT_TRUE(name >= self && name < self + sizeof(IndexedSubfeature));
    }
    EXPECT_EQ(copy.sourceLayerName.get(), "layer");
    EXPECT_EQ(copy.bucketLeaderID.get(), "leader");
    EXPECT_EQ(moved[1].sourceLayerName.get(), "other");
}
