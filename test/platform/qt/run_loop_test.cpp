/*
 * Drives the Qt run loop through its public calls and through the objects that wake it. Most tests
 * queue tasks that append to a string or a list, run the loop, and compare what was recorded with
 * the expected order. Loops of type OwnLoop are made on the test thread or on a thread started for
 * the test, while one test uses the application's own loop. Tasks capture locals by reference, so
 * each test has to run or drop its tasks before those locals go away.
 */
#include <vlr/util/run_loop.hpp>

#include "platform/qt/async_task_impl.hpp"
#include "platform/qt/run_loop_impl.hpp"
#include "platform/qt/timer_impl.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vlr::CancellableTask;
using vlr::util::RunLoop;

// Counts the queued wake-ups delivered to run loops on this thread.
class WakeUpCounter : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so the counter
    // needs no access to the loop's private objects.
    WakeUpCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeUpCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A queued signal or call arrives as a MetaCall event. The receiver is matched by class
        // name, so the wake-up of any AsyncTask on this thread counts, not just that of one loop.
        if (event->type() == QEvent::MetaCall &&
            std::strcmp(receiver->metaObject()->className(), "vlr::util::AsyncTask::Impl") == 0) {
            ++count;
        }
        // False passes the event on; true would swallow the wake-up and the loop would never run
        // its tasks.
        return false;
    }
};

std::shared_ptr<CancellableTask> task(std::function<void()> function) {
    return std::make_shared<CancellableTask>(std::move(function));
}

// A loop of its own for each test, so tests cannot see each other's tasks.
struct OwnLoopTest : ::testing::Test {
    RunLoop loop{RunLoop::Type::OwnLoop};
};

} // namespace

TEST_F(OwnLoopTest, HighTasksGoFirstThenEachQueueInOrder) {
    struct Case {
        std::string pushes; // 'n' normal, 'h' high
        std::string expected;
    };
    // The numbers are positions in the push string. For "nhnh" the high tasks 1 and 3 run first,
    // then the normal tasks 0 and 2, each queue keeping its own order.
    const std::vector<Case> cases = {
        {"nnnnnnnnnnh", "10,0,1,2,3,4,5,6,7,8,9,"},
        {"nhnh", "1,3,0,2,"},
        {"hhn", "0,1,2,"},
    };
    for (const auto& c : cases) {
        std::string order;
        for (std::size_t i = 0; i < c.pushes.size(); ++i) {
            loop.push(c.pushes[i] == 'h' ? RunLoop::Priority::High : RunLoop::Priority::Normal,
                      task([&order, i] { order += std::to_string(i) + ","; }));
        }
        // The tasks refer to this iteration's string, so the queue must be empty before the next
        // iteration replaces it.
        loop.waitUntilDrained();
        EXPECT_EQ(order, c.expected) << c.pushes;
    }
}

TEST_F(OwnLoopTest, TasksPostedFromOtherThreadsRunHereInPostingOrder) {
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> wrongThread{0};
    std::atomic<int> done{0};
    const auto self = std::this_thread::get_id();
    auto weak = loop.makeWeakRef();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // The guard lives to the end of the iteration and so covers the schedule call made
                // through the weak reference.
                auto guard = weak.lock();
                weak.get()->schedule([&, t, i] {
                    if (std::this_thread::get_id() != self) {
                        wrongThread.fetch_add(1);
                    }
                    // The lists need no lock, because the tasks write them on the loop's thread
                    // alone. The count goes up after the append, so a total of 4 * 500 = 2000
                    // means that every entry is in place.
                    seen[t].push_back(i);
                    done.fetch_add(1);
                });
            }
        });
    }
    ASSERT_TRUE(vlr::test::waitFor([&] {
        // This thread owns the loop, so the wait has to run the loop itself or no task would make
        // progress.
        loop.processEvents();
        return done.load() == threads * perThread;
    }));
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(wrongThread.load(), 0);
    // Order is checked for each poster separately; how the four threads interleave is left open.
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(perThread));
        for (int i = 0; i < perThread; ++i) {
            EXPECT_EQ(list[i], i);
        }
    }
}

