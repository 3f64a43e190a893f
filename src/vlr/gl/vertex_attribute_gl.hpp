#pragma once

#include <vlr/gfx/types.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/gl/vertex_array.hpp>
#include <vlr/util/mat4.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlr::gl {

class UploadPass;
class VertexBufferResource;

// An attribute as a GL program declares it: its values convert to the program's GL type.
class VertexAttributeGL final : public gfx::VertexAttribute {
public:
    VertexAttributeGL(int index, gfx::AttributeDataType type, std::size_t count)
        : gfx::VertexAttribute(index, type, count) {}
    VertexAttributeGL(const VertexAttributeGL&) = default;

    std::uint32_t getGLType() const { return glType_; }
    void setGLType(std::uint32_t type) { glType_ = type; }
    // The bytes per vertex of the GL type.
    std::size_t getStride() const override;

    // The values converted to `glType`, cached until they change.
    const std::vector<std::uint8_t>& getRaw(std::uint32_t glType, std::optional<double> lastUpload);

private:
    std::uint32_t glType_ = 0;
};

class VertexAttributeArrayGL final : public gfx::VertexAttributeArray {
protected:
    AttributePtr create(int index, gfx::AttributeDataType type, std::size_t count) override;
    AttributePtr copy(const gfx::VertexAttribute& attribute) override;
};

// The bytes per element of a GL attribute type; 0 for a type attributes do not take.
std::size_t elementSizeOf(std::uint32_t glType);

// The bindings of a program's attribute locations: the raw vertices feed the position, shared
// binder buffers are used as they are, every other attribute is converted into one combined
// buffer, which is appended to `buffers`.
AttributeBindingArray buildAttributeBindings(UploadPass& uploadPass, std::size_t vertexCount,
                                             gfx::AttributeDataType vertexType, int positionLocation,
                                             const std::vector<std::uint8_t>& vertexData,
                                             const gfx::VertexAttributeArray& programAttributes,
                                             const gfx::VertexAttributeArray* drawableAttributes,
                                             gfx::BufferUsageType usage, std::optional<double> lastUpload,
                                             std::vector<std::unique_ptr<VertexBufferResource>>& buffers);

void setUniformMatrix4(std::int32_t location, const mat4& matrix);

} // namespace vlr::gl
