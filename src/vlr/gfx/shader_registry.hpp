#pragma once

#include <vlr/gfx/shader_group.hpp>

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace vlr::gfx {

// The shader groups by family name, and a group of its own for single programs such as the
// clipping mask. Lookups share the lock, registration takes it alone. Owned by the renderer's
// static data.
class ShaderRegistry {
public:
    ShaderRegistry() = default;
    ShaderRegistry(const ShaderRegistry&) = delete;
    ShaderRegistry& operator=(const ShaderRegistry&) = delete;
    virtual ~ShaderRegistry() = default;

    virtual bool isShader(const std::string& name) const;
    // None when absent; nothing is inserted.
    virtual std::shared_ptr<ShaderGroup> getShaderGroup(const std::string& name) const;
    // Replaces a registered group; false, and nothing inserted, when the name is absent.
    virtual bool replaceShader(std::shared_ptr<ShaderGroup> group, const std::string& name);
    // Inserts under a free name; false, and the first group kept, when the name is taken.
    virtual bool registerShader(std::shared_ptr<ShaderGroup> group, const std::string& name);

    ShaderGroup& getBuiltInGroup() { return builtInGroup_; }
    const ShaderGroup& getBuiltInGroup() const { return builtInGroup_; }

private:
    ShaderGroup builtInGroup_;
    std::unordered_map<std::string, std::shared_ptr<ShaderGroup>> groups_;
    mutable std::shared_mutex lock_;
};

} // namespace vlr::gfx
