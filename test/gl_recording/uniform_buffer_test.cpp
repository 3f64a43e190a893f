/*
 * Checks how uniform buffers share GL buffers. Small blocks get aligned ranges within pages of
 * 8192 bytes, larger ones a GL buffer of their own. A page that cannot hold the next range is
 * retired; once drained it waits for a fence and then becomes free again. defragment() moves pages
 * through these stages, and the context runs it from beginFrame() and inserts a fence in
 * endFrame(). The recorder answers the alignment query, the mapping and the fence wait, so the
 * tests steer these paths without a GPU.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gl/command_encoder.hpp>
#include <vlr/gl/fence.hpp>
#include <vlr/gl/uniform_buffer_allocator.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

class GLUniformBuffers : public ::testing::Test {
protected:
    // The alignment is set after the reset, which would wipe it, and before the backend is built,
    // so that the answer is there whenever the context asks for it.
    explicit GLUniformBuffers(GLint alignment = 256) {
        recorder.reset();
        recorder.integers[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = alignment;
        backend.emplace();
        context = &backend->context();
        recorder.take();
    }

    // Makes a buffer with each byte set to the fill value. The cast is unchecked and relies on the
    // context being the GL one.
    std::shared_ptr<gl::UniformBufferGL> make(std::size_t size, std::uint8_t fill = 1) {
        const std::vector<std::uint8_t> data(size, fill);
        return std::static_pointer_cast<gl::UniformBufferGL>(context->createUniformBuffer(data.data(), size));
    }
    gl::UniformBufferAllocator& allocator() { return context->getUniformBufferAllocator(); }

    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
};

// Same setup with the alignment answered as 16.
class GLUniformBuffersAlignedTo16 : public GLUniformBuffers {
protected:
    GLUniformBuffersAlignedTo16()
        : GLUniformBuffers(16) {}
};

// Picks out the mapping calls, as their offset and length show which range a buffer received. The
// flags 38 in them are 2 + 4 + 32: write, invalidate range, unsynchronized.
std::vector<std::string> maps(const Calls& calls) {
    std::vector<std::string> found;
    for (const auto& call : calls) {
        // Searching backwards from position 0 can match only at the start of the text.
        if (call.rfind("glMapBufferRange", 0) == 0) {
            found.push_back(call);
        }
    }
    return found;
}

} // namespace

TEST_F(GLUniformBuffers, AlignsRangesWithinAPage) {
    std::vector<std::shared_ptr<gl::UniformBufferGL>> buffers;
    for (const std::size_t size : {64, 256, 300, 512}) {
        // A size up to the alignment takes one unit, a larger one size / 256 + 1 units in whole
        // numbers: 300 gives 2, and 512 gives 3, not 2. A range starts where the one before ends.
        buffers.push_back(make(size));
    }
    // 64, 256, 300 and 512 bytes take 256, 256, 512 and 768.
    EXPECT_EQ(maps(recorder.take()),
              (Calls{"glMapBufferRange(35345, 0, 256, 38)", "glMapBufferRange(35345, 256, 256, 38)",
                     "glMapBufferRange(35345, 512, 512, 38)", "glMapBufferRange(35345, 1024, 768, 38)"}));
    EXPECT_EQ(allocator().pageCount(), 1u);
    EXPECT_EQ(allocator().used(0), 1792u);
    EXPECT_EQ(buffers[2]->getOffset(), 512u);
    EXPECT_EQ(buffers[2]->getID(), allocator().getBufferID(0));
}

TEST_F(GLUniformBuffersAlignedTo16, TakesTheNextUnitForAnExactMultiple) {
    // 64 / 16 + 1 = 5 units, which is 80 bytes.
    const auto buffer = make(64);
    EXPECT_EQ(maps(recorder.take()), Calls{"glMapBufferRange(35345, 0, 80, 38)"});
}

TEST_F(GLUniformBuffers, KeepsAPageSizedBlockInAPageAndGivesALargerOneItsOwnBuffer) {
    // One more unit would make 8448 bytes and overrun the page, so the length is held to 8192.
    const auto page = make(8192);
    EXPECT_TRUE(page->isAllocated());
    EXPECT_EQ(maps(recorder.take()), Calls{"glMapBufferRange(35345, 0, 8192, 38)"})
        << "the range stays inside the page";
    EXPECT_EQ(allocator().used(0), 8192u);

    // One byte over the page size. The page already has the name 1, so this buffer is 2, and it
    // starts at offset 0.
    const auto own = make(8193);
    EXPECT_FALSE(own->isAllocated());
    EXPECT_EQ(recorder.take(), (Calls{"glGenBuffers(1)", "glBindBuffer(35345, 2)",
                                      "glBufferData(35345, 8193, ptr, 35048)", "glBindBuffer(35345, 0)"}));
    EXPECT_EQ(own->getID(), 2u);
    EXPECT_EQ(own->getOffset(), 0u);

    // A full page is retired for the next range.
    const auto next = make(16);
    // The count includes the retired page.
    EXPECT_EQ(allocator().pageCount(), 2u);
    EXPECT_EQ(allocator().retiredPageCount(), 1u);
    EXPECT_EQ(next->getOffset(), 0u);
}

TEST_F(GLUniformBuffers, AnIdenticalUpdateCostsNothing) {
    const auto buffer = make(64, 7);
    const auto own = make(9000, 7);
    recorder.take();
    // A copy of the counters, so the later checks are independent of what earlier steps added.
    const auto before = context->renderingStats();
    const std::vector<std::uint8_t> same(9000, 7);
    buffer->update(same.data(), 64);
    EXPECT_EQ(recorder.take(), Calls{});
    EXPECT_EQ(context->renderingStats().numUniformUpdates, before.numUniformUpdates);
    EXPECT_EQ(context->renderingStats().bufferUpdates, before.bufferUpdates);

    // A buffer of its own keeps no copy to compare with.
    own->update(same.data(), 9000);
    EXPECT_EQ(recorder.take(), (Calls{"glBindBuffer(35345, 2)", "glBufferSubData(35345, 0, 9000, ptr)",
                                      "glBindBuffer(35345, 0)"}));

    const std::vector<std::uint8_t> other(64, 8);
    const auto oldOffset = buffer->getOffset();
    // Changed contents go to a new range, not over the old one: the GPU may still be reading that,
    // and an unsynchronized map does not wait for it.
    buffer->update(other.data(), 64);
    EXPECT_EQ(maps(recorder.take()), Calls{"glMapBufferRange(35345, 256, 256, 38)"}) << "a fresh range";
    EXPECT_NE(buffer->getOffset(), oldOffset);
    EXPECT_EQ(buffer->getContents(), other);
    // Two updates were counted, the 9000 bytes of own and the 64 changed ones; the identical
    // update added nothing.
    EXPECT_EQ(context->renderingStats().numUniformUpdates, before.numUniformUpdates + 2);
    EXPECT_EQ(context->renderingStats().uniformUpdateBytes, before.uniformUpdateBytes + 9064);
    // live() counts the bytes asked for, 64, and not the 256 of the aligned range.
    EXPECT_EQ(allocator().live(0), 64u) << "the old range was given up";
}

TEST_F(GLUniformBuffers, RejectsUpdatesLargerThanTheBuffer) {
    test::LogLines log;
    const auto buffer = make(64, 1);
    const std::vector<std::uint8_t> data(128, 2);
    // Too large: the update is logged and dropped as a whole, and the contents stay as they were.
    buffer->update(data.data(), 128);
    EXPECT_TRUE(log.contains("Mismatched size given to UBO update, expected max 64, got 128"));
    EXPECT_EQ(buffer->getContents(), std::vector<std::uint8_t>(64, 1));

    // After a shorter update the copy is shorter, and a full one no longer fits it.
    buffer->update(data.data(), 32);
    EXPECT_EQ(buffer->getContents().size(), 32u);
    buffer->update(data.data(), 64);
    EXPECT_TRUE(log.contains("Mismatched size given to UBO update, expected max 64, got 64"));
}

TEST_F(GLUniformBuffers, AFailedMapLeavesTheBufferWithoutARange) {
    recorder.mapFails = true;
    const auto buffer = make(64, 3);
    // Without a range the id and offset read 0, yet the contents are kept on the CPU side.
    EXPECT_EQ(buffer->getID(), 0u);
    EXPECT_EQ(buffer->getOffset(), 0u);
    EXPECT_EQ(buffer->getContents(), std::vector<std::uint8_t>(64, 3));
    recorder.mapFails = false;
    // The fill differs from 3 because an update equal to the kept copy is skipped and would not
    // ask for a range.
    const std::vector<std::uint8_t> data(64, 4);
    buffer->update(data.data(), 64);
    EXPECT_NE(buffer->getID(), 0u);
}

TEST_F(GLUniformBuffers, ArraysBindTheirRangesAndCopies) {
    auto array = context->createUniformBufferArray();
    array->set(1, make(64));
    array->set(3, make(9000));
    recorder.take();
    // The array index is the binding point, and unset slots make no call. The length bound is the
    // buffer's 64 bytes, not the aligned 256.
    static_cast<gl::UniformBufferArrayGL&>(*array).bind();
    EXPECT_EQ(recorder.take(),
              (Calls{"glBindBufferRange(35345, 1, 1, 0, 64)", "glBindBufferRange(35345, 3, 2, 0, 9000)"}));
}

TEST_F(GLUniformBuffers, ADrainedPageIsReusedOnlyAfterItsFenceHasPassed) {
    // Fill a page with 32 ranges of 256 bytes, then move on to a second page.
    std::vector<std::shared_ptr<gl::UniformBufferGL>> first;
    // 100 bytes take one unit of 256, and 32 × 256 = 8192 leaves no room for the buffer after the
    // loop, which retires the page.
    for (int i = 0; i < 32; ++i) {
        first.push_back(make(100));
    }
    const auto keep = make(100);
    ASSERT_EQ(allocator().retiredPageCount(), 1u);
    // Gives up the 32 ranges, so the retired page holds no live bytes.
    first.clear();

    auto fence = std::make_shared<gl::Fence>();
    // The drained page is tied to the fence passed here. Shared ownership lets the test insert
    // that fence later.
    allocator().defragment(fence);
    EXPECT_EQ(allocator().retiredPageCount(), 0u);
    EXPECT_EQ(allocator().fencedPageCount(), 1u) << "drained, but the GPU may still read it";

    // A new fence does not replace the one the page is waiting for.
    allocator().defragment(std::make_shared<gl::Fence>());
    EXPECT_EQ(allocator().fencedPageCount(), 1u) << "its fence was never inserted";

    fence->insert();
    // The fence exists now, but the wait reports that the GPU has not reached it, so the page
    // stays where it is.
    recorder.waitResult = GL_TIMEOUT_EXPIRED;
    allocator().defragment(std::make_shared<gl::Fence>());
    EXPECT_EQ(allocator().freePageCount(), 0u);
    recorder.waitResult = GL_CONDITION_SATISFIED;
    // The fence has passed, so the page can be handed out again.
    allocator().defragment(std::make_shared<gl::Fence>());
    EXPECT_EQ(allocator().freePageCount(), 1u);
    EXPECT_EQ(allocator().fencedPageCount(), 0u);
}

TEST_F(GLUniformBuffers, CompactsRetiredPagesWithFewLiveBytes) {
    // 819 live bytes in a retired page: compacted. 820: left alone.
    for (const std::size_t live : {819u, 820u}) {
        recorder.reset();
        recorder.integers[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = 16;
        // Replaces the backend of the previous round. The buffers of that round are local to the
        // loop body and are gone by now, before their context is.
        backend.emplace();
        context = &backend->context();
        const auto kept = make(live, 5);
        std::vector<std::shared_ptr<gl::UniformBufferGL>> filler;
        // With alignment 16, kept takes 832 bytes and a filler 1008. Seven fillers fit beside it,
        // and the eighth opens a second page and retires the first.
        while (allocator().retiredPageCount() == 0) {
            filler.push_back(make(1000));
        }
        // Holds on to the buffer in the second page while the others are given up, so that kept is
        // the only live one in the first.
        const auto last = filler.back();
        filler.pop_back();
        filler.clear();
        ASSERT_EQ(allocator().live(0), live);
        // Noted before defragmenting, as compaction gives the buffer a new record position.
        const auto page = kept->getRecord()->page;
        allocator().defragment(std::make_shared<gl::Fence>());
        if (live < 820) {
            // The bytes were copied to another page, and the emptied one waits for its fence.
            EXPECT_NE(kept->getRecord()->page, page) << live;
            EXPECT_EQ(kept->getContents(), std::vector<std::uint8_t>(live, 5));
            EXPECT_EQ(allocator().fencedPageCount(), 1u);
        } else {
            EXPECT_EQ(kept->getRecord()->page, page) << live;
            EXPECT_EQ(allocator().fencedPageCount(), 0u);
        }
    }
}

TEST(GLFence, ReportsItsState) {
    recorder.reset();
    {
        gl::Fence fence;
        EXPECT_FALSE(fence.isSignaled());
        EXPECT_EQ(recorder.take(), Calls{}) << "never inserted: no GL call";
        fence.insert();
        // One of the two answers that count as signaled; GL_CONDITION_SATISFIED, used above, is
        // the other.
        recorder.waitResult = GL_ALREADY_SIGNALED;
        EXPECT_TRUE(fence.isSignaled());
        recorder.waitResult = GL_TIMEOUT_EXPIRED;
        EXPECT_FALSE(fence.isSignaled());
        recorder.waitResult = GL_WAIT_FAILED;
        // The failure text ends with the pending error codes, so one is queued for it.
        recorder.errors = {GL_INVALID_OPERATION};
        try {
            fence.isSignaled();
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "glClientWaitSync failed. GL error codes: 1282 ");
        }
        // Drops the fence and wait calls, so only the deletion made by the destructor is left to
        // compare.
        recorder.take();
    }
    EXPECT_EQ(recorder.take(), Calls{"glDeleteSync(1)"});
}

TEST_F(GLUniformBuffers, DefragmentsAtEveryFifthFrameAndFencesEachFrame) {
    // Gives the allocator a current page, which defragmenting then binds.
    const auto buffer = make(64);
    context->endFrame();
    EXPECT_FALSE(recorder.called("glFenceSync")) << "no frame, no fence";
    recorder.take();
    std::vector<bool> defragmented;
    for (int frame = 0; frame < 10; ++frame) {
        // The list is empty before this call, so a glBindBuffer in it comes from beginFrame().
        // Over ten frames that happens at indices 4 and 9.
        context->beginFrame();
        // Defragmenting binds the current page.
        defragmented.push_back(recorder.called("glBindBuffer"));
        recorder.take();
        context->endFrame();
        EXPECT_EQ(recorder.take(), Calls{"glFenceSync(37143, 0)"});
    }
    EXPECT_EQ(defragmented,
              (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
}

TEST_F(GLUniformBuffers, TheEncoderCleansUpWhenItEnds) {
    // The returned encoder is not kept and is destroyed at the end of this statement.
    context->createCommandEncoder();
    EXPECT_EQ(recorder.take(), Calls{}) << "nothing abandoned, nothing called";
    EXPECT_EQ(backend->assumedStateUpdates, 1);
    {
        auto encoder = context->createCommandEncoder();
        // Only queues the name; the deletion follows when the encoder goes out of scope.
        context->abandonBuffer(9);
        EXPECT_EQ(recorder.take(), Calls{});
    }
    EXPECT_EQ(recorder.take(), Calls{"glDeleteBuffers(1, [9])"});

    // A context shared with the host forgets its state for every frame.
    recorder.reset();
    test::GLRecordingBackend shared(gfx::ContextMode::Shared);
    auto& sharedContext = shared.context();
    // Puts true in the cache, so the same assignment below can make a call only if creating or
    // ending the encoder has marked the state dirty.
    sharedContext.depthMask = true;
    sharedContext.createCommandEncoder();
    recorder.take();
    sharedContext.depthMask = true;
    EXPECT_EQ(recorder.take(), Calls{"glDepthMask(1)"});
}
