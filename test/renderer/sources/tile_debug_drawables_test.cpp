/*
 * Tests how a tile source's render item keeps its debug drawables up to date: outline text in
 * group 0, text in group 1 and tile borders in group 2. The groups live in a map that outlasts the
 * item, so each updateDebugDrawables() call must compare what is there with the current tiles,
 * options and debug buckets. Tests make an item from a list of stub tiles, run the update one or
 * more times on the same map and then read the groups' names, tiles and drawable ids.
 */
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/shaders/debug_ubo.hpp>

#include "renderer/layers/layer_test_frame.hpp"
#include "renderer/stub_tile.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vlr;
using test::StubTile;

namespace {

using Groups = std::map<std::int32_t, std::shared_ptr<LayerGroupBase>>;

// The frame's render tiles of one source, each with a debug bucket unless asked otherwise.
struct SourceTiles {
    explicit SourceTiles(std::string source_)
        : source(std::move(source_)) {}

    // Adds to two lists that item() reads by the same index, so both must grow together. A tile
    // without a bucket gets a null one, as when debugging is off.
    void add(const OverscaledTileID& id, bool needsRendering = true, bool withBucket = true) {
        tiles.push_back(std::make_unique<StubTile>(id, nullptr, source));
        stubs.push_back({id, needsRendering, withBucket ? newBucket(id, false) : nullptr});
    }

    // The completeness flag is the one input that differs between two buckets of the same tile
    // here. Changing it stands for a tile that has finished loading.
    std::shared_ptr<const DebugBucket> newBucket(const OverscaledTileID& id, bool complete) const {
        return std::make_shared<DebugBucket>(id, true, complete, std::nullopt, std::nullopt, 0x4, source);
    }

    // Builds new render tiles on each call but passes on the same bucket pointers, as successive
    // frames do while the text is unchanged. The render tiles refer to the stubs, so this object
    // must outlive the item.
    TileSourceRenderItem item() const {
        auto storage = std::make_shared<std::vector<RenderTile>>();
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // The reference is used up within this pass of the loop; the next emplace_back may
            // move the storage.
            RenderTile& tile = storage->emplace_back(stubs[i].id.toUnwrapped(), *tiles[i]);
            tile.needsRendering = stubs[i].needsRendering;
            // The identity puts 1 in the first matrix element, which the uniform buffer test looks
            // for.
            matrix::identity(tile.matrix);
            tile.debugBucket = stubs[i].bucket;
        }
        return TileSourceRenderItem(storage, source);
    }

    struct Stub {
        OverscaledTileID id;
        bool needsRendering;
        std::shared_ptr<const DebugBucket> bucket;
    };
    std::string source;
    std::vector<std::unique_ptr<StubTile>> tiles;
    std::vector<Stub> stubs;
};

// Drawable name and tile of every drawable of a group.
std::multiset<std::pair<std::string, OverscaledTileID>> contents(const Groups& groups, std::int32_t key) {
    std::multiset<std::pair<std::string, OverscaledTileID>> result;
    const auto found = groups.find(key);
    if (found == groups.end()) {
        return result;
    }
    static_cast<const TileLayerGroup&>(*found->second)
        .visitTileDrawables([&](RenderPass pass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
            EXPECT_EQ(pass, RenderPass::Translucent);
            EXPECT_EQ(drawable.getTileID(), id);
            result.emplace(drawable.getName(), id);
        });
    return result;
}

// Also checks that each group's layer index equals its map key, since the key alone would not show
// a group created with the wrong index.
std::set<std::int32_t> keys(const Groups& groups) {
    std::set<std::int32_t> result;
    for (const auto& [key, group] : groups) {
        result.insert(key);
        EXPECT_EQ(group->getLayerIndex(), key);
    }
    return result;
}

const OverscaledTileID a(1, 0, 0);
const OverscaledTileID b(1, 1, 0);

} // namespace

