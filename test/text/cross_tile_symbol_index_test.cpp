/*
 * Checks that symbols showing the same thing in different tiles, zooms and reloads keep one id.
 * The small types here offer the members the index works with: a layer lists entries, an entry
 * ties a bucket to a tile, and a bucket holds the symbols into which the index writes ids. Most
 * tests call addBucket on a layer index directly with a counter of their own; the last two go
 * through addLayer. Order matters in each test, since the ids expected later depend on which
 * buckets were added before and how far the counter has run.
 */
#include <vlr/text/cross_tile_symbol_index.hpp>

#include <vlr/util/geometry.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// The index reads the anchor and key and writes crossTileId. A symbol whose check answers false is
// passed over, and its id stays as it was.
struct Instance {
    struct {
        Point<float> point;
    } anchor;
    std::u16string key;
    std::uint32_t crossTileId = 0;
    bool corrupted = false;

    bool check(const util::SourceLocation&) const { return !corrupted; }
};

struct Tile {
    OverscaledTileID id;
    mat4 matrix{};
};

// The leader id is the same by default, so buckets of different tiles can match each other unless
// a test gives one another leader.
struct Bucket {
    std::uint32_t bucketInstanceId = 0;
    std::string bucketLeaderID = "labels";
    std::uint16_t flags = 0;
    std::vector<Instance> instances;

    // Passes the bucket itself, so that the index can write ids and flags into it, and pairs
    // addBucket's answer with the instance id, which is returned even when nothing was indexed.
    std::pair<bool, std::uint32_t> addToCrossTileIndex(CrossTileSymbolLayerIndex& index, const Tile& tile) {
        return {index.addBucket(tile.id, tile.matrix, *this), bucketInstanceId};
    }
};

// Holds references only: the bucket and tile must outlive the layer. A reference_wrapper can be
// pointed at another bucket later, which is how a test reloads a tile.
struct Entry {
    std::reference_wrapper<Bucket> bucket;
    std::reference_wrapper<const Tile> tile;
};

struct Layer {
    std::string id;
    std::list<Entry> entries;

    const std::string& getID() const { return id; }
    const std::list<Entry>& getPlacementData() const { return entries; }
};

Bucket bucket(std::uint32_t instanceId, std::vector<std::pair<Point<float>, std::u16string>> symbols) {
    Bucket b;
    b.bucketInstanceId = instanceId;
    for (auto& [point, key] : symbols) {
        // The inner braces fill the anchor; crossTileId starts at 0 and corrupted at false.
        b.instances.push_back({{point}, key});
    }
    return b;
}

std::vector<std::uint32_t> ids(const Bucket& b) {
    std::vector<std::uint32_t> out;
    for (const auto& instance : b.instances) {
        out.push_back(instance.crossTileId);
    }
    return out;
}

// Tile units to clip space: the tile spans -1 to 1 in x and y.
mat4 clipMatrix() {
    mat4 m;
    matrix::identity(m);
    // Translation comes before scaling in the calls, so a point is scaled first and then moved: x
    // becomes x * 2 / 8192 - 1, which takes 0 to -1 and 8192 to 1.
    matrix::translate(m, m, -1, -1, 0);
    matrix::scale(m, m, 2.0 / 8192, 2.0 / 8192, 1);
    return m;
}

// Tile x 20 and y 24 are twice 10 and 12, which makes the second tile the top-left child of the
// first.
const OverscaledTileID parentTile(5, 0, 5, 10, 12);
const OverscaledTileID childTile(6, 0, 6, 20, 24);

} // namespace

