/*
 * Checks the rules that turn a field table into a std140 layout and into shader source.
 * GlobalPaintParamsUBO is compared in full, a block defined here covers three-vectors, bools and a
 * matrix, and bare field tables show where the rules part from a plain C++ struct. A block's table
 * serves both its struct and its declaration, so explicit pads have to keep the two in step.
 */
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/std140.hpp>

#include <gtest/gtest.h>

#include <cstddef>

using namespace vlr::shaders;

namespace {

// Three-vectors start on 16 bytes; bools are consecutive words.
#define VLR_TEST_LIGHT_UBO(X, S)                                                                             \
    X(S, Vec3, High, u_lightcolor)                                                                           \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Vec3, High, u_lightpos)                                                                             \
    X(S, Float, High, u_base)                                                                                \
    X(S, Bool, Default, u_is_text)                                                                           \
    X(S, Bool, Default, u_is_halo)                                                                           \
    X(S, Vec2, High, u_extrude)                                                                              \
    X(S, Mat4, High, u_matrix)

// Expands the table above into a struct with binding point 3. The pad after the first three-vector
// matters: the vector ends at byte 12, where a plain struct would start the next one, while std140
// starts it at 16.
VLR_UNIFORM_BLOCK(TestLightUBO, 3, VLR_TEST_LIGHT_UBO);

} // namespace

TEST(Std140, GlobalPaintParamsBlock) {
    // Three two-vectors take 24 bytes and five floats bring that to 44; the pad completes the 48,
    // a multiple of 16.
    EXPECT_EQ(sizeof(GlobalPaintParamsUBO), 48u);
    EXPECT_EQ(offsetof(GlobalPaintParamsUBO, u_units_to_pixels), 8u);
    EXPECT_EQ(offsetof(GlobalPaintParamsUBO, u_camera_to_center_distance), 24u);
    EXPECT_EQ(offsetof(GlobalPaintParamsUBO, u_map_zoom), 40u);
    EXPECT_EQ(offsetof(GlobalPaintParamsUBO, global_pad1), 44u);
    EXPECT_EQ(GlobalPaintParamsUBO::bindingPoint, 0u);
    // Compared as a whole, so order, precision, indentation and the closing line are all fixed.
    // The pad is declared in the shader too.
    EXPECT_EQ(std140::declaration<GlobalPaintParamsUBO>(), "layout (std140) uniform GlobalPaintParamsUBO {\n"
                                                           "    highp vec2 u_pattern_atlas_texsize;\n"
                                                           "    highp vec2 u_units_to_pixels;\n"
                                                           "    highp vec2 u_world_size;\n"
                                                           "    highp float u_camera_to_center_distance;\n"
                                                           "    highp float u_symbol_fade_change;\n"
                                                           "    highp float u_aspect_ratio;\n"
                                                           "    highp float u_pixel_ratio;\n"
                                                           "    highp float u_map_zoom;\n"
                                                           "    lowp float global_pad1;\n"
                                                           "};\n");
}

TEST(Std140, ThreeVectorsBoolsAndMatrices) {
    const auto offsets = std140::offsetsOf(TestLightUBO::fields);
    // The floats at 12 and 28 use the fourth word of the three-vectors before them. The bools take
    // 32 and 36, the two-vector starts at 40, a multiple of 8, and the matrix at 48, a multiple of
    // 16. Its 64 bytes end the block at 112.
    EXPECT_EQ(offsets, (std::array<std::size_t, 8>{0, 12, 16, 28, 32, 36, 40, 48}));
    EXPECT_EQ(sizeof(TestLightUBO), 112u);
    EXPECT_EQ(offsetof(TestLightUBO, u_base), 28u);
    EXPECT_NE(std140::declaration<TestLightUBO>().find("    bool u_is_text;\n    bool u_is_halo;\n"),
              std::string::npos)
        << "no precision for a bool";
}

// The checks are static assertions, so a broken rule stops the build rather than failing when the
// test runs.
TEST(Std140, RulesDifferFromThePlainRecordWithoutPads) {
    // A two-vector after one float moves to offset 8, where a plain record would put it at 4:
    // such a table fails to compile as a block.
    constexpr std::array<std140::Field, 2> fields{
        std140::Field{"a", std140::Type::Float, std140::Precision::High},
        std140::Field{"b", std140::Type::Vec2, std140::Precision::High}};
    static_assert(std140::offsetsOf(fields)[1] == 8);
    // The two-vector ends at 8 + 8 = 16, which needs no further rounding.
    static_assert(std140::sizeOf(fields) == 16);
    // A matrix is aligned like a four-vector, so after a single float it skips 12 bytes and starts
    // at 16.
    constexpr std::array<std140::Field, 2> matrix{
        std140::Field{"a", std140::Type::Float, std140::Precision::High},
        std140::Field{"m", std140::Type::Mat4, std140::Precision::High}};
    static_assert(std140::offsetsOf(matrix)[1] == 16);
}
