#pragma once

#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/gl/shader_variant.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlr::gl {

// The program variants of one family, compiled on first request and kept. A family names
// itself, its sources and its uniform-block, attribute and texture tables. Render thread.
template <class Family> class ShaderGroupGL final : public gfx::ShaderGroup {
public:
    ShaderGroupGL(const ProgramParameters& parameters, std::uint32_t familyNumber)
        : parameters_(parameters) {
        parameters_.setProgramID(familyNumber);
    }

    std::shared_ptr<gfx::Shader> getOrCreateShader(gfx::Context& context,
                                                   const gfx::PropertiesAsUniforms& properties,
                                                   std::string_view firstAttribute) override {
        const std::uint64_t hash = shaderVariantHash(propertiesHash(properties), parameters_.getHash());
        const std::string key = shaderVariantKey(Family::name, hash);
        if (auto found = getProgramGL(key)) {
            return found;
        }
        auto program = ShaderProgramGL::create(static_cast<Context&>(context), parameters_, firstAttribute,
                                               Family::uniformBlocks, Family::textures, Family::attributes,
                                               Family::vertex, Family::fragment, uniformDefines(properties));
        if (!program || !registerShader(program, key)) {
            throw std::runtime_error("Failed to register " + key + " with shader group!");
        }
        return program;
    }

    // The variant under the key when it is a GL program.
    std::shared_ptr<ShaderProgramGL> getProgramGL(const std::string& key) const {
        auto shader = getShader(key);
        if (shader && shader->typeName() == ShaderProgramGL::Name) {
            return std::static_pointer_cast<ShaderProgramGL>(shader);
        }
        return nullptr;
    }

private:
    ProgramParameters parameters_;
};

// Registers a family's group under its name; throws "Failed to register NAME with shader
// registry!" when the name is taken.
template <class Family>
void registerShaderGroup(gfx::ShaderRegistry& registry, const ProgramParameters& parameters,
                         std::uint32_t familyNumber) {
    auto group = std::make_shared<ShaderGroupGL<Family>>(parameters, familyNumber);
    if (!registry.registerShader(std::move(group), std::string(Family::name))) {
        throw std::runtime_error("Failed to register " + std::string(Family::name) +
                                 " with shader registry!");
    }
}

// Registers the group of every family whose sources the backend holds.
void registerShaderGroups(gfx::ShaderRegistry& registry, const ProgramParameters& parameters);

} // namespace vlr::gl
