/*
 * Drives a loader that stands between a host, which supplies GeoJSON on request, and the tiles
 * waiting for it. A fetch registers a tile's callback and asks the host unless data for that
 * canonical tile is already kept; setTileData then serves the registered tiles and keeps the data.
 * Tiles that differ only in wrap or overscaled zoom share this data, which lasts until it is
 * invalidated or the last of them is removed. Host calls and deliveries are recorded in separate
 * lists so that the tests can compare both.
 */
#include <vlr/tile/custom_tile_loader.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

namespace {

std::string name(const CanonicalTileID& id) {
    return std::to_string(id.z) + "/" + std::to_string(id.x) + "/" + std::to_string(id.y);
}

const GeoJSON pointData = Geometry(Point<double>{1, 2});
const GeoJSON lineData = Geometry(LineString<double>{{0, 0}, {1, 1}});

// A loader whose host writes each call as a line, and tiles that keep what they receive.
class CustomTileLoaderTest : public ::testing::Test {
protected:
    // The name marks the registration, so received shows which callback was served, and in what
    // order.
    CustomTileLoader::DataCallback tile(const std::string& tileName) {
        return [this, tileName](GeoJSON data) { received.emplace_back(tileName, std::move(data)); };
    }
    // Empties the log while returning it, so a check sees just the host calls made since the
    // previous take().
    std::vector<std::string> take() { return std::exchange(host, {}); }

    std::vector<std::string> host;
    std::vector<std::pair<std::string, GeoJSON>> received;
    // Declared after host and received: members are destroyed in reverse order, so the loader goes
    // before the lists that its functions and callbacks write to.
    CustomTileLoader loader{[this](const CanonicalTileID& id) { host.push_back("fetch " + name(id)); },
                            [this](const CanonicalTileID& id) { host.push_back("cancel " + name(id)); }};
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(CustomTileLoaderTest, AsksTheHostOncePerTile) {
    loader.fetchTile({3, 0, {3, 1, 2}}, tile("a"));
    EXPECT_EQ(take(), Lines{"fetch 3/1/2"});
    loader.fetchTile({3, 0, {3, 1, 2}}, tile("a again"));
    EXPECT_TRUE(take().empty()) << "the tile asked before";

    loader.fetchTile({3, 1, {3, 1, 2}}, tile("b"));
    EXPECT_EQ(take(), Lines{"fetch 3/1/2"}) << "another copy of the world, no data yet";
    loader.setTileData({3, 1, 2}, pointData);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, "a again") << "the newer callback of the tile that asked twice";
    EXPECT_EQ(received[1].first, "b");
    EXPECT_EQ(received[1].second, pointData);

    loader.fetchTile({3, -1, {3, 1, 2}}, tile("c"));
    EXPECT_TRUE(take().empty()) << "served from the kept data";
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], (std::pair<std::string, GeoJSON>{"c", pointData}));
}

TEST_F(CustomTileLoaderTest, DropsDataNobodyWaitsFor) {
    // No tile is registered yet, so this data is not kept and the fetch below still has to ask the
    // host.
    loader.setTileData({2, 1, 1}, pointData);
    loader.fetchTile({2, 0, {2, 1, 1}}, tile("a"));
    EXPECT_EQ(take(), Lines{"fetch 2/1/1"});
    EXPECT_TRUE(received.empty());
}