TEST(TileDebugDrawables, EachOptionKeepsItsGroupsAndAllOffEmptiesThem) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("DebugShader");
    SourceTiles tiles("streets");
    tiles.add(a);
    const auto item = tiles.item();
    struct Case {
        std::uint32_t options;
        std::set<std::int32_t> groups;
    };
    // The cases share one map, so each starts from the groups the previous one left. Going from
    // 0x2 to 0x4, for example, must remove group 2 as well as add groups 0 and 1.
    const Case cases[] = {
        {0x2, {2}},    {0x4, {0, 1}}, {0x8, {0, 1}}, {0x2 | 0x4, {0, 1, 2}},
        {0x4, {0, 1}}, // borders off: the text groups stay
        {0x10, {}},    // collision boxes alone are none of these
        {0x2, {2}},    {0, {}},
    };
    Groups groups;
    for (const Case& c : cases) {
        frame.parameters->debugOptions = c.options;
        item.updateDebugDrawables(groups, *frame.parameters);
        EXPECT_EQ(keys(groups), c.groups) << c.options;
    }
}

TEST(TileDebugDrawables, GroupsAreNamedAndDrawablesCarryTheirSourceTileAndColour) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("DebugShader");
    frame.parameters->pixelRatio = 2;
    frame.parameters->debugOptions = 0x2 | 0x4;
    SourceTiles tiles("streets");
    tiles.add(a);
    Groups groups;
    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    ASSERT_EQ(keys(groups), (std::set<std::int32_t>{0, 1, 2}));
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "debug-text-outline"}, {1, "debug-text"}, {2, "debug-border"}};
    for (const auto& [key, name] : names) {
        EXPECT_EQ(groups[key]->getName(), name);
        // The name is made of a fixed prefix and the source's name. Several sources share a group,
        // so the name is what tells their drawables apart.
        EXPECT_EQ(contents(groups, key),
                  (std::multiset<std::pair<std::string, OverscaledTileID>>{{"debug-streets", a}}));
    }
    const std::pair<std::int32_t, std::array<float, 4>> colours[] = {
        {0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}, {2, {1, 0, 0, 1}}};
    for (const auto& [key, colour] : colours) {
        static_cast<TileLayerGroup&>(*groups[key]).visitDrawables([&](const gfx::Drawable& drawable) {
            const auto bytes = test::slotBytes(drawable.getUniformBuffers(), 3);
            // The size is checked before the bytes are read as a DebugUBO. Inside the lambda a
            // failed ASSERT leaves just this call, not the whole test.
            ASSERT_EQ(bytes.size(), 96u);
            const auto ubo = test::blockOf<shaders::DebugUBO>(bytes);
            EXPECT_EQ(ubo.u_color, colour) << key;
            EXPECT_EQ(ubo.u_overlay_scale, 1.0f);
            EXPECT_EQ(ubo.u_matrix[0], 1.0f) << "the render tile's matrix";
            EXPECT_FALSE(drawable.getEnableDepth());
            EXPECT_NE(drawable.getTexture(0), nullptr) << "the transparent overlay texel";
        });
    }
}

TEST(TileDebugDrawables, TilesNoLongerRenderedLoseTheirsAndOtherSourcesKeepTheirs) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("DebugShader");
    frame.parameters->debugOptions = 0x2 | 0x4;
    SourceTiles streets("streets");
    streets.add(a);
    streets.add(b);
    SourceTiles water("water");
    water.add(a);
    Groups groups;
    streets.item().updateDebugDrawables(groups, *frame.parameters);
    water.item().updateDebugDrawables(groups, *frame.parameters);
    // One border drawable per source and tile: streets on both tiles and water on the first. The
    // same tile in two sources counts twice.
    EXPECT_EQ(contents(groups, 2).size(), 3u);

    // A second list under the same source name plays the next frame, in which the first tile is no
    // longer rendered. The update must remove streets from that tile without touching water, which
    // has a drawable there too.
    SourceTiles fewer("streets");
    fewer.add(b);
    fewer.item().updateDebugDrawables(groups, *frame.parameters);
    const std::multiset<std::pair<std::string, OverscaledTileID>> expected{{"debug-streets", b},
                                                                           {"debug-water", a}};
    for (const std::int32_t key : {0, 1, 2}) {
        EXPECT_EQ(contents(groups, key), expected) << key;
    }
    // The same tiles again: the drawables are kept, not doubled.
    fewer.item().updateDebugDrawables(groups, *frame.parameters);
    EXPECT_EQ(contents(groups, 2), expected);
}

