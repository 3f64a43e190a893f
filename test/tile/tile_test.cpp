/*
 * Checks the state a tile keeps in its base class: its starting flags, how completeness follows
 * from loaded and pending, the passing of actions to an observer, the names of actions and the
 * debug log. A small subclass writes the inherited flags directly, so the tests need neither data
 * nor a worker. The observer is handed over as a raw pointer, so a test that records actions
 * declares its observer before the tile and thereby destroys it after.
 */
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace vlr;

namespace {

// Exposes the flags that the kinds of tile set.
class TestTile final : public Tile {
public:
    TestTile(Kind kind_, OverscaledTileID id_, TileObserver* observer_)
        : Tile(kind_, id_, "source", observer_) {}

    std::unique_ptr<TileRenderData> createRenderData() override { return nullptr; }
    void cancel() override {}
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return false; }

    // Sets the three flags independently and tells no observer. Combinations such as loaded and
    // pending together are deliberate input for the completeness test and the dump.
    void set(bool renderable_, bool loaded_, bool pending_) {
        renderable = renderable_;
        loaded = loaded_;
        pending = pending_;
    }
};

class RecordingObserver final : public TileObserver {
public:
    void onTileAction(const OverscaledTileID& id, const std::string& sourceID, TileAction action) override {
        // Stores copies of the ID and the source name, so that entries stay readable after the
        // references passed in have gone.
        actions.emplace_back(id, sourceID, action);
    }
    std::vector<std::tuple<OverscaledTileID, std::string, TileAction>> actions;
};

} // namespace

TEST(Tile, StartsWithEveryFlagClear) {
    // The five numbers are overscaled zoom 4, wrap 0 and canonical tile 3/5/2, which the dump
    // prints as "3/5/2=>4".
    TestTile tile(Tile::Kind::Raster, {4, 0, 3, 5, 2}, nullptr);
    EXPECT_EQ(tile.kind, Tile::Kind::Raster);
    EXPECT_EQ(tile.id, OverscaledTileID(4, 0, 3, 5, 2));
    EXPECT_EQ(tile.sourceID, "source");
    EXPECT_FALSE(tile.isRenderable());
    EXPECT_FALSE(tile.isLoaded());
    EXPECT_FALSE(tile.isPending());
    EXPECT_FALSE(tile.isComplete());
    EXPECT_FALSE(tile.hasTriedOptional());
    EXPECT_FALSE(tile.usedByRenderedLayers);
    EXPECT_FALSE(tile.modified);
    EXPECT_FALSE(tile.expires);
    EXPECT_FALSE(tile.holdForFade());
    EXPECT_EQ(tile.getQueryPadding({}), 0.0f);
}

TEST(Tile, CompleteIsLoadedAndNotPending) {
    TestTile tile(Tile::Kind::Geometry, {3, 1, 1}, nullptr);
    tile.set(false, true, true);
    EXPECT_FALSE(tile.isComplete());
    tile.set(false, true, false);
    EXPECT_TRUE(tile.isComplete());
    // Not being pending is not enough: a tile that has loaded nothing stays incomplete.
    tile.set(false, false, false);
    EXPECT_FALSE(tile.isComplete());
}

TEST(Tile, ReportsActionsToItsObserver) {
    RecordingObserver observer;
    TestTile tile(Tile::Kind::Geometry, {6, -1, 5, 3, 4}, &observer);
    tile.notifyTileAction(TileAction::StartParse);
    tile.notifyTileAction(TileAction::Cancelled);
    ASSERT_EQ(observer.actions.size(), 2u);
    EXPECT_EQ(observer.actions[0],
              std::make_tuple(OverscaledTileID(6, -1, 5, 3, 4), "source", TileAction::StartParse));
    EXPECT_EQ(std::get<2>(observer.actions[1]), TileAction::Cancelled);
}

TEST(Tile, WithoutObserverReportsIntoTheVoid) {
    TestTile tile(Tile::Kind::Geometry, {3, 1, 1}, nullptr);
    // There is no expectation here; the test passes when a null observer is left uncalled and both
    // tiles return normally.
    tile.notifyTileAction(TileAction::Error);
    TestTile other(Tile::Kind::Geometry, {3, 1, 2}, nullptr);
    other.notifyTileAction(TileAction::EndParse);
}

TEST(Tile, ActionNames) {
    const std::vector<std::pair<int, const char*>> names = {
        {0, "RequestedFromCache"},
        {1, "RequestedFromNetwork"},
        {2, "LoadFromNetwork"},
        {3, "LoadFromCache"},
        {4, "StartParse"},
        {5, "EndParse"},
        {6, "Error"},
        {7, "Cancelled"},
        {8, "NullOp"},
    };
    // Casting from integers pins the numeric value of each action as well as its name, so
    // reordering the enumerators fails here.
    for (const auto& [value, name] : names) {
        EXPECT_EQ(tileActionName(static_cast<TileAction>(value)), name) << value;
    }
    EXPECT_FALSE(tileActionName(static_cast<TileAction>(9)));
}

TEST(Tile, DebugDump) {
    struct Case {
        std::uint8_t kind;
        bool renderable, loaded, pending;
        std::vector<std::string> lines;
    };
    // The lines hold kind, ID, renderable, complete and loaded, where complete is derived: the
    // Raster row is loaded but still pending, so it prints "no" for complete and "yes" for loaded.
    // Kind 3 has no name and prints "Unknown".
    const Case cases[] = {
        {0, true, true, false, {"Geometry", "3/5/2=>4", "yes", "yes", "yes"}},
        {1, false, true, true, {"Raster", "3/5/2=>4", "no", "no", "yes"}},
        {2, false, false, false, {"RasterDEM", "3/5/2=>4", "no", "no", "no"}},
        {3, true, false, true, {"Unknown", "3/5/2=>4", "yes", "no", "no"}},
    };
    const char* labels[] = {
        "Tile::Kind: ", "Tile::id: ", "Tile::renderable: ", "Tile::complete: ", "Tile::loaded: "};
    for (const auto& c : cases) {
        test::LogLines log;
        TestTile tile(static_cast<Tile::Kind>(c.kind), {4, 0, 3, 5, 2}, nullptr);
        tile.set(c.renderable, c.loaded, c.pending);
        tile.logDebugState();
        // This is the last of the five labels, so once it has come the other four are expected to
        // be there to count.
        ASSERT_TRUE(log.waitFor("Tile::loaded: "));
        const auto lines = log.with("Tile::");
        ASSERT_EQ(lines.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            // Severity Info, event General, the label and its value ending the message.
            const std::string expected = "[General]: " + std::string(labels[i]) + c.lines[i] + "\"";
            EXPECT_NE(lines[i].find("INFO"), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i];
        }
    }
}
