// Render-thread CPU time of one frame of 5,000 GL drawables in steady state (nothing to upload),
// beside the same draws issued straight through the GL functions with one program and one
// vertex array. Needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/drawable_gl.hpp>
#include <vlr/gl/layer_group_gl.hpp>
#include <vlr/gl/shader_group_gl.hpp>
#include <vlr/gl/texture2d.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/transform_parameters.hpp>

#include <benchmark/benchmark.h>

#include "gl/support/test_family.hpp"
#include "support/gl_backend.hpp"

#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace vlr;

namespace {

// Times two ways of drawing the same quads from one shared Scene: through the layer group, or
// through direct GL calls that reuse the group's uniform buffers, program and texture. Both run
// inside Scene::frame, so they carry the same upload, pass and finish costs and differ only in the
// draw callback. The Scene constructor builds the drawables, uploads them with an empty frame and
// then makes the vertex array for the direct path. main compares the pixels of both ways before
// any timing starts, and the scene must exist for as long as the benchmarks run.
constexpr int drawableCount = 5000;

struct DrawableUBO {
    std::array<float, 16> u_matrix;
};
// The padding brings the block to 32 bytes, a multiple of 16 as std140 uniform layout expects.
// drawDirect binds exactly this size.
struct PropsUBO {
    std::array<float, 4> u_color;
    float u_opacity;
    float pads[3];
};

TransformState stateOfSize(Size size) {
    TransformState state;
    state.setSize(size);
    return state;
}

class Scene {
public:
    // The backend is initialised first because everything after it needs its context. Shaders are
    // registered before the lookup by name, and the program, texture and group must exist before
    // the loop that uses them.
    Scene()
        : backend({64, 64})
        , staticData(std::make_unique<gfx::ShaderRegistry>())
        , transform(stateOfSize({64, 64})) {
        ProgramParameters parameters(false, 1.0f);
        backend.initShaders(*staticData.shaders, parameters);
        gl::registerShaderGroup<test::TestFamily>(*staticData.shaders, parameters, 99);
        program = staticData.shaders->getShaderGroup("TestShader")->getOrCreateShader(context(), {}, "a_pos");
        white = context().createTexture2D();
        auto image = std::make_shared<PremultipliedImage>(Size{1, 1});
        // Four bytes of 255 make the single texel opaque white.
        std::memset(image->data.get(), 255, 4);
        static_cast<gl::Texture2D&>(*white).setImage(image);
        group = context().createLayerGroup(1, drawableCount, "bench");

        mat4 matrix;
        // One matrix serves all drawables, so every quad covers the same tile and only the colours
        // differ.
        matrix::multiply(matrix, transform.projMatrix, transform.state.matrixFor(UnwrappedTileID(4, 7, 7)));
        DrawableUBO drawableUBO{};
        for (std::size_t i = 0; i < 16; ++i) {
            drawableUBO.u_matrix[i] = static_cast<float>(matrix[i]);
        }
        for (int i = 0; i < drawableCount; ++i) {
            auto builder = context().createDrawableBuilder("quad");
            builder->setShader(program);
            builder->setColorMode(gfx::ColorMode::unblended());
            builder->setRenderPass(RenderPass::Translucent);
            builder->setTexture(white, 0);
            builder->addVertices({{0, 0}, {8192, 0}, {0, 8192}, {8192, 8192}}, 0, 4);
            // One segment of 4 vertices and 6 indices: two triangles that share the edge between
            // vertices 1 and 2.
            const Segment segment{0, 0, 4, 6, 0, {}};
            builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2},
                                 &segment, 1);
            auto attributes = context().createVertexAttributeArray();
            // Locations 1 (four floats) and 2 (two floats) match the vertex array in
            // makeDirectGeometry, and so do the values, all ones and all zeros. Both ways have to
            // feed the shader the same input.
            attributes->set(2, 1, gfx::AttributeDataType::Float4, 1)
                ->set(0, std::array<float, 4>{1, 1, 1, 1});
            attributes->set(1, 2, gfx::AttributeDataType::Float2, 1)->set(0, std::array<float, 2>{0, 0});
            builder->setVertexAttributes(attributes);
            builder->flush(context());
            // One segment was set, so the first drawable is the one wanted.
            auto drawable = std::move(builder->takeDrawables().front());
            // Runs from 0 to 1 and starts again every 251 drawables: i = 125 gives 0.5, i = 250
            // gives 1 and i = 251 gives 0.
            const float shade = static_cast<float>(i % 251) / 250.0f;
            const PropsUBO props{{shade, 1.0f - shade, 0.5f, 1.0f}, 1.0f, {0, 0, 0}};
            drawable->mutableUniformBuffers().createOrUpdate(1, &drawableUBO, sizeof drawableUBO, context());
            drawable->mutableUniformBuffers().createOrUpdate(3, &props, sizeof props, context());
            // Taken before the drawable is moved into the group. These pointers own nothing: they
            // hold only while the group keeps the drawable and its uniform buffers 1 and 3 are not
            // replaced.
            buffers.push_back(
                {&static_cast<const gl::UniformBufferGL&>(*drawable->getUniformBuffers().get(1)),
                 &static_cast<const gl::UniformBufferGL&>(*drawable->getUniformBuffers().get(3))});
            group->addDrawable(std::move(drawable));
        }
        // An empty frame runs the upload pass once, so the timed frames find the drawables already
        // uploaded.
        frame([&](PaintParameters&) {});
        makeDirectGeometry();
    }

    gl::Context& context() { return backend.context(); }

    // One frame with `draw` inside the translucent pass, after an upload of the group.
    template <class Draw> void frame(Draw&& draw) {
        context().beginFrame();
        {
            PaintParameters parameters(context(), 1.0f, backend, MapMode::Continuous, 0, TimePoint(),
                                       transform, staticData, frames++);
            {
                // The inner scope ends the upload pass before the render pass is opened.
                auto upload = parameters.encoder->createUploadPass("upload", backend.getDefaultRenderable());
                staticData.upload(*upload);
                group->upload(*upload);
            }
            parameters.renderPass = parameters.encoder->createRenderPass(
                "main", {backend.getDefaultRenderable(), Color{0, 0, 0, 0}, 1.0f, 0});
            // Set before draw is called, because drawGroup passes these parameters on to the
            // group's render.
            parameters.pass = RenderPass::Translucent;
            parameters.currentLayer = 10;
            parameters.depthRangeSize = 0.5f;
            draw(parameters);
            // Ends the render pass while the encoder that made it is still alive in parameters.
            parameters.renderPass.reset();
        }
        context().endFrame();
        // Waits for the GPU to finish, so no frame leaves queued work for the next one to pay for.
        platform::glFinish();
    }

    void drawGroup(PaintParameters& parameters) { group->render(parameters); }

    // The same draws without the engine: one program, one vertex array, two ranges per draw.
    void drawDirect() {
        auto& gl = context();
        const auto& programGL = static_cast<const gl::ShaderProgramGL&>(*program);
        platform::glUseProgram(programGL.getGLProgramID());
        platform::glBindVertexArray(vertexArray_);
        platform::glActiveTexture(GL_TEXTURE0);
        platform::glBindTexture(GL_TEXTURE_2D, static_cast<gl::Texture2D&>(*white).getTextureID());
        // Points the sampler at texture unit 0, where the white texture was just bound. The
        // program must have a sampler in slot 0.
        platform::glUniform1i(static_cast<GLint>(*programGL.getSamplerLocation(0)), 0);
        for (const auto& [drawableBlock, propsBlock] : buffers) {
            // Slots 1 and 3 are the ones the constructor filled with createOrUpdate. The ID and
            // offset are read at each draw, so they follow the buffer's current place.
            platform::glBindBufferRange(GL_UNIFORM_BUFFER, 1, drawableBlock->getID(),
                                        static_cast<GLintptr>(drawableBlock->getOffset()),
                                        sizeof(DrawableUBO));
            platform::glBindBufferRange(GL_UNIFORM_BUFFER, 3, propsBlock->getID(),
                                        static_cast<GLintptr>(propsBlock->getOffset()), sizeof(PropsUBO));
            // The null pointer is byte offset 0 in the index buffer recorded by the vertex array.
            platform::glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        platform::glBindVertexArray(0);
        // What the engine believes bound is no longer so.
        gl.setDirtyState();
    }

    // Declared first and so destroyed last: the program, texture and drawables below are released
    // while the context still exists.
    test::GLBackend backend;
    RenderStaticData staticData;
    TransformParameters transform;
    std::shared_ptr<gfx::Shader> program;
    std::shared_ptr<gfx::Texture2D> white;
    std::shared_ptr<LayerGroup> group;
    std::vector<std::pair<const gl::UniformBufferGL*, const gl::UniformBufferGL*>> buffers;
    std::uint64_t frames = 0;

private:
    // Builds the quad for drawDirect in one vertex buffer with three consecutive parts: 16 bytes
    // of positions, 64 of ones and 32 of zeros. The offsets 0, 16 and 80 passed to
    // glVertexAttribPointer follow from these sizes and must change with them.
    void makeDirectGeometry() {
        // Positions, then one colour and one offset per vertex.
        std::vector<std::uint8_t> data(16 + 64 + 32, 0);
        const std::int16_t positions[] = {0, 0, 8192, 0, 0, 8192, 8192, 8192};
        std::memcpy(data.data(), positions, sizeof positions);
        const float ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        std::memcpy(data.data() + 16, ones, sizeof ones);
        const std::uint16_t indices[] = {0, 1, 2, 1, 3, 2};
        platform::glGenVertexArrays(1, &vertexArray_);
        platform::glBindVertexArray(vertexArray_);
        GLuint buffers_[2];
        platform::glGenBuffers(2, buffers_);
        platform::glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        platform::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(),
                               GL_STATIC_DRAW);
        // The vertex array must be bound here, since it records the index buffer binding.
        platform::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        platform::glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        platform::glEnableVertexAttribArray(0);
        // Not normalised, so a short of 8192 reaches the shader as 8192.0.
        platform::glVertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 4, nullptr);
        platform::glEnableVertexAttribArray(1);
        platform::glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(16));
        platform::glEnableVertexAttribArray(2);
        platform::glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(80));
        platform::glBindVertexArray(0);
        // The calls above bypassed the context, so its record of the bound state no longer holds.
        context().setDirtyState();
    }

    GLuint vertexArray_ = 0;
};

