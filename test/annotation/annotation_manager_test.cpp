/*
 * Tests the annotation manager from both of its sides: the host adds, updates and removes
 * annotations and icons, and the manager answers with tile data for a tile and with a source,
 * layers and images in the style. Symbols share one points layer, while each line or fill has a
 * layer named after its id. Adding, removing and effective updates mark the tile data as dirty;
 * updateData clears that mark, and the result of updateAnnotation shows it, which is how several
 * tests read this otherwise hidden state. updateStyle has to be called again after a new style is
 * loaded.
 */
#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/annotation/annotation_source.hpp>
#include <vlr/annotation/annotation_tile_data.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;

namespace {

std::unique_ptr<style::Style> makeStyle() {
    return std::make_unique<style::Style>(nullptr, SchedulerHandle(), 1.0f);
}

// Longitude comes first, then latitude.
SymbolAnnotation symbol(double longitude, double latitude, std::string icon = {}) {
    return SymbolAnnotation{{longitude, latitude}, std::move(icon)};
}

LineAnnotation line(float width = 2.0f) {
    LineAnnotation annotation{LineString<double>{{0, 0}, {10, 10}}};
    annotation.width = width;
    return annotation;
}

// The ring lists four corners without repeating the first one at the end.
FillAnnotation fill(Color color = Color(1, 0, 0, 1)) {
    FillAnnotation annotation{Polygon<double>{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}};
    annotation.color = color;
    return annotation;
}

// Keeps the style's own order, so comparing the result checks the stacking as well as which layers
// exist.
std::vector<std::string> layerIDs(style::Style& style) {
    std::vector<std::string> ids;
    for (const style::Layer* layer : style.getLayers()) {
        ids.push_back(layer->getID());
    }
    return ids;
}

// Gives 0 both for missing data and for an empty points layer. The layer is not checked for null
// because data that exists always has one, which a test further down checks.
std::size_t pointCount(AnnotationManager& manager, const CanonicalTileID& tile) {
    auto data = manager.getTileData(tile);
    if (!data) {
        return 0;
    }
    return data->getLayer(AnnotationManager::PointLayerID)->featureCount();
}

const char* const emptyStyle = R"({"version": 8, "sources": {}, "layers": []})";
const char* const otherStyle =
    R"({"version": 8, "sources": {}, "layers": [{"id": "background", "type": "background"}]})";

// The style is declared first because the manager is built on a reference to it: it has to be
// constructed before the manager and destroyed after it.
struct Fixture {
    Fixture() { manager.updateStyle(); }

    std::unique_ptr<style::Style> style = makeStyle();
    AnnotationManager manager{*style};
};

} // namespace

TEST(AnnotationManager, IdsCountAcrossKindsAndAreNeverReused) {
    Fixture f;
    EXPECT_EQ(f.manager.addAnnotation(symbol(1, 1)), 0u);
    EXPECT_EQ(f.manager.addAnnotation(line()), 1u);
    f.manager.removeAnnotation(0);
    // Id 0 is free again by now, yet the next id is 2.
    EXPECT_EQ(f.manager.addAnnotation(fill()), 2u);
}

TEST(AnnotationManager, AnInvalidPointUsesUpItsIdAndStoresNothing) {
    Fixture f;
    // Clears the dirty mark so that the check after the failed add shows whether that add set it.
    f.manager.updateData();
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws again, so that the outer
                // assertion can check the type.
                f.manager.addAnnotation(symbol(0, 91));
            } catch (const std::domain_error& e) {
                EXPECT_STREQ(e.what(), "latitude must be between -90 and 90");
                throw;
            }
        },
        std::domain_error);
    EXPECT_EQ(f.manager.getTileData({0, 0, 0}), nullptr);
    // Id 0 was used up by the failed add and nothing is stored under it, so this update changes
    // nothing and only reports the mark.
    EXPECT_FALSE(f.manager.updateAnnotation(0, symbol(0, 0))) << "dirty is unchanged";
    EXPECT_EQ(f.manager.addAnnotation(symbol(0, 0)), 1u);
}