TEST_F(OwnLoopTest, ABurstOfPushesCostsOneWakeUp) {
    WakeUpCounter counter;
    int ran = 0;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            // The counter ran can be a plain int, as the poster merely queues the tasks and they
            // run on the test thread after the join.
            loop.schedule([&] { ++ran; });
        }
    });
    // Joining first puts all 100 tasks in the queue before the loop runs. If the loop ran in
    // between, more than one wake-up would be legitimate.
    poster.join();
    loop.processEvents();
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(OwnLoopTest, ATaskPushedByATaskRunsInTheSamePass) {
    std::vector<std::string> order;
    loop.schedule([&] {
        // Posted before the push: it runs after the pushed task only if the
        // loop drains its queue before returning to the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { order.push_back("event"); }, Qt::QueuedConnection);
        loop.schedule([&] { order.push_back("pushed"); });
        order.push_back("first");
    });
    // Three entries are awaited, so the posted event has been delivered too before the order is
    // compared.
    ASSERT_TRUE(vlr::test::waitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "pushed", "event"}));
}

TEST_F(OwnLoopTest, CancelledTasksDoNothing) {
    int ran = 0;
    auto cancelled = task([&] { ran += 1; });
    loop.push(RunLoop::Priority::Normal, cancelled);
    loop.push(RunLoop::Priority::Normal, task([&] { ran += 10; }));
    // The task is cancelled while it is already queued. The amounts 1 and 10 show which task ran:
    // 10 means just the second, 11 would mean both.
    cancelled->cancel();
    EXPECT_TRUE(cancelled->cancelledFlag()->load());
    loop.waitUntilDrained();
    EXPECT_EQ(ran, 10);
}

TEST_F(OwnLoopTest, OwnerHasNoEffectOnOrder) {
    std::string order;
    const auto a = vlr::util::makeUniqueIdentity();
    const auto b = vlr::util::makeUniqueIdentity();
    loop.schedule(a, [&] { order += "1"; });
    loop.schedule(b, [&] { order += "2"; });
    // Owner a appears again after b, so a loop that grouped tasks by owner would give "1324"
    // instead of "1234".
    loop.schedule(a, [&] { order += "3"; });
    loop.schedule([&] { order += "4"; });
    loop.waitUntilDrained();
    EXPECT_EQ(order, "1234");
}

TEST_F(OwnLoopTest, WaitUntilDrainedFromInsideATaskRunsTheTasksBehindIt) {
    std::string order;
    loop.schedule([&] {
        order += "a";
        // The nested call runs b and c while the first task is still on the stack, hence "abc|".
        // If it returned without running them, the result would be "a|bc".
        loop.waitUntilDrained();
        order += "|";
    });
    loop.schedule([&] { order += "b"; });
    loop.schedule([&] { order += "c"; });
    loop.waitUntilDrained();
    EXPECT_EQ(order, "abc|");
}

