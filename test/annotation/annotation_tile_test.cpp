/*
 * Follows annotations from their stored form to what a tile draws. The first tests call the
 * annotation classes directly and read the projected points and repaired rings back from an
 * AnnotationTileData. Later ones build a whole AnnotationTile on a fixture whose schedulers run
 * tasks only when told to, so a test must set the layers, let the queued work finish and only then
 * look at the layout result. The manager reaches its tiles through a weak pointer, and both ends
 * of that link are covered: a tile that gets data and later loses it, and a tile whose manager is
 * already gone.
 */
#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/annotation/annotation_source.hpp>
#include <vlr/annotation/annotation_tile.hpp>
#include <vlr/annotation/annotation_tile_data.hpp>
#include <vlr/annotation/fill_annotation_impl.hpp>
#include <vlr/annotation/symbol_annotation_impl.hpp>
#include <vlr/geometry/to_geometry_collection.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include "actor/manual_scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Sends one symbol annotation through updateLayer and reads the single point back. The point is
// returned by value, so it outlives the local tile data. The at() calls throw if the annotation
// produced no ring or no point, which fails the test instead of reading out of bounds.
GeometryCoordinate projected(double longitude, double latitude, const CanonicalTileID& tile) {
    AnnotationTileData data;
    auto layer = data.addLayer("points");
    SymbolAnnotationImpl(0, SymbolAnnotation{{longitude, latitude}, ""}).updateLayer(tile, *layer);
    return layer->getFeature(0)->getGeometries().at(0).at(0);
}

} // namespace

TEST(AnnotationTileData, SymbolPointsProjectIntoTheTileAndClamp) {
    struct Row {
        double longitude;
        double latitude;
        CanonicalTileID tile;
        GeometryCoordinate expected;
    };
    // A tile is 8192 units wide, so longitude 0, latitude 0 is the middle (4096) of tile 0/0/0 and
    // the north-west corner of 1/1/1. The last two rows overflow 16 bits: at zoom 10, longitude
    // -180 lies 1023 tiles west of column 1023, or -8380416 units, and is clamped to -32768. Their
    // y is 8192 because the equator is the lower edge of row 511.
    const std::vector<Row> rows{
        {180, 85.0511287798066, {0, 0, 0}, {8192, 0}},
        {0, 0, {0, 0, 0}, {4096, 4096}},
        {0, 0, {1, 1, 1}, {0, 0}},
        // Beyond the Mercator limit the latitude is clamped to it.
        {0, 89.9, {0, 0, 0}, {4096, 0}},
        {-180, 0, {10, 1023, 511}, {-32768, 8192}},
        {180, 0, {10, 0, 511}, {32767, 8192}},
    };
    for (const Row& row : rows) {
        const GeometryCoordinate point = projected(row.longitude, row.latitude, row.tile);
        EXPECT_EQ(point, row.expected)
            << row.longitude << ", " << row.latitude << ": " << point.x << ", " << point.y;
    }
}

// An empty icon name is reported as "default_marker", and the name answers to the key "sprite"
// alone. getProperties() stays empty, so code that lists the properties instead of asking by key
// won't see the icon.
TEST(AnnotationTileData, SymbolFeaturesNameTheirIconOnlyThroughGetValue) {
    AnnotationTileData data;
    auto layer = data.addLayer(AnnotationManager::PointLayerID);
    SymbolAnnotationImpl(4, SymbolAnnotation{{1, 2}, ""}).updateLayer({0, 0, 0}, *layer);
    SymbolAnnotationImpl(5, SymbolAnnotation{{1, 2}, "pin"}).updateLayer({0, 0, 0}, *layer);

    // Features come back in the order they were added, so index 0 is annotation 4 and index 1 is
    // annotation 5. An index past the end throws, whereas asking for an unknown layer name gives
    // null.
    auto read = data.getLayer(AnnotationManager::PointLayerID);
    ASSERT_EQ(read->featureCount(), 2u);
    EXPECT_EQ(read->getName(), AnnotationManager::PointLayerID);
    auto first = read->getFeature(0);
    EXPECT_EQ(first->getType(), FeatureType::Point);
    EXPECT_EQ(first->getID(), FeatureIdentifier(std::uint64_t{4}));
    EXPECT_EQ(first->getValue("sprite"), std::optional<Value>(Value(std::string("default_marker"))));
    EXPECT_EQ(first->getValue("icon"), std::nullopt);
    EXPECT_TRUE(first->getProperties().empty());
    EXPECT_EQ(read->getFeature(1)->getValue("sprite"), std::optional<Value>(Value(std::string("pin"))));
    EXPECT_THROW(read->getFeature(2), std::out_of_range);

    // A clone shares the records; adding to the original's layer afterwards shows in both, which
    // is why nothing is added once a tile holds the data.
    auto clone = data.clone();
    EXPECT_EQ(clone->getLayer(AnnotationManager::PointLayerID)->featureCount(), 2u);
    EXPECT_EQ(clone->getLayer("other"), nullptr);
}