TEST(AnnotationManager, UpdatesReportWhetherTileDataMustBeRebuilt) {
    // One update applied to a fresh pair of annotations, with the answer expected from
    // updateAnnotation.
    struct Row {
        const char* name;
        AnnotationID id;
        Annotation update;
        bool dirty;
    };
    // 0 is the symbol at (10, 20) with icon "pin", 1 the line.
    const std::vector<Row> rows{
        {"identical symbol", 0, symbol(10, 20, "pin"), false},
        {"moved by the least amount", 0, symbol(std::nextafter(10.0, 11.0), 20, "pin"), true},
        {"another icon", 0, symbol(10, 20, "flag"), true},
        {"a line with a symbol", 1, symbol(10, 20, "pin"), false},
        {"a symbol with a line", 0, line(), false},
        {"an unknown id", 7, symbol(1, 1), false},
        {"a line with a line", 1, line(5), true},
    };
    for (const Row& row : rows) {
        // Built anew for each row, so a dirty mark or changed annotation cannot carry over to the
        // next.
        Fixture f;
        f.manager.addAnnotation(symbol(10, 20, "pin"));
        f.manager.addAnnotation(line());
        // Adding has set the dirty mark; without this call every row would report true.
        f.manager.updateData();
        EXPECT_EQ(f.manager.updateAnnotation(row.id, row.update), row.dirty) << row.name;
    }
}

TEST(AnnotationManager, AnUpdateOfTheSameKindKeepsTheLayerAndSetsItsValues) {
    Fixture f;
    const AnnotationID id = f.manager.addAnnotation(line(2));
    const std::string layerID = AnnotationManager::ShapeLayerID + std::to_string(id);
    // A raw pointer into the style, kept to compare with the layer found after the update. It must
    // not be used once the layer has been replaced.
    auto* layer = dynamic_cast<style::LineLayer*>(f.style->getLayer(layerID));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getLineJoin(), style::PropertyValue<style::LineJoinType>(style::LineJoinType::Round));
    EXPECT_EQ(layer->getSourceLayer(), layerID);

    EXPECT_TRUE(f.manager.updateAnnotation(id, line(7)));
    EXPECT_EQ(f.style->getLayer(layerID), layer) << "the same layer object";
    EXPECT_EQ(layer->getLineWidth(), style::PropertyValue<float>(7.0f));
    EXPECT_EQ(layer->getLineJoin(), style::PropertyValue<style::LineJoinType>(style::LineJoinType::Round));

    // Another kind under the same id does not take the line layer for its own.
    EXPECT_TRUE(f.manager.updateAnnotation(id, fill()));
    auto* replaced = dynamic_cast<style::FillLayer*>(f.style->getLayer(layerID));
    ASSERT_NE(replaced, nullptr);
    // The replacement takes its place under the points layer and leaves no second layer behind.
    EXPECT_EQ(layerIDs(*f.style), (std::vector<std::string>{layerID, AnnotationManager::PointLayerID}));

    f.manager.removeAnnotation(id);
    // Removing a shape takes its layer out of the style at once, without waiting for updateStyle.
    EXPECT_EQ(f.style->getLayer(layerID), nullptr);
}

TEST(AnnotationManager, NoAnnotationsMeansNullData) {
    Fixture f;
    EXPECT_EQ(f.manager.getTileData({0, 0, 0}), nullptr);
    const AnnotationID a = f.manager.addAnnotation(symbol(1, 1));
    const AnnotationID b = f.manager.addAnnotation(fill());
    // Either kind alone is enough for data to exist, so the test removes them one at a time.
    EXPECT_NE(f.manager.getTileData({0, 0, 0}), nullptr);
    f.manager.removeAnnotation(a);
    EXPECT_NE(f.manager.getTileData({0, 0, 0}), nullptr);
    f.manager.removeAnnotation(b);
    EXPECT_EQ(f.manager.getTileData({0, 0, 0}), nullptr);
    // Removing what is not there still asks for a rebuild.
    f.manager.updateData();
    f.manager.removeAnnotation(b);
    // Id 99 is unknown, so the update itself marks nothing; the true result comes from the removal
    // just before.
    EXPECT_TRUE(f.manager.updateAnnotation(99, symbol(0, 0)));
}

TEST(AnnotationManager, TileEdgesBelongToBothNeighbours) {
    Fixture f;
    // Tile 2/2/1 spans longitudes 0 to 90: its western edge is its neighbour 2/1/1's eastern one.
    f.manager.addAnnotation(symbol(0, 30));
    // At zoom 2 a column is 360 / 4 = 90 degrees wide and row 1 lies just north of the equator.
    // The point at longitude 0 is on the shared edge of columns 1 and 2, column 3 starts only at
    // 90, and row 2 is in the south.
    EXPECT_EQ(pointCount(f.manager, {2, 2, 1}), 1u);
    EXPECT_EQ(pointCount(f.manager, {2, 1, 1}), 1u);
    EXPECT_EQ(pointCount(f.manager, {2, 3, 1}), 0u);
    EXPECT_EQ(pointCount(f.manager, {2, 2, 2}), 0u);

    // Longitudes are not wrapped: a point at 180 is found only in the easternmost column.
    f.manager.addAnnotation(symbol(180, 30));
    // The earlier point at longitude 0 does not reach this column, so the count is that of the new
    // point alone. Column 0 starts at -180, the same meridian on the globe but a different number.
    EXPECT_EQ(pointCount(f.manager, {2, 3, 1}), 1u);
    EXPECT_EQ(pointCount(f.manager, {2, 0, 1}), 0u);
}

