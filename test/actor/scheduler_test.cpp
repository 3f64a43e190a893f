/*
 * Checks the schedulers handed out by Scheduler's static functions: how long the shared ones live,
 * which thread's run loop counts as current, and how a SchedulerHandle files work under its own
 * identity. The shared schedulers are process-wide, so other code may hold them too; the lifetime
 * tests therefore observe through a weak_ptr whether a scheduler survived and derive the expected
 * result from that.
 */
#include <vlr/actor/scheduler.hpp>
#include <vlr/util/run_loop.hpp>
#include <vlr/util/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vlr::Scheduler;

// Pools are compared by identity and not by address, because a new pool may be allocated where a
// destroyed one was. A scheduler that is not a thread pool gives noIdentity.
vlr::util::UniqueIdentity poolIdentity(const std::shared_ptr<Scheduler>& scheduler) {
    auto* pool = dynamic_cast<vlr::ThreadPool*>(scheduler.get());
    return pool ? pool->identity() : vlr::util::noIdentity;
}

} // namespace

TEST(Scheduler, SequencedSchedulersAreHandedOutInTurn) {
    std::vector<std::shared_ptr<Scheduler>> held;
    // Ten slots and one more call, so that the last one comes round to the first slot again.
    for (int i = 0; i < 11; ++i) {
        held.push_back(Scheduler::getSequenced());
    }
    std::set<Scheduler*> distinct;
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(poolIdentity(held[i]), vlr::util::noIdentity);
        distinct.insert(held[i].get());
    }
    EXPECT_EQ(distinct.size(), 10u);
    EXPECT_EQ(held[10], held[0]);

    // The next call uses the slot of held[1]; once nobody else holds that
    // scheduler, a new one takes its place.
    const auto previous = poolIdentity(held[1]);
    // Watches the scheduler without keeping it alive, so that expiry after the reset tells whether
    // anyone else still holds it.
    std::weak_ptr<Scheduler> watch = held[1];
    held[1].reset();
    const bool stillHeldElsewhere = !watch.expired();
    auto next = Scheduler::getSequenced();
    // Holds in both directions: the same pool if it survived, a different one if it did not.
    EXPECT_EQ(poolIdentity(next) == previous, stillHeldElsewhere);
}

TEST(Scheduler, BackgroundPoolLivesWhileHeld) {
    auto first = Scheduler::getBackground();
    auto second = Scheduler::getBackground();
    EXPECT_EQ(first, second);
    const auto identity = poolIdentity(first);
    ASSERT_NE(identity, vlr::util::noIdentity);
    std::weak_ptr<Scheduler> watch = first;
    // Both references must go, as either alone would keep the pool alive.
    first.reset();
    second.reset();
    const bool stillHeldElsewhere = !watch.expired();
    auto third = Scheduler::getBackground();
    EXPECT_EQ(poolIdentity(third) == identity, stillHeldElsewhere);
}

TEST(Scheduler, ScheduledCallbackDeliversItsTaskAtMostOnce) {
    auto pool = std::make_shared<vlr::ThreadPool>(1);
    std::atomic<int> ran{0};
    Scheduler::Task task = [&] { ran.fetch_add(1); };
    auto callback = pool->makeScheduledCallback(std::move(task));
    // The task has been taken out of the caller's variable, which is left empty.
    EXPECT_FALSE(task);
    callback();
    // The first call already handed the task over, so this one has nothing to schedule and the
    // count stays at 1.
    callback();
    pool->waitUntilDrained(vlr::util::noIdentity);
    EXPECT_EQ(ran.load(), 1);

    auto orphan = pool->makeScheduledCallback([&] { ran.fetch_add(1); });
    // The callback does not keep the pool alive; calling it afterwards has to drop the task
    // quietly.
    pool.reset();
    orphan();
    EXPECT_EQ(ran.load(), 1);
}

