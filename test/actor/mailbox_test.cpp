/*
 * Pins down how a mailbox turns pushed messages into scheduler steps: one message per step, one
 * step outstanding at a time, and the next step handed over after a delivery if messages remain. A
 * ManualScheduler makes the single steps visible for the tests of order, opening, closing,
 * rebinding and exceptions. The tests with real thread pools cover what needs true concurrency,
 * namely that close waits for a running delivery, that nothing is delivered after it returns, and
 * that deliveries of one mailbox do not overlap.
 */
#include "manual_scheduler.hpp"

#include <vlr/actor/mailbox.hpp>
#include <vlr/util/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace vlr;
using vlr::test::ManualScheduler;

namespace {

// Wraps a function as a message. The optional counter goes up on destruction whether or not the
// message was delivered, which lets tests tell a message still held by a mailbox from one already
// discarded.
class CallMessage final : public Message {
public:
    explicit CallMessage(std::function<void()> call, std::atomic<int>* destroyed = nullptr)
        : call_(std::move(call))
        , destroyed_(destroyed) {}
    ~CallMessage() override {
        if (destroyed_) {
            ++*destroyed_;
        }
    }
    void deliver() override { call_(); }

private:
    std::function<void()> call_;
    std::atomic<int>* destroyed_;
};

std::unique_ptr<Message> call(std::function<void()> f) {
    return std::make_unique<CallMessage>(std::move(f));
}

} // namespace

TEST(Mailbox, DeliversOneMessagePerReceiveInPushOrder) {
    ManualScheduler scheduler;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    std::vector<int> delivered;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(mailbox->push(call([&, i] { delivered.push_back(i); })));
    }
    // Only the push that found the queue empty hands a step to the scheduler.
    EXPECT_EQ(scheduler.pending(), 1u);
    // The step filed by push carries the tag 0. That differs from being untagged, since an
    // optional holding 0 is not equal to an empty one.
    EXPECT_EQ(scheduler.frontOwner(), std::optional<util::UniqueIdentity>(0));

    // Row n is the whole history after step n, so a step that delivered two messages, or none,
    // fails at once.
    const std::vector<std::vector<int>> afterEachStep = {{0}, {0, 1}, {0, 1, 2}};
    for (const auto& expected : afterEachStep) {
        ASSERT_TRUE(scheduler.runOne());
        EXPECT_EQ(delivered, expected);
    }
    EXPECT_EQ(scheduler.pending(), 0u);

    // The queue has run empty, so this push has to start a new step itself; without one, runAll
    // would find nothing and 3 would be missing.
    mailbox->push(call([&] { delivered.push_back(3); }));
    scheduler.runAll();
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3}));
}

// A long queue, taken from in batches, still gives one delivery per step with
// a single step outstanding; a push in between schedules nothing, and a close
// delivers nothing of what was taken along.
TEST(Mailbox, LongQueueDeliversOneMessagePerStep) {
    ManualScheduler scheduler;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    std::atomic<int> destroyed{0};
    std::vector<int> delivered;
    // Captures value by copy and the vector and counter by reference, so both must outlive the
    // mailbox's messages; the test resets the mailbox before they go out of scope.
    const auto record = [&](int value) {
        return std::make_unique<CallMessage>([&, value] { delivered.push_back(value); }, &destroyed);
    };
    constexpr int queued = 100;
    // Messages 0 to 69 record themselves, number 70 closes the mailbox, and 71 to 99 are queued
    // behind it and must not be delivered.
    constexpr int closer = 70;
    for (int i = 0; i < queued; ++i) {
        if (i == closer) {
            mailbox->push(std::make_unique<CallMessage>([&] { mailbox->close(); }, &destroyed));
        } else {
            mailbox->push(record(i));
        }
    }
    std::vector<int> expected;
    for (int step = 0; step < closer; ++step) {
        ASSERT_EQ(scheduler.pending(), 1u) << "step " << step;
        ASSERT_TRUE(scheduler.runOne());
        expected.push_back(step);
        ASSERT_EQ(delivered, expected);
        // Happens at steps 0, 10, up to 60, so 7 extra messages. They land behind the closing
        // message and never show up in delivered; the check for one pending step at the top of the
        // loop shows that these pushes scheduled nothing.
        if (step % 10 == 0) {
            mailbox->push(record(1000 + step));
        }
    }
    // This remaining step belongs to the closing message.
    EXPECT_EQ(scheduler.pending(), 1u);
    scheduler.runAll();
    EXPECT_EQ(delivered, expected);
    // 70 recorded messages and the closing one make 71. The other messages are still held, so
    // closing does not destroy them.
    EXPECT_EQ(destroyed, closer + 1);
    mailbox.reset();
    // The 29 messages behind the closing one and the 7 extra ones go with the mailbox: 71 + 36 =
    // 107, the same as 100 + 70 / 10.
    EXPECT_EQ(destroyed, queued + closer / 10);
}

