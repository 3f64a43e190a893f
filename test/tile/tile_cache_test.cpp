/*
 * Checks which tiles the cache keeps, which it evicts, and where evicted tiles are destroyed. The
 * test tiles write their number to a shared Record when cancelled and when destroyed, which makes
 * both orders visible. Eviction cancels a tile at once but only collects it;
 * deferPendingReleases() then sends everything collected to the pool as one task, which runs when
 * the test runs the pool.
 */
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_cache.hpp>

#include "actor/manual_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vlr;

namespace {

struct Record {
    std::vector<int> cancelled;
    // Tiles go on the pool and on the destroying thread.
    std::mutex mutex;
    std::vector<int> destroyed;
    // Counts the same events as the list, but can be read without taking the mutex.
    std::atomic<int> destroyedCount{0};
};

// The number doubles as the zoom of the tile's id, so different numbers give different ids. The
// record is held by reference and has to outlive the tile.
class CachedTile final : public Tile {
public:
    CachedTile(int number_, Record& record_, bool renderable_ = true)
        : Tile(Kind::Geometry, OverscaledTileID(static_cast<std::uint8_t>(number_), 0, 0), "source", nullptr)
        , number(number_)
        , record(record_) {
        // Set in the body because the flag belongs to the base class and cannot go in this
        // initialiser list.
        renderable = renderable_;
    }
    ~CachedTile() override {
        std::lock_guard lock(record.mutex);
        record.destroyed.push_back(number);
        ++record.destroyedCount;
    }

    std::unique_ptr<TileRenderData> createRenderData() override { return nullptr; }
    void cancel() override { record.cancelled.push_back(number); }
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return false; }

    const int number;
    Record& record;
};

OverscaledTileID idOf(int number) {
    return OverscaledTileID(static_cast<std::uint8_t>(number), 0, 0);
}

class TileCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    const util::UniqueIdentity owner = util::makeUniqueIdentity();
    Record record;

    std::unique_ptr<Tile> tile(int number, bool renderable = true) {
        return std::make_unique<CachedTile>(number, record, renderable);
    }
};

} // namespace

TEST_F(TileCacheTest, SetSizeEvictsTheOldestInInsertionOrder) {
    TileCache cache({owner, pool});
    cache.setSize(5);
    for (int number : {4, 1, 5, 2, 3}) {
        cache.add(idOf(number), tile(number));
    }
    EXPECT_EQ(cache.size(), 5u);
    cache.setSize(2);
    // Going from five to two drops three, taken in the order they were added and not by id: 4, 1
    // and 5.
    EXPECT_EQ(record.cancelled, (std::vector<int>{4, 1, 5}));
    EXPECT_TRUE(cache.has(idOf(2)));
    EXPECT_TRUE(cache.has(idOf(3)));
    EXPECT_EQ(cache.size(), 2u);

    EXPECT_TRUE(record.destroyed.empty()) << "released only on the pool";
    cache.deferPendingReleases();
    ASSERT_EQ(pool->pending(), 1u) << "one task carries every release";
    EXPECT_EQ(pool->frontOwner(), owner);
    pool->runAll();
    EXPECT_EQ(record.destroyed.size(), 3u);
}

TEST_F(TileCacheTest, AddBeyondTheSizeEvictsOneOldest) {
    TileCache cache({owner, pool});
    cache.setSize(2);
    cache.add(idOf(1), tile(1));
    cache.add(idOf(2), tile(2));
    cache.add(idOf(3), tile(3));
    EXPECT_EQ(record.cancelled, (std::vector<int>{1}));
    EXPECT_FALSE(cache.has(idOf(1)));
}

TEST_F(TileCacheTest, ADuplicateIdKeepsTheFirstTileAndBecomesTheNewest) {
    TileCache cache({owner, pool});
    cache.setSize(2);
    cache.add(idOf(1), tile(1));
    cache.add(idOf(2), tile(2));
    // Numbered 10 to tell it from the first tile, though it is added under id 1; the cache goes by
    // the id it is given.
    auto second = std::make_unique<CachedTile>(10, record);
    cache.add(idOf(1), std::move(second));
    EXPECT_EQ(record.cancelled, (std::vector<int>{10}));
    EXPECT_EQ(static_cast<CachedTile*>(cache.get(idOf(1)))->number, 1);

    // Adding id 1 again moved it behind 2, so the order is now 2, 1 and this add pushes out 2.
    cache.add(idOf(3), tile(3));
    EXPECT_TRUE(cache.has(idOf(1))) << "the re-added id is evicted last";
    EXPECT_FALSE(cache.has(idOf(2)));
}

