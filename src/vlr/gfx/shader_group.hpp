#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace vlr::gfx {

class Context;
class Shader;

// The paint properties that are constant over a drawable and so reach its shader as uniforms:
// the indices pick the program variant, the names give its defines.
struct PropertiesAsUniforms {
    boost::unordered_flat_set<std::string_view> names;
    boost::unordered_flat_set<std::uint64_t> indices;
};

// The compiled variants of one program family, by variant name. Lookups share the lock,
// registration takes it alone; render thread and shader build threads.
class ShaderGroup {
public:
    ShaderGroup() = default;
    ShaderGroup(const ShaderGroup&) = delete;
    ShaderGroup& operator=(const ShaderGroup&) = delete;
    virtual ~ShaderGroup() = default;

    virtual bool isShader(const std::string& name) const;
    // None when absent; nothing is inserted.
    virtual std::shared_ptr<Shader> getShader(const std::string& name) const;
    // Replaces a registered shader; false, and nothing inserted, when the name is absent.
    virtual bool replaceShader(std::shared_ptr<Shader> shader);
    virtual bool replaceShader(std::shared_ptr<Shader> shader, const std::string& name);
    // Inserts under a free name; false, and the first shader kept, when the name is taken.
    virtual bool registerShader(std::shared_ptr<Shader> shader);
    virtual bool registerShader(std::shared_ptr<Shader> shader, const std::string& name);
    // The variant for the properties, built on first request; the base builds none.
    virtual std::shared_ptr<Shader> getOrCreateShader(Context&, const PropertiesAsUniforms&,
                                                      std::string_view firstAttribName);

    template <class T> std::shared_ptr<T> get() const {
        return std::static_pointer_cast<T>(getShader(std::string(T::Name)));
    }

private:
    // Lookups hand out copies of the pointers, never references into the map, so entries may
    // move when it grows.
    boost::unordered_flat_map<std::string, std::shared_ptr<Shader>> shaders_;
    mutable std::shared_mutex lock_;
};

} // namespace vlr::gfx
