#include <vlr/map/update_parameters.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/text/placement.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numbers>

namespace vlr {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const UpdateParameters> parametersAt(TimePoint time, double zoom,
                                                     std::optional<Duration> duration = std::nullopt,
                                                     MapMode mode = MapMode::Continuous) {
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom(LatLng(0, 0), zoom);
    return std::make_shared<const UpdateParameters>(
        UpdateParameters{true,
                         mode,
                         1.0f,
                         0,
                         time,
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(duration),
                         std::make_shared<const style::Light::Impl>(),
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         nullptr,
                         4,
                         false,
                         true,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

TEST(Placement, EmptyPlacementIsNeverStillFading) {
    const auto empty = Placement::createEmpty();
    EXPECT_FALSE(empty->isStillFading(TimePoint(1s), Duration::zero(), false, 0));
    EXPECT_TRUE(empty->transitionsEnabled());
}

TEST(Placement, FadeArithmetic) {
    auto first = Placement::create(parametersAt(TimePoint(10s), 5));
    first->placeAllLayers({});
    EXPECT_FLOAT_EQ(first->fadeProgress(TimePoint(10s) + 150ms), 0.5f);
    // Not clamped.
    EXPECT_FLOAT_EQ(first->fadeProgress(TimePoint(10s) + 600ms), 2.0f);
    EXPECT_TRUE(first->isStillFading(TimePoint(10s) + 299ms, Duration::zero(), false, 5));
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 300ms, Duration::zero(), false, 5));
    // Zoomed out by 0.75 levels: half the time.
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 150ms, Duration::zero(), false, 4.25f));
    EXPECT_TRUE(first->isStillFading(TimePoint(10s) + 20ms, 30ms, true, 5));
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 30ms, 30ms, true, 5));

    // Zooming out by 1.5 levels or more completes the fade at once.
    auto second = Placement::create(parametersAt(TimePoint(11s), 3), first);
    second->placeAllLayers({});
    EXPECT_FLOAT_EQ(second->getPrevZoomAdjustment(), 4.0f / 3.0f);
    EXPECT_EQ(second->getCommitTime(), first->getCommitTime());
}

TEST(Placement, ZeroDurationFadesAtOnceButStaysRecentFor300ms) {
    auto placement = Placement::create(parametersAt(TimePoint(1s), 5, Duration::zero()));
    EXPECT_FLOAT_EQ(placement->fadeProgress(TimePoint(1s)), 1.0f);
    EXPECT_TRUE(placement->isStillFading(TimePoint(1s) + 299ms, Duration::zero(), false, 5));
}

TEST(Placement, StillImageTimeDoesNotOverflow) {
    auto placement = Placement::create(parametersAt(TimePoint::max(), 5, std::nullopt, MapMode::Static));
    placement->placeAllLayers({});
    EXPECT_FALSE(placement->isStillFading(TimePoint::max(), Duration::zero(), false, 5));
}

} // namespace
} // namespace vlr
