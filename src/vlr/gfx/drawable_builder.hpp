#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/gfx/vertex_vector.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {
struct Segment;
} // namespace vlr

namespace vlr::gfx {

class Context;

// Accumulates vertices, indices and segments and turns them into finished drawables that
// inherit its settings. Render thread; lives for a render layer's update.
class DrawableBuilder {
public:
    using Vertex = std::array<std::int16_t, 2>;
    using VertexVectorType = VertexVector<Vertex>;
    using Drawables = std::vector<UniqueDrawable>;

    explicit DrawableBuilder(std::string name);
    DrawableBuilder(const DrawableBuilder&) = delete;
    DrawableBuilder& operator=(const DrawableBuilder&) = delete;
    virtual ~DrawableBuilder();

    // The drawable being built, made first when asked for and none exists.
    UniqueDrawable& getCurrentDrawable(bool createIfNone);

    // Appends `count` vertices from index `first`; answers how many were held before.
    std::size_t addVertices(const std::vector<Vertex>& vertices, std::size_t first, std::size_t count);
    // Raw vertices win over the 4-byte ones when both are present.
    void setRawVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount, AttributeDataType);
    void setSegments(DrawMode, std::vector<std::uint16_t>&& indices, const Segment* segments,
                     std::size_t count);
    // Nothing happens for an absent or empty index vector.
    void setSegments(DrawMode, std::shared_ptr<IndexVectorBase> indices, const Segment* segments,
                     std::size_t count);

    // Turns what was accumulated into one drawable and moves it to the finished list.
    void flush(Context&);
    Drawables takeDrawables() { return std::exchange(drawables_, {}); }
    const Drawables& getDrawables() const { return drawables_; }

    const std::string& getName() const { return name_; }
    const std::string& getDrawableName() const { return drawableName_; }
    void setDrawableName(std::string name) { drawableName_ = std::move(name); }
    std::size_t getVertexAttrId() const { return vertexAttrId_; }
    void setVertexAttrId(std::size_t id) { vertexAttrId_ = id; }
    vlr::RenderPass getRenderPass() const { return renderPass_; }
    void setRenderPass(vlr::RenderPass pass) { renderPass_ = pass; }
    bool getEnabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    bool getEnableColor() const { return enableColor_; }
    void setEnableColor(bool value) { enableColor_ = value; }
    bool getEnableStencil() const { return enableStencil_; }
    void setEnableStencil(bool value) { enableStencil_ = value; }
    bool getEnableDepth() const { return enableDepth_; }
    void setEnableDepth(bool value) { enableDepth_ = value; }
    bool getIs3D() const { return is3D_; }
    void setIs3D(bool value) { is3D_ = value; }
    float getLineWidth() const { return lineWidth_; }
    void setLineWidth(float width) { lineWidth_ = width; }
    std::int64_t getDrawPriority() const { return drawPriority_; }
    void setDrawPriority(std::int64_t priority) { drawPriority_ = priority; }
    std::int32_t getSubLayerIndex() const { return subLayerIndex_; }
    void setSubLayerIndex(std::int32_t index) { subLayerIndex_ = index; }
    DepthMaskType getDepthType() const { return depthType_; }
    void setDepthType(DepthMaskType type) { depthType_ = type; }
    const std::shared_ptr<Shader>& getShader() const { return shader_; }
    void setShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }
    const std::shared_ptr<Texture2D>& getTexture(std::size_t slot) const;
    // A slot past the second is ignored.
    void setTexture(std::shared_ptr<Texture2D> texture, std::size_t slot);
    const Drawable::Tweakers& getTweakers() const { return tweakers_; }
    void clearTweakers() { tweakers_.clear(); }
    void addTweaker(std::shared_ptr<DrawableTweaker> tweaker) { tweakers_.push_back(std::move(tweaker)); }
    const std::shared_ptr<VertexAttributeArray>& getVertexAttributes() const { return vertexAttributes_; }
    void setVertexAttributes(std::shared_ptr<VertexAttributeArray> attributes) {
        vertexAttributes_ = std::move(attributes);
    }
    void setInstanceData(std::shared_ptr<void> data) { instanceData_ = std::move(data); }
    const std::optional<std::pair<double, double>>& getOrigin() const { return origin_; }
    void setOrigin(std::optional<std::pair<double, double>> origin) { origin_ = origin; }
    const ColorMode& getColorMode() const { return colorMode_; }
    void setColorMode(const ColorMode& mode) { colorMode_ = mode; }
    const CullFaceMode& getCullFaceMode() const { return cullFaceMode_; }
    void setCullFaceMode(const CullFaceMode& mode) { cullFaceMode_ = mode; }

    // What is being accumulated, for the backend's finishing step.
    std::size_t curVertexCount() const;
    const VertexVectorType& getVertices() const { return vertices_; }
    const std::vector<std::uint8_t>& getRawVertices() const { return rawVertices_; }
    std::size_t getRawVertexCount() const { return rawVertexCount_; }
    const std::shared_ptr<IndexVectorBase>& getSharedIndexes() const { return sharedIndexes_; }
    const Drawable::Segments& getSegments() const { return segments_; }

protected:
    virtual std::unique_ptr<DrawSegment> createSegment(DrawMode, const Segment&) = 0;
    // A backend drawable named after the drawable name, or the builder's when that is empty.
    virtual UniqueDrawable createDrawable() const = 0;
    // Hands the accumulated geometry to the current drawable; backends give it their vertex
    // attribute id, then call finishDrawableGeometry.
    virtual void finishDrawable() = 0;

    // Moves vertices, indices and segments into the current drawable and empties the
    // accumulators and the texture slots.
    void finishDrawableGeometry();

    std::string name_;
    std::string drawableName_;
    std::size_t vertexAttrId_ = 0;
    vlr::RenderPass renderPass_ = vlr::RenderPass::Opaque;
    bool enabled_ = true;
    bool enableColor_ = true;
    bool enableStencil_ = false;
    bool enableDepth_ = true;
    bool is3D_ = false;
    float lineWidth_ = 1.0f;
    std::int64_t drawPriority_ = 0;
    std::int32_t subLayerIndex_ = 0;
    DepthMaskType depthType_ = DepthMaskType::ReadOnly;
    std::shared_ptr<Shader> shader_;
    UniqueDrawable currentDrawable_;
    Drawables drawables_;
    Drawable::Textures textures_;
    Drawable::Tweakers tweakers_;
    std::shared_ptr<VertexAttributeArray> vertexAttributes_;
    std::shared_ptr<void> instanceData_;
    std::optional<std::pair<double, double>> origin_;

    VertexVectorType vertices_;
    std::vector<std::uint8_t> rawVertices_;
    std::size_t rawVertexCount_ = 0;
    AttributeDataType rawVertexType_ = AttributeDataType::Invalid;
    std::shared_ptr<IndexVectorBase> sharedIndexes_;
    Drawable::Segments segments_;
    ColorMode colorMode_;
    CullFaceMode cullFaceMode_;
};

} // namespace vlr::gfx
