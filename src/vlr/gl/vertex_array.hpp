#pragma once

#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/gl/state.hpp>
#include <vlr/gl/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vlr::gl {

class Context;
class IndexBufferResource;
class VertexBufferResource;

// What feeds one attribute location.
struct AttributeBinding {
    gfx::AttributeDataType attributeType = gfx::AttributeDataType::Invalid;
    std::uint32_t attributeOffset = 0;
    std::uint32_t vertexStride = 0;
    const VertexBufferResource* vertexBufferResource = nullptr;
    // In vertices, added to the offset.
    std::uint32_t vertexOffset = 0;

    friend bool operator==(const AttributeBinding&, const AttributeBinding&) = default;
};

using AttributeBindingArray = std::vector<std::optional<AttributeBinding>>;

// A vertex array object with the bindings it holds, so that binding the same again costs no
// GL call. Render thread.
class VertexArray {
public:
    explicit VertexArray(UniqueVertexArray vertexArray_)
        : vertexArray(std::move(vertexArray_)) {}

    void bind(Context& context, const IndexBufferResource* indexBuffer,
              const AttributeBindingArray& bindings);
    // GL may hold other bindings than recorded.
    void setDirty();

    UniqueVertexArray vertexArray;
    State<value::BindElementBuffer> indexBuffer;

private:
    struct AttributeState {
        std::optional<AttributeBinding> binding;
        bool dirty = true;
    };
    std::vector<AttributeState> attributes_;
};

} // namespace vlr::gl
