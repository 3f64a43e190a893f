#pragma once

#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/gl/vertex_attribute_gl.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace vlr::gfx {
class ShaderRegistry;
} // namespace vlr::gfx

namespace vlr::gl {

class Context;

// The program that writes the tiles' stencil masks: one attribute, one plain matrix uniform.
// Registered once in the registry's built-in group; compiled on its first mask.
class ClippingMaskProgram final : public gfx::Shader {
public:
    static constexpr std::string_view Name{"ClippingMaskProgram"};

    struct Instance {
        UniqueProgram program;
        std::int32_t matrixLocation = -1;
        std::unique_ptr<VertexArray> vertexArray;
    };

    explicit ClippingMaskProgram(ProgramParameters parameters);
    ~ClippingMaskProgram() override;

    std::string_view typeName() const noexcept override { return Name; }
    std::optional<std::size_t> getSamplerLocation(std::size_t) const override { return std::nullopt; }
    const gfx::VertexAttributeArray& getVertexAttributes() const override { return attributes_; }
    const gfx::VertexAttributeArray& getInstanceAttributes() const override { return attributes_; }

    // The compiled program, made on first use.
    Instance& instance(Context& context);

    static const char* vertexSource();
    static const char* fragmentSource();

private:
    ProgramParameters parameters_;
    std::map<std::uint64_t, Instance> instances_;
    VertexAttributeArrayGL attributes_;
};

// Throws "Failed to register ClippingMaskProgram with shader registry!" when one is registered.
void registerClippingMaskProgram(gfx::ShaderRegistry& registry, const ProgramParameters& parameters);

} // namespace vlr::gl
