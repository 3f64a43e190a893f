#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/style.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace vlr;

namespace {

std::unique_ptr<style::Style> makeStyle() {
    return std::make_unique<style::Style>(nullptr, SchedulerHandle(), 1.0f);
}

} // namespace

TEST(AnnotationManager, HoldsNothingYet) {
    auto style = makeStyle();
    AnnotationManager manager(*style);
    manager.updateStyle();
    manager.updateData();
    EXPECT_EQ(manager.getTileData(CanonicalTileID(0, 0, 0)), nullptr);
    EXPECT_TRUE(style->getSources().empty());
    EXPECT_TRUE(style->getLayers().empty());
}

TEST(AnnotationManager, DestructionWaitsForARenderSideGuard) {
    auto style = makeStyle();
    auto manager = std::make_unique<AnnotationManager>(*style);
    util::WeakPtr<AnnotationManager> handle = manager->makeWeakPtr();

    util::WeakPtrGuard guard = handle.lock();
    ASSERT_TRUE(guard);
    std::atomic<bool> destroyed = false;
    std::thread destroyer([&] {
        manager.reset();
        destroyed = true;
    });
    for (int i = 0; i < 1000; i++) {
        std::this_thread::yield();
    }
    // Still alive under the guard: a render-side call may finish.
    EXPECT_FALSE(destroyed);
    handle.get(guard)->updateData();
    guard.release();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(handle.expired());
    EXPECT_FALSE(handle.lock());
}
