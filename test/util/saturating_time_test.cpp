/*
 * Checks that adding a duration to a time point stops at the ends of the range, where plain signed
 * arithmetic would overflow, and that this also works at compile time.
 */
#include <vlr/util/saturating_time.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace std::chrono_literals;

TEST(SaturatingTime, HoldsAtTheEndsOfTheRange) {
    const TimePoint epoch{};
    EXPECT_EQ(util::addSaturated(epoch, 5s), epoch + 5s);
    EXPECT_EQ(util::addSaturated(epoch + 5s, -3s), epoch + 2s);
    EXPECT_EQ(util::addSaturated(TimePoint::max(), 300ms), TimePoint::max());
    EXPECT_EQ(util::addSaturated(TimePoint::max() - 1ns, Duration::max()), TimePoint::max());
    // The maximum is not sticky: stepping back from it is ordinary subtraction.
    EXPECT_EQ(util::addSaturated(TimePoint::max(), -1s), TimePoint::max() - 1s);
    EXPECT_EQ(util::addSaturated(TimePoint::min(), -1ns), TimePoint::min());
    EXPECT_EQ(util::addSaturated(TimePoint::min(), Duration::min()), TimePoint::min());
    static_assert(util::addSaturated(TimePoint::max(), 1ns) == TimePoint::max());
}
