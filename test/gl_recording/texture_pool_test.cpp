/*
 * Checks the pool that recycles GL texture names by size and format, and the key it looks them up
 * with. A texture is either in use or free, and currentBytes() counts both. Releasing or creating
 * one while the total is over the budget deletes free textures, oldest release first, and shrink()
 * deletes the free ones whatever the total. The tests follow this through the recorded GL calls
 * and the pool's own counters.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gl/context.hpp>
#include <vlr/gl/enum.hpp>
#include <vlr/gl/texture_pool.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;
using gfx::TextureChannelDataType;
using gfx::TexturePixelType;

namespace {

class GLTexturePool : public ::testing::Test {
protected:
    // Clears the global recorder before the backend is built and drops the calls made by building
    // it. The pool belongs to the context, so a new backend also starts with an empty pool and
    // counters at zero.
    GLTexturePool() {
        recorder.reset();
        backend.emplace();
        context = &backend->context();
        recorder.take();
    }
    gl::TexturePool& pool() { return context->getTexturePool(); }
    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
};

// 1024 × 1024 RGBA: a quarter of the budget.
constexpr gl::TextureKey quarter{1024, 1024};

} // namespace

TEST(GLTextureKey, ByteSizeAndHash) {
    // Width × height × channels × bytes per channel: 3 × 5 × 4 × 1 = 60. Half floats double it and
    // floats make it fourfold, while alpha and luminance have one channel.
    EXPECT_EQ((gl::TextureKey{3, 5}.byteSize()), 60u);
    EXPECT_EQ((gl::TextureKey{3, 5, TexturePixelType::RGBA, TextureChannelDataType::HalfFloat}.byteSize()),
              120u);
    EXPECT_EQ((gl::TextureKey{3, 5, TexturePixelType::RGBA, gl::floatChannelType}.byteSize()), 240u);
    EXPECT_EQ((gl::TextureKey{3, 5, TexturePixelType::Alpha}.byteSize()), 15u);
    EXPECT_EQ((gl::TextureKey{3, 5, TexturePixelType::Luminance, gl::floatChannelType}.byteSize()), 60u);
    // Seeded with 0, each member combined in order: the first step gives 1 + 2654435769.
    std::uint64_t seed = 0;
    // Width 1 and height 2, then 0 and 0 for the pixel type and channel type left at their
    // defaults. As the seed feeds into the next step, the order of the members counts, and {1, 2}
    // differs from {2, 1}.
    for (std::uint64_t value : {1u, 2u, 0u, 0u}) {
        seed ^= value + 2654435769u + (seed << 6) + (seed >> 2);
    }
    EXPECT_EQ((gl::TextureKey{1, 2}.hash()), static_cast<std::size_t>(seed));
    EXPECT_NE((gl::TextureKey{1, 2}.hash()), (gl::TextureKey{2, 1}.hash()));
}

TEST_F(GLTexturePool, ReusesAReleasedNameWithoutAGLCall) {
    // The first request creates the name and allocates its storage without data (null), through
    // texture unit 0.
    const GLuint name = pool().acquire({16, 8});
    EXPECT_EQ(recorder.take(), (Calls{"glGenTextures(1)", "glActiveTexture(33984)", "glBindTexture(3553, 1)",
                                      "glTexImage2D(3553, 0, 6408, 16, 8, 0, 6408, 5121, null)"}));
    pool().release(name);
    // The same key finds the free name, whose storage still fits, so GL is not called.
    EXPECT_EQ(pool().acquire({16, 8}), name);
    EXPECT_EQ(recorder.take(), Calls{});
    EXPECT_EQ(pool().allocations, 1u);
    EXPECT_EQ(pool().reusedAllocations, 1u);
    EXPECT_EQ(pool().texturesReleased, 1u);

    // Same size, other format: a texture of its own.
    const GLuint alpha = pool().acquire({16, 8, TexturePixelType::Alpha});
    EXPECT_NE(alpha, name);
    EXPECT_EQ(recorder.take().back(), "glTexImage2D(3553, 0, 6406, 16, 8, 0, 6406, 5121, null)");
    // 512 bytes for the RGBA texture plus 128 for the alpha one.
    EXPECT_EQ(pool().currentBytes(), 16u * 8 * 4 + 16 * 8);
}

TEST_F(GLTexturePool, KeepsFreeTexturesWithinTheBudgetLeastRecentlyReleasedFirst) {
    std::vector<GLuint> names;
    // Six textures of 4 MiB make 24 MiB, against a budget of 16 MiB.
    for (int i = 0; i < 6; ++i) {
        names.push_back(pool().acquire(quarter));
    }
    // Used textures never go, whatever the budget.
    EXPECT_EQ(pool().currentBytes(), 6 * quarter.byteSize());
    EXPECT_EQ(pool().texturesReleasedAndDeallocated, 0u);
    recorder.take();

    // The total falls from 24 to 20 MiB with the first release and to 16 with the second. It is
    // then no longer over the budget, so later releases keep their textures.
    pool().release(names[0]);
    pool().release(names[1]);
    EXPECT_EQ(recorder.take(), (Calls{"glDeleteTextures(1, [" + std::to_string(names[0]) + "])",
                                      "glDeleteTextures(1, [" + std::to_string(names[1]) + "])"}))
        << "each released while over the budget, and so at once";
    pool().release(names[2]);
    pool().release(names[3]);
    pool().release(names[4]);
    EXPECT_EQ(pool().currentBytes(), 4 * quarter.byteSize());
    EXPECT_EQ(recorder.take(), Calls{}) << "within the budget";
    EXPECT_EQ(pool().freeCount(), 3u);

    pool().release(names[5]);
    EXPECT_EQ(recorder.take(), Calls{}) << "exactly at the budget";
    // 16 MiB are held, so one more makes 17 and the oldest free texture, names[2], has to go. The
    // deletion is the last call, after the new texture has been created, so the new name cannot be
    // the deleted one.
    const GLuint alpha = pool().acquire({1024, 1024, TexturePixelType::Alpha});
    EXPECT_EQ(recorder.take().back(), "glDeleteTextures(1, [" + std::to_string(names[2]) + "])")
        << "a creation past the budget deletes the least recently released free texture";
    EXPECT_EQ(pool().texturesReleasedAndDeallocated, 3u);
    EXPECT_NE(alpha, names[2]);

    // Deletes the three free textures left, although the total of 13 MiB is within the budget.
    pool().shrink();
    EXPECT_EQ(pool().freeCount(), 0u);
    EXPECT_EQ(pool().currentBytes(), 1024u * 1024) << "only the texture in use is left";
}

TEST_F(GLTexturePool, RejectsNamesItNeverMade) {
    try {
        pool().release(77);
        // FAIL() returns from the test, so the part below runs only if the release has thrown.
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
    }
    // A cache of its own, without a pool: asked to evict when empty it throws and returns no name.
    gl::LRU lru;
    try {
        lru.evict();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "LRU::evict: empty cache");
    }
}
