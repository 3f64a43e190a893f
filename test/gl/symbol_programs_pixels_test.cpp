/*
 * Draws one quad with each symbol and collision program into a 4 × 4 target and compares single
 * pixels with values worked out by hand. A test builds a program, fills a Quad with vertex data,
 * uniform blocks and sampler units, and passes it to draw(), which uploads everything, draws,
 * reads the pixels back and frees its buffers. The helper functions supply neutral blocks, so that
 * a test changes only the fields it is about. Textures live until TearDown(), which also fails the
 * test if any GL error was raised.
 */
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gl/collision_programs.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/gl/symbol_programs.hpp>
#include <vlr/shaders/collision_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>

#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

using namespace vlr;
using namespace vlr::shaders;

namespace {

// The programs' formulas drawn by the driver: one quad over the whole target, its corners given
// per attribute location, the blocks by binding point, the textures by unit.
struct Quad {
    // Floats per corner, in the order bottom-left, bottom-right, top-left, top-right.
    std::map<GLuint, std::pair<int, std::vector<float>>> attributes;
    // Keyed by binding point, so the keys must be the bindings in the program's own block table:
    // the tile properties go to 2 for symbols but to 3 for collisions.
    std::map<GLuint, std::vector<std::uint8_t>> blocks;
    std::vector<std::pair<const char*, GLuint>> samplers;
};

// Copies the block's memory as it stands, padding included, so the C++ struct must have the same
// layout as the shader's block. The result owns its bytes, which lets callers pass temporaries.
template <class Block> std::vector<std::uint8_t> bytesOf(const Block& block) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&block);
    return {first, first + sizeof(Block)};
}

