/*
 * Draws tile quads for the stencil mask with a minimal program. Registration puts one shader
 * object into the built-in group; the first mask then compiles and links it through the context,
 * and later masks reuse the stored instance with its matrix location and vertex array. The colour
 * output is constant white, so the geometry alone decides what is covered.
 */
#include <vlr/gl/clipping_mask_program.hpp>

#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/renderer/render_static_data.hpp>

#include <stdexcept>
#include <string>

namespace vlr::gl {

ClippingMaskProgram::ClippingMaskProgram(ProgramParameters parameters)
    : parameters_(std::move(parameters)) {}

ClippingMaskProgram::~ClippingMaskProgram() = default;

const char* ClippingMaskProgram::vertexSource() {
    return R"(layout (location = 0) in vec2 a_pos;
uniform mat4 u_matrix;
void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";
}

const char* ClippingMaskProgram::fragmentSource() {
    return R"(void main() {
    fragColor = vec4(1.0, 1.0, 1.0, 1.0);
}
)";
}

// Instances are keyed by the parameters' hash. std::map keeps its elements in place, so a returned
// reference stays valid when another instance is added.
ClippingMaskProgram::Instance& ClippingMaskProgram::instance(Context& context) {
    const auto key = parameters_.getHash();
    if (const auto it = instances_.find(key); it != instances_.end()) {
        return it->second;
    }
    const std::string& defines = parameters_.getDefinesString();
    const std::string& vertex = parameters_.vertexSource(gfx::BackendType::OpenGL);
    const std::string& fragment = parameters_.fragmentSource(gfx::BackendType::OpenGL);
    // GL joins the strings in order. The version directive has to come first, and the defines
    // precede the prelude and body so that both can test them.
    const char* vertexSources[] = {"#version 300 es\n", defines.c_str(), vertexPrelude().c_str(),
                                   vertex.c_str()};
    const char* fragmentSources[] = {"#version 300 es\n", defines.c_str(), fragmentPrelude().c_str(),
                                     fragment.c_str()};
    auto vertexShader = context.createShader(GL_VERTEX_SHADER, vertexSources, 4);
    auto fragmentShader = context.createShader(GL_FRAGMENT_SHADER, fragmentSources, 4);
    // Enters the map only after compiling and linking succeed. When either throws, no half-built
    // instance remains and the next call tries again.
    Instance created;
    created.program = context.createProgram(*vertexShader, *fragmentShader, "a_pos");
    created.matrixLocation = platform::glGetUniformLocation(*created.program, "u_matrix");
    return instances_.emplace(key, std::move(created)).first->second;
}

// Runs without compiling anything; a refused registration becomes an exception.
void registerClippingMaskProgram(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) {
    auto program = std::make_shared<ClippingMaskProgram>(
        parameters.withShaderSource({gfx::BackendType::OpenGL, ClippingMaskProgram::vertexSource(),
                                     ClippingMaskProgram::fragmentSource()}));
    if (!registry.getBuiltInGroup().registerShader(std::move(program))) {
        throw std::runtime_error("Failed to register " + std::string(ClippingMaskProgram::Name) +
                                 " with shader registry!");
    }
}

// Draws nothing when the shader is of another type or the shared tile buffers are not there yet.
// Stencil state is not set here, so the caller must have set it before.
void Context::renderTileClippingMask(gfx::Shader& shader, const mat4& matrix, RenderStaticData& staticData) {
    auto* maskProgram = shader.to<ClippingMaskProgram>();
    if (maskProgram == nullptr || !staticData.tileVertexBuffer || !staticData.quadTriangleIndexBuffer) {
        return;
    }
    auto& instance = maskProgram->instance(*this);
    // Has to precede the matrix, since GL writes uniforms to the program in use.
    program = instance.program.get();
    setUniformMatrix4(instance.matrixLocation, matrix);
    if (!instance.vertexArray) {
        instance.vertexArray = createVertexArrayObject();
    }
    const auto& vertices = static_cast<const VertexBufferResource&>(*staticData.tileVertexBuffer->resource);
    const auto& indices =
        static_cast<const IndexBufferResource&>(*staticData.quadTriangleIndexBuffer->resource);
    // One attribute at location 0, a_pos, made of two 16-bit integers and so 4 bytes per vertex.
    const AttributeBindingArray bindings{
        AttributeBinding{gfx::AttributeDataType::Short2, 0, 4, &vertices, 0}};
    instance.vertexArray->bind(*this, &indices, bindings);
    draw(gfx::DrawMode::triangles(), 0, staticData.quadTriangleIndexBuffer->elements);
    // Leaves no vertex array bound, so a later index buffer bind cannot change the one used here.
    bindVertexArray = 0;
}

} // namespace vlr::gl