TEST(CrossTileSymbolIndex, GivesNewIdsInBucketOrderAndKeepsThemForTheSameBucket) {
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    Bucket first = bucket(1, {{{100, 100}, u"a"}, {{200, 200}, u"b"}, {{300, 300}, u"c"}});
    EXPECT_TRUE(index.addBucket(parentTile, {}, first));
    EXPECT_EQ(ids(first), (std::vector<std::uint32_t>{1, 2, 3}));

    // The same bucket again changes nothing, even ids that someone else overwrote.
    first.instances[0].crossTileId = 99;
    // Instance id 1 is already stored for this tile, so the call ends without touching the
    // symbols.
    EXPECT_FALSE(index.addBucket(parentTile, {}, first));
    EXPECT_EQ(ids(first), (std::vector<std::uint32_t>{99, 2, 3}));

    // A reloaded tile: a new bucket with the same symbols gets the same ids back, one new
    // symbol a new one.
    Bucket reloaded =
        bucket(2, {{{300, 300}, u"c"}, {{100, 100}, u"a"}, {{200, 200}, u"b"}, {{400, 400}, u"d"}});
    EXPECT_TRUE(index.addBucket(parentTile, {}, reloaded));
    // The order differs from the first bucket's, so matching goes by key and place and not by
    // position in the list. "a" gets 1 and not 99: the index compares with what it stored, not
    // with the old bucket.
    EXPECT_EQ(ids(reloaded), (std::vector<std::uint32_t>{3, 1, 2, 4}));
    ASSERT_EQ(index.getIndexes().at(5).size(), 1u);
    EXPECT_EQ(index.getIndexes().at(5).begin()->second.bucketInstanceId, 2u);
    // Ids 1 to 3 were in use at zoom 5 by the replaced bucket and had to become free for the new
    // one to take them.
    EXPECT_EQ(index.getUsedCrossTileIDs().at(5), (std::set<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CrossTileSymbolIndex, ChildSymbolsWithinOneUnitOfTheirParentInheritItsId) {
    // The parent's symbol at (2048, 2048) lies at (4096, 4096) of its top-left child; one unit
    // of the parent's zoom is 64 child tile units.
    const struct {
        // The range is uneven because places are compared in whole units rounded down. The
        // parent's symbol is at unit 4096 / 64 = 64. With dx 127, 4223 / 64 gives 65, one away;
        // with 128 it gives 66, too far. With -64 it is 63, and with -65 it is 62.
        float dx;
        bool inherits;
    } rows[] = {{0, true}, {63, true}, {127, true}, {128, false}, {-1, true}, {-64, true}, {-65, false}};
    for (const auto& r : rows) {
        // A new counter for each row makes 2 the id of a child symbol that finds no match.
        std::uint32_t counter = 0;
        CrossTileSymbolLayerIndex index(counter);
        Bucket parent = bucket(1, {{{2048, 2048}, u"town"}});
        index.addBucket(parentTile, {}, parent);
        // The second symbol is exactly at the parent's place but has another key.
        Bucket child = bucket(2, {{{4096 + r.dx, 4096}, u"town"}, {{4096, 4096}, u"other"}});
        index.addBucket(childTile, {}, child);
        EXPECT_EQ(child.instances[0].crossTileId, r.inherits ? 1u : 2u) << r.dx;
    }

    // Two child symbols cannot take the one parent id at one zoom.
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    Bucket parent = bucket(1, {{{2048, 2048}, u"town"}});
    index.addBucket(parentTile, {}, parent);
    Bucket child = bucket(2, {{{4096, 4096}, u"town"}, {{4100, 4100}, u"town"}});
    index.addBucket(childTile, {}, child);
    // Both symbols fall in unit 64, as 4100 / 64 rounds down to 64, so both are near enough. The
    // first in bucket order takes id 1 and the second gets a new one.
    EXPECT_EQ(ids(child), (std::vector<std::uint32_t>{1, 2}));

    // A symbol of another bucket leader does not match.
    Bucket stranger = bucket(3, {{{4096, 4096}, u"town"}});
    // The key and place equal those of the parent's symbol, so the leader id alone keeps it from
    // inheriting 1.
    stranger.bucketLeaderID = "roads";
    index.addBucket(OverscaledTileID(6, 0, 6, 20, 24), {}, stranger);
    EXPECT_EQ(ids(stranger), (std::vector<std::uint32_t>{3}));
}

TEST(CrossTileSymbolIndex, ParentSymbolsTakeTheIdsOfTheirChildrenWhenZoomingOut) {
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    Bucket child = bucket(1, {{{4096, 4096}, u"town"}, {{8000, 8000}, u"far"}});
    index.addBucket(childTile, {}, child);
    // Two units of the child's zoom either way count.
    Bucket parent = bucket(2, {{{2049, 2047}, u"town"}, {{2048, 2048}, u"far"}});
    index.addBucket(parentTile, {}, parent);
    // In child units the parent's "town" is at (4098, 4094), next to the child's (4096, 4096).
    // "far" has a matching key but is at (4096, 4096) against (8000, 8000), so it gets 3, the
    // first number the child left unused.
    EXPECT_EQ(ids(parent), (std::vector<std::uint32_t>{1, 3}));

    // A more overscaled tile of the same data is a child too.
    Bucket deeper = bucket(3, {{{100, 100}, u"sea"}});
    // Here the matrix counts: it puts the symbol at 100 * 2 / 8192 - 1, about -0.98, well in
    // sight.
    index.addBucket(OverscaledTileID(8, 0, 6, 20, 24), clipMatrix(), deeper);
    Bucket shallower = bucket(4, {{{100, 100}, u"sea"}});
    index.addBucket(OverscaledTileID(7, 0, 6, 20, 24), clipMatrix(), shallower);
    EXPECT_EQ(ids(deeper), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(ids(shallower), (std::vector<std::uint32_t>{4}));
}

TEST(CrossTileSymbolIndex, SymbolsOfOverscaledTilesOutOfSightWaitForALaterPass) {
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    const OverscaledTileID overscaled(16, 0, 14, 100, 100);
    // Clip x of 12287 is just below 2, of 12288 exactly 2.
    Bucket b = bucket(1, {{{12287, 100}, u"in"}, {{12288, 100}, u"out"}, {{100, -12288}, u"out"}});
    // The third symbol is out of sight by its y, which comes to -12288 * 2 / 8192 - 1 = -4.
    EXPECT_TRUE(index.addBucket(overscaled, clipMatrix(), b));
    EXPECT_EQ(ids(b), (std::vector<std::uint32_t>{1, crossTileIDNotIndexed, crossTileIDNotIndexed}));
    // The index sets this flag in the bucket when it leaves symbols out; without it the next call
    // would take the bucket as known and they would never get ids.
    EXPECT_NE(b.flags & symbolBucketNeedsReindex, 0);
    const TileLayerIndex& stored = index.getIndexes().at(16).at(overscaled);
    EXPECT_EQ(stored.indexedSymbols.size(), 1u);
    EXPECT_EQ(stored.indexedSymbols.count(u"in"), 1u);

    // The bucket is indexed again while its flag is set; its symbol in sight keeps its id.
    EXPECT_TRUE(index.addBucket(overscaled, clipMatrix(), b));
    EXPECT_EQ(ids(b), (std::vector<std::uint32_t>{1, crossTileIDNotIndexed, crossTileIDNotIndexed}));
    // Moving the anchors, with the matrix unchanged, brings both symbols into sight. They take 2
    // and 3, since the marker for symbols not indexed used up no numbers.
    b.instances[1].anchor.point = {100, 100};
    b.instances[2].anchor.point = {200, 200};
    EXPECT_TRUE(index.addBucket(overscaled, clipMatrix(), b));
    EXPECT_EQ(ids(b), (std::vector<std::uint32_t>{1, 2, 3}));
    // Once no symbol is left out the flag is cleared, and the bucket counts as known again.
    EXPECT_EQ(b.flags & symbolBucketNeedsReindex, 0);
    EXPECT_FALSE(index.addBucket(overscaled, clipMatrix(), b));

    // A symbol left out of the index is not matched: the reloaded tile's "out", now in sight,
    // gets a new id.
    Bucket first = bucket(3, {{{12287, 100}, u"in"}, {{12288, 100}, u"out"}});
    index.addBucket(overscaled, clipMatrix(), first);
    EXPECT_EQ(ids(first), (std::vector<std::uint32_t>{1, crossTileIDNotIndexed}));
    Bucket reloaded = bucket(4, {{{12287, 100}, u"in"}, {{100, 100}, u"out"}});
    index.addBucket(overscaled, clipMatrix(), reloaded);
    // Bucket 1 had an "out" with id 2 at this very place, but bucket 3 replaced it in the tile,
    // and only what is stored now is compared.
    EXPECT_EQ(ids(reloaded), (std::vector<std::uint32_t>{1, 4}));
}

TEST(CrossTileSymbolIndex, CorruptedSymbolsAreSkipped) {
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    Bucket b = bucket(1, {{{100, 100}, u"a"}, {{200, 200}, u"b"}, {{300, 300}, u"c"}});
    b.instances[1].corrupted = true;
    b.instances[1].crossTileId = 77;
    index.addBucket(parentTile, {}, b);
    // The corrupted symbol keeps its 77 and uses up no number, so "c" gets 2.
    EXPECT_EQ(ids(b), (std::vector<std::uint32_t>{1, 77, 2}));
    EXPECT_EQ(index.getIndexes().at(5).at(parentTile).indexedSymbols.count(u"b"), 0u);
}

TEST(CrossTileSymbolIndex, FollowsTheMapAcrossWorldCopies) {
    std::uint32_t counter = 0;
    CrossTileSymbolLayerIndex index(counter);
    Bucket b = bucket(1, {{{100, 100}, u"a"}});
    // Nothing is stored yet; the call only sets the longitude from which later jumps are measured.
    index.shiftForWrapJump(170);
    index.addBucket(parentTile, {}, b);

    // Half a world is no jump.
    index.shiftForWrapJump(349);
    EXPECT_EQ(index.getIndexes().at(5).begin()->first.wrap, 0);

    // One world east: the stored tile is now the one of wrap 1, and the same bucket drawn there
    // is known.
    index.shiftForWrapJump(530);
    // 530 is 181 degrees past the last longitude, which rounds to one world. The key in the map
    // and the coord inside the entry have to move together.
    const auto& stored = *index.getIndexes().at(5).begin();
    EXPECT_EQ(stored.first.wrap, 1);
    EXPECT_EQ(stored.second.coord.wrap, 1);
    const OverscaledTileID east(5, 1, 5, 10, 12);
    EXPECT_FALSE(index.addBucket(east, {}, b));
    Bucket reloaded = bucket(2, {{{100, 100}, u"a"}});
    index.addBucket(east, {}, reloaded);
    EXPECT_EQ(ids(reloaded), (std::vector<std::uint32_t>{1}));

    // Two worlds west.
    index.shiftForWrapJump(-190);
    EXPECT_EQ(index.getIndexes().at(5).begin()->first.wrap, -1);
}

TEST(CrossTileSymbolIndex, LayersShareTheCounterAndReportWhatChanged) {
    CrossTileSymbolIndex index;
    Tile tileA{parentTile};
    Tile tileB{childTile};
    Bucket a = bucket(1, {{{100, 100}, u"a"}, {{200, 200}, u"b"}});
    // Same key as in tile A, yet no match: (100, 100) is unit 1 here, while the parent's symbol is
    // in unit 3. It takes id 3.
    Bucket b = bucket(2, {{{100, 100}, u"a"}});
    Layer places{"places", {{a, tileA}, {b, tileB}}};
    EXPECT_EQ(index.addLayer(places, 0), CrossTileSymbolIndex::bucketsAdded);
    EXPECT_EQ(ids(a), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(index.addLayer(places, 0), 0u);

    places.entries.pop_back();
    EXPECT_EQ(index.addLayer(places, 0), CrossTileSymbolIndex::bucketsRemoved);
    // The entry of zoom 6 stays, only emptied; at(6) would throw if it were gone.
    EXPECT_EQ(index.getLayerIndex("places")->getIndexes().at(6).size(), 0u);

    Bucket c = bucket(3, {{{100, 100}, u"a"}});
    Layer roads{"roads", {{c, tileA}}};
    EXPECT_EQ(index.addLayer(roads, 0), CrossTileSymbolIndex::bucketsAdded);
    // Key, place and tile equal those of bucket a, but layers do not match each other's symbols;
    // they share only the counter, which stood at 3.
    EXPECT_EQ(ids(c), (std::vector<std::uint32_t>{4}));

    // A layer that left the style takes its index with it; its ids are not given again.
    index.removeUnusedLayers({"roads"});
    EXPECT_EQ(index.getLayerIndex("places"), nullptr);
    Bucket d = bucket(4, {{{100, 100}, u"a"}});
    places.entries = {{d, tileA}};
    index.addLayer(places, 0);
    EXPECT_EQ(ids(d), (std::vector<std::uint32_t>{5}));

    index.reset();
    EXPECT_EQ(index.getLayerIndex("places"), nullptr);
    EXPECT_EQ(index.getLayerIndex("roads"), nullptr);
}

TEST(CrossTileSymbolIndex, ALayerIndexedAgainUnchangedStaysAsItWasAndAnyChangeIsSeen) {
    // Static because a member initializer of a local class cannot use an automatic variable.
    static const OverscaledTileID overscaled(16, 0, 14, 100, 100);
    // The layer's entries will refer to the tiles and buckets beside it, so a World is filled
    // where it stands and passed by reference; the entries of a copy would still refer to the
    // first.
    struct World {
        Tile a{parentTile};
        Tile b{childTile};
        Tile o{overscaled, clipMatrix()};
        Bucket inA = bucket(1, {{{100, 100}, u"a"}});
        Bucket inB = bucket(2, {{{4096, 4096}, u"b"}});
        Bucket inO = bucket(3, {{{12287, 100}, u"in"}});
        Bucket reloadedB = bucket(9, {{{4096, 4096}, u"b"}});
        Layer layer{"places", {}};
        float longitude = 0;
    };
    auto rotate = [](World& w) {
        w.layer.entries.push_back(w.layer.entries.front());
        w.layer.entries.pop_front();
    };
    const struct {
        const char* change;
        std::function<void(World&)> apply;
        std::uint32_t result;
        // Whether the symbols keep their ids: a world copy further, the tiles are other tiles.
        bool sameIds;
        // The bucket drawn in tile b afterwards.
        Bucket World::*inB;
    } rows[] = {
        {"nothing", [](World&) {}, 0, true, &World::inB},
        {"the same buckets in another order", rotate, 0, true, &World::inB},
        {"a tile reloaded", [](World& w) { w.layer.entries.back().bucket = w.reloadedB; },
         CrossTileSymbolIndex::bucketsAdded, true, &World::reloadedB},
        {"a bucket asking to be indexed again", [](World& w) { w.inO.flags |= symbolBucketNeedsReindex; },
         CrossTileSymbolIndex::bucketsAdded, true, &World::inB},
        {"a tile gone", [](World& w) { w.layer.entries.pop_back(); }, CrossTileSymbolIndex::bucketsRemoved,
         true, &World::inB},
        {"a jump to the next world copy", [](World& w) { w.longitude = 360; },
         CrossTileSymbolIndex::bucketsAdded, false, &World::inB},
    };
    for (const auto& r : rows) {
        World w;
        // The order sets the ids, 1 for "a", 2 for "in" and 3 for "b", and puts tile b last, where
        // the rows that use back() and pop_back() expect it.
        w.layer.entries = {{w.inA, w.a}, {w.inO, w.o}, {w.inB, w.b}};
        CrossTileSymbolIndex index;
        EXPECT_EQ(index.addLayer(w.layer, 0), CrossTileSymbolIndex::bucketsAdded) << r.change;
        EXPECT_EQ(index.addLayer(w.layer, 0), 0u) << r.change;
        // Ids overwritten by someone else stay as they are while nothing changed.
        w.inA.instances[0].crossTileId = 99;
        r.apply(w);
        EXPECT_EQ(index.addLayer(w.layer, w.longitude), r.result) << r.change;
        EXPECT_EQ(index.addLayer(w.layer, w.longitude), 0u) << r.change;
        EXPECT_EQ(index.getLayerIndex("places")->getIndexes().at(16).at(overscaled).bucketInstanceId, 3u)
            << r.change;
        if (!r.sameIds) {
            // The stored tiles moved to wrap 1 while the layer's tiles are still at wrap 0, so
            // they are indexed as new ones and 4 follows the 1 to 3 of the first pass.
            EXPECT_EQ(ids(w.inA), (std::vector<std::uint32_t>{4})) << r.change;
            continue;
        }
        // 99 survives even when another tile changed, which shows that only the changed bucket is
        // indexed again.
        EXPECT_EQ(ids(w.inA), (std::vector<std::uint32_t>{99})) << r.change;
        EXPECT_EQ(ids(w.inO), (std::vector<std::uint32_t>{2})) << r.change;
        // The reloaded bucket inherits 3 from the one it replaces. When the tile is gone, its
        // bucket is merely left with the id it had.
        EXPECT_EQ(ids(w.*r.inB), (std::vector<std::uint32_t>{3})) << r.change;
    }
}