const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class SymbolProgramPixels : public ::testing::Test {
protected:
    // The defines name the paint properties to be read from uniforms. Without them the program
    // expects those properties as vertex attributes, which the quad must then supply.
    template <class Program> std::shared_ptr<gl::ShaderProgramGL> build(const std::string& defines = {}) {
        ProgramParameters parameters(false, 1.0f);
        return gl::ShaderProgramGL::create(
            backend.context(), parameters, std::string(Program::attributes[0].name), Program::uniformBlocks,
            Program::textures, Program::attributes, Program::vertex, Program::fragment, defines);
    }

    // A texture of one row of RGBA texels, sampled at their centres.
    GLuint texture(const std::vector<std::array<std::uint8_t, 4>>& texels) {
        GLuint name = 0;
        gl().glGenTextures(1, &name);
        gl().glBindTexture(GL_TEXTURE_2D, name);
        gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(texels.size()), 1, 0, GL_RGBA,
                          GL_UNSIGNED_BYTE, texels.data());
        // GL's default minifying filter needs mipmaps, and with a single level the texture would
        // be incomplete. Nearest filtering also keeps neighbouring texels from blending, so a
        // pixel shows exactly one of them.
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures_.push_back(name);
        return name;
    }

    // The target's pixels after drawing the quad without blending, bottom row last.
    std::vector<std::uint8_t> draw(const gl::ShaderProgramGL& program, const Quad& quad,
                                   const std::vector<GLuint>& units) {
        backend.bind();
        // The calls below go straight to GL, past the context's record of its state. Marking it
        // dirty here and again after the cleanup keeps the context from relying on outdated
        // values.
        backend.context().setDirtyState();
        auto& f = gl();
        f.glDisable(GL_BLEND);
        f.glDisable(GL_DEPTH_TEST);
        f.glDisable(GL_STENCIL_TEST);
        f.glDisable(GL_CULL_FACE);
        // Pixels that are discarded or not covered keep this transparent zero, which the tests
        // read as nothing drawn.
        f.glClearColor(0, 0, 0, 0);
        f.glClear(GL_COLOR_BUFFER_BIT);
        const GLuint id = program.getGLProgramID();
        f.glUseProgram(id);
        std::vector<GLuint> buffers;
        for (const auto& [binding, bytes] : quad.blocks) {
            GLuint buffer = 0;
            f.glGenBuffers(1, &buffer);
            f.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            f.glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                           GL_STATIC_DRAW);
            f.glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
            buffers.push_back(buffer);
        }
        // A fresh vertex array has no attribute enabled, so nothing carries over from an earlier
        // draw. A location missing from the quad would read GL's constant current value.
        GLuint vao = 0;
        f.glGenVertexArrays(1, &vao);
        f.glBindVertexArray(vao);
        for (const auto& [location, values] : quad.attributes) {
            GLuint buffer = 0;
            f.glGenBuffers(1, &buffer);
            f.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            f.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(values.second.size() * sizeof(float)),
                           values.second.data(), GL_STATIC_DRAW);
            f.glEnableVertexAttribArray(location);
            // Stride 0 means tightly packed, so the vector must hold four corners of values.first
            // floats each: 16 for a four-component attribute. The pointer call also records the
            // buffer bound just above.
            f.glVertexAttribPointer(location, values.first, GL_FLOAT, GL_FALSE, 0, nullptr);
            buffers.push_back(buffer);
        }
        for (std::size_t unit = 0; unit < units.size(); ++unit) {
            f.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            f.glBindTexture(GL_TEXTURE_2D, units[unit]);
        }
        for (const auto& [name, unit] : quad.samplers) {
            // The sampler is set on the program in use, so glUseProgram has to come first. A name
            // the program lacks gives location -1, which GL ignores without an error.
            f.glUniform1i(f.glGetUniformLocation(id, name), static_cast<GLint>(unit));
        }
        // As a strip, the corner order of Quad gives two triangles that share the diagonal from
        // bottom-right to top-left and together cover the quad.
        f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        f.glFinish();
        auto pixels = backend.readPixels();
        f.glBindVertexArray(0);
        f.glDeleteVertexArrays(1, &vao);
        f.glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        backend.context().setDirtyState();
        return pixels;
    }

    // Row 0 is the top one. Pixel (3, 2) of the 4 × 4 target starts at byte (2 * 4 + 3) * 4 = 44.
    // Nothing checks the range, so x and y must stay below 4.
    std::array<int, 4> at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * backend.getSize().width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    // Needs a current context even before draw() binds the backend, since texture() is called
    // first.
    QOpenGLExtraFunctions& gl() { return *QOpenGLContext::currentContext()->extraFunctions(); }

    void TearDown() override {
        // A test that stops at an invalid backend has made no textures, so this check also avoids
        // asking for a current context then.
        if (!textures_.empty()) {
            gl().glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        }
        EXPECT_EQ(gl::glErrors(), "");
    }

    test::GLBackend backend{{4, 4}};
    std::vector<GLuint> textures_;
};

GlobalPaintParamsUBO globals(float fadeChange = 0) {
    GlobalPaintParamsUBO block{};
    block.u_camera_to_center_distance = 1;
    block.u_symbol_fade_change = fadeChange;
    block.u_aspect_ratio = 1;
    block.u_pixel_ratio = 1;
    return block;
}

// A text drawable of constant size 24 (font scale 1) whose tile, label plane and clip space are
// one: corner offsets of 32 reach the target's edges.
SymbolDrawableUBO textDrawable() {
    SymbolDrawableUBO block{};
    block.u_matrix = identity;
    block.u_label_plane_matrix = identity;
    block.u_coord_matrix = identity;
    // Matches the 4 × 1 textures of the tests: atlas positions 0 to 4 cover the texture once, and
    // each pixel column samples the texel of the same number.
    block.u_texsize = {4, 1};
    block.u_texsize_icon = {4, 1};
    block.u_is_text_prop = 1;
    block.u_is_size_zoom_constant = 1;
    block.u_is_size_feature_constant = 1;
    block.u_size = 24;
    return block;
}

