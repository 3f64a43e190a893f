/*
 * Checks the texture object on top of the pool: what an upload sends to GL, how binding to a unit
 * works, and when a name goes back to the pool. An upload takes a name from the context's pool,
 * and the destructor hands it back to the context, which passes it on to the pool only in
 * performCleanup().
 */
#include "gl_recording_backend.hpp"

#include <vlr/gl/texture2d.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

class GLTextures : public ::testing::Test {
protected:
    // Starts from a cleared recorder and an empty pool, so the first texture of a test gets the
    // name 1.
    GLTextures() {
        recorder.reset();
        backend.emplace();
        context = &backend->context();
        recorder.take();
    }
    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
};

} // namespace

TEST_F(GLTextures, UploadsThroughUnitZeroAndCountsTheBytes) {
    gl::Texture2D texture(*context);
    const std::vector<std::uint8_t> pixels(2 * 3 * 4, 9);
    // Storage is allocated first with null and then filled by glTexSubImage2D. The unpack
    // alignment (3317) is set to 1 as the rows are tightly packed. Filter nearest (9728) and clamp
    // to edge (33071) follow. The 2 × 3 × 4 = 24 bytes are what the statistics count.
    texture.upload(pixels.data(), {2, 3});
    EXPECT_EQ(recorder.take(),
              (Calls{"glGenTextures(1)", "glActiveTexture(33984)", "glBindTexture(3553, 1)",
                     "glTexImage2D(3553, 0, 6408, 2, 3, 0, 6408, 5121, null)", "glPixelStorei(3317, 1)",
                     "glTexSubImage2D(3553, 0, 0, 0, 2, 3, 6408, 5121, ptr)",
                     "glTexParameteri(3553, 10241, 9728)", "glTexParameteri(3553, 10240, 9728)",
                     "glTexParameteri(3553, 10242, 33071)", "glTexParameteri(3553, 10243, 33071)"}));
    EXPECT_EQ(context->renderingStats().numTextureUpdates, 1);
    EXPECT_EQ(context->renderingStats().textureUpdateBytes, 24);
    EXPECT_EQ(context->renderingStats().numActiveTextures, 1);
    EXPECT_EQ(texture.getDataSize(), 24u);
}

TEST_F(GLTextures, AnEmptyUploadAcquiresAFreshTextureEveryTime) {
    gl::Texture2D texture(*context);
    texture.upload(nullptr, {0, 0});
    const auto first = texture.getTextureID();
    // An equal size does not let the texture keep its name when that size is 0 × 0. Two
    // allocations show that the second name was newly made, not reused.
    texture.upload(nullptr, {0, 0});
    EXPECT_NE(texture.getTextureID(), first);
    EXPECT_EQ(context->getTexturePool().allocations, 2u);
}

TEST_F(GLTextures, BindsUnitsZeroToSevenOnly) {
    gl::Texture2D texture(*context);
    texture.upload(nullptr, {1, 1});
    recorder.take();
    // Uniform location 4, unit 8. The bind is ignored, and the unbind after it must not undo a
    // binding that never happened.
    texture.bind(4, 8);
    texture.unbind();
    EXPECT_EQ(recorder.take(), Calls{}) << "unit 8 does not exist";
    // Unit 2 is 33984 + 2 = 33986, and the sampler uniform at location 4 receives the unit number.
    texture.bind(4, 2);
    EXPECT_EQ(recorder.take(),
              (Calls{"glActiveTexture(33986)", "glBindTexture(3553, 1)", "glUniform1i(4, 2)"}));
    // Unit 2 is still the active one, so no glActiveTexture is needed before the binding is
    // cleared.
    texture.unbind();
    EXPECT_EQ(recorder.take(), (Calls{"glBindTexture(3553, 0)", "glUniform1i(4, 0)"}));
}

TEST_F(GLTextures, ReleasedTexturesReturnToThePoolAtCleanup) {
    {
        gl::Texture2D texture(*context);
        texture.upload(nullptr, {4, 4});
        EXPECT_EQ(context->renderingStats().numActiveTextures, 1);
    }
    // The statistics drop as soon as the object dies, but its name only waits in the context.
    EXPECT_EQ(context->renderingStats().numActiveTextures, 0);
    EXPECT_EQ(context->getTexturePool().freeCount(), 0u) << "not before the cleanup";
    context->performCleanup();
    EXPECT_EQ(context->getTexturePool().freeCount(), 1u);
    gl::Texture2D again(*context);
    // Forgets the glGenTextures of the first upload, which called() would otherwise find.
    recorder.take();
    again.upload(nullptr, {4, 4});
    EXPECT_FALSE(recorder.called("glGenTextures")) << "the pool hands the name out again";
}