TEST(AnnotationManager, TilesFindExactlyTheLivePointsThroughAnyMixOfChanges) {
    // Each step changes the points as a host would between two frames, then every tile is
    // checked against the points the test itself keeps.
    struct Step {
        // adds, removes, moves, shortLived and movedTwice are carried out in that order, and the
        // tiles are asked only after all of them. A negative number of removes means every live
        // point.
        const char* name;
        int adds;
        int removes;
        int moves;
        // Added and removed again, or moved twice, before the tiles are asked.
        int shortLived;
        int movedTwice;
    };
    // The points carry over from step to step, leaving 2000, 2005, 1965, 1965, 4955, 4955, 0 and
    // 30 alive. In the sixth step 12000 moves fall on 4955 points, so many of them move several
    // times before a tile is asked.
    const std::vector<Step> steps{
        {"thousands before the first frame", 2000, 0, 0, 0, 0},
        {"a few changes between frames", 20, 15, 15, 5, 5},
        {"only removals", 0, 40, 0, 0, 0},
        {"only moves", 0, 0, 30, 0, 3},
        {"more new points than old ones", 3000, 10, 10, 10, 10},
        {"replaced many times over without a frame", 0, 0, 12000, 0, 0},
        {"everything goes", 0, -1, 0, 0, 0},
        {"points again after none", 30, 0, 0, 3, 3},
    };

    Fixture f;
    // The test's own record of where each point should be, updated along with the manager and used
    // to work out the expected contents of each tile.
    std::map<AnnotationID, std::pair<double, double>> live;
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 random(7);
    // Half of the points on the meridians that are tile edges at every zoom.
    const auto randomPoint = [&] {
        std::uniform_real_distribution<double> longitude(-180, 180);
        std::uniform_real_distribution<double> latitude(-85, 85);
        const double edges[] = {-180, -90, 0, 90, 180};
        // Points placed right on tile edges have to be found from both sides, which random
        // longitudes would hardly ever test.
        const double lon = random() % 2 ? edges[random() % 5] : longitude(random);
        return std::pair{lon, latitude(random)};
    };
    // Needs at least one live point, since the remainder by a size of 0 is undefined; the loops
    // that call it on existing points check for that first.
    const auto randomLive = [&] {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        return it->first;
    };
    const auto add = [&] {
        const auto point = randomPoint();
        const AnnotationID id = f.manager.addAnnotation(symbol(point.first, point.second));
        live[id] = point;
        return id;
    };
    const auto move = [&](AnnotationID id) {
        const auto point = randomPoint();
        f.manager.updateAnnotation(id, symbol(point.first, point.second));
        live[id] = point;
    };

    // The whole world, all 16 tiles of zoom 2, and two narrow tiles at zoom 5 that meet at
    // longitude 0: a column is 11.25 degrees wide there, and 16 * 11.25 - 180 = 0.
    std::vector<CanonicalTileID> tiles{{0, 0, 0}};
    for (std::uint32_t x = 0; x < 4; ++x) {
        for (std::uint32_t y = 0; y < 4; ++y) {
            tiles.emplace_back(2, x, y);
        }
    }
    tiles.emplace_back(5, 16, 12);
    tiles.emplace_back(5, 15, 12);

    for (const Step& step : steps) {
        for (int i = 0; i < step.adds; ++i) {
            add();
        }
        // Fixed before the loop, because live shrinks as it runs.
        const int removes = step.removes < 0 ? int(live.size()) : step.removes;
        for (int i = 0; i < removes && !live.empty(); ++i) {
            const AnnotationID id = randomLive();
            f.manager.removeAnnotation(id);
            live.erase(id);
        }
        for (int i = 0; i < step.moves && !live.empty(); ++i) {
            move(randomLive());
        }
        for (int i = 0; i < step.shortLived; ++i) {
            // The point may reach the manager's pending changes but must be gone from them again
            // when the tiles are asked.
            const AnnotationID id = add();
            f.manager.removeAnnotation(id);
            live.erase(id);
        }
        for (int i = 0; i < step.movedTwice && !live.empty(); ++i) {
            const AnnotationID id = randomLive();
            // Two moves without a tile request between them: only the last position may be found,
            // and only once.
            move(id);
            move(id);
        }

        for (const CanonicalTileID& tile : tiles) {
            const LatLngBounds bounds(tile);
            // A multiset, so that a point returned twice for one tile does not pass as correct.
            std::multiset<AnnotationID> expected;
            for (const auto& [id, point] : live) {
                const auto [lon, lat] = point;
                // Checks each live point directly, with all four edges inclusive. The small margin
                // absorbs rounding in the tile's bounds, which would otherwise decide the points
                // lying on an edge.
                if (lon >= bounds.west() - 1e-9 && lon <= bounds.east() + 1e-9 &&
                    lat >= bounds.south() - 1e-9 && lat <= bounds.north() + 1e-9) {
                    expected.insert(id);
                }
            }
            std::multiset<AnnotationID> found;
            auto data = f.manager.getTileData(tile);
            if (data) {
                auto layer = data->getLayer(AnnotationManager::PointLayerID);
                for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                    // The feature carries the annotation's id, which ties it back to the test's
                    // record.
                    found.insert(std::get<std::uint64_t>(layer->getFeature(i)->getID()));
                }
            } else {
                // Null data is right only when no annotation is left; with points elsewhere the
                // tile has an empty layer instead.
                EXPECT_TRUE(live.empty()) << step.name;
            }
            ASSERT_EQ(found, expected)
                << step.name << " in tile " << int(tile.z) << "/" << tile.x << "/" << tile.y;
        }
    }
}