// Each line or ring becomes one entry of the collection, while a point or a multipoint becomes a
// single entry holding all its points.
TEST(AnnotationTileData, ConvertersKeepTheRingsInOrder) {
    using P = Point<std::int16_t>;
    EXPECT_EQ(ToGeometryCollection::fromPoint(P{1, 2}), (GeometryCollection{{{1, 2}}}));
    EXPECT_EQ(ToGeometryCollection::fromLineString(LineString<std::int16_t>{{1, 2}, {3, 4}}),
              (GeometryCollection{{{1, 2}, {3, 4}}}));
    EXPECT_EQ(ToGeometryCollection::fromMultiPoint(MultiPoint<std::int16_t>{{1, 2}, {3, 4}}),
              (GeometryCollection{{{1, 2}, {3, 4}}}));
    EXPECT_EQ(ToGeometryCollection::fromMultiLineString(MultiLineString<std::int16_t>{{{1, 2}}, {{3, 4}}}),
              (GeometryCollection{{{1, 2}}, {{3, 4}}}));
    EXPECT_EQ(ToGeometryCollection::fromPolygon(Polygon<std::int16_t>{{{0, 0}, {1, 0}}, {{5, 5}}}),
              (GeometryCollection{{{0, 0}, {1, 0}}, {{5, 5}}}));
    // The polygons are flattened into one list: two rings, one ring and an empty polygon give
    // three entries. Nothing in the result marks where one polygon ends and the next begins.
    EXPECT_EQ(ToGeometryCollection::fromMultiPolygon(
                  MultiPolygon<std::int16_t>{{{{0, 0}}, {{1, 1}}}, {{{2, 2}}}, Polygon<std::int16_t>{}}),
              (GeometryCollection{{{0, 0}}, {{1, 1}}, {{2, 2}}}));
}

