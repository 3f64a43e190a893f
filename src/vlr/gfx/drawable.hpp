#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/render_tiles.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/util/tile_id.hpp>
#include <vlr/util/unique_identity.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {
class Bucket;
class LayerTweaker;
class PaintParameters;
class RenderTile;
struct Segment;
} // namespace vlr

namespace vlr::gfx {

class DrawSegment;
class DrawableTweaker;
class IndexVectorBase;
class Shader;
class Texture2D;
class UniformBufferArray;

// A render layer's own record on a drawable, read by its layer tweaker.
class DrawableData {
public:
    virtual ~DrawableData() = default;
};

// What a render layer attaches to a drawable for its tweaker: the bucket it was built from and
// the render tile it draws (kept alive through the layer's shared tile list).
struct DrawableTileData {
    std::shared_ptr<Bucket> bucket;
    RenderTiles renderTiles;
    const RenderTile* renderTile = nullptr;
};

// The unit the renderer draws: one program, one block of vertices, segments of a shared index
// buffer, up to two textures, its uniform blocks and fixed-function state. Render thread;
// owned by a layer group.
class Drawable {
public:
    using Textures = std::array<std::shared_ptr<Texture2D>, 2>;
    using Tweakers = std::vector<std::shared_ptr<DrawableTweaker>>;
    using Segments = std::vector<std::unique_ptr<DrawSegment>>;

    explicit Drawable(std::string name);
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;
    virtual ~Drawable();

    virtual void draw(PaintParameters&) const = 0;

    virtual void setShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }
    virtual void setLineWidth(std::int32_t width) { lineWidth_ = width; }
    virtual void setEnableColor(bool value) { enableColor_ = value; }
    virtual void setEnableStencil(bool value) { enableStencil_ = value; }
    virtual void setEnableDepth(bool value) { enableDepth_ = value; }
    virtual void setSubLayerIndex(std::int32_t index) { subLayerIndex_ = index; }
    virtual void setDepthType(DepthMaskType type) { depthType_ = type; }
    virtual void setCullFaceMode(const CullFaceMode& mode) { cullFaceMode_ = mode; }
    virtual void setColorMode(const ColorMode& mode) { colorMode_ = mode; }

