/*
 * Holds one tile's labels and icons as instances, placed symbols and vertex buffers, and keeps
 * draw order and upload state in step as the view turns. The constructor fixes the size and paint
 * binders and the flag bits. On the render thread, sortFeatures rebuilds the triangles from the
 * instances and marks the bucket as waiting for upload. Placement's vertex changes pass through
 * finishVertexRewrites, then stampChangedVertices, which acts only until upload marks the bucket
 * done. The integrity checks guard the reads in between: parallel vectors must agree in length and
 * each instance must pass its own check.
 */
#include <vlr/renderer/buckets/symbol_bucket.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vlr {

namespace {

// Atomic because buckets are built on worker threads. The constructor increments before reading,
// so the first bucket gets id 1.
std::atomic<std::uint32_t> bucketInstanceCounter{0};

// Constant values, the usual case, share one block per set rather than an allocation each.
SymbolBucket::PaintBinders makeBinders(const EvaluatedSymbolLayer& layer, float zoom) {
    using namespace style;
    SymbolBucket::PaintBinders binders;
    binders.icon.reserve(5);
    binders.text.reserve(5);
    // The order of these calls is the order of the Binder enum, which is how a binder is found
    // later: HaloWidth is position 3 in both sets. Moving a line here means changing the enum too.
    addPaintPropertyBinder<IconColor>(binders.icon, layer.evaluated, zoom);
    addPaintPropertyBinder<IconHaloBlur>(binders.icon, layer.evaluated, zoom);
    addPaintPropertyBinder<IconHaloColor>(binders.icon, layer.evaluated, zoom);
    addPaintPropertyBinder<IconHaloWidth>(binders.icon, layer.evaluated, zoom);
    addPaintPropertyBinder<IconOpacity>(binders.icon, layer.evaluated, zoom);
    addPaintPropertyBinder<TextColor>(binders.text, layer.evaluated, zoom);
    addPaintPropertyBinder<TextHaloBlur>(binders.text, layer.evaluated, zoom);
    addPaintPropertyBinder<TextHaloColor>(binders.text, layer.evaluated, zoom);
    addPaintPropertyBinder<TextHaloWidth>(binders.text, layer.evaluated, zoom);
    addPaintPropertyBinder<TextOpacity>(binders.text, layer.evaluated, zoom);
    return binders;
}

// The pointers of a SymbolBuffer alias one block, so dropping them does not destroy the vectors
// while someone else still holds the block. That is why release is called on the vector itself.
template <class Vector> void releaseVector(const std::shared_ptr<Vector>& vector) {
    vector->release();
}

// Clearing the dirty mark makes this repeatable: a second call without a new change leaves the
// modified time as it was.
template <class Vector> void stamp(Vector& vector) {
    if (vector.isDirty()) {
        vector.setDirty(false);
        vector.updateModifiedTime();
    }
}

} // namespace

SymbolBuffer::~SymbolBuffer() {
    releaseVector(sharedVertices);
    releaseVector(sharedDynamicVertices);
    releaseVector(sharedOpacityVertices);
}

CollisionDebugBuffer::~CollisionDebugBuffer() {
    releaseVector(sharedVertices);
    releaseVector(sharedDynamicVertices);
}