TEST(Mailbox, UnboundMailboxQueuesUntilOpened) {
    ManualScheduler scheduler;
    // Not bound to a scheduler yet, so push can only store messages, but it still accepts them.
    auto mailbox = std::make_shared<Mailbox>();
    std::vector<int> delivered;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(mailbox->push(call([&, i] { delivered.push_back(i); })));
    }
    EXPECT_TRUE(delivered.empty());

    mailbox->open(scheduler);
    // Opening schedules a single step however many messages have gathered; each delivery then
    // leads to the next.
    EXPECT_EQ(scheduler.pending(), 1u);
    // Steps scheduled by open and by receive are filed untagged.
    EXPECT_EQ(scheduler.frontOwner(), std::nullopt);
    scheduler.runAll();
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
}

TEST(Mailbox, ClosedMailboxDropsWhatArrives) {
    ManualScheduler scheduler;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    std::atomic<int> destroyed{0};
    int delivered = 0;
    mailbox->push(std::make_unique<CallMessage>([&] { ++delivered; }, &destroyed));
    mailbox->close();

    std::unique_ptr<Message> late = std::make_unique<CallMessage>([&] { ++delivered; }, &destroyed);
    // A refused push leaves the pointer with the caller even though it was passed with std::move,
    // so the sender can still use or destroy the message.
    EXPECT_FALSE(mailbox->push(std::move(late)));
    ASSERT_NE(late, nullptr) << "a refused message stays with the sender";
    late.reset();

    // Opening does not revive a closed mailbox: the message queued before the close stays
    // undelivered.
    mailbox->open(scheduler);
    scheduler.runAll();
    EXPECT_EQ(delivered, 0);
    mailbox.reset();
    // One destruction comes from late.reset and the other from the message queued before the
    // close.
    EXPECT_EQ(destroyed, 2) << "queued messages are destroyed with the mailbox";
}

TEST(Mailbox, MessageMayPushToAndCloseItsOwnMailbox) {
    ManualScheduler scheduler;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    std::vector<std::string> delivered;
    // Pushing from within a delivery means that the queue cannot be locked while a message runs,
    // and closing from within one means that close must not wait for the delivery it is called
    // from. Either mistake would hang this test.
    mailbox->push(call([&] {
        delivered.push_back("first");
        mailbox->push(call([&] {
            delivered.push_back("pushed by first");
            mailbox->close();
            delivered.push_back("closed");
        }));
    }));
    mailbox->push(call([&] { delivered.push_back("second"); }));
    scheduler.runAll();
    mailbox->push(call([&] { delivered.push_back("after close"); }));
    scheduler.runAll();
    // "second" was queued before the first message ran, so it comes ahead of the message pushed
    // from inside. The running message finishes after its own close, hence "closed", while the
    // push after the close leaves no trace.
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second", "pushed by first", "closed"}));
}