SymbolEvaluatedPropsUBO paint() {
    SymbolEvaluatedPropsUBO block{};
    // Fill, halo and icon colours each use a different channel, so a wrong pixel tells which
    // property coloured it.
    block.u_text_fill_color = {1, 0, 0, 1};
    block.u_text_halo_color = {0, 0, 1, 1};
    block.u_text_opacity = 1;
    block.u_text_halo_width = 2;
    block.u_icon_fill_color = {0, 1, 0, 1};
    block.u_icon_opacity = 1;
    return block;
}

// Corners from (-1, -1) to (1, 1) with the atlas row 0..4 across them.
Quad symbolQuad(float sdfFlag = 1) {
    Quad quad;
    quad.attributes[0] = {4, {0, 0, -32, -32, 0, 0, 32, -32, 0, 0, -32, 32, 0, 0, 32, 32}};
    // The lowest bit carries the flag and the size sits above it: 2 * 24 * 128 = 6144 is even for
    // an icon corner, and 6145 is odd for a signed distance glyph.
    const float lower = 2 * 24 * 128 + sdfFlag;
    quad.attributes[1] = {4, {0, 0, lower, 0, 4, 0, lower, 0, 0, 1, lower, 0, 4, 1, lower, 0}};
    return quad;
}

constexpr std::uint8_t outside = 0;
constexpr std::uint8_t haloBand = 153; // 0.6: inside the halo of width 2, outside the glyph
constexpr std::uint8_t inside = 255;

// Signed distances along the row: outside, in the halo band, inside twice.
const std::vector<std::array<std::uint8_t, 4>> glyphRow{
    {0, 0, 0, outside}, {0, 0, 0, haloBand}, {0, 0, 0, inside}, {0, 0, 0, inside}};

} // namespace

TEST_F(SymbolProgramPixels, SignedDistanceFillAndHaloLeaveTheGlyphInsideClear) {
    ASSERT_TRUE(backend.isValid()) << backend.version();
    const auto program = build<gl::SymbolSDFProgram>(
        "#define HAS_UNIFORM_u_fill_color\n#define HAS_UNIFORM_u_halo_color\n#define HAS_UNIFORM_u_opacity\n"
        "#define HAS_UNIFORM_u_halo_width\n#define HAS_UNIFORM_u_halo_blur\n");
    ASSERT_TRUE(program);
    const GLuint glyphs = texture(glyphRow);
    for (const bool halo : {false, true}) {
        Quad quad = symbolQuad();
        quad.attributes[2] = {4, std::vector<float>(16, 0)};
        quad.attributes[3] = {3, std::vector<float>(12, 0)};
        // Fade opacity packed as 127 * 2 + 1: fully opaque, with the odd bit saying that the
        // target is visible.
        quad.attributes[4] = {1, {255, 255, 255, 255}};
        quad.blocks[0] = bytesOf(globals());
        quad.blocks[1] = bytesOf(textDrawable());
        // The second field picks the pass, 0 for the fill and 1 for the halo. Each pass is drawn
        // on a cleared target, so neither can hide a fault in the other.
        quad.blocks[2] = bytesOf(SymbolTilePropsUBO{1, halo ? 1u : 0u, 1, 0});
        quad.blocks[3] = bytesOf(paint());
        quad.samplers = {{"u_texture", 0}};
        const auto pixels = draw(*program, quad, {glyphs});
        for (std::uint32_t y = 0; y < 4; ++y) {
            EXPECT_EQ(at(pixels, 0, y), (std::array<int, 4>{0, 0, 0, 0})) << "outside, halo " << halo;
            if (halo) {
                EXPECT_EQ(at(pixels, 1, y), (std::array<int, 4>{0, 0, 255, 255})) << "the halo band";
                EXPECT_EQ(at(pixels, 2, y), (std::array<int, 4>{0, 0, 0, 0})) << "the glyph stays clear";
            } else {
                EXPECT_EQ(at(pixels, 1, y), (std::array<int, 4>{0, 0, 0, 0})) << "no fill in the halo band";
                EXPECT_EQ(at(pixels, 2, y), (std::array<int, 4>{255, 0, 0, 255})) << "the glyph's fill";
            }
        }
    }
}

