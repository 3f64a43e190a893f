/*
 * Finds, adds and swaps shader groups by name, holding the lock just for the map access itself.
 */
#include <vlr/gfx/shader_registry.hpp>

#include <mutex>

namespace vlr::gfx {

bool ShaderRegistry::isShader(const std::string& name) const {
    std::shared_lock lock(lock_);
    // Searches the named groups alone; a program in the built-in group is not found here.
    return groups_.contains(name);
}

std::shared_ptr<ShaderGroup> ShaderRegistry::getShaderGroup(const std::string& name) const {
    std::shared_lock lock(lock_);
    const auto it = groups_.find(name);
    // Callers share ownership, so a group they hold outlives its replacement in the map.
    return it != groups_.end() ? it->second : nullptr;
}

bool ShaderRegistry::replaceShader(std::shared_ptr<ShaderGroup> group, const std::string& name) {
    std::unique_lock lock(lock_);
    const auto it = groups_.find(name);
    if (it == groups_.end()) {
        return false;
    }
    it->second = std::move(group);
    return true;
}

bool ShaderRegistry::registerShader(std::shared_ptr<ShaderGroup> group, const std::string& name) {
    std::unique_lock lock(lock_);
    return groups_.try_emplace(name, std::move(group)).second;
}

} // namespace vlr::gfx
