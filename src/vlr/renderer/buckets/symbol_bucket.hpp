#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/layout/symbol_instance.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/renderer/buckets/size_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/source_location.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

namespace style {
using SymbolLayoutEvaluated = SymbolLayoutProperties::Evaluated;
} // namespace style

// Instances [first, end) that share one "symbol-sort-key" value.
struct SortKeySpan {
    float sortKey = 0;
    std::size_t first = 0;
    std::size_t end = 0;
};

// What a bucket's dynamic vertices were last written from: the placement, the tile's matrix and
// the parts of the view the label plane is made of. While they stay, writing them again would
// come out the same.
struct SymbolVertexView {
    std::uint64_t placement = 0;
    mat4 tileMatrix{};
    double scale = 0;
    double bearing = 0;
    double fieldOfView = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const SymbolVertexView&) const = default;
};

// The glyphs, the plain icons or the SDF icons of a symbol bucket: three parallel vertex vectors
// (four vertices per quad), the triangles, the segments and one bucket symbol per drawn run.
struct SymbolBuffer {
    // The four vectors of a buffer. A bucket makes those of its three buffers in one block, as most
    // tiles leave both icon buffers empty; each shared vector below keeps the whole block alive.
    struct Vectors {
        gfx::VertexVector<SymbolLayoutVertex> vertices;
        gfx::VertexVector<SymbolDynamicVertex> dynamicVertices;
        gfx::VertexVector<SymbolOpacityVertex> opacityVertices;
        gfx::TriangleIndexVector triangles;
    };
    using VectorBlock = std::array<Vectors, 3>;

    // The vectors of `slot` of the block.
    SymbolBuffer(const std::shared_ptr<VectorBlock>& block, std::size_t slot)
        : vectors_(block, &block->at(slot)) {}

private:
    std::shared_ptr<Vectors> vectors_;

public:
    std::shared_ptr<gfx::VertexVector<SymbolLayoutVertex>> sharedVertices{vectors_, &vectors_->vertices};
    gfx::VertexVector<SymbolLayoutVertex>& vertices = *sharedVertices;
    std::shared_ptr<gfx::VertexVector<SymbolDynamicVertex>> sharedDynamicVertices{vectors_,
                                                                                  &vectors_->dynamicVertices};
    gfx::VertexVector<SymbolDynamicVertex>& dynamicVertices = *sharedDynamicVertices;
    std::shared_ptr<gfx::VertexVector<SymbolOpacityVertex>> sharedOpacityVertices{vectors_,
                                                                                  &vectors_->opacityVertices};
    gfx::VertexVector<SymbolOpacityVertex>& opacityVertices = *sharedOpacityVertices;
    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles{vectors_, &vectors_->triangles};
    gfx::TriangleIndexVector& triangles = *sharedTriangles;
    SegmentVector segments;
    std::vector<BucketSymbol> placedSymbols;

    SymbolBuffer(const SymbolBuffer&) = delete;
    SymbolBuffer& operator=(const SymbolBuffer&) = delete;
    ~SymbolBuffer();
};

// The collision boxes or circles of a bucket's text or icons, drawn when collision boxes are shown.
struct CollisionDebugBuffer {
    std::shared_ptr<gfx::VertexVector<CollisionBoxVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<CollisionBoxVertex>>();
    gfx::VertexVector<CollisionBoxVertex>& vertices = *sharedVertices;
    std::shared_ptr<gfx::VertexVector<CollisionBoxDynamicVertex>> sharedDynamicVertices =
        std::make_shared<gfx::VertexVector<CollisionBoxDynamicVertex>>();
    gfx::VertexVector<CollisionBoxDynamicVertex>& dynamicVertices = *sharedDynamicVertices;
    SegmentVector segments;
    // Boxes are outlined with lines, circles filled with triangles.
    std::shared_ptr<gfx::LineIndexVector> sharedLines = std::make_shared<gfx::LineIndexVector>();
    gfx::LineIndexVector& lines = *sharedLines;
    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector& triangles = *sharedTriangles;

    CollisionDebugBuffer() = default;
    CollisionDebugBuffer(const CollisionDebugBuffer&) = delete;
    CollisionDebugBuffer& operator=(const CollisionDebugBuffer&) = delete;
    ~CollisionDebugBuffer();
};

// The labels and icons of one symbol layer group in one tile. The symbol layout fills it on the
// worker; on the render thread the cross-tile index, placement and the render layer change its
// flags, ids, bucket symbols, dynamic and opacity vertices and its triangle order. No lock.
class SymbolBucket final : public Bucket {
public:
    using LayerMap = std::map<std::string, Immutable<EvaluatedLayer>>;
    using InstanceReferences = std::vector<std::reference_wrapper<SymbolInstance>>;

