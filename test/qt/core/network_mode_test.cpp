/*
 * Switches the network mode to offline and back to online and checks that the public getter and
 * the engine's own status follow. A subscribed task counts wakes, and the second switch to online
 * must add none.
 */
#include <QVellora/vellora.hpp>

#include <vlr/storage/network_status.hpp>
#include <vlr/util/async_task.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

TEST(NetworkMode, SwitchesAndWakesOncePerTransition) {
    EXPECT_EQ(QVellora::networkMode(), QVellora::NetworkOnline);

    int wakes = 0;
    vlr::util::AsyncTask task([&] { ++wakes; });
    vlr::NetworkStatus::subscribe(&task);

    QVellora::setNetworkMode(QVellora::NetworkOffline);
    EXPECT_EQ(QVellora::networkMode(), QVellora::NetworkOffline);
    EXPECT_EQ(vlr::NetworkStatus::get(), vlr::NetworkStatus::Status::Offline);

    QVellora::setNetworkMode(QVellora::NetworkOnline);
    EXPECT_EQ(QVellora::networkMode(), QVellora::NetworkOnline);
    EXPECT_TRUE(vlr::test::waitFor([&] { return wakes >= 1; }));
    // Already online: no wake. Sends fold only until a run, so a second one would show.
    QVellora::setNetworkMode(QVellora::NetworkOnline);
    // The marker is sent after the repeated switch, so waiting for it gives an extra wake time to
    // arrive before the count is read.
    bool fenced = false;
    vlr::util::AsyncTask marker([&] { fenced = true; });
    marker.send();
    EXPECT_TRUE(vlr::test::waitFor([&] { return fenced; }));
    EXPECT_EQ(wakes, 1);
    // The task lives on the stack, so its subscription has to end before it does.
    vlr::NetworkStatus::unsubscribe(&task);
}