TEST_F(TileCacheTest, RefusesTilesThatAreNotRenderableOrWhenItHoldsNone) {
    TileCache cache({owner, pool});
    // No size has been set yet and the cache starts out holding none, so this tile is cancelled
    // straight away.
    cache.add(idOf(1), tile(1));
    cache.setSize(3);
    cache.add(idOf(2), tile(2, false));
    EXPECT_EQ(record.cancelled, (std::vector<int>{1, 2}));
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(TileCacheTest, PopTakesTheTileWithoutCancellingIt) {
    TileCache cache({owner, pool});
    cache.setSize(3);
    cache.add(idOf(1), tile(1));
    EXPECT_EQ(cache.pop(idOf(2)), nullptr);
    EXPECT_EQ(cache.size(), 1u);
    auto popped = cache.pop(idOf(1));
    ASSERT_NE(popped, nullptr);
    EXPECT_TRUE(record.cancelled.empty());
    EXPECT_EQ(cache.size(), 0u);
    // Three tiles exactly fill the cache. If id 1 were still in the insertion order, one of these
    // adds could evict too early.
    cache.add(idOf(2), tile(2));
    cache.add(idOf(3), tile(3));
    cache.add(idOf(4), tile(4));
    EXPECT_TRUE(record.cancelled.empty()) << "the popped id left the insertion order too";
}

TEST_F(TileCacheTest, NothingPendingSchedulesNothing) {
    TileCache cache({owner, pool});
    cache.deferPendingReleases();
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(TileCacheTest, ClearReleasesEveryTileInMapOrder) {
    TileCache cache({owner, pool});
    cache.setSize(3);
    cache.add(idOf(3), tile(3));
    cache.add(idOf(1), tile(1));
    cache.clear();
    // Added as 3, 1 but cancelled as 1, 3: clear() goes by id and not by age.
    EXPECT_EQ(record.cancelled, (std::vector<int>{1, 3}));
    EXPECT_EQ(cache.size(), 0u);
    cache.deferPendingReleases();
    // Needed before the cache goes out of scope: its destructor waits for a queued release, and
    // nothing but the test runs this pool.
    pool->runAll();
}

TEST_F(TileCacheTest, DestructionReleasesPendingTilesAtOnce) {
    {
        TileCache cache({owner, pool});
        cache.setSize(3);
        cache.add(idOf(1), tile(1));
        cache.add(idOf(2), tile(2));
    }
    EXPECT_EQ(record.destroyed, (std::vector<int>{2, 1})) << "the last appended first";
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(TileCacheTest, TheDestructorWaitsForAQueuedRelease) {
    auto cache = std::make_unique<TileCache>(SchedulerHandle(owner, pool));
    cache->setSize(1);
    // The size is 1, so adding tile 2 evicts tile 1. Tile 1 then waits in the queued task while
    // tile 2 is still in the cache.
    cache->add(idOf(1), tile(1));
    cache->add(idOf(2), tile(2));
    cache->deferPendingReleases();
    ASSERT_EQ(pool->pending(), 1u);

    bool releasedFirst = false;
    // The destructor blocks until the queued task has run, so it needs its own thread while this
    // one runs the pool. Whichever gets there first, tile 1 must be destroyed by the time reset()
    // returns.
    std::thread destroying([&] {
        cache.reset();
        releasedFirst = record.destroyedCount.load() >= 1;
    });
    pool->runAll();
    // Joining makes the plain bool readable here without a race, and keeps the captured locals
    // alive until the thread is done.
    destroying.join();
    EXPECT_TRUE(releasedFirst);
    // Tile 1 went with the pool task and tile 2 with the cache.
    EXPECT_EQ(record.destroyedCount.load(), 2);
}
