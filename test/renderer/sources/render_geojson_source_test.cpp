/*
 * Tests how a GeoJSON render source forwards cluster queries to its data and how it asks for tiles
 * again when the data changes. A fake data object logs each query and each tile request, so the
 * tests compare those logs with what the source returns. The fixture creates the source on a
 * hand-run render scheduler and gives it a first update with the fake data attached. Individual
 * tests then query it, or update it again with other data or another map mode.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/sources/render_geojson_source.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include "actor/manual_scheduler.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

using namespace vlr;

namespace {

// Writes each cluster query as a line and answers with one feature whose "n" counts the calls.
class ClusterData final : public style::GeoJSONData {
public:
    // The callback is never called, so tiles get no content. The length of asked is simply the
    // number of tile requests made to this object.
    void getTile(const CanonicalTileID& id, TileCallback) override { asked.push_back(id); }
    FeatureCollection getChildren(std::uint32_t id) override {
        // Thrown before the call is logged. The query for this id must turn the exception into the
        // null value instead of letting it out.
        if (id == 404) {
            throw std::runtime_error("No cluster with the specified id.");
        }
        calls.push_back("children " + std::to_string(id));
        return answer();
    }
    FeatureCollection getLeaves(std::uint32_t id, std::uint32_t limit, std::uint32_t offset) override {
        calls.push_back("leaves " + std::to_string(id) + " " + std::to_string(limit) + " " +
                        std::to_string(offset));
        return answer();
    }
    std::uint8_t getClusterExpansionZoom(std::uint32_t id) override {
        calls.push_back("expansion-zoom " + std::to_string(id));
        return 7;
    }
    // The callers log their call first, so n is 1 for the first query after calls was cleared. The
    // id 9 lets a test recognise this feature in the result.
    FeatureCollection answer() {
        return {GeoJSONFeature{Point<double>{1, 2}, {{"n", std::uint64_t(calls.size())}}, std::uint64_t(9)}};
    }
    std::vector<std::string> calls;
    std::vector<CanonicalTileID> asked;
};

// Takes a Value rather than an integer so that the cases can pass signed and string ids too.
Feature cluster(Value id) {
    Feature feature;
    feature.properties["cluster_id"] = std::move(id);
    return feature;
}

using Args = std::optional<std::map<std::string, Value>>;

class RenderGeoJSONSourceTest : public ::testing::Test {
protected:
    // The render scheduler becomes current before the source is created, and the destructor drops
    // the source before restoring the previous one, so the source lives entirely under it.
    RenderGeoJSONSourceTest() {
        previous = Scheduler::getCurrent(false);
        Scheduler::setCurrent(render.get());
        auto base =
            std::make_shared<style::GeoJSONSource::Impl>("places", style::GeoJSONOptions::defaultOptions());
        // The impl is built in two steps: base carries the id and options, and this copy of it
        // adds the data.
        Immutable<style::Source::Impl> impl = std::make_shared<const style::GeoJSONSource::Impl>(*base, data);
        source = RenderSource::create(impl, SchedulerHandle(owner, background));
        source->update(impl, {}, false, false, parameters());
    }
    ~RenderGeoJSONSourceTest() override {
        source.reset();
        Scheduler::setCurrent(previous);
    }

    // Called anew for each update, so changes a test makes to transformState are picked up. Just
    // the map mode varies between calls.
    TileParameters parameters(MapMode mode = MapMode::Continuous) {
        return TileParameters{1.0f,
                              0,
                              transformState,
                              nullptr,
                              mode,
                              {},
                              imageManager,
                              glyphManager,
                              4,
                              SchedulerHandle(owner, background),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              nullptr};
    }
    // Returns a new impl on every call with the same id and options, so two results differ in
    // nothing but the data they carry.
    Immutable<style::Source::Impl> implWith(std::shared_ptr<style::GeoJSONData> d) {
        auto base =
            std::make_shared<style::GeoJSONSource::Impl>("places", style::GeoJSONOptions::defaultOptions());
        return std::make_shared<const style::GeoJSONSource::Impl>(*base, std::move(d));
    }
    // The cast is unchecked and relies on the source being a tile source, which holds for what the
    // fixture creates.
    std::size_t tileCount() const {
        return static_cast<const RenderTileSource&>(*source).getTilePyramid().getTiles().size();
    }

    // Tiles release their data on the pool and the source waits for it on destruction.
    std::shared_ptr<Scheduler> background = Scheduler::getBackground();
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous = nullptr;
    // Both the handle given to the factory and those in the update parameters carry this one
    // identity.
    const util::UniqueIdentity owner = util::makeUniqueIdentity();
    TransformState transformState;
    std::shared_ptr<ImageManager> imageManager = std::make_shared<ImageManager>();
    std::shared_ptr<GlyphManager> glyphManager = std::make_shared<GlyphManager>();
    std::shared_ptr<ClusterData> data = std::make_shared<ClusterData>();
    std::unique_ptr<RenderSource> source;
};

} // namespace

TEST_F(RenderGeoJSONSourceTest, TheFactoryMakesIt) {
    EXPECT_NE(dynamic_cast<RenderGeoJSONSource*>(source.get()), nullptr);
}

TEST_F(RenderGeoJSONSourceTest, ClusterQueriesReachTheData) {
    struct Case {
        const char* extension;
        const char* field;
        Value clusterId;
        Args args;
        // Empty when the query must give the null value without asking the data.
        std::string call;
    };
    // An offset counts only along with a usable limit. Alone it is ignored, and the data is asked
    // with the defaults, limit 10 and offset 0.
    const std::map<std::string, Value> offsetOnly{{"offset", std::uint64_t(5)}};
    const std::map<std::string, Value> both{{"limit", std::uint64_t(3)}, {"offset", std::uint64_t(5)}};
    // A limit must be an unsigned integer. A signed 3 or a double 3.0 is passed over, and the
    // valid offset 5 goes with it, giving 10 and 0.
    const std::map<std::string, Value> signedLimit{{"limit", std::int64_t(3)}, {"offset", std::uint64_t(5)}};
    const std::map<std::string, Value> doubleLimit{{"limit", 3.0}};
    // The reverse case keeps the limit: a signed offset alone falls back to 0, giving 3 and 0.
    const std::map<std::string, Value> signedOffset{{"limit", std::uint64_t(3)}, {"offset", std::int64_t(5)}};
    const std::vector<Case> cases{
        {"supercluster", "children", std::uint64_t(12), std::nullopt, "children 12"},
        {"supercluster", "leaves", std::uint64_t(12), std::nullopt, "leaves 12 10 0"},
        {"supercluster", "leaves", std::uint64_t(12), offsetOnly, "leaves 12 10 0"},
        {"supercluster", "leaves", std::uint64_t(12), both, "leaves 12 3 5"},
        {"supercluster", "leaves", std::uint64_t(12), signedLimit, "leaves 12 10 0"},
        {"supercluster", "leaves", std::uint64_t(12), doubleLimit, "leaves 12 10 0"},
        {"supercluster", "leaves", std::uint64_t(12), signedOffset, "leaves 12 3 0"},
        {"supercluster", "expansion-zoom", std::uint64_t(12), std::nullopt, "expansion-zoom 12"},
        {"superclusterx", "children", std::uint64_t(12), std::nullopt, ""},
        {"supercluste", "children", std::uint64_t(12), std::nullopt, ""},
        {"Supercluster", "children", std::uint64_t(12), std::nullopt, ""},
        {"supercluster", "parents", std::uint64_t(12), std::nullopt, ""},
        {"supercluster", "children", std::int64_t(12), std::nullopt, ""},
        {"supercluster", "children", std::string("12"), std::nullopt, ""},
        {"supercluster", "children", std::uint64_t(404), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty log, so it must hold exactly one call afterwards and the
        // answer's n must be 1.
        data->calls.clear();
        const FeatureExtensionValue result =
            source->queryFeatureExtensions(cluster(c.clusterId), c.extension, c.field, c.args);
        const std::string what = std::string(c.extension) + " " + c.field + " " + c.call;
        if (c.call.empty()) {
            EXPECT_EQ(result, FeatureExtensionValue(Value())) << what;
            continue;
        }
        EXPECT_EQ(data->calls, std::vector<std::string>{c.call}) << what;
        if (std::string(c.field) == "expansion-zoom") {
            // The data answers with an 8-bit 7, which the query returns widened to an unsigned
            // 64-bit value.
            EXPECT_EQ(result, FeatureExtensionValue(Value(std::uint64_t(7)))) << what;
        } else {
            // Null when the result holds a plain value instead of features. The assertion below
            // then ends the test before the pointer is used.
            const auto* features = std::get_if<std::vector<Feature>>(&result);
            ASSERT_NE(features, nullptr) << what;
            ASSERT_EQ(features->size(), 1u) << what;
            EXPECT_EQ(features->front().id, FeatureIdentifier(std::uint64_t(9))) << what;
            EXPECT_EQ(features->front().properties.at("n"), Value(std::uint64_t(1))) << what;
        }
    }
    EXPECT_EQ(source->queryFeatureExtensions(Feature{}, "supercluster", "children", std::nullopt),
              FeatureExtensionValue(Value()))
        << "no cluster_id";
}

TEST_F(RenderGeoJSONSourceTest, DataThatIsGoneAnswersNothing) {
    auto base =
        std::make_shared<style::GeoJSONSource::Impl>("places", style::GeoJSONOptions::defaultOptions());
    // Drops the fixture's own reference, then updates the source with an impl that never had data
    // attached. The cluster query has nothing to ask and gives the null value.
    data.reset();
    source->update(base, {}, false, false, parameters());
    EXPECT_EQ(
        source->queryFeatureExtensions(cluster(std::uint64_t(1)), "supercluster", "children", std::nullopt),
        FeatureExtensionValue(Value()));
}

TEST_F(RenderGeoJSONSourceTest, NewDataReloadsTheTilesInPlaceOrRebuildsThemInAStillImage) {
    transformState.setSize({512, 512});
    transformState.setLatLngZoom(LatLng(0, 0), 2);
    const auto first = implWith(data);
    source->update(first, {}, true, false, parameters());
    const std::size_t tiles = tileCount();
    // With no tiles, the count comparisons below would hold trivially as 0 == 0.
    ASSERT_GT(tiles, 0u);
    ASSERT_EQ(data->asked.size(), tiles);

    // Passes the very same impl again, so the request count must stay where it was.
    source->update(first, {}, true, false, parameters());
    EXPECT_EQ(data->asked.size(), tiles) << "the same data asks nothing again";

    auto second = std::make_shared<ClusterData>();
    source->update(implWith(second), {}, true, false, parameters());
    EXPECT_EQ(tileCount(), tiles);
    EXPECT_EQ(second->asked.size(), tiles) << "every tile asks the new data, none is made";

    auto third = std::make_shared<ClusterData>();
    // The view has not moved, so the rebuilt set has as many tiles as before and each asks the
    // third data once.
    source->update(implWith(third), {}, true, false, parameters(MapMode::Static));
    EXPECT_EQ(third->asked.size(), tiles) << "the tiles were dropped and made afresh";
    // Runs what the updates queued on the render scheduler while the source still exists; the
    // fixture destroys it afterwards.
    render->runAll();
}
