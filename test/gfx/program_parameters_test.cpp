/*
 * Checks the defines text, the hash and the per-backend sources that ProgramParameters carries.
 * Text and hash follow from the two constructor arguments, while a source is added afterwards by
 * withShaderSource, which returns a new object and leaves the old one as it was. Asking for a
 * source before that throws.
 */
#include <vlr/gfx/program_parameters.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using vlr::ProgramParameters;
using vlr::gfx::BackendType;

TEST(ProgramParameters, DefinesText) {
    struct Case {
        bool overdrawInspector;
        float pixelRatio;
        const char* expected;
    };
    // Whole ratios keep their .0, so the define stays a floating-point literal where the shader
    // uses it.
    const Case cases[] = {
        {false, 1.0f, "#define DEVICE_PIXEL_RATIO 1.0\n"},
        {false, 1.5f, "#define DEVICE_PIXEL_RATIO 1.5\n"},
        {false, 2.0f, "#define DEVICE_PIXEL_RATIO 2.0\n"},
        // The inspector's define has no value and no trailing blank; lines are in name order.
        {true, 1.0f, "#define DEVICE_PIXEL_RATIO 1.0\n#define OVERDRAW_INSPECTOR\n"},
    };
    for (const auto& c : cases) {
        const ProgramParameters parameters(c.overdrawInspector, c.pixelRatio);
        EXPECT_EQ(parameters.getDefinesString(), c.expected) << c.pixelRatio << " " << c.overdrawInspector;
        // Cached: the same text object on every call.
        EXPECT_EQ(&parameters.getDefinesString(), &parameters.getDefinesString());
    }
}

TEST(ProgramParameters, EqualDefinesGiveEqualKeys) {
    EXPECT_EQ(ProgramParameters(false, 1.0f).getHash(), ProgramParameters(false, 1.0f).getHash());
    EXPECT_NE(ProgramParameters(false, 1.0f).getHash(), ProgramParameters(false, 2.0f).getHash());
    EXPECT_NE(ProgramParameters(false, 1.0f).getHash(), ProgramParameters(true, 1.0f).getHash());
}

TEST(ProgramParameters, SourcesPerBackend) {
    const ProgramParameters base(true, 2.0f);
    // The handler checks the message and then rethrows, because EXPECT_THROW would otherwise see a
    // block that ends normally and fail.
    EXPECT_THROW(
        {
            try {
                (void)base.vertexSource(BackendType::OpenGL);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No vertex shader source provided for selected backend!");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            try {
                (void)base.fragmentSource(BackendType::OpenGL);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No fragment shader source provided for selected backend!");
                throw;
            }
        },
        std::runtime_error);

    // The two sources differ by one blank, so getting the wrong one of them back would be noticed.
    const auto withSource = base.withShaderSource({BackendType::OpenGL, "void main() {}", "void main() { }"});
    EXPECT_EQ(withSource.vertexSource(BackendType::OpenGL), "void main() {}");
    EXPECT_EQ(withSource.fragmentSource(BackendType::OpenGL), "void main() { }");
    // Source text takes no part in the key: adding a source leaves both the hash and the defines
    // unchanged.
    EXPECT_EQ(withSource.getHash(), base.getHash());
    EXPECT_EQ(withSource.getDefinesString(), base.getDefinesString());
    // The parameters it was copied from keep no source.
    EXPECT_THROW((void)base.vertexSource(BackendType::OpenGL), std::runtime_error);
}