TEST_F(SymbolProgramPixels, FadeMovesTowardTheTargetAndPropertiesComeFromVertices) {
    ASSERT_TRUE(backend.isValid()) << backend.version();
    // Every property per vertex: the fill colour mixes its two packed stops by its factor.
    const auto program = build<gl::SymbolSDFProgram>();
    ASSERT_TRUE(program);
    const GLuint glyphs = texture(glyphRow);
    // Opacity 0.5 (63 of 127), target hidden (even), after a fade step of 0.25: 0.246.
    const float packed = 63 * 2;
    Quad quad = symbolQuad();
    quad.attributes[2] = {4, std::vector<float>(16, 0)};
    quad.attributes[3] = {3, std::vector<float>(12, 0)};
    quad.attributes[4] = {1, {packed, packed, packed, packed}};
    // Green (0, 255 | 0, 255) at the lower stop, blue at the upper; factor 0.5.
    std::vector<float> fill;
    std::vector<float> halo;
    std::vector<float> one;
    std::vector<float> zero;
    for (int corner = 0; corner < 4; ++corner) {
        // Each float packs two 8-bit channels as high * 256 + low. 255 unpacks to (0, 255) and
        // 65535 to (255, 255), so the four floats read (0, 255, 0, 255) and (0, 0, 255, 255). A
        // float holds integers of this size exactly.
        fill.insert(fill.end(), {0 * 256 + 255, 0 * 256 + 255, 0 * 256 + 0, 255 * 256 + 255});
        halo.insert(halo.end(), {0, 0, 0, 0});
        // The opacity is 1 at both stops, so its mix factor, left at 0, makes no difference.
        one.insert(one.end(), {1, 1});
        zero.insert(zero.end(), {0, 0});
    }
    quad.attributes[5] = {4, fill};
    quad.attributes[6] = {4, halo};
    quad.attributes[7] = {2, one};
    quad.attributes[8] = {2, zero};
    quad.attributes[9] = {2, zero};
    SymbolDrawableUBO drawable = textDrawable();
    drawable.u_fill_color_t = 0.5f;
    quad.blocks[0] = bytesOf(globals(0.25f));
    quad.blocks[1] = bytesOf(drawable);
    quad.blocks[2] = bytesOf(SymbolTilePropsUBO{1, 0, 1, 0});
    quad.blocks[3] = bytesOf(paint());
    quad.samplers = {{"u_texture", 0}};
    const auto pixels = draw(*program, quad, {glyphs});
    const double fade = 63.0 / 127 - 0.25;
    // The fade scales the colour channels as well as alpha. With fade 0.246, a channel of 0.5
    // gives 31 and the full alpha 63.
    const auto expected = [&](double channel) { return static_cast<int>(std::lround(channel * fade * 255)); };
    const auto pixel = at(pixels, 3, 2);
    // The paint block still holds a red fill, so red at 0 shows that the colour came from the
    // vertices.
    EXPECT_NEAR(pixel[0], 0, 1);
    EXPECT_NEAR(pixel[1], expected(0.5), 2);
    EXPECT_NEAR(pixel[2], expected(0.5), 2);
    EXPECT_NEAR(pixel[3], expected(1.0), 2);
}

