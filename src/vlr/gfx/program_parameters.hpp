#pragma once

#include <vlr/gfx/types.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace vlr {

// What every shader program of a renderer is compiled with: the map-wide defines and, per
// backend, the program's source texts. Render thread; copied into each shader group.
class ProgramParameters {
public:
    struct ProgramSource {
        gfx::BackendType backend = gfx::BackendType::OpenGL;
        std::string vertex;
        std::string fragment;
    };

    ProgramParameters(bool overdrawInspector, float pixelRatio);

    // One "#define NAME[ VALUE]" line per define, by name, so that equal define sets give
    // equal texts and keys; built once and kept.
    const std::string& getDefinesString() const;
    // Equal for parameters with equal defines.
    std::uint64_t getHash() const { return hash_; }
    bool getOverdrawInspectorEnabled() const { return overdrawInspector_; }

    // Set per program family when the backend registers its shader groups.
    std::uint32_t getProgramID() const { return programID_; }
    void setProgramID(std::uint32_t id) { programID_ = id; }

    ProgramParameters withShaderSource(const ProgramSource& source) const;
    // The override source when one is set, else the plain one; throws when neither is.
    const std::string& vertexSource(gfx::BackendType) const;
    const std::string& fragmentSource(gfx::BackendType) const;

private:
    using Sources = std::array<ProgramSource, gfx::backendTypeCount>;

    std::map<std::string, std::string> defines_;
    std::uint64_t hash_ = 0;
    std::uint32_t programID_ = 0;
    mutable std::string definesString_;
    Sources sources_;
    Sources overrideSources_;
    bool overdrawInspector_;
};

} // namespace vlr
