/*
 * Checks that the default observer lets unused style images be removed.
 */
#include <vlr/map/map_observer.hpp>

#include <gtest/gtest.h>

using namespace vlr;

TEST(MapObserver, DefaultLetsUnusedImagesGo) {
    EXPECT_TRUE(MapObserver::null().onCanRemoveUnusedStyleImage("marker"));
}