TEST(RunLoop, StopLeavesRunAfterTheTasksBeforeIt) {
    std::string order;
    std::weak_ptr<int> lateWatch;
    std::thread thread([&] {
        auto late = std::make_shared<int>(0);
        lateWatch = late;
        RunLoop loop(RunLoop::Type::OwnLoop);
        loop.schedule([&] { order += "1"; });
        loop.schedule([&] { order += "2"; });
        // The stop is requested before run is called, yet the two tasks queued earlier still run,
        // so it takes its place in the queue behind them.
        loop.stop();
        loop.schedule([&order, late] { order += "late"; });
        // From here the queued task holds the one remaining reference, so lateWatch expires
        // exactly when that task is destroyed.
        late.reset();
        loop.run();
        order += "|";
        // The loop still exists here and so does its unrun task; the matching check after the join
        // sees it gone.
        EXPECT_FALSE(lateWatch.expired());
    });
    // The join makes it safe to read the string that the other thread wrote without a lock.
    thread.join();
    EXPECT_EQ(order, "12|");
    // The task queued after the stop went with the loop, unrun.
    EXPECT_TRUE(lateWatch.expired());
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    std::atomic<RunLoop*> running{nullptr};
    std::atomic<bool> returned{false};
    std::thread thread([&] {
        RunLoop loop(RunLoop::Type::OwnLoop);
        // Publishing the address from a task means the test thread cannot see it before run has
        // started executing tasks.
        loop.schedule([&] { running.store(&loop); });
        loop.run();
        returned.store(true);
        // This is reached after run has returned, which waits for the stop below, so the second
        // load there still finds the address.
        running.store(nullptr);
    });
    ASSERT_TRUE(vlr::test::waitFor([&] { return running.load() != nullptr; }));
    running.load()->stop();
    thread.join();
    EXPECT_TRUE(returned.load());
}

TEST(RunLoop, DestructionClearsTheCurrentSchedulerAndItsReferences) {
    std::thread thread([] {
        auto* first = new RunLoop(RunLoop::Type::OwnLoop);
        EXPECT_EQ(vlr::Scheduler::getCurrent(false), first);
        auto* second = new RunLoop(RunLoop::Type::OwnLoop);
        // A newer loop on the same thread takes over as the current scheduler.
        EXPECT_EQ(vlr::Scheduler::getCurrent(false), second);
        auto weak = first->makeWeakRef();
        delete first;
        // Deleting the first loop empties the current scheduler, although it was the second, still
        // living loop that held the place.
        EXPECT_EQ(vlr::Scheduler::getCurrent(false), nullptr);
        EXPECT_TRUE(weak.expired());
        delete second;
    });
    thread.join();
}

TEST(RunLoop, ApplicationLoopRunsOnTheApplicationsEventLoop) {
    auto* loop = dynamic_cast<RunLoop*>(vlr::Scheduler::getCurrent());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->type(), RunLoop::Type::ApplicationLoop);
    std::string order;
    loop->schedule([&] { order += "a"; });
    loop->stop();
    // This task refers to a local string and stays queued in a loop that the test did not create,
    // so the final wait must run it before the test returns.
    loop->schedule([&] { order += "b"; });
    loop->run();
    EXPECT_EQ(order, "a");
    // What was left behind the stop runs once the loop runs again.
    ASSERT_TRUE(vlr::test::waitFor([&] { return order == "ab"; }));
}

// Event filters and diagnostics see these objects by their meta-object names.
TEST(RunLoop, WakeUpObjectsCarryTheirNamesSignalsAndSlots) {
    struct Case {
        const QMetaObject* meta;
        const char* className;
        std::vector<const char*> signalNames;
        std::vector<const char*> slotNames;
    };
    const std::vector<Case> cases = {
        {&vlr::util::RunLoop::Impl::staticMetaObject, "vlr::util::RunLoop::Impl", {}, {}},
        {&vlr::util::AsyncTask::Impl::staticMetaObject,
         "vlr::util::AsyncTask::Impl",
         {"send()"},
         {"runTask()"}},
        {&vlr::util::Timer::Impl::staticMetaObject, "vlr::util::Timer::Impl", {}, {"timerFired()"}},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.meta->className(), c.className);
        EXPECT_EQ(c.meta->superClass(), &QObject::staticMetaObject) << c.className;
        for (const char* name : c.signalNames) {
            // Inherited methods have indexes below methodOffset and an unknown name gives -1, so
            // this passes just for a signal declared by the class itself.
            EXPECT_GE(c.meta->indexOfSignal(name), c.meta->methodOffset()) << c.className << " " << name;
        }
        for (const char* name : c.slotNames) {
            EXPECT_GE(c.meta->indexOfSlot(name), c.meta->methodOffset()) << c.className << " " << name;
        }
    }
}
