#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlr::gfx {

class VertexAttributeArray;

// A compiled program variant of the backend. Render thread; shared by the shader groups and
// the drawables that draw with it.
class Shader {
public:
    Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    virtual ~Shader() = default;

    std::uint64_t getID() const { return id_; }

    // The program's own name; shader groups register it under this name by default.
    virtual std::string_view typeName() const noexcept = 0;
    // The sampler location of texture slot `index`, when the program samples one there.
    virtual std::optional<std::size_t> getSamplerLocation(std::size_t index) const = 0;
    virtual const VertexAttributeArray& getVertexAttributes() const = 0;
    virtual const VertexAttributeArray& getInstanceAttributes() const = 0;

    template <class T> bool is() const { return typeName() == T::Name; }
    template <class T> T* to() noexcept { return typeName() == T::Name ? static_cast<T*>(this) : nullptr; }

private:
    const std::uint64_t id_;
};

} // namespace vlr::gfx