// The step after a delivery is handed to whatever the mailbox is bound to once
// the message has returned, not to where it was bound before.
TEST(Mailbox, NextStepFollowsWhatTheMessageDidToItsMailbox) {
    // What the first message does to its mailbox, and where the second message should turn up.
    // stepsLeftOnFirst is read right after the first delivery, deliveredOnSecond after draining
    // only the second scheduler, and deliveredAtAll after draining both.
    struct Row {
        const char* name;
        std::function<void(Mailbox&, Scheduler&)> action;
        std::size_t stepsLeftOnFirst;
        bool deliveredOnSecond;
        bool deliveredAtAll;
    };
    const Row rows[] = {
        {"closes it", [](Mailbox& mailbox, Scheduler&) { mailbox.close(); }, 0, false, false},
        {"moves it", [](Mailbox& mailbox, Scheduler& second) { mailbox.open(second); }, 0, true, true},
        {"leaves it", [](Mailbox&, Scheduler&) {}, 1, false, true},
    };
    for (const auto& row : rows) {
        ManualScheduler first;
        ManualScheduler second;
        auto mailbox = std::make_shared<Mailbox>(first);
        std::vector<std::string> delivered;
        mailbox->push(call([&] { row.action(*mailbox, second); }));
        mailbox->push(call([&] { delivered.push_back("second message"); }));
        // Runs the first message alone, so the step counted next is the one scheduled after the
        // action.
        ASSERT_TRUE(first.runOne()) << row.name;
        EXPECT_EQ(first.pending(), row.stepsLeftOnFirst) << row.name;
        // The second scheduler is drained before the first, so a delivery seen at this point
        // cannot have come from the old one.
        second.runAll();
        EXPECT_EQ(!delivered.empty(), row.deliveredOnSecond) << row.name;
        first.runAll();
        EXPECT_EQ(!delivered.empty(), row.deliveredAtAll) << row.name;
    }
}

TEST(Mailbox, GoneSchedulerLeavesMessagesQueued) {
    auto scheduler = std::make_unique<ManualScheduler>();
    auto mailbox = std::make_shared<Mailbox>(*scheduler);
    // Destroys the scheduler while the mailbox is still bound to it; the pushes below must notice
    // this and not call into it.
    scheduler.reset();
    int delivered = 0;
    // Accepted because the mailbox itself is open. This push finds the queue empty and has nowhere
    // to hand a step, while the next one only joins the queue.
    EXPECT_TRUE(mailbox->push(call([&] { ++delivered; })));
    EXPECT_TRUE(mailbox->push(call([&] { ++delivered; })));
    EXPECT_EQ(delivered, 0);
}

TEST(Mailbox, ReceiveStepOutlivingItsMailboxDoesNothing) {
    ManualScheduler scheduler;
    int delivered = 0;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    mailbox->push(call([&] { ++delivered; }));
    mailbox.reset();
    // The step is still in the scheduler, so runOne returns true, but it has to find its mailbox
    // gone and deliver nothing.
    EXPECT_TRUE(scheduler.runOne());
    EXPECT_EQ(delivered, 0);
}

TEST(Mailbox, ThrowingMessageDoesNotStallTheQueue) {
    ManualScheduler scheduler;
    auto mailbox = std::make_shared<Mailbox>(scheduler);
    std::vector<int> delivered;
    mailbox->push(call([] { throw std::runtime_error("message failed"); }));
    mailbox->push(call([&] { delivered.push_back(1); }));
    // The exception passes through the mailbox to whoever runs the step. The follow-up step must
    // still be scheduled on the way out, or the runAll below would find nothing to run.
    EXPECT_THROW(scheduler.runOne(), std::runtime_error);
    scheduler.runAll();
    EXPECT_EQ(delivered, (std::vector<int>{1}));
}

TEST(Mailbox, PushingRequiresSharedOwnership) {
    ManualScheduler scheduler;
    // Lives on the stack without a shared_ptr. Scheduled steps refer to their mailbox weakly,
    // which is impossible without shared ownership, so push throws and does not queue a message
    // that could not be served.
    Mailbox mailbox(scheduler);
    EXPECT_THROW(mailbox.push(call([] {})), std::bad_weak_ptr);
}

