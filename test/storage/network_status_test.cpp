/*
 * Walks the process-wide NetworkStatus through a list of steps and counts how often a subscribed
 * AsyncTask has run after each.
 */
#include <vlr/storage/network_status.hpp>
#include <vlr/util/async_task.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace vlr;
using Status = NetworkStatus::Status;
using namespace std::chrono_literals;

TEST(NetworkStatus, WakesSubscribersOnReturn) {
    int runs = 0;
    util::AsyncTask task([&] { ++runs; });
    int otherRuns = 0;
    util::AsyncTask other([&] { ++otherRuns; });
    NetworkStatus::subscribe(&task);
    // A second subscription must not double the runs, and `other` is unsubscribed without ever
    // having been subscribed.
    NetworkStatus::subscribe(&task);
    NetworkStatus::unsubscribe(&other);

    // The condition is never true, so this waits the full 50 ms and gives an unwanted run time to
    // show up.
    const auto settle = [] { vlr::test::waitFor([] { return false; }, 50ms); };
    // expectedRuns is a running total. Setting Online while already online, or reporting
    // reachability while offline, adds nothing.
    const struct {
        std::function<void()> action;
        int expectedRuns;
    } steps[] = {
        {[] { NetworkStatus::set(Status::Online); }, 0},
        {[] { NetworkStatus::set(Status::Offline); }, 0},
        {[] { NetworkStatus::notifyReachable(); }, 0},
        {[] { NetworkStatus::set(Status::Online); }, 1},
        {[] { NetworkStatus::notifyReachable(); }, 2},
        // Woken twice before it ran: it runs once.
        {[] {
             NetworkStatus::notifyReachable();
             NetworkStatus::notifyReachable();
         },
         3},
    };
    for (const auto& step : steps) {
        step.action();
        settle();
        EXPECT_EQ(runs, step.expectedRuns);
    }
    EXPECT_EQ(NetworkStatus::get(), Status::Online);
    // The task is a local, so its pointer must leave the subscriber list before the function ends.
    NetworkStatus::unsubscribe(&task);
    NetworkStatus::notifyReachable();
    settle();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(otherRuns, 0);
}
