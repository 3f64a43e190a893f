/*
 * Checks RingQueue's order, its release of taken elements and its memory use. Move-only, shared
 * and plain elements are pushed and taken from the front: the first show that nothing needs
 * copying, the second expose leftover references, and the third are enough to follow the capacity.
 */
#include <vlr/util/ring_queue.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

using vlr::util::RingQueue;

// Runs of pushes and takes of varying lengths, so that the ring wraps at every
// position and grows while wrapped; a deque is the model.
TEST(RingQueue, KeepsFirstInFirstOutThroughWrapsAndGrowth) {
    RingQueue<std::unique_ptr<int>> ring;
    std::deque<int> model;
    int next = 0;
    // The run lengths cycle with periods 23 and 17. Pushes add up to 2144 and takes to at most
    // 1574, so at least 570 elements remain for the drain after the loop.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < round % 23; ++i) {
            ring.push(std::make_unique<int>(next));
            model.push_back(next++);
        }
        for (int i = 0; i < round % 17 && !model.empty(); ++i) {
            const std::unique_ptr<int> taken = ring.takeFront();
            ASSERT_NE(taken, nullptr);
            ASSERT_EQ(*taken, model.front()) << "round " << round;
            model.pop_front();
        }
        ASSERT_EQ(ring.size(), model.size());
        ASSERT_EQ(ring.empty(), model.empty());
    }
    while (!model.empty()) {
        ASSERT_EQ(*ring.takeFront(), model.front());
        model.pop_front();
    }
    EXPECT_TRUE(ring.empty());
}

TEST(RingQueue, TakenElementsLeaveNothingBehind) {
    auto shared = std::make_shared<int>(1);
    RingQueue<std::shared_ptr<int>> ring;
    ring.push(std::shared_ptr<int>(shared));
    ring.push(std::shared_ptr<int>(shared));
    EXPECT_EQ(shared.use_count(), 3);
    // The returned pointer dies with this statement, so a count still at 3 would mean that the
    // slot kept its copy.
    ring.takeFront();
    EXPECT_EQ(shared.use_count(), 2) << "the slot let go of the element";
}

TEST(RingQueue, DrainedRingKeepsOnlyASmallCapacity) {
    struct Case {
        std::size_t burst;
        bool kept;
    };
    for (const Case c :
         {Case{RingQueue<int>::keptCapacity, true}, Case{RingQueue<int>::keptCapacity + 1, false}}) {
        SCOPED_TRACE(c.burst);
        RingQueue<int> ring;
        for (std::size_t i = 0; i < c.burst; ++i) {
            ring.push(static_cast<int>(i));
        }
        const std::size_t grown = ring.capacity();
        EXPECT_GE(grown, c.burst);
        ring.takeFront();
        EXPECT_EQ(ring.capacity(), grown) << "memory stays while elements remain";
        while (!ring.empty()) {
            ring.takeFront();
        }
        EXPECT_EQ(ring.capacity(), c.kept ? grown : 0u);
        // A ring that has dropped its memory must allocate again on the next push.
        ring.push(7);
        EXPECT_EQ(ring.takeFront(), 7);
    }
}

} // namespace
