#include <vlr/gl/shader_program_gl.hpp>

#include <vlr/gfx/context_observer.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/gl_functions.hpp>

#include <cstring>
#include <vector>

namespace vlr::gl {

namespace {

constexpr const char* version = "#version 300 es\n";

constexpr const char* precisionQualifiers = R"(#if !defined(lowp)
#define lowp
#endif
#if !defined(mediump)
#define mediump
#endif
#if !defined(highp)
#define highp
#endif
)";

std::optional<gfx::AttributeDataType> dataTypeOf(GLenum type) {
    switch (type) {
    case GL_INT:
        return gfx::AttributeDataType::Int;
    case GL_INT_VEC2:
        return gfx::AttributeDataType::Int2;
    case GL_INT_VEC3:
        return gfx::AttributeDataType::Int3;
    case GL_INT_VEC4:
        return gfx::AttributeDataType::Int4;
    case GL_UNSIGNED_INT:
        return gfx::AttributeDataType::UInt;
    case GL_FLOAT:
        return gfx::AttributeDataType::Float;
    case GL_FLOAT_VEC2:
        return gfx::AttributeDataType::Float2;
    case GL_FLOAT_VEC3:
        return gfx::AttributeDataType::Float3;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT4:
        return gfx::AttributeDataType::Float4;
    default:
        return std::nullopt;
    }
}

} // namespace

const std::string& vertexPrelude() {
    static const std::string prelude =
        std::string("#ifdef GL_ES\nprecision highp float;\n#else\n") + precisionQualifiers + "#endif\n" + R"(
const float PI = 3.141592653589793;

// Two 8-bit values packed as first * 256 + second.
vec2 unpack_float(const float packedValue) {
    int packedIntValue = int(packedValue);
    int high = packedIntValue / 256;
    return vec2(float(high), float(packedIntValue - high * 256));
}

vec2 unpack_opacity(const float packedOpacity) {
    int intOpacity = int(packedOpacity) / 2;
    return vec2(float(intOpacity) / 127.0, mod(packedOpacity, 2.0));
}

// Red and green from the first float, blue and alpha from the second.
vec4 decode_color(const vec2 encodedColor) {
    return vec4(unpack_float(encodedColor[0]) / 255.0, unpack_float(encodedColor[1]) / 255.0);
}

float unpack_mix_vec2(const vec2 packedValue, const float t) {
    return mix(packedValue[0], packedValue[1], t);
}

vec4 unpack_mix_color(const vec4 packedColors, const float t) {
    vec4 minColor = decode_color(vec2(packedColors[0], packedColors[1]));
    vec4 maxColor = decode_color(vec2(packedColors[2], packedColors[3]));
    return mix(minColor, maxColor, t);
}

// The tile's pixel coordinate comes split into its upper and lower 16 bits, so that the offset
// keeps its precision at high zoom.
vec2 get_pattern_pos(const vec2 pixel_coord_upper, const vec2 pixel_coord_lower, const vec2 pattern_size,
                     const float tile_units_to_pixels, const vec2 pos) {
    vec2 offset = mod(mod(mod(pixel_coord_upper, pattern_size) * 256.0, pattern_size) * 256.0 + pixel_coord_lower,
                      pattern_size);
    return (tile_units_to_pixels * pos + offset) / pattern_size;
}
)";
    return prelude;
}

const std::string& fragmentPrelude() {
    static const std::string prelude = std::string("#ifdef GL_ES\nprecision mediump float;\n#else\n") +
                                       precisionQualifiers + "#endif\nout highp vec4 fragColor;\n";
    return prelude;
}

ShaderProgramGL::ShaderProgramGL(UniqueProgram program, std::unique_ptr<VertexAttributeArrayGL> attributes,
                                 std::array<std::optional<std::int32_t>, 2> samplerLocations)
    : program_(std::move(program))
    , vertexAttributes_(std::move(attributes))
    , instanceAttributes_(std::make_unique<VertexAttributeArrayGL>())
    , samplerLocations_(samplerLocations) {}

ShaderProgramGL::~ShaderProgramGL() {
    vertexAttributes_.reset();
    instanceAttributes_.reset();
}