    // Flag word bits.
    static constexpr std::uint16_t iconsNeedLinear = 1;
    static constexpr std::uint16_t sortFeaturesByY = 2;
    static constexpr std::uint16_t staticUploaded = 4;
    static constexpr std::uint16_t placementChangesUploaded = 8;
    static constexpr std::uint16_t dynamicUploaded = 16;
    static constexpr std::uint16_t sortUploaded = 32;
    static constexpr std::uint16_t iconsInText = 64;
    static constexpr std::uint16_t justReloaded = 128;
    static constexpr std::uint16_t hasVariablePlacement = 256;
    static constexpr std::uint16_t needsReindex = 512;

    // The largest float: no sort has happened yet.
    static constexpr float noSortAngle = 3.4028235e38f;

    // Binder positions of each of the two sets, in property-name order.
    enum Binder : std::size_t { Color, HaloBlur, HaloColor, HaloWidth, Opacity };
    struct PaintBinders {
        PaintPropertyBinders icon;
        PaintPropertyBinders text;
    };

    SymbolBucket(Immutable<style::SymbolLayoutEvaluated> layout, const LayerMap& layerPaintProperties,
                 const style::PropertyValue<float>& textSize, const style::PropertyValue<float>& iconSize,
                 bool iconsNeedLinear, bool sortFeaturesByY, std::string bucketLeaderID, float tileZoom,
                 float tilePixelRatio, std::vector<SymbolInstance> instances,
                 std::vector<SortKeySpan> sortKeySpans, bool allowVerticalPlacement,
                 std::vector<style::TextWritingModeType> placementModes, bool iconsInText);
    ~SymbolBucket() override;

    void upload() override;
    bool hasData() const override;
    // The vertex counts of the buffers, then every instance with its checks.
    bool checkIntegrity(const util::SourceLocation& location) const override;
    // checkIntegrity for the render layer's gates of every frame: the vertex counts each time, the
    // instances only when no walk over them has passed since they were last written.
    bool checkIntegrityOnce(const util::SourceLocation& location) const;
    // The instances may be written or found corrupted now: the next checkIntegrityOnce walks them.
    void forgetInstancesChecked() const { instancesChecked_ = false; }

    // Re-sorts the triangles of the instances along the y axis rotated by angle, when the
    // features are to be sorted by y and the angle changed.
    void sortFeatures(float angle);
    // Ascending by the rotated y of the anchor, the later source feature first on ties.
    InstanceReferences symbolInstancesSortedByAngle(float angle);
    // [first, end) when it lies within the instances, else all of them.
    InstanceReferences symbolInstancesInRange(const std::optional<SortKeySpan>& range);

    bool usesVariableTextAnchors() const;
    // No layer's text paint takes values per vertex: there is nothing to write per feature.
    bool textPaintIsConstant() const { return textPaintIsConstant_; }
    bool hasFormatSectionOverrides();

    // After placement changed vertices: while the bucket waits for its upload, stamps every
    // changed vertex vector of the three buffers with the current time.
    void stampChangedVertices();
    // Ends the rewrites of the opacities and dynamic vertices that placement began; before stamping.
    void finishVertexRewrites();

    // A collision debug buffer, made on first use.
    CollisionDebugBuffer& collisionBuffer(bool text, bool circles);

    const Immutable<style::SymbolLayoutEvaluated> layout;
    const std::string bucketLeaderID;
    float lastSortAngle = noSortAngle;
    std::uint16_t flags = 0;
    std::vector<SymbolInstance> instances;
    std::vector<SortKeySpan> sortKeySpans;
    std::map<std::string, PaintBinders> layerPaintBinders;
    std::shared_ptr<const SizeBinder> textSizeBinder;

private:
    // Made before the buffers that share it.
    std::shared_ptr<SymbolBuffer::VectorBlock> bufferVectors_ = std::make_shared<SymbolBuffer::VectorBlock>();

public:
    SymbolBuffer text{bufferVectors_, 0};
    std::shared_ptr<const SizeBinder> iconSizeBinder;
    SymbolBuffer icon{bufferVectors_, 1};
    SymbolBuffer sdfIcon{bufferVectors_, 2};
    std::unique_ptr<CollisionDebugBuffer> iconCollisionBox;
    std::unique_ptr<CollisionDebugBuffer> textCollisionBox;
    std::unique_ptr<CollisionDebugBuffer> iconCollisionCircle;
    std::unique_ptr<CollisionDebugBuffer> textCollisionCircle;
    const float tilePixelRatio;
    const std::uint32_t bucketInstanceId;
    const bool allowVerticalPlacement;
    const std::vector<style::TextWritingModeType> placementModes;
    std::optional<bool> formatSectionOverrides;
    // Unset until placement first writes the dynamic vertices.
    std::optional<SymbolVertexView> dynamicVerticesView;
    // Source feature indexes in drawing order after the last sort; null before.
    std::shared_ptr<std::vector<std::size_t>> featureSortOrder;

private:
    bool leaderFormatSectionOverrides_ = false;
    bool textPaintIsConstant_ = true;
    // Every instance passed the last walk of checkIntegrity, and none can have changed since.
    mutable bool instancesChecked_ = false;

    bool vertexCountsMatch() const;

    void addSymbolTriangles(SymbolBuffer& buffer, std::size_t placedIndex);
};

} // namespace vlr