// The size binders get 16 as the default text size and 1 as the default icon size. The casts below
// need every entry of layerPaintProperties to be a symbol layer.
SymbolBucket::SymbolBucket(Immutable<style::SymbolLayoutEvaluated> layout_,
                           const LayerMap& layerPaintProperties, const style::PropertyValue<float>& textSize,
                           const style::PropertyValue<float>& iconSize, bool iconsNeedLinear_,
                           bool sortFeaturesByY_, std::string bucketLeaderID_, float tileZoom,
                           float tilePixelRatio_, std::vector<SymbolInstance> instances_,
                           std::vector<SortKeySpan> sortKeySpans_, bool allowVerticalPlacement_,
                           std::vector<style::TextWritingModeType> placementModes_, bool iconsInText_)
    : layout(std::move(layout_))
    , bucketLeaderID(std::move(bucketLeaderID_))
    , instances(std::move(instances_))
    , sortKeySpans(std::move(sortKeySpans_))
    , textSizeBinder(SizeBinder::shared(textSize, tileZoom, 16.0f))
    , iconSizeBinder(SizeBinder::shared(iconSize, tileZoom, 1.0f))
    , tilePixelRatio(tilePixelRatio_)
    , bucketInstanceId(++bucketInstanceCounter)
    , allowVerticalPlacement(allowVerticalPlacement_)
    , placementModes(std::move(placementModes_)) {
    // An expression that depends on neither zoom nor feature does not count as varying. The
    // isExpression test comes first because asExpression is only asked of a value that holds one.
    const bool iconSizeVaries = iconSize.isExpression() && !(iconSize.asExpression().isZoomConstant() &&
                                                             iconSize.asExpression().isFeatureConstant());
    if (iconsNeedLinear_ || iconSizeVaries) {
        flags |= iconsNeedLinear;
    }
    if (sortFeaturesByY_) {
        flags |= sortFeaturesByY;
    }
    if (iconsInText_) {
        flags |= iconsInText;
    }
    for (const auto& [id, properties] : layerPaintProperties) {
        const auto& binders =
            layerPaintBinders
                .try_emplace(id, makeBinders(static_cast<const EvaluatedSymbolLayer&>(*properties), tileZoom))
                .first->second;
        // One text binder with per-vertex values, in any layer of the group, settles this for the
        // whole bucket; nothing sets it back to true.
        for (std::size_t i = 0; i < binders.text.size(); ++i) {
            if (binders.text[i].getSharedVertexVector()) {
                textPaintIsConstant_ = false;
            }
        }
        // The overrides are taken from the leader's layer alone. If the leader is not in the map,
        // they stay false.
        if (id == bucketLeaderID) {
            leaderFormatSectionOverrides_ =
                static_cast<const style::SymbolLayerImpl&>(*properties->layerImpl).formatSectionOverrides;
        }
    }
}

SymbolBucket::~SymbolBucket() = default;

// Only records the state, no data is sent from here. From now on stampChangedVertices does nothing
// until the uploaded mark is taken back, as sortFeatures does.
void SymbolBucket::upload() {
    setUploaded(true);
    flags |= staticUploaded | placementChangesUploaded | dynamicUploaded | sortUploaded;
}

bool SymbolBucket::hasData() const {
    if (!text.segments.empty() || !icon.segments.empty() || !sdfIcon.segments.empty()) {
        return true;
    }
    // Collision buffers are made on first use, so each pointer is tested before its vertices. A
    // buffer that exists but is still empty does not count as data.
    for (const auto* buffer :
         {&iconCollisionBox, &textCollisionBox, &iconCollisionCircle, &textCollisionCircle}) {
        if (*buffer && !(*buffer)->vertices.empty()) {
            return true;
        }
    }
    return false;
}

// The three vectors describe the same vertices index by index: two quads need 8 entries in each,
// and 8, 8 and 4 fail. An empty buffer passes, as 0 equals 0.
bool SymbolBucket::vertexCountsMatch() const {
    for (const SymbolBuffer* buffer : {&text, &icon, &sdfIcon}) {
        const std::size_t count = buffer->vertices.elements();
        if (buffer->dynamicVertices.elements() != count || buffer->opacityVertices.elements() != count) {
            return false;
        }
    }
    return true;
}

bool SymbolBucket::checkIntegrity(const util::SourceLocation& location) const {
    // Dropped before any test, so that each early return leaves the instances marked as unchecked.
    // The cheap comparison of counts goes before the walk over all instances.
    instancesChecked_ = false;
    if (!vertexCountsMatch()) {
        return false;
    }
    for (const SymbolInstance& instance : instances) {
        if (!instance.check(location)) {
            return false;
        }
    }
    instancesChecked_ = true;
    return true;
}

