/*
 * Checks the task queue of a thread: processEvents() runs the tasks queued so far, and a signal
 * announces new ones. It also covers waiting for an empty queue, the instance kept per thread and
 * the expiry of weak references.
 */
#include <scheduler.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using QVellora::Scheduler;

TEST(Scheduler, TasksScheduledWhileProcessingWaitForTheNextCall) {
    Scheduler scheduler;
    int announced = 0;
    QObject::connect(&scheduler, &Scheduler::needsProcessing, [&] { ++announced; });
    std::vector<int> order;
    scheduler.schedule([&] {
        order.push_back(1);
        scheduler.schedule([&] { order.push_back(3); });
    });
    scheduler.schedule(7, [&] { order.push_back(2); });
    scheduler.schedule(nullptr);
    // The null task is announced like the other two but adds nothing to the order. The nested task
    // has not been scheduled yet.
    EXPECT_EQ(announced, 3);
    scheduler.processEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    scheduler.processEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Scheduler, WaitUntilDrained) {
    Scheduler scheduler;
    scheduler.waitUntilDrained(0);
    bool ran = false;
    scheduler.schedule([&] { ran = true; });
    std::thread drainer([&] { scheduler.processEvents(); });
    // Returns only after the task has run, whether the drainer has already started or not.
    scheduler.waitUntilDrained(0);
    EXPECT_TRUE(ran);
    drainer.join();
}

TEST(Scheduler, OnePerThread) {
    auto mine = Scheduler::current();
    EXPECT_EQ(Scheduler::current(), mine);
    // Holding the pointer keeps the other thread's scheduler alive after the join, so its address
    // cannot be reused and the comparison means something.
    std::shared_ptr<Scheduler> theirs;
    std::thread other([&] { theirs = Scheduler::current(); });
    other.join();
    EXPECT_NE(theirs, mine);
}

TEST(Scheduler, WeakReferencesEndWithIt) {
    auto scheduler = std::make_unique<Scheduler>();
    auto weak = scheduler->makeWeakRef();
    EXPECT_FALSE(weak.expired());
    scheduler.reset();
    EXPECT_TRUE(weak.expired());
}