// Made and destroyed inside main, while the application and its GL context exist.
std::unique_ptr<Scene> theScene;

Scene& scene() {
    return *theScene;
}

void BM_Drawables(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        s.frame([&](PaintParameters& parameters) { s.drawGroup(parameters); });
    }
    // Counts draws instead of frames, so the reported rate is drawables per second.
    state.SetItemsProcessed(state.iterations() * drawableCount);
}

void BM_DirectDraws(benchmark::State& state) {
    auto& s = scene();
    for (auto _ : state) {
        s.frame([&](PaintParameters&) { s.drawDirect(); });
    }
    state.SetItemsProcessed(state.iterations() * drawableCount);
}

BENCHMARK(BM_Drawables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin. A value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication app(argc, argv);
    theScene = std::make_unique<Scene>();
    auto& s = scene();
    if (!s.backend.isValid()) {
        std::fprintf(stderr, "no GL context: %s\n", s.backend.version().c_str());
        // The early returns also release the scene by hand: as a global it would otherwise outlive
        // app, which is local to main.
        theScene.reset();
        return 1;
    }
    // Both ways must draw the same picture.
    s.frame([&](PaintParameters& parameters) { s.drawGroup(parameters); });
    // Read before the next frame draws over the same target. The comparison below is exact, so a
    // single differing byte stops the run.
    const auto engine = s.backend.readPixels();
    s.frame([&](PaintParameters&) { s.drawDirect(); });
    if (s.backend.readPixels() != engine) {
        std::fprintf(stderr, "the engine's and the direct draws differ\n");
        theScene.reset();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theScene.reset();
    return 0;
}