TEST_F(SymbolProgramPixels, TextAndIconDrawsIconsWithoutHaloAndPerspectiveIsBounded) {
    ASSERT_TRUE(backend.isValid()) << backend.version();
    const std::string uniforms =
        "#define HAS_UNIFORM_u_fill_color\n#define HAS_UNIFORM_u_halo_color\n#define HAS_UNIFORM_u_opacity\n"
        "#define HAS_UNIFORM_u_halo_width\n#define HAS_UNIFORM_u_halo_blur\n";
    const auto program = build<gl::SymbolTextAndIconProgram>(uniforms);
    ASSERT_TRUE(program);
    const GLuint glyphs = texture(glyphRow);
    const GLuint icons =
        texture({{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}});
    // An icon corner (flag 0) in the halo pass still draws the icon's own texels.
    Quad quad = symbolQuad(0);
    // This program has the three-component attribute at location 2 and the fade opacity at 3, one
    // location lower than in the signed distance program.
    quad.attributes[2] = {3, std::vector<float>(12, 0)};
    quad.attributes[3] = {1, {255, 255, 255, 255}};
    quad.blocks[0] = bytesOf(globals());
    quad.blocks[1] = bytesOf(textDrawable());
    quad.blocks[2] = bytesOf(SymbolTilePropsUBO{1, 1, 1, 0});
    quad.blocks[3] = bytesOf(paint());
    quad.samplers = {{"u_texture", 0}, {"u_texture_icon", 1}};
    auto pixels = draw(*program, quad, {glyphs, icons});
    // The halo pass would give blue and the icon fill colour green; the texel's own colour shows
    // that neither was applied.
    EXPECT_EQ(at(pixels, 0, 0), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(at(pixels, 2, 3), (std::array<int, 4>{10, 20, 30, 255}));

    // Pitched with the map, an anchor far behind the centre (w = 100 against a distance of 1)
    // grows at most fourfold: corners of 4 reach half way to the edges. Facing the viewport it
    // shrinks to about half and covers no pixel centre.
    const auto icon = build<gl::SymbolIconProgram>("#define HAS_UNIFORM_u_opacity\n");
    ASSERT_TRUE(icon);
    for (const bool pitched : {true, false}) {
        Quad small;
        small.attributes[0] = {4, {0, 0, -4, -4, 0, 0, 4, -4, 0, 0, -4, 4, 0, 0, 4, 4}};
        small.attributes[1] = {4, {0, 0, 2, 0, 4, 0, 2, 0, 0, 1, 2, 0, 4, 1, 2, 0}};
        small.attributes[2] = {4, std::vector<float>(16, 0)};
        small.attributes[3] = {3, std::vector<float>(12, 0)};
        small.attributes[4] = {1, {255, 255, 255, 255}};
        SymbolDrawableUBO drawable = textDrawable();
        drawable.u_is_text_prop = 0;
        drawable.u_size = 1; // icons: font scale is the size
        drawable.u_pitch_with_map = pitched ? 1 : 0;
        // The last matrix element makes w 100 for an anchor at the origin. The label plane and
        // coordinate matrices stay identity, so only the perspective scale changes.
        drawable.u_matrix[15] = 100;
        small.blocks[0] = bytesOf(globals());
        small.blocks[1] = bytesOf(drawable);
        small.blocks[2] = bytesOf(SymbolTilePropsUBO{0, 0, 1, 0});
        small.blocks[3] = bytesOf(paint());
        small.samplers = {{"u_texture", 0}};
        pixels = draw(*icon, small, {icons});
        if (pitched) {
            // Corners of 4 reach 4 / 32 = 0.125, and four times that is 0.5. Column 1 has its
            // centre at -0.25 and is covered; column 0 at -0.75 is not. At half size the corners
            // stop near 0.06, short of every centre.
            EXPECT_EQ(at(pixels, 1, 1), (std::array<int, 4>{10, 20, 30, 255})) << "four times its size";
            EXPECT_EQ(at(pixels, 0, 0), (std::array<int, 4>{0, 0, 0, 0})) << "and no more";
        } else {
            EXPECT_EQ(at(pixels, 1, 1), (std::array<int, 4>{0, 0, 0, 0})) << "shrunk";
        }
    }
}

TEST_F(SymbolProgramPixels, CollisionBoxesShowPlacementAndCirclesOnlyTheirRing) {
    ASSERT_TRUE(backend.isValid()) << backend.version();
    const auto box = build<gl::CollisionBoxProgram>();
    ASSERT_TRUE(box);
    CollisionDrawableUBO drawable{identity};
    const CollisionTilePropsUBO tile{{0, 0}, 1, 0};
    struct Case {
        float placed;
        float notUsed;
        std::array<int, 4> colour;
    };
    // Placed: blue at a quarter alpha; not placed: red at half alpha; not used: a tenth of it.
    const Case cases[] = {{1, 0, {0, 0, 128, 64}}, {0, 0, {128, 0, 0, 128}}, {0, 1, {13, 0, 0, 13}}};
    for (const Case& c : cases) {
        Quad quad;
        quad.attributes[0] = {2, {-1, -1, 1, -1, -1, 1, 1, 1}};
        quad.attributes[1] = {2, std::vector<float>(8, 0)};
        quad.attributes[2] = {2, std::vector<float>(8, 0)};
        // The two flags are the same at all four corners, so interpolation leaves them constant
        // over the quad.
        quad.attributes[3] = {
            2, {c.placed, c.notUsed, c.placed, c.notUsed, c.placed, c.notUsed, c.placed, c.notUsed}};
        quad.attributes[4] = {2, std::vector<float>(8, 0)};
        quad.blocks[0] = bytesOf(globals());
        quad.blocks[1] = bytesOf(drawable);
        quad.blocks[3] = bytesOf(tile);
        const auto pixels = draw(*box, quad, {});
        const auto pixel = at(pixels, 1, 1);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(pixel[i], c.colour[i], 1) << c.placed << c.notUsed << " channel " << i;
        }
    }

    // A circle of radius 1 extruded over the whole target: its ring is 15 / overscale wide in
    // the circle's units scaled by about 1.18, so at overscale 1000 the target's middle stays
    // clear, and at overscale 8 the ring reaches it.
    const auto circle = build<gl::CollisionCircleProgram>();
    ASSERT_TRUE(circle);
    for (const float overscale : {1000.0f, 8.0f}) {
        Quad quad;
        quad.attributes[0] = {2, std::vector<float>(8, 0)};
        quad.attributes[1] = {2, std::vector<float>(8, 0)};
        // The centre attributes are all zero, so the corners are spread by the extrusion alone,
        // scaled by the tile block's first field.
        quad.attributes[2] = {2, {-1, -1, 1, -1, -1, 1, 1, 1}};
        quad.attributes[3] = {2, {1, 0, 1, 0, 1, 0, 1, 0}};
        quad.blocks[0] = bytesOf(globals());
        quad.blocks[1] = bytesOf(drawable);
        quad.blocks[3] = bytesOf(CollisionTilePropsUBO{{1.0f / 1.2f, 1.0f / 1.2f}, overscale, 0});
        const auto pixels = draw(*circle, quad, {});
        // The ring is 15 / 1000 = 0.015 wide here, far from the middle pixels. At overscale 8 it
        // is 15 / 8 = 1.875, more than the radius, so it covers them.
        if (overscale > 100) {
            EXPECT_EQ(at(pixels, 1, 1), (std::array<int, 4>{0, 0, 0, 0})) << "the middle";
            EXPECT_EQ(at(pixels, 2, 2), (std::array<int, 4>{0, 0, 0, 0}));
        } else {
            const auto middle = at(pixels, 1, 1);
            EXPECT_GT(middle[3], 0) << "a wide ring";
            EXPECT_EQ(middle[0], 0) << "placed: blue";
            // 64 is the quarter alpha of a placed box; the ring may be fainter at this point but
            // not stronger.
            EXPECT_LE(middle[3], 64);
        }
    }
}