TEST(Mailbox, CloseWaitsForDeliveryOnAnotherThread) {
    ThreadPool pool(1);
    auto mailbox = std::make_shared<Mailbox>(pool);
    // The two promises fix the order: started proves that the delivery is under way before the
    // closer begins, and release keeps the message blocked until the test has looked at closed.
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    mailbox->push(call([&] {
        started.set_value();
        release.get_future().wait();
        // Widens the gap between the release and finished, so that a close which returned too
        // early would be caught by the check in the closer thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }));
    started.get_future().wait();

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        mailbox->close();
        closed = true;
        EXPECT_TRUE(finished) << "close returned while its message was still running";
    });
    // Gives the closer time to reach close while the message is still blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed);
    release.set_value();
    closer.join();
    EXPECT_TRUE(closed);
}

// Pushes racing with close are delivered before close returns or not at all.
TEST(Mailbox, NothingIsDeliveredAfterCloseReturns) {
    for (int round = 0; round < 20; ++round) {
        ThreadPool pool(4);
        auto mailbox = std::make_shared<Mailbox>(pool);
        std::atomic<bool> closeReturned{false};
        std::atomic<int> lateDeliveries{0};
        // Start signal: the senders spin on it so that their pushes overlap with one another and
        // with the close.
        std::atomic<bool> go{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&] {
                while (!go) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < 500; ++i) {
                    mailbox->push(call([&] {
                        // A delivery that sees this flag set has started after close returned.
                        if (closeReturned) {
                            ++lateDeliveries;
                        }
                    }));
                }
            });
        }
        go = true;
        // Waits 0, 200, 400, 600 or 800 microseconds depending on the round, so that the close
        // falls at different points of the senders' loops.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        mailbox->close();
        closeReturned = true;
        for (auto& sender : senders) {
            sender.join();
        }
        // Steps may still sit in the pool after the close. Letting them finish makes the count
        // final and keeps them from running while the locals they could touch are destroyed.
        pool.waitUntilDrained(0);
        EXPECT_EQ(lateDeliveries, 0) << "round " << round;
    }
}

// Many threads pushing at once: every message arrives once, each sender's in
// its own order, and no two deliveries overlap although four workers serve
// the mailbox.
TEST(Mailbox, ManySendersOnePoolMailbox) {
    constexpr int senders = 8;
    constexpr int perSender = 2000;
    ThreadPool pool(4);
    auto mailbox = std::make_shared<Mailbox>(pool);

    // Starts at -1 so that message 0 of each sender passes the check against i - 1.
    std::vector<int> lastSeen(senders, -1);
    std::atomic<int> inDelivery{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> outOfOrder{false};
    std::atomic<int> delivered{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < perSender; ++i) {
                // The assertion sits in a lambda, so a failure ends this sender only; the total at
                // the end then falls short.
                ASSERT_TRUE(mailbox->push(call([&, s, i] {
                    // fetch_add returns the count before the increment, so anything but 0 means
                    // that another delivery is inside at the same moment.
                    if (inDelivery.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    // Deliveries are serialised, so lastSeen needs no lock of its own.
                    if (lastSeen[s] != i - 1) {
                        outOfOrder = true;
                    }
                    lastSeen[s] = i;
                    inDelivery.fetch_sub(1);
                    // Comes last, so once the waiting thread sees 8 * 2000 = 16000 all the checks
                    // above have been made.
                    ++delivered;
                })));
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    // A lost message should fail the comparison below and not hang the test, so the wait is
    // limited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered < senders * perSender && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(delivered, senders * perSender);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(outOfOrder);
    // The last delivery may still be returning when its count is seen. Closing waits for it before
    // the locals captured by reference are destroyed.
    mailbox->close();
}
