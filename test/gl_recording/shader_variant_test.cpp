/*
 * Pins the hashes, cache keys and preprocessor defines derived from a shader's uniform properties.
 * The hashes are compared with exact arithmetic, so a change to the formula fails here even if it
 * still tells index sets apart.
 */
#include <vlr/gl/shader_variant.hpp>

#include <gtest/gtest.h>

using namespace vlr;

namespace {

gfx::PropertiesAsUniforms indices(std::initializer_list<std::uint64_t> values) {
    gfx::PropertiesAsUniforms properties;
    properties.indices.insert(values.begin(), values.end());
    return properties;
}

} // namespace

TEST(GLShaderVariant, KeysDependOnTheIndexSetOnly) {
    // For the empty set the product is 1 and the sum 0, so (1 ^ 0) + 0x9e3779b9 gives this value.
    EXPECT_EQ(gl::propertiesHash({}), 0x9e3779bau);
    EXPECT_EQ(gl::propertiesHash(indices({1, 2})), gl::propertiesHash(indices({2, 1})));
    EXPECT_NE(gl::propertiesHash(indices({1, 2})), gl::propertiesHash(indices({3})));
    EXPECT_NE(gl::propertiesHash(indices({1})), gl::propertiesHash(indices({2})));
    // {1, 2}: P = (2 × 1099511628211) × (3 × 1099511628211) and S = 3, modulo 2^64.
    const std::uint64_t prime = 1099511628211u;
    EXPECT_EQ(gl::propertiesHash(indices({1, 2})), ((2 * prime) * (3 * prime) ^ 3u) + 0x9e3779b9u);

    const std::uint64_t h = 0x9e3779ba;
    EXPECT_EQ(gl::shaderVariantHash(h, 5), h ^ (5 + 0x9e3779b9u + (h << 6) + (h >> 2)));
    // Hexadecimal in lower case without padding: 0x0abc loses its leading zero.
    EXPECT_EQ(gl::shaderVariantKey("FillShader", 0x0abcu), "FillShader#abc");
    EXPECT_EQ(gl::shaderVariantKey("FillShader", ~std::uint64_t{0}), "FillShader#ffffffffffffffff");
}

TEST(GLShaderVariant, DefinesOneLinePerUniformProperty) {
    gfx::PropertiesAsUniforms properties;
    EXPECT_EQ(gl::uniformDefines(properties), "");
    // The leading a_ gives way to u_.
    properties.names.insert("a_color");
    EXPECT_EQ(gl::uniformDefines(properties), "#define HAS_UNIFORM_u_color\n");
    properties.names.clear();
    properties.names.insert("ab_width");
    EXPECT_EQ(gl::uniformDefines(properties), "#define HAS_UNIFORM_u_ab_width\n") << "only a leading a_ goes";
}
