#pragma once

#include <vlr/gfx/draw_segment.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>
#include <vlr/gl/vertex_array.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlr::gl {

class UploadPass;

class DrawSegmentGL final : public gfx::DrawSegment {
public:
    using gfx::DrawSegment::DrawSegment;

    std::unique_ptr<VertexArray> vertexArray;
};

// The GL buffer of an index vector.
class IndexBufferGL final : public gfx::BackendBuffer {
public:
    IndexBufferGL(std::size_t elements_, std::unique_ptr<IndexBufferResource> resource_)
        : elements(elements_)
        , resource(std::move(resource_)) {}
    std::size_t elements;
    std::unique_ptr<IndexBufferResource> resource;
};

// A drawable on GL: uploads its vertices and indices to buffers and one vertex array per
// segment, and draws at its layer's depth with one indexed draw per segment. Render thread;
// owned by a layer group.
class DrawableGL final : public gfx::Drawable {
public:
    explicit DrawableGL(std::string name);
    ~DrawableGL() override;

    void draw(PaintParameters&) const override;
    void upload(gfx::UploadPass&);

    void setSegments(std::shared_ptr<gfx::VertexAttributeArray>, std::size_t vertexCount, gfx::DrawMode,
                     std::shared_ptr<gfx::IndexVectorBase>, const Segment* segments,
                     std::size_t count) override;
    void setVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount,
                     gfx::AttributeDataType) override;
    void setIndexData(std::shared_ptr<gfx::IndexVectorBase>, Segments) override;
    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

    void setVertexAttrIndex(std::size_t index) { vertexAttrIndex_ = index; }

    // The depth range this drawable draws at, with the depth test and mask it uses.
    static gfx::DepthMode depthModeFor(const gfx::Drawable&, const PaintParameters&);

private:
    bool needsAttributeRebuild(bool unchangedSinceClean) const;
    void warnMissingShader() const;

    Segments segments_;
    std::shared_ptr<gfx::IndexVectorBase> indexes_;
    std::vector<std::uint8_t> vertexData_;
    std::size_t vertexCount_ = 0;
    gfx::AttributeDataType vertexType_ = gfx::AttributeDataType::Invalid;
    AttributeBindingArray attributeBindings_;
    std::vector<std::unique_ptr<VertexBufferResource>> attributeBuffers_;
    mutable UniformBufferArrayGL uniformBuffers_;
    std::size_t vertexAttrIndex_ = 0;
    // The bindings and the index buffer that the segments' vertex arrays hold, and whether every
    // segment to draw has one: a steady upload then leaves the segments alone.
    const IndexBufferGL* vertexArrayIndexBuffer_ = nullptr;
    bool vertexArraysComplete_ = false;
    // The count of vertex data changes when an upload last found nothing to rebuild.
    std::optional<std::uint64_t> cleanAtChange_;
};

class DrawableBuilderGL final : public gfx::DrawableBuilder {
public:
    using gfx::DrawableBuilder::DrawableBuilder;

protected:
    std::unique_ptr<gfx::DrawSegment> createSegment(gfx::DrawMode, const Segment&) override;
    gfx::UniqueDrawable createDrawable() const override;
    void finishDrawable() override;
};

} // namespace vlr::gl