// The instances are written on the render thread only, by the cross-tile index as it gives them
// ids, and every reader there (the index, placement, the opacity update) checks each instance
// before reading it. The render layer's drawables read the vertex buffers, never the instances:
// the layer's gates only decide whether the bucket takes part. So the walk is made when the tile
// installs the bucket, and again whenever the opacities are written, which follows every
// placement pass and every frame in which the cross-tile index gave out ids; a frame between
// those writes none. A guard that a reader finds broken drops the bucket at the next such walk.
// The buffers' counts change with every rewrite: they are checked each time.
bool SymbolBucket::checkIntegrityOnce(const util::SourceLocation& location) const {
    if (!instancesChecked_) {
        return checkIntegrity(location);
    }
    return vertexCountsMatch();
}

SymbolBucket::InstanceReferences SymbolBucket::symbolInstancesSortedByAngle(float angle) {
    // Sorts references, not instances: sortKeySpans address instances by position, so the
    // instances themselves must not move.
    InstanceReferences sorted(instances.begin(), instances.end());
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    auto key = [&](const SymbolInstance& instance) {
        // Rounding to whole units makes near neighbours tie. At angle 0 the key is y alone, so
        // anchors at 10.2 and 10.4 both get 10 and the higher source feature index goes first.
        return static_cast<std::int64_t>(
            std::llround(s * instance.anchor.point.x + c * instance.anchor.point.y));
    };
    std::sort(sorted.begin(), sorted.end(), [&](const SymbolInstance& a, const SymbolInstance& b) {
        const std::int64_t ka = key(a);
        const std::int64_t kb = key(b);
        if (ka != kb) {
            return ka < kb;
        }
        return a.sourceFeatureIndex > b.sourceFeatureIndex;
    });
    return sorted;
}