    // Replaces the geometry: the attributes (forgetting the last upload), the vertex count,
    // the shared indices and one segment per bucket segment.
    virtual void setSegments(std::shared_ptr<VertexAttributeArray>, std::size_t vertexCount, DrawMode,
                             std::shared_ptr<IndexVectorBase>, const Segment* segments,
                             std::size_t count) = 0;
    virtual void setVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount,
                             AttributeDataType) = 0;
    virtual void setIndexData(std::shared_ptr<IndexVectorBase>, Segments) = 0;
    virtual const UniformBufferArray& getUniformBuffers() const = 0;
    virtual UniformBufferArray& mutableUniformBuffers() = 0;

    util::UniqueIdentity getID() const { return id_; }
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    double getCreationTime() const { return creationTime_; }

    bool getEnabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    bool getEnableColor() const { return enableColor_; }
    bool getEnableStencil() const { return enableStencil_; }
    bool getEnableDepth() const { return enableDepth_; }
    bool getIs3D() const { return is3D_; }
    void setIs3D(bool value) { is3D_ = value; }
    // A custom drawable is drawn by its tweaker; the backend's draw skips it.
    bool getIsCustom() const { return isCustom_; }
    void setIsCustom(bool value) { isCustom_ = value; }

    const std::shared_ptr<Shader>& getShader() const { return shader_; }
    vlr::RenderPass getRenderPass() const { return renderPass_; }
    void setRenderPass(vlr::RenderPass pass) { renderPass_ = pass; }
    const std::optional<OverscaledTileID>& getTileID() const { return tileID_; }
    void setTileID(const OverscaledTileID& id) { tileID_ = id; }
    std::int64_t getDrawPriority() const { return drawPriority_; }
    void setDrawPriority(std::int64_t priority) { drawPriority_ = priority; }
    std::int32_t getLineWidth() const { return lineWidth_; }
    std::int32_t getSubLayerIndex() const { return subLayerIndex_; }
    DepthMaskType getDepthType() const { return depthType_; }
    std::uint8_t getType() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    const ColorMode& getColorMode() const { return colorMode_; }
    const CullFaceMode& getCullFaceMode() const { return cullFaceMode_; }

    const std::unique_ptr<DrawableData>& getData() const { return data_; }
    void setData(std::unique_ptr<DrawableData> data) { data_ = std::move(data); }
    DrawableTileData& tileData() { return tileData_; }
    const DrawableTileData& tileData() const { return tileData_; }

    const std::shared_ptr<VertexAttributeArray>& getVertexAttributes() const { return vertexAttributes_; }
    // A new array is uploaded whole: the last upload time is forgotten.
    void setVertexAttributes(std::shared_ptr<VertexAttributeArray> attributes) {
        vertexAttributes_ = std::move(attributes);
        attributeUpdateTime_.reset();
    }
    const std::optional<double>& getAttributeUpdateTime() const { return attributeUpdateTime_; }
    void setAttributeUpdateTime(double time) { attributeUpdateTime_ = time; }
    const std::shared_ptr<void>& getInstanceData() const { return instanceData_; }
    void setInstanceData(std::shared_ptr<void> data) { instanceData_ = std::move(data); }

    const Textures& getTextures() const { return textures_; }
    const std::shared_ptr<Texture2D>& getTexture(std::size_t slot) const;
    // A slot past the second is ignored.
    void setTexture(std::shared_ptr<Texture2D> texture, std::size_t slot);

    const Tweakers& getTweakers() const { return tweakers_; }
    void setTweakers(Tweakers tweakers) { tweakers_ = std::move(tweakers); }
    void addTweaker(std::shared_ptr<DrawableTweaker> tweaker) { tweakers_.push_back(std::move(tweaker)); }
    // Runs init of every drawable tweaker; layer groups call it when the drawable enters.
    void initTweakers();
    // Runs execute of every drawable tweaker; the backend calls it just before drawing.
    void runTweakers(PaintParameters&);

    const std::shared_ptr<LayerTweaker>& getLayerTweaker() const { return layerTweaker_; }
    void setLayerTweaker(std::shared_ptr<LayerTweaker> tweaker) { layerTweaker_ = std::move(tweaker); }
    // The generation of its layer tweaker's inputs that the drawable's blocks were last written
    // for; 0 until written.
    std::uint64_t getTweakedGeneration() const { return tweakedGeneration_; }
    void setTweakedGeneration(std::uint64_t generation) { tweakedGeneration_ = generation; }
    const std::optional<std::pair<double, double>>& getOrigin() const { return origin_; }
    void setOrigin(std::optional<std::pair<double, double>> origin) { origin_ = origin; }

protected:
    double creationTime_;
    bool enabled_ = true;
    bool enableColor_ = true;
    bool enableStencil_ = false;
    bool enableDepth_ = true;
    bool is3D_ = false;
    bool isCustom_ = false;
    std::string name_;
    util::UniqueIdentity id_;
    std::shared_ptr<Shader> shader_;
    vlr::RenderPass renderPass_ = vlr::RenderPass::Opaque;
    std::optional<OverscaledTileID> tileID_;
    std::int64_t drawPriority_ = 0;
    std::int32_t lineWidth_ = 1;
    std::int32_t subLayerIndex_ = 0;
    DepthMaskType depthType_ = DepthMaskType::ReadOnly;
    std::uint8_t type_ = 0;
    std::unique_ptr<DrawableData> data_;
    std::shared_ptr<VertexAttributeArray> vertexAttributes_;
    std::shared_ptr<void> instanceData_;
    std::optional<double> attributeUpdateTime_;
    ColorMode colorMode_;
    CullFaceMode cullFaceMode_;
    DrawableTileData tileData_;
    Textures textures_;
    Tweakers tweakers_;
    std::shared_ptr<LayerTweaker> layerTweaker_;
    std::optional<std::pair<double, double>> origin_;
    std::uint64_t tweakedGeneration_ = 0;
};

using UniqueDrawable = std::unique_ptr<Drawable>;

} // namespace vlr::gfx