TEST(AnnotationManager, TileDataHoldsThePointsLayerAndEachShapeWithPiecesThere) {
    Fixture f;
    f.manager.addAnnotation(symbol(5, 5));
    const AnnotationID shape = f.manager.addAnnotation(fill());
    const std::string shapeLayer = AnnotationManager::ShapeLayerID + std::to_string(shape);

    // At zoom 4 a column is 22.5 degrees wide, so column 8 spans longitudes 0 to 22.5, and row 7
    // lies just north of the equator. The symbol at (5, 5) and the square from 0 to 10 are both
    // inside.
    auto data = f.manager.getTileData({4, 8, 7});
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->getLayer(shapeLayer), nullptr);
    EXPECT_EQ(data->getLayer(shapeLayer)->getFeature(0)->getType(), FeatureType::Polygon);
    EXPECT_EQ(data->getLayer(shapeLayer)->getFeature(0)->getID(), FeatureIdentifier(shape));

    // Far away: the points layer is there, empty, and the shape has no layer.
    data = f.manager.getTileData({4, 0, 0});
    // Annotations exist, if not here, so the data is not null.
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->getLayer(AnnotationManager::PointLayerID), nullptr);
    EXPECT_EQ(data->getLayer(AnnotationManager::PointLayerID)->featureCount(), 0u);
    EXPECT_EQ(data->getLayer(shapeLayer), nullptr);
    EXPECT_EQ(data->getLayer("never added"), nullptr);
}

TEST(AnnotationManager, UpdateStyleAddsTheSourceAndPointsLayerOnceAndShapesBelowIt) {
    Fixture f;
    auto* source = f.style->getSource(AnnotationManager::SourceID);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getType(), style::SourceType::Annotations);
    auto* points = dynamic_cast<style::SymbolLayer*>(f.style->getLayer(AnnotationManager::PointLayerID));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->getSourceLayer(), AnnotationManager::PointLayerID);
    // With overlap allowed and placement ignored, symbols neither give way to others nor push
    // others out.
    EXPECT_EQ(points->getIconAllowOverlap(), style::PropertyValue<bool>(true));
    EXPECT_EQ(points->getIconIgnorePlacement(), style::PropertyValue<bool>(true));
    ASSERT_TRUE(points->getIconImage().isDataDriven());
    // What the points layer makes of a symbol feature's "sprite".
    AnnotationTileData data;
    auto layer = data.addLayer(AnnotationManager::PointLayerID);
    // A feature made by hand with the same kind of property, so the icon expression can be
    // evaluated without going through the manager.
    layer->addFeature(0, FeatureType::Point, {{{0, 0}}}, {{"sprite", "pin"}});
    auto feature = layer->getFeature(0);
    style::expression::EvaluationContext context;
    context.zoom = 3;
    context.feature = feature.get();
    // The expression puts a prefix in front of the sprite's name. The result has to match the key
    // under which addImage stores the icon, or symbols would find no image.
    EXPECT_EQ(points->getIconImage().asExpression().evaluate(context, style::expression::Image()).id(),
              "org.vellora.annotations.pin");

    const AnnotationID first = f.manager.addAnnotation(line());
    const AnnotationID second = f.manager.addAnnotation(fill());
    // Called a second time for the same style: three layers and no more show that nothing is added
    // twice.
    f.manager.updateStyle();
    // Both shapes were added after the points layer existed, and still they have to end up below
    // it, the lower id first.
    const std::vector<std::string> expected{AnnotationManager::ShapeLayerID + std::to_string(first),
                                            AnnotationManager::ShapeLayerID + std::to_string(second),
                                            AnnotationManager::PointLayerID};
    EXPECT_EQ(layerIDs(*f.style), expected);

    // A new style: the shapes stack again in id order under the points layer, above the style's own.
    f.style->loadJSON(otherStyle);
    // The loaded style has only its background, so source and layers must be made again from what
    // the manager keeps.
    f.manager.updateStyle();
    std::vector<std::string> reloaded{"background"};
    reloaded.insert(reloaded.end(), expected.begin(), expected.end());
    EXPECT_EQ(layerIDs(*f.style), reloaded);
}

