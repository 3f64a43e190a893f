/*
 * Looks up, adds and swaps shaders in a map guarded by a reader-writer lock. The overloads without
 * a name reject null, take the shader's own type name and hand over to the named ones, which do
 * the locking and the change.
 */
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/shader_group.hpp>

#include <mutex>

namespace vlr::gfx {

bool ShaderGroup::isShader(const std::string& name) const {
    std::shared_lock lock(lock_);
    return shaders_.contains(name);
}

std::shared_ptr<Shader> ShaderGroup::getShader(const std::string& name) const {
    std::shared_lock lock(lock_);
    const auto it = shaders_.find(name);
    // The returned copy keeps the shader alive for the caller even if a replacement drops it from
    // the map.
    return it != shaders_.end() ? it->second : nullptr;
}

bool ShaderGroup::replaceShader(std::shared_ptr<Shader> shader) {
    if (!shader) {
        return false;
    }
    const std::string name(shader->typeName());
    return replaceShader(std::move(shader), name);
}

bool ShaderGroup::replaceShader(std::shared_ptr<Shader> shader, const std::string& name) {
    // Search and assignment share one exclusive lock, so no other change can slip in between.
    std::unique_lock lock(lock_);
    const auto it = shaders_.find(name);
    if (it == shaders_.end()) {
        return false;
    }
    it->second = std::move(shader);
    return true;
}

bool ShaderGroup::registerShader(std::shared_ptr<Shader> shader) {
    if (!shader) {
        return false;
    }
    const std::string name(shader->typeName());
    return registerShader(std::move(shader), name);
}

bool ShaderGroup::registerShader(std::shared_ptr<Shader> shader, const std::string& name) {
    std::unique_lock lock(lock_);
    return shaders_.try_emplace(name, std::move(shader)).second;
}

std::shared_ptr<Shader> ShaderGroup::getOrCreateShader(Context&, const PropertiesAsUniforms&,
                                                       std::string_view) {
    return nullptr;
}

} // namespace vlr::gfx