TEST(TileDebugDrawables, WithoutBucketNothingAndUnusedTilesGetOnlyTheOutline) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("DebugShader");
    frame.parameters->debugOptions = 0x2 | 0x4;
    SourceTiles tiles("streets");
    // The first tile has a bucket but does not need rendering, so it gets the outline text and
    // neither the inner text nor the border. The second needs rendering but has no bucket, so it
    // gets nothing, not even a border.
    tiles.add(a, false);
    tiles.add(b, true, false);
    Groups groups;
    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    using Set = std::multiset<std::pair<std::string, OverscaledTileID>>;
    EXPECT_EQ(contents(groups, 0), (Set{{"debug-streets", a}}));
    EXPECT_EQ(contents(groups, 1), Set{});
    EXPECT_EQ(contents(groups, 2), Set{});
}

// Unlike in the other tests, no shader group is registered here. The update must then leave the
// groups as they are, neither adding nor removing drawables.
TEST(TileDebugDrawables, WithoutTheDebugShaderNothingChanges) {
    test::LayerTestFrame frame(1);
    frame.parameters->debugOptions = 0x2;
    SourceTiles tiles("streets");
    tiles.add(a);
    Groups groups;
    groups[2] = frame.context().createTileLayerGroup(2, 4, "debug-border");
    auto stale = frame.context().createDrawableBuilder("old");
    // The name is set before the drawable is requested, so that the drawable carries it. With this
    // source's name and a tile that is not in the list, it is what a working update would remove.
    stale->setDrawableName("debug-streets");
    stale->getCurrentDrawable(true)->setTileID(b);
    auto drawable = std::move(stale->getCurrentDrawable(true));
    static_cast<TileLayerGroup&>(*groups[2]).addDrawable(RenderPass::Translucent, b, std::move(drawable));

    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    EXPECT_EQ(keys(groups), (std::set<std::int32_t>{2}));
    EXPECT_EQ(contents(groups, 2),
              (std::multiset<std::pair<std::string, OverscaledTileID>>{{"debug-streets", b}}))
        << "even the stale drawable stays";
}

TEST(TileDebugDrawables, ANewDebugTextReplacesTheTilesTextDrawablesOnly) {
    test::LayerTestFrame frame(1);
    frame.registerGroup("DebugShader");
    frame.parameters->debugOptions = 0x2 | 0x4;
    SourceTiles tiles("streets");
    tiles.add(a);
    Groups groups;
    // Identities are compared because names and tiles stay the same when a drawable is replaced,
    // so contents() would not notice it.
    const auto drawableIDs = [&] {
        std::map<std::int32_t, std::vector<util::UniqueIdentity>> ids;
        for (const auto& [key, group] : groups) {
            static_cast<TileLayerGroup&>(*group).visitDrawables(
                [&, key = key](const gfx::Drawable& drawable) { ids[key].push_back(drawable.getID()); });
        }
        return ids;
    };
    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    const auto first = drawableIDs();
    ASSERT_EQ(first.size(), 3u);
    // This item has new render tiles but the same bucket, so keeping the drawables must depend on
    // the bucket and not on the item.
    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    EXPECT_EQ(drawableIDs(), first) << "the same text keeps its drawables";

    // The tile completed: its render tile holds a new bucket.
    tiles.stubs[0].bucket = tiles.newBucket(a, true);
    tiles.item().updateDebugDrawables(groups, *frame.parameters);
    const auto second = drawableIDs();
    for (const std::int32_t key : {0, 1}) {
        ASSERT_EQ(second.at(key).size(), first.at(key).size()) << key;
        EXPECT_NE(second.at(key), first.at(key)) << "text group " << key << " draws the new text";
    }
    // Equal identities show that the border drawable was left in place and not rebuilt along with
    // the text.
    EXPECT_EQ(second.at(2), first.at(2)) << "the border does not depend on the text";
}
