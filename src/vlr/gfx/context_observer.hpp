#pragma once

#include <vlr/gfx/types.hpp>

#include <cstdint>
#include <string>

namespace vlr::gfx {

// Hears about shader program builds. Render thread.
class ContextObserver {
public:
    virtual ~ContextObserver() = default;

    virtual void onPreCompileShader(std::uint32_t /*shaderId*/, BackendType, const std::string& /*defines*/) {
    }
    virtual void onPostCompileShader(std::uint32_t /*shaderId*/, BackendType,
                                     const std::string& /*defines*/) {}
    virtual void onShaderCompileFailed(std::uint32_t /*shaderId*/, BackendType,
                                       const std::string& /*defines*/) {}

    // The process-wide observer that hears nothing; stands in until a real one is set.
    static ContextObserver& nullObserver();
};

} // namespace vlr::gfx
