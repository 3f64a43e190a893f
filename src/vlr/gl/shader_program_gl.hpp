#pragma once

#include <vlr/gfx/shader.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/gl/vertex_attribute_gl.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vlr {
class ProgramParameters;
} // namespace vlr

namespace vlr::gl {

class Context;

// A family's uniform block, bound at a fixed point.
struct UniformBlockInfo {
    std::string_view name;
    std::size_t index;
    std::uint32_t binding;
};

// A family's vertex attribute: the entry at position N is declared at location N; `index` is
// its slot in a drawable's attribute array.
struct AttributeInfo {
    std::string_view name;
    std::size_t index;
};

// A family's sampler and the drawable texture slot it samples.
struct TextureInfo {
    std::string_view name;
    std::size_t index;
};

// One linked program variant of a family. Render thread; shared by its shader group and the
// drawables that draw with it.
class ShaderProgramGL final : public gfx::Shader {
public:
    static constexpr std::string_view Name{"GenericGLShader"};

    ShaderProgramGL(UniqueProgram program, std::unique_ptr<VertexAttributeArrayGL> attributes,
                    std::array<std::optional<std::int32_t>, 2> samplerLocations);
    ~ShaderProgramGL() override;

    // Compiles and links the family's sources after the version line, the parameters' defines,
    // `additionalDefines` and the stage's prelude; throws when GL refuses them.
    static std::shared_ptr<ShaderProgramGL>
    create(Context& context, const ProgramParameters& parameters, std::string_view firstAttribute,
           std::span<const UniformBlockInfo> uniformBlocks, std::span<const TextureInfo> textures,
           std::span<const AttributeInfo> attributes, const std::string& vertexSource,
           const std::string& fragmentSource, const std::string& additionalDefines);

    std::string_view typeName() const noexcept override { return Name; }
    std::optional<std::size_t> getSamplerLocation(std::size_t index) const override;
    const gfx::VertexAttributeArray& getVertexAttributes() const override { return *vertexAttributes_; }
    const gfx::VertexAttributeArray& getInstanceAttributes() const override { return *instanceAttributes_; }

    std::uint32_t getGLProgramID() const { return program_.get(); }

private:
    UniqueProgram program_;
    std::unique_ptr<VertexAttributeArrayGL> vertexAttributes_;
    std::unique_ptr<VertexAttributeArrayGL> instanceAttributes_;
    std::array<std::optional<std::int32_t>, 2> samplerLocations_;
};

// The texts every vertex and fragment source follows.
const std::string& vertexPrelude();
const std::string& fragmentPrelude();

} // namespace vlr::gl