TEST_F(CustomTileLoaderTest, CancelsAndRemovesTiles) {
    loader.cancelTile({2, 0, {2, 1, 1}});
    loader.removeTile({2, 0, {2, 1, 1}});
    EXPECT_TRUE(take().empty()) << "nothing registered";

    loader.fetchTile({2, 0, {2, 1, 1}}, tile("a"));
    loader.fetchTile({3, 0, {2, 1, 1}}, tile("b"));
    loader.setTileData({2, 1, 1}, pointData);
    EXPECT_EQ(take(), (Lines{"fetch 2/1/1", "fetch 2/1/1"}));

    loader.cancelTile({2, 0, {2, 1, 1}});
    EXPECT_EQ(take(), Lines{"cancel 2/1/1"});
    // Adds two deliveries to the earlier two: the cancelled tile and the one at overscaled zoom 3
    // both get the new data.
    loader.setTileData({2, 1, 1}, lineData);
    EXPECT_EQ(received.size(), 4u) << "a cancelled tile stays registered";

    loader.removeTile({2, 0, {2, 1, 1}});
    EXPECT_EQ(take(), Lines{"cancel 2/1/1"});
    loader.fetchTile({4, 0, {2, 1, 1}}, tile("c"));
    EXPECT_TRUE(take().empty()) << "the data stays for the other tile";
    EXPECT_EQ(received.back(), (std::pair<std::string, GeoJSON>{"c", lineData}));

    // Removal tells the host to cancel even when the data has long been delivered, once for each
    // tile removed.
    loader.removeTile({3, 0, {2, 1, 1}});
    loader.removeTile({4, 0, {2, 1, 1}});
    EXPECT_EQ(take(), (Lines{"cancel 2/1/1", "cancel 2/1/1"}));
    loader.fetchTile({2, 0, {2, 1, 1}}, tile("d"));
    EXPECT_EQ(take(), Lines{"fetch 2/1/1"}) << "the data went with the last tile";
}

TEST_F(CustomTileLoaderTest, InvalidatingAsksAgainForTilesInUse) {
    loader.fetchTile({1, 0, {1, 0, 0}}, tile("nw"));
    loader.fetchTile({1, 0, {1, 1, 1}}, tile("se"));
    loader.fetchTile({2, 0, {2, 3, 0}}, tile("ne"));
    loader.setTileData({1, 0, 0}, pointData);
    EXPECT_EQ(take(), (Lines{"fetch 1/0/0", "fetch 1/1/1", "fetch 2/3/0"}));

    loader.invalidateTile({1, 0, 0});
    loader.invalidateTile({5, 0, 0});
    EXPECT_EQ(take(), Lines{"fetch 1/0/0"}) << "only a tile in use is asked for";
    loader.fetchTile({2, 0, {1, 0, 0}}, tile("nw deeper"));
    EXPECT_EQ(take(), Lines{"fetch 1/0/0"}) << "the invalidated data is not handed out";
    EXPECT_EQ(received.size(), 1u);

    // Within the far north-east tile only; 1/0/0 ends at the meridian and 1/1/1 at the equator.
    loader.invalidateRegion(LatLngBounds(LatLng{70, 100}, LatLng{80, 170}));
    // At zoom 2, column 3 spans longitudes 90 to 180 and row 0 latitudes above about 66.5, so the
    // region fits inside 2/3/0.
    EXPECT_EQ(take(), Lines{"fetch 2/3/0"});
    // Two tiles use 1/0/0 by now, at overscaled zooms 1 and 2, yet the host is asked for it once:
    // invalidation works per canonical tile.
    loader.invalidateRegion(LatLngBounds(LatLng{-80, -170}, LatLng{80, 170}));
    EXPECT_EQ(take(), (Lines{"fetch 1/0/0", "fetch 1/1/1", "fetch 2/3/0"})) << "in tile order";
}

TEST(CustomTileLoader, EmptyHostFunctionsAreNotCalled) {
    // Calling an empty std::function throws std::bad_function_call, so the steps that would reach
    // the host are all run here. The tile stays registered through cancel and invalidate and
    // receives its data once.
    CustomTileLoader loader({}, {});
    std::vector<GeoJSON> received;
    loader.fetchTile({1, 0, {1, 0, 0}}, [&](GeoJSON data) { received.push_back(std::move(data)); });
    loader.cancelTile({1, 0, {1, 0, 0}});
    loader.invalidateTile({1, 0, 0});
    loader.setTileData({1, 0, 0}, pointData);
    loader.removeTile({1, 0, {1, 0, 0}});
    EXPECT_EQ(received, std::vector<GeoJSON>{pointData});
}
