/*
 * Pins down how uniform buffers are kept in the slots of an array: when a write reuses a buffer,
 * when it replaces it, and what an index past the end does. Data goes in as raw bytes with a size,
 * and the address of the buffer afterwards tells an update from a replacement.
 */
#include "support/recording_backend.hpp"

#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace vlr;

namespace {
struct Block {
    float values[4];
};
} // namespace

TEST(UniformBufferArray, SameSizeUpdatesInPlaceOtherSizeReplaces) {
    test::RecordingContext context;
    const auto array = context.createUniformBufferArray();

    const Block a{{1, 2, 3, 4}};
    array->createOrUpdate(1, &a, sizeof(a), context);
    // An identity to compare with, not an owner. Writing 16 bytes over 16 must keep this address,
    // while the 32 bytes of eight floats need another buffer.
    const auto* first = array->get(1).get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSize(), sizeof(Block));

    const Block b{{5, 6, 7, 8}};
    array->createOrUpdate(1, &b, sizeof(b), context);
    EXPECT_EQ(array->get(1).get(), first);

    const std::array<float, 8> larger{};
    array->createOrUpdate(1, larger.data(), sizeof(larger), context);
    EXPECT_NE(array->get(1).get(), first);
    EXPECT_EQ(array->get(1)->getSize(), sizeof(larger));
}

TEST(UniformBufferArray, SlotsPastTheLastStoreNothing) {
    test::RecordingContext context;
    const auto array = context.createUniformBufferArray();
    const Block a{{1, 2, 3, 4}};

    array->createOrUpdate(5, &a, sizeof(a), context);
    EXPECT_EQ(array->get(5), nullptr);
    // A valid buffer is passed in, yet the returned reference is to an empty slot: index 4 is
    // accepted further down, 5 and 7 are not.
    const auto& slot = array->set(7, context.createUniformBuffer(&a, sizeof(a), false));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(array->get(7), nullptr);
    // The shared empty slot stays empty for everyone.
    EXPECT_EQ(array->get(100), nullptr);

    // The refused writes must not have landed in a real slot either, as they would if the index
    // wrapped or were clamped.
    for (std::size_t i = 0; i < gfx::UniformBufferArray::slotCount; ++i) {
        EXPECT_EQ(array->get(i), nullptr);
    }
    EXPECT_NE(array->set(4, context.createUniformBuffer(&a, sizeof(a), false)), nullptr);
    array->clear();
    EXPECT_EQ(array->get(4), nullptr);
}

TEST(UniformBufferArray, EmplaceOrUpdateReportsCreation) {
    test::RecordingContext context;
    std::shared_ptr<gfx::UniformBuffer> buffer;
    const Block a{{1, 2, 3, 4}};
    // True means that the null pointer was filled with a new buffer. The second call finds one of
    // the same size, updates it and returns false.
    EXPECT_TRUE(context.emplaceOrUpdateUniformBuffer(buffer, &a, sizeof(a), false));
    const auto* made = buffer.get();
    EXPECT_FALSE(context.emplaceOrUpdateUniformBuffer(buffer, &a, sizeof(a), false));
    EXPECT_EQ(buffer.get(), made);
}