SymbolBucket::InstanceReferences
SymbolBucket::symbolInstancesInRange(const std::optional<SortKeySpan>& range) {
    // With 5 instances, [1, 3) gives two of them, while [3, 7) ends past the last one and gives
    // all five. An empty span such as [3, 3) also gives all.
    if (range && range->first < range->end && range->end <= instances.size()) {
        return InstanceReferences(instances.begin() + static_cast<std::ptrdiff_t>(range->first),
                                  instances.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
    return InstanceReferences(instances.begin(), instances.end());
}

void SymbolBucket::addSymbolTriangles(SymbolBuffer& buffer, std::size_t placedIndex) {
    const BucketSymbol& symbol = buffer.placedSymbols[placedIndex];
    const std::size_t start = symbol.vertexStartIndex;
    for (std::size_t i = 0; i < symbol.glyphOffsets.size(); ++i) {
        // Each glyph takes four vertices, drawn as two triangles that share an edge. With a start
        // of 8, the glyph at i = 2 has v = 16 and gives 16, 17, 18 and 17, 18, 19.
        const auto v = static_cast<std::uint16_t>(start + 4 * i);
        buffer.triangles.emplace_back(v, static_cast<std::uint16_t>(v + 1),
                                      static_cast<std::uint16_t>(v + 2));
        buffer.triangles.emplace_back(static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                      static_cast<std::uint16_t>(v + 3));
    }
}

void SymbolBucket::sortFeatures(float angle) {
    // The initial noSortAngle is no real angle, so the first call for a bucket sorted by y always
    // gets past this test.
    if ((flags & sortFeaturesByY) == 0 || angle == lastSortAngle) {
        return;
    }
    lastSortAngle = angle;
    // The rebuild below writes one run of triangles per buffer and does not touch the segments, so
    // it is limited to buffers with at most one. The angle is already stored by then, so a bucket
    // with more segments is not looked at again until the angle changes.
    if (text.segments.size() > 1 || icon.segments.size() > 1 || sdfIcon.segments.size() > 1) {
        return;
    }
    // Placed after the early returns, so a skipped sort leaves an uploaded bucket as it is.
    flags &= static_cast<std::uint16_t>(~sortUploaded);
    setUploaded(false);
    for (SymbolBuffer* buffer : {&text, &icon, &sdfIcon}) {
        buffer->triangles.resize(0);
        buffer->triangles.setDirty();
        buffer->triangles.backendBuffer.reset();
    }

    // A new list for each sort, not the old one rewritten: whoever still holds the previous
    // featureSortOrder keeps it unchanged.
    auto order = std::make_shared<std::vector<std::size_t>>();
    order->reserve(instances.size());
    const util::SourceLocation location = VLR_SOURCE_LOCATION;
    for (SymbolInstance& instance : symbolInstancesSortedByAngle(angle)) {
        // addSymbolTriangles uses the placed indexes without a bounds check, so they are checked
        // here against all three buffers. An instance that fails gets no triangles and no place in
        // the sort order.
        if (!instance.check(location) ||
            !instance.checkIndexes(text.placedSymbols.size(), icon.placedSymbols.size(),
                                   sdfIcon.placedSymbols.size(), location)) {
            continue;
        }
        order->push_back(instance.sourceFeatureIndex);
        if (instance.rightTextPlacedIndex) {
            addSymbolTriangles(text, *instance.rightTextPlacedIndex);
        }
        // For single-line text the right entry stands for the horizontal text, and the center and
        // left ones are not drawn. The vertical entry is added either way.
        if (!instance.singleLineText) {
            if (instance.centerTextPlacedIndex) {
                addSymbolTriangles(text, *instance.centerTextPlacedIndex);
            }
            if (instance.leftTextPlacedIndex) {
                addSymbolTriangles(text, *instance.leftTextPlacedIndex);
            }
        }
        if (instance.verticalTextPlacedIndex) {
            addSymbolTriangles(text, *instance.verticalTextPlacedIndex);
        }
        // Both icon indexes of an instance point into the same buffer, so the choice is made once
        // for the two.
        SymbolBuffer& icons = instance.hasSdfIcon() ? sdfIcon : icon;
        if (instance.iconPlacedIndex) {
            addSymbolTriangles(icons, *instance.iconPlacedIndex);
        }
        if (instance.verticalIconPlacedIndex) {
            addSymbolTriangles(icons, *instance.verticalIconPlacedIndex);
        }
    }
    featureSortOrder = std::move(order);
}

void SymbolBucket::stampChangedVertices() {
    // A vector changed while the bucket counts as uploaded keeps its dirty mark, and a later call
    // stamps it once the bucket waits again.
    if (isUploaded()) {
        return;
    }
    for (SymbolBuffer* buffer : {&text, &icon, &sdfIcon}) {
        stamp(buffer->vertices);
        stamp(buffer->dynamicVertices);
        stamp(buffer->opacityVertices);
    }
}

void SymbolBucket::finishVertexRewrites() {
    for (SymbolBuffer* buffer : {&text, &icon, &sdfIcon}) {
        buffer->dynamicVertices.finishRewrite();
        buffer->opacityVertices.finishRewrite();
    }
}

bool SymbolBucket::usesVariableTextAnchors() const {
    const auto& offsets = layout->get<style::TextVariableAnchorOffset>();
    // Offsets that are not constant count as used without being evaluated, and this test also
    // guards asConstant. Constant empty offsets still give true when the anchor list has an entry.
    return !offsets.isConstant() || !offsets.asConstant().empty() ||
           !layout->get<style::TextVariableAnchor>().empty();
}

bool SymbolBucket::hasFormatSectionOverrides() {
    // Filled on the first call and kept. The field is public, so a value set before that call wins
    // over the leader's.
    if (!formatSectionOverrides) {
        formatSectionOverrides = leaderFormatSectionOverrides_;
    }
    return *formatSectionOverrides;
}

CollisionDebugBuffer& SymbolBucket::collisionBuffer(bool forText, bool circles) {
    // A reference to the member pointer, so that the buffer made below is stored in the bucket.
    // Text with circles false picks textCollisionBox.
    std::unique_ptr<CollisionDebugBuffer>& buffer = forText
                                                        ? (circles ? textCollisionCircle : textCollisionBox)
                                                        : (circles ? iconCollisionCircle : iconCollisionBox);
    if (!buffer) {
        buffer = std::make_unique<CollisionDebugBuffer>();
    }
    return *buffer;
}

} // namespace vlr
