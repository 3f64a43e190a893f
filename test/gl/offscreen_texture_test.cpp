/*
 * Checks that render passes clear an offscreen texture, that its pixels read back, and that
 * framebuffers are reused and released. The passes draw nothing, so the clear colour alone decides
 * the result. Each encoder lives in a scope that ends before the image is read, and framebuffers
 * are counted against a number taken earlier in the same context.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/offscreen_texture.hpp>

#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

using namespace vlr;

TEST(GLOffscreenTexture, RendersAndReadsBackTopRowFirst) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    auto offscreen = context.createOffscreenTexture({1, 1}, gfx::TextureChannelDataType::UnsignedByte);
    const auto framebuffersBefore = context.renderingStats().numFrameBuffers;
    {
        auto encoder = context.createCommandEncoder();
        // Green first, then red: the pixel read back must be the second pass's colour.
        encoder->createRenderPass("first", {*offscreen, Color{0, 1, 0, 1}, std::nullopt, std::nullopt});
        encoder->createRenderPass("second", {*offscreen, Color{1, 0, 0, 1}, std::nullopt, std::nullopt});
    }
    EXPECT_EQ(context.renderingStats().numFrameBuffers, framebuffersBefore + 1)
        << "one framebuffer for both passes";
    const auto image = offscreen->readStillImage();
    ASSERT_EQ(image.bytes(), 4u);
    EXPECT_EQ(image.data[0], 255);
    EXPECT_EQ(image.data[1], 0);
    EXPECT_EQ(image.data[3], 255);
    EXPECT_TRUE(static_cast<gl::OffscreenTexture&>(*offscreen).isRenderable());
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLOffscreenTexture, AResizedRenderTargetDrawsIntoATextureOfTheNewSizeAndLetsTheOldOneGo) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    const auto framebuffersBefore = context.renderingStats().numFrameBuffers;
    const auto target = context.createRenderTarget({2, 2}, gfx::TextureChannelDataType::UnsignedByte);
    // Asks the target for its texture on each call, so a draw after `resize` goes to the new one.
    const auto draw = [&](const Color& colour) {
        auto encoder = context.createCommandEncoder();
        encoder->createRenderPass("target",
                                  {*target->getOffscreenTexture(), colour, std::nullopt, std::nullopt});
    };
    draw(Color{0, 1, 0, 1});
    // A weak pointer, so that the test does not itself keep the old texture alive.
    const std::weak_ptr<gfx::Texture2D> before = target->getTexture();

    target->resize({2, 2});
    EXPECT_EQ(target->getTexture(), before.lock()) << "the same size keeps the texture";
    target->resize({3, 1});
    draw(Color{1, 0, 0, 1});
    // Runs before the expiry and framebuffer checks, so that anything released at cleanup is gone
    // by then.
    context.performCleanup();
    EXPECT_TRUE(before.expired());
    EXPECT_EQ(target->getTexture()->getSize(), (Size{3, 1}));
    const auto image = target->getOffscreenTexture()->readStillImage();
    ASSERT_EQ(image.size, (Size{3, 1}));
    for (std::size_t i = 0; i < image.bytes(); i += 4) {
        EXPECT_EQ(image.data[i], 255) << i;
        EXPECT_EQ(image.data[i + 1], 0) << i;
    }
    // Both sizes were drawn into, so a framebuffer kept for the old texture would make this 2 more
    // than before.
    EXPECT_EQ(context.renderingStats().numFrameBuffers, framebuffersBefore + 1) << "the old one is deleted";
    EXPECT_EQ(gl::glErrors(), "");
}
