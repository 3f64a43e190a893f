/*
 * Exercises a store that keeps feature state by source layer and feature id. Updates and removals
 * queue up until coalesceChanges merges them and passes the result to the tiles. A read through
 * the store sees queued updates at once, while the stub tile's featureStates shows just what a
 * coalesce has delivered. The tests therefore queue changes, coalesce, and compare the store's
 * answer with the tile's copy.
 */
#include "renderer/stub_tile.hpp"

#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/source_feature_state.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace vlr {
namespace {

using test::StubTile;

class SourceFeatureStateTest : public ::testing::Test {
protected:
    SourceFeatureStateTest() { tiles.emplace_back(UnwrappedTileID(0, {1, 0, 0}), tile); }

    FeatureState read(const std::optional<std::string>& layer, const std::string& feature) const {
        // Seeded with a key that no test stores, so a getState that merged into its output instead
        // of replacing it would fail every comparison, the empty ones included.
        FeatureState result{{"stale", Value(true)}};
        store.getState(result, layer, feature);
        return result;
    }

    SourceFeatureState store;
    // Declared before tiles, so it is built before the render tile made from it and destroyed
    // after it.
    StubTile tile{OverscaledTileID(1, 0, 0)};
    std::vector<RenderTile> tiles;
};

TEST_F(SourceFeatureStateTest, StateSetIsReadBeforeTheNextFrame) {
    store.updateState("roads", "7", {{"hover", Value(true)}});
    EXPECT_EQ(read("roads", "7"), (FeatureState{{"hover", Value(true)}}));
    // The update is readable from the store, but no coalesce has run, so the tile has received
    // nothing.
    EXPECT_FALSE(tile.featureStates);

    store.coalesceChanges(tiles);
    store.updateState("roads", "7", {{"hover", Value(false)}, {"selected", Value(true)}});
    // Pending values win over current ones.
    EXPECT_EQ(read("roads", "7"), (FeatureState{{"hover", Value(false)}, {"selected", Value(true)}}));
    ASSERT_TRUE(tile.featureStates);
    // The tile still holds hover = true from the coalesce, although the store already reads false.
    EXPECT_EQ(tile.featureStates->at("roads").at("7"), (FeatureState{{"hover", Value(true)}}));
}

TEST_F(SourceFeatureStateTest, MissingFeatureReadsEmpty) {
    EXPECT_TRUE(read("roads", "1").empty());
    // An update without keys counts as no change, so the coalesce below leaves the tile's optional
    // unset.
    store.updateState("roads", "1", {});
    store.coalesceChanges(tiles);
    EXPECT_FALSE(tile.featureStates);
}

TEST_F(SourceFeatureStateTest, StateWithoutSourceLayerIsStoredUnderTheEmptyName) {
    store.updateState(std::nullopt, "1", {{"a", Value(1.0)}});
    EXPECT_EQ(read("", "1"), (FeatureState{{"a", Value(1.0)}}));
    store.coalesceChanges(tiles);
    ASSERT_TRUE(tile.featureStates);
    EXPECT_EQ(tile.featureStates->at("").at("1"), (FeatureState{{"a", Value(1.0)}}));
    // The removal names no layer either and must reach the entry the update made. That entry's
    // single key goes, so the read comes back empty.
    store.removeState(std::nullopt, std::string("1"), std::string("a"));
    store.coalesceChanges(tiles);
    EXPECT_TRUE(read("", "1").empty());
}

TEST_F(SourceFeatureStateTest, WholeLayerRemovalFollowedBySetLosesTheNewValue) {
    store.updateState("roads", "1", {{"a", Value(1.0)}});
    store.coalesceChanges(tiles);
    store.removeState("roads", std::nullopt, std::nullopt);
    store.updateState("roads", "1", {{"b", Value(2.0)}});
    store.coalesceChanges(tiles);
    EXPECT_TRUE(read("roads", "1").empty());
    // The tile learns of the removal through an empty state under the feature's id, not through a
    // missing id.
    EXPECT_TRUE(tile.featureStates->at("roads").at("1").empty());
}

TEST_F(SourceFeatureStateTest, RemovalsOfKeysAndFeatures) {
    store.updateState("roads", "1", {{"a", Value(1.0)}, {"b", Value(2.0)}});
    store.updateState("roads", "2", {{"a", Value(1.0)}});
    store.coalesceChanges(tiles);

    // A key only pending is gone after the frame.
    store.updateState("roads", "1", {{"c", Value(3.0)}});
    store.removeState("roads", std::string("1"), std::string("c"));
    // A second key removal in the same layer is kept, not dropped.
    store.removeState("roads", std::string("2"), std::string("a"));
    store.coalesceChanges(tiles);
    EXPECT_EQ(read("roads", "1"), (FeatureState{{"a", Value(1.0)}, {"b", Value(2.0)}}));
    EXPECT_TRUE(read("roads", "2").empty());

    // The whole state of a feature goes, also with pending changes.
    store.updateState("roads", "1", {{"d", Value(4.0)}});
    // Without a key the removal covers the whole feature: a and b, already coalesced, and d, still
    // pending.
    store.removeState("roads", std::string("1"), std::nullopt);
    store.coalesceChanges(tiles);
    EXPECT_TRUE(read("roads", "1").empty());
    EXPECT_TRUE(tile.featureStates->at("roads").at("1").empty());
}

TEST_F(SourceFeatureStateTest, UnchangedLayersReachEveryTileEachFrame) {
    store.updateState("roads", "1", {{"a", Value(1.0)}});
    store.updateState("water", "2", {{"b", Value(2.0)}});
    store.coalesceChanges(tiles);

    // Joins after the first coalesce, so whatever it holds came from the second one.
    StubTile later(OverscaledTileID(1, 1, 0));
    std::vector<RenderTile> both;
    both.emplace_back(UnwrappedTileID(0, {1, 0, 0}), tile);
    both.emplace_back(UnwrappedTileID(0, {1, 1, 0}), later);
    store.updateState("roads", "3", {{"c", Value(3.0)}});
    store.coalesceChanges(both);
    ASSERT_TRUE(later.featureStates);
    // The changed layer carries its changed features, the others all of theirs.
    EXPECT_EQ(later.featureStates->at("roads").size(), 1u);
    EXPECT_TRUE(later.featureStates->at("roads").contains("3"));
    EXPECT_EQ(later.featureStates->at("water").at("2"), (FeatureState{{"b", Value(2.0)}}));

    // Clearing the copy shows what the next coalesce delivers by itself. Nothing is queued, so
    // roads now counts as unchanged and arrives whole, with features 1 and 3.
    later.featureStates.reset();
    store.coalesceChanges(both);
    ASSERT_TRUE(later.featureStates);
    EXPECT_EQ(later.featureStates->at("roads").size(), 2u);
}

} // namespace
} // namespace vlr