TEST(Scheduler, GetCurrentMakesOneDefaultRunLoopPerThread) {
    Scheduler* first = nullptr;
    Scheduler* second = nullptr;
    // Starts as a value that is not null, so that the null found later must come from
    // getCurrent(false). It is only compared and never dereferenced.
    Scheduler* withoutInit = reinterpret_cast<Scheduler*>(1);
    vlr::util::RunLoop::Type type = vlr::util::RunLoop::Type::OwnLoop;
    vlr::util::WeakPtr<Scheduler> weak;
    // A new thread has no run loop yet, which the first question needs; asking with false must
    // come before the calls that create one.
    std::thread thread([&] {
        withoutInit = Scheduler::getCurrent(false);
        first = Scheduler::getCurrent();
        second = Scheduler::getCurrent();
        if (auto* loop = dynamic_cast<vlr::util::RunLoop*>(first)) {
            type = loop->type();
        }
        // Taken while the loop exists, because first dangles once the thread has ended and may
        // then only be compared.
        weak = first->makeWeakRef();
    });
    thread.join();
    EXPECT_EQ(withoutInit, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(type, vlr::util::RunLoop::Type::ApplicationLoop);
    // Gone with its thread.
    EXPECT_TRUE(weak.expired());
}

TEST(Scheduler, DefaultRunLoopReturnsAfterAnotherLoopCameAndWent) {
    std::thread thread([] {
        auto* base = Scheduler::getCurrent();
        {
            // While it exists, this loop takes the default one's place as the current scheduler of
            // the thread.
            vlr::util::RunLoop own(vlr::util::RunLoop::Type::OwnLoop);
            EXPECT_EQ(Scheduler::getCurrent(), &own);
        }
        // The default loop does not become current again by itself; it takes a call that may
        // create one, and that call brings back the same object.
        EXPECT_EQ(Scheduler::getCurrent(false), nullptr);
        EXPECT_EQ(Scheduler::getCurrent(), base);
    });
    thread.join();
}

TEST(SchedulerHandle, FilesEverythingUnderItsIdentity) {
    auto pool = std::make_shared<vlr::ThreadPool>(2);
    const auto owner = vlr::util::makeUniqueIdentity();
    vlr::SchedulerHandle handle(owner, pool);
    EXPECT_EQ(handle.identity(), owner);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        handle.schedule([&] {
            // Keeps tasks unfinished when the wait below begins, so a wait that missed them would
            // see fewer than 50.
            std::this_thread::sleep_for(100us);
            ran.fetch_add(1);
        });
    }
    // Awaiting the identity directly on the pool sees the handle's work.
    pool->waitUntilDrained(owner);
    EXPECT_EQ(ran.load(), 50);

    bool deferredRan = false;
    handle.deferForOwner([&] { deferredRan = true; });
    // The pool finds the deferred task under the owner's identity although it was filed through
    // the handle.
    pool->runDeferred(owner, true);
    EXPECT_TRUE(deferredRan);

    // A handle made without arguments draws a new identity each time but shares the background
    // scheduler.
    vlr::SchedulerHandle fresh;
    EXPECT_NE(fresh.identity(), vlr::util::noIdentity);
    EXPECT_NE(fresh.identity(), vlr::SchedulerHandle().identity());
    EXPECT_EQ(fresh.scheduler(), Scheduler::getBackground());
}

TEST(Scheduler, SequencedSchedulerRunsOneTaskAtATimeInOrder) {
    auto sequenced = Scheduler::getSequenced();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // A plain vector without a lock: tasks on this scheduler must not overlap, which running
    // checks separately.
    std::vector<int> order;
    for (int i = 0; i < 300; ++i) {
        sequenced->schedule([&, i] {
            if (running.fetch_add(1) != 0) {
                overlapped.store(true);
            }
            order.push_back(i);
            // Invites another thread in while running is still 1, to make an overlap more likely
            // to show.
            std::this_thread::yield();
            running.fetch_sub(1);
        });
    }
    sequenced->waitUntilDrained(vlr::util::noIdentity);
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(order[i], i);
    }
}