std::optional<std::size_t> ShaderProgramGL::getSamplerLocation(std::size_t index) const {
    if (index < samplerLocations_.size() && samplerLocations_[index]) {
        return static_cast<std::size_t>(*samplerLocations_[index]);
    }
    return std::nullopt;
}

std::shared_ptr<ShaderProgramGL>
ShaderProgramGL::create(Context& context, const ProgramParameters& parameters,
                        std::string_view firstAttribute, std::span<const UniformBlockInfo> uniformBlocks,
                        std::span<const TextureInfo> textures, std::span<const AttributeInfo> attributeTable,
                        const std::string& vertexSource, const std::string& fragmentSource,
                        const std::string& additionalDefines) {
    auto& observer = context.getObserver();
    const std::uint32_t shaderID = parameters.getProgramID();
    observer.onPreCompileShader(shaderID, gfx::BackendType::OpenGL, additionalDefines);
    try {
        const std::string& defines = parameters.getDefinesString();
        const char* vertexSources[] = {version, defines.c_str(), additionalDefines.c_str(),
                                       vertexPrelude().c_str(), vertexSource.c_str()};
        const char* fragmentSources[] = {version, defines.c_str(), additionalDefines.c_str(),
                                         fragmentPrelude().c_str(), fragmentSource.c_str()};
        UniqueShader vertexShader = context.createShader(GL_VERTEX_SHADER, vertexSources, 5);
        UniqueShader fragmentShader = context.createShader(GL_FRAGMENT_SHADER, fragmentSources, 5);
        const std::string first(firstAttribute);
        UniqueProgram program = context.createProgram(*vertexShader, *fragmentShader, first.c_str());
        observer.onPostCompileShader(shaderID, gfx::BackendType::OpenGL, additionalDefines);

        for (const auto& block : uniformBlocks) {
            const std::string name(block.name);
            const GLuint index = platform::glGetUniformBlockIndex(*program, name.c_str());
            // A variant need not use every block of its family; GL has no index for those.
            if (index == GL_INVALID_INDEX) {
                continue;
            }
            GLint size = 0;
            platform::glGetActiveUniformBlockiv(*program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            platform::glUniformBlockBinding(*program, index, block.binding);
        }

        std::array<std::optional<std::int32_t>, 2> samplers;
        for (const auto& texture : textures) {
            const std::string name(texture.name);
            const GLint location = platform::glGetUniformLocation(*program, name.c_str());
            if (location != -1 && texture.index < samplers.size()) {
                samplers[texture.index] = location;
            }
        }

        auto vertexAttributes = std::make_unique<VertexAttributeArrayGL>();
        GLint count = 0;
        GLint maxLength = 0;
        platform::glGetProgramiv(*program, GL_ACTIVE_ATTRIBUTES, &count);
        platform::glGetProgramiv(*program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
        std::vector<GLchar> name(static_cast<std::size_t>(std::max(maxLength, 1)), '\0');
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            std::fill(name.begin(), name.end(), '\0');
            platform::glGetActiveAttrib(*program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                                        &length, &size, &type, name.data());
            if (std::strncmp(name.data(), "gl_", 3) == 0) {
                continue;
            }
            const GLint location = platform::glGetAttribLocation(*program, name.data());
            const auto dataType = dataTypeOf(type);
            // Every location the sources declare lies in the family's table; anything else is
            // not fed rather than read past the table.
            if (!dataType || length <= 0 || location < 0 ||
                static_cast<std::size_t>(location) >= attributeTable.size()) {
                continue;
            }
            // No values: a drawable that feeds none is told so when its bindings are built.
            auto& attribute = static_cast<VertexAttributeGL&>(*vertexAttributes->set(
                attributeTable[static_cast<std::size_t>(location)].index, location, *dataType, 0));
            attribute.setGLType(type);
        }
        return std::make_shared<ShaderProgramGL>(std::move(program), std::move(vertexAttributes), samplers);
    } catch (...) {
        observer.onShaderCompileFailed(shaderID, gfx::BackendType::OpenGL, additionalDefines);
        throw;
    }
}

} // namespace vlr::gl