TEST(AnnotationManager, IconsComeBackWithEveryStyleAndASecondOneReplacesTheFirst) {
    Fixture f;
    PremultipliedImage red(Size{1, 1});
    // Four bytes per pixel: 0 is red and 3 is alpha.
    red.data[0] = 255;
    red.data[3] = 255;
    f.manager.addImage(std::make_unique<style::Image>("pin", red.clone(), 1.0f));
    const std::string key = "org.vellora.annotations.pin";
    // The style knows the image by the prefixed key, while the host names it only "pin".
    ASSERT_TRUE(f.style->getImage(key));
    EXPECT_EQ((*f.style->getImage(key))->image.data[0], 255);

    // Differs from the first image in size, pixel ratio and bytes, so each check below can tell
    // which of the two is in the style.
    PremultipliedImage blue(Size{2, 2});
    blue.data[2] = 255;
    f.manager.addImage(std::make_unique<style::Image>("pin", std::move(blue), 2.0f));
    ASSERT_TRUE(f.style->getImage(key));
    EXPECT_EQ((*f.style->getImage(key))->image.size, Size(2, 2));
    EXPECT_EQ((*f.style->getImage(key))->pixelRatio, 2.0f);

    f.style->loadJSON(emptyStyle);
    // Loading a style drops the images, so what comes back after updateStyle has to come from the
    // manager's own store.
    EXPECT_FALSE(f.style->getImage(key));
    f.manager.updateStyle();
    ASSERT_TRUE(f.style->getImage(key));
    EXPECT_EQ((*f.style->getImage(key))->image.size, Size(2, 2)) << "the replacement, not the first";
    EXPECT_EQ((*f.style->getImage(key))->image.data[2], 255);
}

TEST(AnnotationManager, AStyleLayerUnderThePointsLayersIdFailsUpdateStyle) {
    // Built without the fixture, whose constructor calls updateStyle and would throw before the
    // assertion is reached.
    auto style = makeStyle();
    style->loadJSON(R"({"version": 8, "sources": {}, "layers": [
        {"id": "org.vellora.annotations.points", "type": "background"}]})");
    AnnotationManager manager(*style);
    // A foreign layer under the reserved id is reported as an error and not adopted as the points
    // layer.
    EXPECT_THROW(manager.updateStyle(), std::runtime_error);
}

TEST(AnnotationManager, DestructionWaitsForARenderSideGuard) {
    auto style = makeStyle();
    // Held by a unique_ptr so that another thread can destroy the manager while the style lives
    // on.
    auto manager = std::make_unique<AnnotationManager>(*style);
    util::WeakPtr<AnnotationManager> handle = manager->makeWeakPtr();

    // Taken before the destroying thread starts; otherwise the manager might already be gone and
    // the guard empty.
    util::WeakPtrGuard guard = handle.lock();
    ASSERT_TRUE(guard);
    std::atomic<bool> destroyed = false;
    std::thread destroyer([&] {
        // Blocks inside the manager's destructor for as long as the guard is held, so destroyed is
        // set only afterwards.
        manager.reset();
        destroyed = true;
    });
    // Gives the other thread a chance to reach the destructor, without which the next check would
    // say little.
    for (int i = 0; i < 1000; i++) {
        std::this_thread::yield();
    }
    // Still alive under the guard: a render-side call may finish.
    EXPECT_FALSE(destroyed);
    handle.get(guard)->updateData();
    // Takes the count from 1 back to 0, the value the destructor waits for before it marks the
    // counter as invalid.
    guard.release();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(handle.expired());
    // Locking after the end yields an empty guard and does not wait.
    EXPECT_FALSE(handle.lock());
}
