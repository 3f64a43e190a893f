/*
 * Gathers geometry and settings, then turns them into drawables on flush. Vertices come either as
 * two-short values that append or as one raw byte block that replaces the last; segments pile up
 * over one shared index vector. A flush copies the settings to the current drawable and calls the
 * backend's finishDrawable, which is expected to come back through finishDrawableGeometry to move
 * the geometry out. Most settings outlast a flush and apply to the next drawable, while the
 * origin, textures and geometry do not.
 */
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/draw_segment.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/texture2d.hpp>

#include <algorithm>

namespace vlr::gfx {

namespace {
// Indices handed over by value; dirty, with no backend buffer yet.
class OwnedIndexVector final : public IndexVectorBase {
public:
    // The indices are a base class member, so they are assigned in the body rather than in the
    // initializer list.
    explicit OwnedIndexVector(std::vector<std::uint16_t>&& indices) { indices_ = std::move(indices); }
};
} // namespace

DrawableBuilder::DrawableBuilder(std::string name)
    : name_(std::move(name)) {}

DrawableBuilder::~DrawableBuilder() = default;

// Returns the builder's own slot, which is null when no drawable exists and none was asked for;
// flush empties it again.
UniqueDrawable& DrawableBuilder::getCurrentDrawable(bool createIfNone) {
    if (!currentDrawable_ && createIfNone) {
        currentDrawable_ = createDrawable();
    }
    return currentDrawable_;
}

std::size_t DrawableBuilder::addVertices(const std::vector<Vertex>& vertices, std::size_t first,
                                         std::size_t count) {
    const std::size_t before = vertices_.elements();
    // The range is cut at the source's end: with 10 vertices, first 8 and count 4, two are
    // appended. A first past the end appends nothing, and the check in the reserve below keeps the
    // unsigned subtraction from wrapping.
    const std::size_t end = std::min(vertices.size(), first + count);
    vertices_.reserve(before + (end > first ? end - first : 0));
    for (std::size_t i = first; i < end; ++i) {
        vertices_.emplace_back(vertices[i]);
    }
    vertices_.setDirty();
    return before;
}

void DrawableBuilder::setRawVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount,
                                     AttributeDataType type) {
    rawVertices_ = std::move(bytes);
    rawVertexCount_ = vertexCount;
    rawVertexType_ = type;
}

void DrawableBuilder::setSegments(DrawMode mode, std::vector<std::uint16_t>&& indices,
                                  const Segment* segments, std::size_t count) {
    setSegments(mode, std::make_shared<OwnedIndexVector>(std::move(indices)), segments, count);
}

void DrawableBuilder::setSegments(DrawMode mode, std::shared_ptr<IndexVectorBase> indices,
                                  const Segment* segments, std::size_t count) {
    if (!indices || indices->empty()) {
        return;
    }
    // The index vector is replaced while segments are appended, so calls made between two flushes
    // must pass the same indices for the earlier segments to stay meaningful.
    sharedIndexes_ = std::move(indices);
    for (std::size_t i = 0; i < count; ++i) {
        segments_.push_back(createSegment(mode, segments[i]));
    }
}

std::size_t DrawableBuilder::curVertexCount() const {
    // The two kinds of vertices are alternatives, so the larger count is taken, not the sum;
    // either kind alone is enough for flush to build a drawable.
    return std::max(rawVertexCount_, vertices_.elements());
}

const std::shared_ptr<Texture2D>& DrawableBuilder::getTexture(std::size_t slot) const {
    static const std::shared_ptr<Texture2D> none;
    return slot < textures_.size() ? textures_[slot] : none;
}

void DrawableBuilder::setTexture(std::shared_ptr<Texture2D> texture, std::size_t slot) {
    if (slot < textures_.size()) {
        textures_[slot] = std::move(texture);
    }
}

void DrawableBuilder::flush(Context& context) {
    // Without vertices no settings are applied, but a drawable already made through
    // getCurrentDrawable still moves to the finished list below.
    if (curVertexCount() > 0) {
        auto& drawable = *getCurrentDrawable(true);
        drawable.setEnabled(enabled_);
        // The drawable keeps whole pixels: 2.7 draws 2 wide.
        drawable.setLineWidth(static_cast<std::int32_t>(lineWidth_));
        drawable.setEnableColor(enableColor_);
        drawable.setEnableStencil(enableStencil_);
        drawable.setRenderPass(renderPass_);
        drawable.setDrawPriority(drawPriority_);
        drawable.setSubLayerIndex(subLayerIndex_);
        drawable.setEnableDepth(enableDepth_);
        drawable.setDepthType(depthType_);
        drawable.setIs3D(is3D_);
        drawable.setColorMode(colorMode_);
        drawable.setCullFaceMode(cullFaceMode_);
        drawable.setShader(shader_);
        for (std::size_t slot = 0; slot < textures_.size(); ++slot) {
            drawable.setTexture(textures_[slot], slot);
        }
        drawable.setTweakers(tweakers_);
        drawable.setOrigin(origin_);
        // Attributes set on the builder are shared by each drawable it flushes; without them every
        // drawable gets an array of its own.
        drawable.setVertexAttributes(vertexAttributes_ ? vertexAttributes_
                                                       : context.createVertexAttributeArray());
        if (instanceData_) {
            drawable.setInstanceData(instanceData_);
        }
        // The current drawable must exist by now, because finishDrawableGeometry dereferences it
        // unchecked.
        finishDrawable();
        origin_.reset();
    }
    if (currentDrawable_) {
        // Moving leaves the slot null, so the next flush creates a fresh drawable.
        drawables_.push_back(std::move(currentDrawable_));
    }
}

void DrawableBuilder::finishDrawableGeometry() {
    auto& drawable = *currentDrawable_;
    if (rawVertexCount_ > 0) {
        drawable.setVertices(std::move(rawVertices_), rawVertexCount_, rawVertexType_);
    } else {
        const auto* data = static_cast<const std::uint8_t*>(vertices_.getRawData());
        // Copied as bytes, 4 per vertex, so 3 vertices give 12 bytes.
        std::vector<std::uint8_t> bytes(data, data + vertices_.elements() * sizeof(Vertex));
        drawable.setVertices(std::move(bytes), vertices_.elements(), AttributeDataType::Short2);
    }
    drawable.setIndexData(std::move(sharedIndexes_), std::move(segments_));

    // Everything is emptied explicitly, including short vertices passed over in favour of raw
    // ones, so nothing leaks into the next drawable.
    vertices_.resize(0);
    rawVertices_.clear();
    rawVertexCount_ = 0;
    sharedIndexes_.reset();
    segments_.clear();
    for (auto& texture : textures_) {
        texture.reset();
    }
}

} // namespace vlr::gfx
