/*
 * Draws flat-coloured tile quads through real GL and reads the pixels back, to check that tiles in
 * a tile layer group are clipped to their own areas. GLTileFrame owns the backend, the test shader
 * and the tiles; a test asks it for render tiles and quads, adds them to a group and calls render,
 * which uploads first and then draws. The list given to a group refers to tiles stored in the
 * frame, so the frame must outlive the group. Expected pixels come from tile arithmetic at zoom 0
 * and are compared with a tolerance of one step per channel.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/render_pass.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/drawable_gl.hpp>
#include <vlr/gl/layer_group_gl.hpp>
#include <vlr/gl/shader_group_gl.hpp>
#include <vlr/gl/texture2d.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/mat4.hpp>

#include "gl/support/test_family.hpp"
#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

using namespace vlr;

namespace {

// One 4 × 4 matrix of floats, 64 bytes, which quad() puts into uniform slot 1.
struct TestDrawableUBO {
    std::array<float, 16> u_matrix;
};
// Goes into uniform slot 3. The three pad floats take the record from 20 to 32 bytes, since std140
// works in multiples of 16.
struct TestPropsUBO {
    std::array<float, 4> u_color;
    float u_opacity;
    float pads[3];
};

// A tile with an id and no data. RenderTile needs a Tile to refer to, so the overrides do nothing.
class StubTile final : public Tile {
public:
    explicit StubTile(OverscaledTileID id_)
        : Tile(Kind::Geometry, id_, "source", nullptr) {}
    std::unique_ptr<TileRenderData> createRenderData() override { return nullptr; }
    void cancel() override {}
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return false; }
};

// Sets nothing but the size, so the rest of the view keeps its defaults; the pixel positions the
// tests expect rest on that zoom 0 view.
TransformState stateOfSize(Size size) {
    TransformState state;
    state.setSize(size);
    return state;
}

// Drawables of the test family on tiles of a viewport at zoom 0, where one pixel is one
// pixel of the 512-pixel world.
class GLTileFrame {
public:
    // Members are built in declaration order, so the backend's context exists before the body uses
    // it. The test family must be registered before getShaderGroup looks it up by name, because
    // the result is dereferenced at once.
    explicit GLTileFrame(Size size)
        : backend(size)
        , staticData(std::make_unique<gfx::ShaderRegistry>())
        , transform(stateOfSize(size)) {
        ProgramParameters parameters(false, 1.0f);
        backend.initShaders(*staticData.shaders, parameters);
        gl::registerShaderGroup<test::TestFamily>(*staticData.shaders, parameters, 99);
        program = staticData.shaders->getShaderGroup("TestShader")->getOrCreateShader(context(), {}, "a_pos");
        white = context().createTexture2D();
        // One opaque white texel, four bytes of 255, so the sampled value does not depend on the
        // texture coordinate.
        auto image = std::make_shared<PremultipliedImage>(Size{1, 1});
        std::fill(image->data.get(), image->data.get() + 4, 255);
        static_cast<gl::Texture2D&>(*white).setImage(image);
    }

    gl::Context& context() { return backend.context(); }

    // Makes one tile and one render tile for each id, in the order of ids, at the tile's own zoom.
    // The list holds references into renderTiles_, and those refer to tiles_, so it is valid only
    // while this frame lives.
    RenderTiles renderTiles(const std::vector<UnwrappedTileID>& ids) {
        auto list = std::make_shared<std::vector<std::reference_wrapper<const RenderTile>>>();
        for (const auto& id : ids) {
            const auto& tile =
                tiles_.emplace_back(std::make_unique<StubTile>(id.overscaleTo(id.canonical.z)));
            list->push_back(renderTiles_.emplace_back(id, *tile));
        }
        return list;
    }

    // A translucent quad over the tile, in a premultiplied colour.
    gfx::UniqueDrawable quad(const UnwrappedTileID& id, std::array<float, 4> color, bool stencil) {
        auto builder = context().createDrawableBuilder("quad");
        builder->setShader(program);
        builder->setEnableStencil(stencil);
        builder->setColorMode(gfx::ColorMode::alphaBlended());
        builder->setRenderPass(RenderPass::Translucent);
        builder->setTexture(white, 0);
        // The corners span the tile's full 8192-unit extent. The two triangles share the edge from
        // vertex 1 to vertex 2; GL gives a pixel on a shared edge to one of them, so the
        // translucent colour is not blended twice along the diagonal.
        builder->addVertices({{0, 0}, {8192, 0}, {0, 8192}, {8192, 8192}}, 0, 4);
        const Segment segment{0, 0, 4, 6, 0, {}};
        builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2},
                             &segment, 1);
        auto attributes = context().createVertexAttributeArray();
        attributes->set(2, 1, gfx::AttributeDataType::Float4, 1)->set(0, std::array<float, 4>{1, 1, 1, 1});
        attributes->set(1, 2, gfx::AttributeDataType::Float2, 1)->set(0, std::array<float, 2>{0, 0});
        builder->setVertexAttributes(attributes);
        builder->flush(context());
        // The geometry becomes a drawable in flush, so flush has to come before takeDrawables. One
        // flush of one segment is made, and the first drawable is the one used.
        auto drawable = std::move(builder->takeDrawables().front());
        drawable->setTileID(id.overscaleTo(id.canonical.z));

        mat4 matrix;
        // The tile's matrix is applied to a vertex first and the projection second, which takes
        // tile units straight to clip space. The product is then converted to float element by
        // element for the uniform.
        matrix::multiply(matrix, transform.projMatrix, transform.state.matrixFor(id));
        TestDrawableUBO drawableUBO{};
        for (std::size_t i = 0; i < 16; ++i) {
            drawableUBO.u_matrix[i] = static_cast<float>(matrix[i]);
        }
        const TestPropsUBO props{color, 1.0f, {0, 0, 0}};
        drawable->mutableUniformBuffers().createOrUpdate(1, &drawableUBO, sizeof drawableUBO, context());
        drawable->mutableUniformBuffers().createOrUpdate(3, &props, sizeof props, context());
        return drawable;
    }

    // One frame: upload, then the groups in a translucent pass.
    void render(const std::vector<LayerGroupBase*>& groups) {
        context().beginFrame();
        {
            // The parameters live in an inner scope so that they, with their encoder and passes,
            // are gone before endFrame.
            PaintParameters parameters(context(), 1.0f, backend, MapMode::Continuous, 0, TimePoint(),
                                       transform, staticData, frames++);
            {
                // The upload pass ends with this block, before the render pass opens. Every group
                // is uploaded before the first one is drawn.
                auto upload = parameters.encoder->createUploadPass("upload", backend.getDefaultRenderable());
                staticData.upload(*upload);
                for (auto* group : groups) {
                    group->upload(*upload);
                }
            }
            // The target is cleared to transparent black, depth 1 and stencil 0, so a pixel that
            // no quad reaches reads as (0, 0, 0, 0).
            parameters.renderPass = parameters.encoder->createRenderPass(
                "main", {backend.getDefaultRenderable(), Color{0, 0, 0, 0}, 1.0f, 0});
            parameters.pass = RenderPass::Translucent;
            parameters.currentLayer = 10;
            parameters.depthRangeSize = 0.5f;
            for (auto* group : groups) {
                group->render(parameters);
            }
            parameters.renderPass.reset();
        }
        context().endFrame();
    }

    // Declared first and therefore destroyed last: the shaders, the program and the texture below
    // are released while the context still exists.
    test::GLBackend backend;
    RenderStaticData staticData;
    TransformParameters transform;
    std::shared_ptr<gfx::Shader> program;
    std::shared_ptr<gfx::Texture2D> white;
    std::uint64_t frames = 0;

private:
    // Deques, because emplace_back leaves the addresses of earlier elements unchanged. A vector
    // could move them when it grows and break the references that renderTiles() hands out.
    std::deque<std::unique_ptr<StubTile>> tiles_;
    std::deque<RenderTile> renderTiles_;
};

using Pixel = std::array<int, 4>;

// Four bytes per pixel, rows stored one after another with row 0 at the top of the view. With a
// width of 64, (24, 24) starts at byte (24 × 64 + 24) × 4 = 6240. The position must lie inside
// size.
Pixel pixelAt(const std::vector<std::uint8_t>& pixels, Size size, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * size.width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. Adding a half before the cast is right
// only for values that are not negative.
Pixel toPixel(std::array<float, 4> color) {
    Pixel pixel;
    for (std::size_t i = 0; i < 4; ++i) {
        pixel[i] = static_cast<int>(color[i] * 255.0f + 0.5f);
    }
    return pixel;
}

// Allows one step per channel, as blending and conversion to 8 bits may round either way.
bool near(const Pixel& a, const Pixel& b) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > 1) {
            return false;
        }
    }
    return true;
}

std::string text(const Pixel& pixel) {
    return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " +
           std::to_string(pixel[2]) + ", " + std::to_string(pixel[3]) + ")";
}

} // namespace

// Draws a parent and its child together, then repeats the frame to see what is cached, then draws
// the parent alone without the stencil as a counter-check.
TEST(GLTileLayerGroup, ClipsOverlappingTilesToTheirOwnAreas) {
    const Size size{64, 64};
    GLTileFrame frame(size);
    ASSERT_TRUE(frame.backend.isValid()) << frame.backend.version();
    auto& context = frame.context();
    // At zoom 0 the viewport shows world pixels 224 to 288: the z4 tile (7, 7) covers the
    // top-left quadrant, the z5 tile (15, 15) the lower right quarter of that quadrant.
    const UnwrappedTileID parent(4, 7, 7);
    const UnwrappedTileID child(5, 15, 15);
    // Premultiplied half-transparent colours make an overlap visible. Blue blended over red would
    // give about (64, 0, 128, 191), while blue alone gives (0, 0, 128, 128), so a parent drawn
    // under its child fails the comparison.
    const std::array<float, 4> red{0.5f, 0.0f, 0.0f, 0.5f};
    const std::array<float, 4> blue{0.0f, 0.0f, 0.5f, 0.5f};
    const auto group = context.createTileLayerGroup(1, 2, "tiles");
    auto& tileGroup = static_cast<TileLayerGroup&>(*group);
    tileGroup.setRenderTiles(frame.renderTiles({parent, child}));
    tileGroup.addDrawable(RenderPass::Translucent, parent.overscaleTo(4), frame.quad(parent, red, true));
    tileGroup.addDrawable(RenderPass::Translucent, child.overscaleTo(5), frame.quad(child, blue, true));

    frame.render({group.get()});
    const auto pixels = frame.backend.readPixels();
    EXPECT_EQ(gl::glErrors(), "");

    std::vector<std::uint8_t> expected(pixels.size(), 0);
    int wrong = 0;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            Pixel want{0, 0, 0, 0};
            if (x < 32 && y < 32) {
                want = (x >= 16 && y >= 16) ? toPixel(blue) : toPixel(red);
            }
            const Pixel got = pixelAt(pixels, size, x, y);
            // wrong is raised only for a pixel that differs. The first five are reported with
            // their position and the rest are just counted, so a broken frame does not print
            // thousands of lines.
            if (!near(got, want) && wrong++ < 5) {
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << text(got) << ", expected "
                              << text(want);
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // A second identical frame uploads nothing; every draw is a mask or a non-empty segment.
    const auto before = context.renderingStats();
    frame.render({group.get()});
    const auto& after = context.renderingStats();
    EXPECT_EQ(after.numUniformUpdates, before.numUniformUpdates);
    EXPECT_EQ(after.bufferUpdates, before.bufferUpdates);
    EXPECT_EQ(after.totalBuffers, before.totalBuffers);
    EXPECT_EQ(after.numDrawCalls, 4) << "two masks and two quads";
    EXPECT_EQ(frame.backend.readPixels(), pixels);

    // Without the stencil a quad covers its whole tile, the child's area included.
    const auto plain = context.createLayerGroup(2, 1, "plain");
    plain->addDrawable(frame.quad(parent, red, false));
    frame.render({plain.get()});
    const auto unclipped = frame.backend.readPixels();
    // (24, 24) lies in the child's area, (8, 8) in the parent's alone and (40, 40) outside both.
    // Red at the first shows that the clipping above came from the stencil and not from the quad's
    // geometry.
    EXPECT_TRUE(near(pixelAt(unclipped, size, 24, 24), toPixel(red)))
        << text(pixelAt(unclipped, size, 24, 24));
    EXPECT_TRUE(near(pixelAt(unclipped, size, 8, 8), toPixel(red)));
    EXPECT_TRUE(near(pixelAt(unclipped, size, 40, 40), Pixel{0, 0, 0, 0}));
    EXPECT_EQ(gl::glErrors(), "");
}

// Uses more tiles than an 8-bit stencil has values, so the ids cannot all be distinct within one
// batch. A tile masked with another tile's id would show up as a wrong colour or a gap.
TEST(GLTileLayerGroup, ThreeHundredTilesEachShowTheirOwnColour) {
    const Size size{512, 512};
    GLTileFrame frame(size);
    ASSERT_TRUE(frame.backend.isValid()) << frame.backend.version();
    auto& context = frame.context();
    // z5 tiles are 16 pixels: a 20 × 15 grid.
    std::vector<UnwrappedTileID> ids;
    for (std::uint32_t y = 8; y < 23; ++y) {
        for (std::uint32_t x = 6; x < 26; ++x) {
            ids.emplace_back(5, x, y);
        }
    }
    ASSERT_EQ(ids.size(), 300u);
    // Red follows the column, green the row and blue the index modulo 3. Tile 23 is column 3, row
    // 1, so it becomes (40, 18, 255, 255). Neighbouring columns are about 13 steps apart in red
    // and neighbouring rows about 18 in green, far beyond the tolerance of near().
    const auto colorOf = [](std::size_t i) {
        const float a = 1.0f;
        return std::array<float, 4>{static_cast<float>(i % 20) / 19.0f * a,
                                    static_cast<float>(i / 20) / 14.0f * a,
                                    static_cast<float>(i % 3) / 2.0f * a, a};
    };
    const auto group = context.createTileLayerGroup(1, ids.size(), "grid");
    auto& tileGroup = static_cast<TileLayerGroup&>(*group);
    tileGroup.setRenderTiles(frame.renderTiles(ids));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        tileGroup.addDrawable(RenderPass::Translucent, ids[i].overscaleTo(5),
                              frame.quad(ids[i], colorOf(i), true));
    }
    frame.render({group.get()});
    const auto pixels = frame.backend.readPixels();
    EXPECT_EQ(gl::glErrors(), "");
    int wrong = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The 512-pixel viewport shows the whole world, so a tile starts at 16 times its
        // coordinate. Adding 8 samples its middle, away from the edges: tile x = 6 is read at 104.
        const auto x = (ids[i].canonical.x * 16) + 8;
        const auto y = (ids[i].canonical.y * 16) + 8;
        const Pixel got = pixelAt(pixels, size, x, y);
        if (!near(got, toPixel(colorOf(i))) && wrong++ < 5) {
            ADD_FAILURE() << "tile " << i << ": " << text(got) << ", expected " << text(toPixel(colorOf(i)));
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(context.renderingStats().stencilClears, 1) << "the second batch restarts the ids";
}
