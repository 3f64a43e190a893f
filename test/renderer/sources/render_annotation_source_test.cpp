/*
 * Runs an annotation source through one update at a zoom deeper than its tiles go, then checks the
 * zoom and source id of the tiles and that a source query finds nothing. The render thread is
 * played by a scheduler that the test runs by hand.
 */
#include <vlr/annotation/annotation_source.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/sources/render_annotation_source.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/tile/tile.hpp>

#include "actor/manual_scheduler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace vlr {

TEST(RenderAnnotationSource, TilesStopAtZoom16AndSourceQueriesAreEmpty) {
    auto render = std::make_shared<test::ManualScheduler>();
    // Kept so that the scheduler current before the test can be put back at the end.
    Scheduler* previous = Scheduler::getCurrent(false);
    Scheduler::setCurrent(render.get());
    {
        // The background pool: released tiles are waited for there.
        const SchedulerHandle threadPool;
        Immutable<style::Source::Impl> impl = makeImmutable<AnnotationSource::Impl>();
        std::unique_ptr<RenderSource> source = RenderSource::create(impl, threadPool);
        ASSERT_NE(dynamic_cast<RenderAnnotationSource*>(source.get()), nullptr);

        TransformState state;
        state.setSize({512, 512});
        // Zoom 18.5 lies above the limit of 16, so the canonical zoom checked below shows the cap
        // at work.
        state.setLatLngZoom(LatLng(10, 10), 18.5);
        const SourceUpdateParameters parameters{
            1.0f, 0,          state, nullptr, MapMode::Continuous,  {},  nullptr, nullptr,
            0,    threadPool, 3.0,   1.0,     std::numbers::pi / 3, 0.0, nullptr};
        source->update(impl, {}, true, false, parameters);
        EXPECT_TRUE(source->isEnabled());
        const auto& tiles = static_cast<RenderAnnotationSource&>(*source).getTilePyramid().getTiles();
        ASSERT_FALSE(tiles.empty());
        for (const auto& [id, tile] : tiles) {
            EXPECT_EQ(id.canonical.z, 16) << int(id.overscaledZ);
            EXPECT_EQ(tile->sourceID, "org.vellora.annotations");
        }
        EXPECT_TRUE(source->querySourceFeatures({}).empty());
        // The order matters: dropping the source releases its tiles, the drain waits for that work
        // on the pool, and the loop then runs whatever was queued for the render scheduler while
        // it is still current.
        source.reset();
        threadPool.waitUntilDrained();
        while (render->runOne()) {
        }
    }
    Scheduler::setCurrent(previous);
}

} // namespace vlr