// An open ring gets its first point appended, a closed one isn't closed twice, and an empty ring
// stays empty, having no first point to repeat.
TEST(ShapeAnnotation, PolygonRingsAreClosed) {
    const LinearRing<double> open{{0, 0}, {1, 0}, {1, 1}};
    const LinearRing<double> closed{{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    const auto polygon =
        std::get<Polygon<double>>(closeShapeAnnotationGeometry(Polygon<double>{open, closed, {}}));
    EXPECT_EQ(polygon, (Polygon<double>{closed, closed, {}}));

    const auto multi = std::get<MultiPolygon<double>>(
        closeShapeAnnotationGeometry(MultiPolygon<double>{Polygon<double>{open}, Polygon<double>{closed}}));
    EXPECT_EQ(multi, (MultiPolygon<double>{Polygon<double>{closed}, Polygon<double>{closed}}));

    // Lines are left as they are.
    const LineString<double> line{{0, 0}, {1, 0}, {1, 1}};
    EXPECT_EQ(std::get<LineString<double>>(closeShapeAnnotationGeometry(line)), line);

    // The constructor closes the rings itself, so geometry() already returns the closed form
    // before any tile is asked for.
    FillAnnotationImpl stored(0, FillAnnotation{Polygon<double>{open}});
    EXPECT_EQ(std::get<Polygon<double>>(stored.geometry()), (Polygon<double>{closed}));
}

TEST(ShapeAnnotation, AMultiPolygonWithHolesIsOnePolygonFeatureOfRepairedRings) {
    // Two squares with a hole each, inside tile 4/8/7 (longitudes 0 to 22.5, latitudes 0 to 21.9).
    auto square = [](double x, double y, double size, bool clockwise) {
        LinearRing<double> ring{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
        if (clockwise) {
            std::reverse(ring.begin(), ring.end());
        }
        return ring;
    };
    // All four squares are given with the same winding, holes included. The opposite windings
    // expected further down can therefore come only from the repair, not from the input.
    MultiPolygon<double> shape{
        Polygon<double>{square(2, 2, 6, false), square(4, 4, 2, false)},
        Polygon<double>{square(12, 12, 6, false), square(14, 14, 2, false)},
    };
    FillAnnotationImpl fill(3, FillAnnotation{shape});
    AnnotationTileData data;
    fill.updateTileData({4, 8, 7}, data);
    auto layer = data.getLayer(fill.layerID);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->featureCount(), 1u);
    auto feature = layer->getFeature(0);
    EXPECT_EQ(feature->getType(), FeatureType::Polygon);
    const GeometryCollection& rings = feature->getGeometries();
    // Two outer rings and two holes, in the order outer, hole, outer, hole; the sign checks below
    // rely on these positions.
    ASSERT_EQ(rings.size(), 4u);
    // Repaired: outer rings and holes wind oppositely, whichever way they were given.
    auto area = [](const GeometryCoordinates& ring) {
        double sum = 0;
        // Shoelace sum, equal to twice the signed area; only its sign is used here. For the ring
        // (0,0), (1,0), (1,1), (0,1), (0,0) just the step from (1,1) to (0,1) contributes, (1 - 0)
        // * (1 + 1) = 2. Starting j at the last point joins the end to the start, so open and
        // closed rings give the same sum.
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            sum += double(ring[j].x - ring[i].x) * double(ring[i].y + ring[j].y);
        }
        return sum;
    };
    // A positive product means both rings wind the same way, a negative one that they are opposed.
    // The test thus doesn't depend on which direction counts as outer.
    EXPECT_GT(area(rings[0]) * area(rings[2]), 0);
    EXPECT_LT(area(rings[0]) * area(rings[1]), 0);
    EXPECT_LT(area(rings[2]) * area(rings[3]), 0);

    // A tile the shape does not reach gets no layer for it.
    AnnotationTileData elsewhere;
    fill.updateTileData({4, 0, 0}, elsewhere);
    EXPECT_EQ(elsewhere.getLayer(fill.layerID), nullptr);
}

TEST(AnnotationSource, AcceptsLineSymbolAndFillLayersAndLoadsAtOnce) {
    AnnotationSource source;
    EXPECT_EQ(source.getID(), AnnotationManager::SourceID);
    EXPECT_EQ(source.getType(), style::SourceType::Annotations);
    EXPECT_EQ(source.getAttribution(), std::nullopt);
    // Built by a lambda called on the spot because the rows own their layers through unique_ptr,
    // which can't be copied out of an initializer list.
    const std::vector<std::pair<std::unique_ptr<style::Layer>, bool>> rows = [] {
        std::vector<std::pair<std::unique_ptr<style::Layer>, bool>> list;
        list.emplace_back(std::make_unique<style::FillLayer>("a", "s"), true);
        list.emplace_back(std::make_unique<style::LineLayer>("a", "s"), true);
        list.emplace_back(std::make_unique<style::SymbolLayer>("a", "s"), true);
        list.emplace_back(std::make_unique<style::CircleLayer>("a", "s"), false);
        list.emplace_back(std::make_unique<style::FillExtrusionLayer>("a", "s"), false);
        list.emplace_back(std::make_unique<style::RasterLayer>("a", "s"), false);
        return list;
    }();
    for (const auto& [layer, accepted] : rows) {
        EXPECT_EQ(source.acceptsLayerType(*layer->getTypeInfo()), accepted) << layer->getTypeInfo()->type;
    }
}

namespace {

// Evaluates a fill layer at zoom 4 without transitions, ready to be handed to a tile. The source
// layer decides which annotation's shapes it draws, and the id "annotation fill" is the key that
// hasFillBucket looks up, so the two strings must stay equal.
Immutable<EvaluatedLayer> evaluatedFill(const std::string& sourceLayer) {
    style::FillLayer layer("annotation fill", AnnotationManager::SourceID);
    layer.setSourceLayer(sourceLayer);
    auto impl = std::static_pointer_cast<const style::FillLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedFillLayer>(
        impl, layer.impl().paint.untransitioned().evaluate(EvaluationParameters(4)), CrossfadeParameters{});
}

// Holds what an AnnotationTile needs and puts both of its schedulers under the test's control.
// Tasks wait in the pool or render queue until settle() runs them.
class AnnotationTileTest : public ::testing::Test {
protected:
    // The scheduler in force is saved in the initializer list, before the body replaces it with
    // the render queue.
    AnnotationTileTest()
        : previous(Scheduler::getCurrent(false)) {
        Scheduler::setCurrent(render.get());
        manager.updateStyle();
    }
    // The current scheduler is set from a raw pointer to a queue this fixture owns. It must be put
    // back here, before the members are destroyed, or it would be left dangling for the next test.
    ~AnnotationTileTest() override { Scheduler::setCurrent(previous); }

    // Points the tile's background work at the manual pool and gives it the manager only as a weak
    // pointer. The test of the vanished manager changes just that one field.
    TileParameters parameters() {
        return TileParameters{1.0f,
                              0,
                              transformState,
                              nullptr,
                              MapMode::Continuous,
                              manager.makeWeakPtr(),
                              imageManager,
                              glyphManager,
                              4,
                              SchedulerHandle(owner, pool),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              nullptr};
    }

    // Runs one task at a time until both queues are empty. The pool is tried first on every turn,
    // so work that a render task posts back to the pool is still picked up. The loop wouldn't end
    // if tasks kept posting new ones.
    void settle() {
        while (pool->runOne() || render->runOne()) {
        }
    }

    // False both when no layout has arrived yet and when the layout has no entry for the layer, so
    // call settle() first to tell the two apart.
    bool hasFillBucket(const AnnotationTile& tile) {
        const auto& result = tile.getLayoutResult();
        return result && result->layerRenderData.contains("annotation fill");
    }

    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous;
    const util::UniqueIdentity owner = util::makeUniqueIdentity();
    TransformState transformState;
    std::shared_ptr<ImageManager> imageManager = std::make_shared<ImageManager>();
    std::shared_ptr<GlyphManager> glyphManager = std::make_shared<GlyphManager>();
    // Must be declared before the manager, which is constructed from it; members are destroyed in
    // reverse, so the manager also goes first.
    std::unique_ptr<style::Style> style = std::make_unique<style::Style>(nullptr, SchedulerHandle(), 1.0f);
    AnnotationManager manager{*style};
};

} // namespace

TEST_F(AnnotationTileTest, RegisteredTilesGetDataAtOnceAndNullDataAfterTheLastAnnotationGoes) {
    const AnnotationID id =
        manager.addAnnotation(FillAnnotation{Polygon<double>{{{2, 2}, {8, 2}, {8, 8}, {2, 8}}}});
    // Each shape annotation has a source layer of its own, named by the common prefix followed by
    // its id.
    const std::string layerID = AnnotationManager::ShapeLayerID + std::to_string(id);

    // Tile 4/8/7 spans longitudes 0 to 22.5 and latitudes 0 to about 21.9, so it contains the
    // square from 2 to 8 degrees. Tile 4/0/0 is the north-west corner of the world and doesn't
    // touch it. No updateData() call is needed before the first layout.
    AnnotationTile inside({4, 0, 4, 8, 7}, parameters(), nullptr);
    AnnotationTile outside({4, 0, 4, 0, 0}, parameters(), nullptr);
    inside.setLayers({evaluatedFill(layerID)});
    outside.setLayers({evaluatedFill(layerID)});
    settle();
    EXPECT_TRUE(hasFillBucket(inside));
    EXPECT_FALSE(hasFillBucket(outside));
    EXPECT_TRUE(inside.isRenderable());

    // Updating on both sides of the removal separates the two states: the second call is the one
    // that passes on the loss of the last annotation.
    manager.updateData();
    manager.removeAnnotation(id);
    manager.updateData();
    settle();
    EXPECT_FALSE(hasFillBucket(inside)) << "the tile was handed null data";
    // Null data empties the tile but still counts as an answer, so the tile is loaded and not left
    // waiting.
    EXPECT_TRUE(inside.isLoaded());

    // Nothing changed since: the next frame hands out nothing.
    EXPECT_FALSE(manager.updateAnnotation(id, FillAnnotation{}));
}

TEST_F(AnnotationTileTest, ATileMadeAfterTheManagerWentRegistersNowhere) {
    TileParameters orphaned = parameters();
    {
        auto style2 = std::make_unique<style::Style>(nullptr, SchedulerHandle(), 1.0f);
        auto gone = std::make_unique<AnnotationManager>(*style2);
        gone->addAnnotation(SymbolAnnotation{{1, 1}, ""});
        // Both locals die at the closing brace, the manager before the style it was built from,
        // which leaves this weak pointer expired by the time the tile is constructed.
        orphaned.annotationManager = gone->makeWeakPtr();
    }
    AnnotationTile tile({4, 0, 4, 8, 7}, orphaned, nullptr);
    settle();
    // With no manager to supply data the tile is constructed without failing, but stays unloaded
    // even after all queued work has run.
    EXPECT_FALSE(tile.isLoaded());
}
