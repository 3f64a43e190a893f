#include <vlr/gfx/command_encoder.hpp>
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
