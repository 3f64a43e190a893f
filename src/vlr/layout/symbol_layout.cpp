/*
 * Turns the features of one source layer in a tile into the vertex, index and placement data of a
 * symbol bucket. The constructor evaluates the layout, filters the features into a list and
 * records the glyphs, face runs and images they depend on. Once those are at hand,
 * applyFaceShaping swaps in the shaped text of font faces where there is any, and shapeFeatures
 * lays out text and icons and finds the anchors, making one symbol instance per anchor.
 * createBucket then moves the instances into the bucket and writes their quads. Instances refer to
 * features by position, so the feature list must keep its order between shapeFeatures and
 * createBucket.
 */
#include <vlr/layout/symbol_layout.hpp>

#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/polylabel.hpp>
#include <vlr/layout/merge_lines.hpp>
#include <vlr/layout/symbol_vertex_fields.hpp>
#include <vlr/platform/string.hpp>
#include <vlr/style/expression/format_expression.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/text/line_anchors.hpp>
#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/i18n.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/utf.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <numbers>

namespace vlr {

using namespace style;
using vlr::detail::roundedInt16;
using vlr::detail::toInt16;

namespace {

// The side of a tile in tile units. An anchor is inside from 0 up to but not including this value,
// and dividing it by the tile's size in pixels gives the tile units per pixel.
constexpr float extent = 8192.0f;
// Text is laid out at this size. Offsets, line height, spacing and width given in ems are
// multiplied by it, and a text size divided by it scales the result: 1.5 em is 36 units, and a
// size of 16 scales by 16 / 24 = 0.667.
constexpr float glyphSize = 24.0f;
constexpr float pi = 3.1415927f;

// Gives a writable reference to one property by its index in the tuple of values. It is for a
// layout still being built: evaluatedLayout uses it before the layout is wrapped as immutable and
// shared.
template <class P> auto& mutableValue(SymbolLayoutEvaluated& evaluated) {
    return std::get<SymbolLayoutProperties::index<P>>(evaluated.values);
}

// The context keeps the addresses of its arguments, not copies, so it must not outlive the
// feature, the canonical id or the image set. The callers here build it within the expression that
// uses it.
expression::EvaluationContext contextFor(float zoom, const GeometryTileFeature& feature,
                                         const CanonicalTileID& canonical,
                                         const std::set<std::string>* availableImages = nullptr) {
    expression::EvaluationContext context;
    context.zoom = zoom;
    context.feature = &feature;
    context.canonical = &canonical;
    context.availableImages = availableImages;
    return context;
}

template <class T>
T evaluateFor(const ZoomEvaluatedValue<T>& value, float zoom, const GeometryTileFeature& feature,
              const CanonicalTileID& canonical, const T& fallback) {
    // A constant needs no context and never yields the fallback; only an expression is handed the
    // fallback.
    if (value.isConstant()) {
        return value.asConstant();
    }
    return value.asExpression().evaluate(contextFor(zoom, feature, canonical), fallback);
}

TextJustifyType anchorJustification(TextVariableAnchorType anchor) {
    // Text anchored at its left side extends to the right of the anchor, so its lines align left,
    // and the reverse for the right side. Top, Bottom and Center favour neither side and give
    // Center.
    switch (anchor) {
    case TextVariableAnchorType::Left:
    case TextVariableAnchorType::TopLeft:
    case TextVariableAnchorType::BottomLeft:
        return TextJustifyType::Left;
    case TextVariableAnchorType::Right:
    case TextVariableAnchorType::TopRight:
    case TextVariableAnchorType::BottomRight:
        return TextJustifyType::Right;
    default:
        return TextJustifyType::Center;
    }
}

bool finite(const std::array<float, 2>& pair) {
    return std::isfinite(pair[0]) && std::isfinite(pair[1]);
}

// min(trunc(size x 128), 32640), where a negative or non-finite product also gives 32640.
std::uint16_t encodedSize(float size) {
    const float scaled = size * 128.0f;
    // Written as a negation so that NaN, for which every comparison is false, takes this branch
    // too. A size of 16 gives 2048; a size of 300 would give 38400 and is held at 32640.
    if (!(scaled >= 0.0f) || scaled >= 32640.0f) {
        // The cap leaves the top bit free: QuadWriter shifts the smaller size left by one, and
        // 32640 becomes 65280, which still fits in 16 bits.
        return 32640;
    }
    return static_cast<std::uint16_t>(scaled);
}

// Answers the segment the next four vertices belong to: the last one while it has room and, if
// asked, the same sort key, otherwise a new one that starts at the given vertex and index counts.
// The reference holds only until another segment is added.
Segment& segmentForQuad(SegmentVector& segments, std::size_t vertices, std::size_t indices, float sortKey,
                        bool bySortKey) {
    // The emptiness test comes first because back() may not be called on an empty list. Sort keys
    // are compared with a small tolerance rather than for equality.
    if (segments.empty() || segments.back().vertexLength + 4 > Segment::kMaxVertices ||
        (bySortKey && std::abs(segments.back().sortKey - sortKey) > 1.1920929e-7f)) {
        // A new segment has zero lengths; the caller adds to both after it has written its quad,
        // or the next quad would overlap this one's indices.
        segments.push_back(Segment{vertices, indices, 0, 0, sortKey, {}});
    }
    return segments.back();
}

// Writes the quads of one placed symbol: what its quads share (the anchor, the sizes, the sort
// key and so the segment) is worked out once, not per quad, and the corners' dynamic and opacity
// vertices, the same for every corner of the symbol, are appended in one block per run.
class QuadWriter {
public:
    // The smaller size is shifted left by one to leave its lowest bit for the SDF flag, while the
    // larger size is kept as encoded. The symbol is held by reference and lies in the buffer's own
    // list, so no placed symbol may be appended while a writer is in use.
    QuadWriter(SymbolBuffer& buffer, const Point<float>& anchor, BucketSymbol& symbol, float sizeMin,
               float sizeMax, float sortKey)
        : buffer_(buffer)
        , symbol_(symbol)
        , anchor_(anchor)
        , anchorX_(toInt16(anchor.x))
        , anchorY_(toInt16(anchor.y))
        , sizeMin_(static_cast<std::uint16_t>(encodedSize(sizeMin) << 1))
        , sizeMax_(encodedSize(sizeMax))
        , sortKey_(sortKey) {}

    // Writes the quads [first, last) and answers the index of the first one's first vertex within
    // its segment.
    std::size_t add(const SymbolQuad* first, const SymbolQuad* last) {
        // Four corners per quad: a run of 3 quads appends 12 dynamic and 12 opacity vertices,
        // matching the 12 layout vertices that addQuad writes for it.
        const auto corners = static_cast<std::size_t>(last - first) * 4;
        buffer_.dynamicVertices.appendCopies(corners, SymbolDynamicVertex{{anchor_.x, anchor_.y, 0.0f}});
        buffer_.opacityVertices.appendCopies(corners, SymbolOpacityVertex{255.0f});
        // Stays 0 for an empty run, which is why the callers test for quads first and leave the
        // symbol's start index untouched when there are none.
        std::size_t start = 0;
        for (const SymbolQuad* quad = first; quad != last; ++quad) {
            const std::size_t index = addQuad(*quad);
            if (quad == first) {
                start = index;
            }
        }
        return start;
    }

private:
    std::size_t addQuad(const SymbolQuad& quad) {
        // The sort key is the symbol's own: after its first quad only a full segment starts another.
        Segment& segment = currentSegment();
        // Taken before the segment grows and counted from the segment's start, not the buffer's.
        // The cast relies on Segment::kMaxVertices keeping such counts within 16 bits.
        const auto index = static_cast<std::uint16_t>(segment.vertexLength);
        // The flag is set per quad, since one text may mix SDF glyphs with images. With a size of
        // 16 the value is 4096 for a plain quad and 4097 for an SDF one.
        const auto sizes = static_cast<std::uint16_t>(sizeMin_ | (quad.isSDF ? 1 : 0));
        // Written where they stay rather than copied there.
        const std::size_t first = buffer_.vertices.elements();
        // Resized before the address is taken below, because growing may move the vertices.
        buffer_.vertices.resize(first + 4);
        vlr::detail::writeQuadVertices(quad, anchorX_, anchorY_, sizes, sizeMax_,
                                       &buffer_.vertices.at(first));
        const auto at = [index](int i) { return static_cast<std::uint16_t>(index + i); };
        // Two triangles sharing the edge from corner 1 to corner 2. With index 8 the indices are
        // 8, 9, 10 and 9, 10, 11.
        buffer_.triangles.emplace_back(at(0), at(1), at(2), at(1), at(2), at(3));
        segment.vertexLength += 4;
        segment.indexLength += 6;
        // One offset per quad, in the order the quads are written, so that the offsets of a symbol
        // line up with its vertices.
        symbol_.glyphOffsets.push_back(quad.glyphOffset.x);
        return index;
    }

    Segment& currentSegment() {
        SegmentVector& segments = buffer_.segments;
        // Only the first quad weighs the sort key against the segment left by the previous symbol.
        // It also guarantees that a segment exists, so the later calls may use back() without a
        // test.
        if (first_) {
            first_ = false;
            return segmentForQuad(segments, buffer_.vertices.elements(), buffer_.triangles.elements(),
                                  sortKey_, true);
        }
        // A symbol too long for one segment continues in the next, which starts at the current
        // ends of the vertex and index buffers and carries the same sort key.
        if (segments.back().vertexLength + 4 > Segment::kMaxVertices) {
            segments.push_back(
                Segment{buffer_.vertices.elements(), buffer_.triangles.elements(), 0, 0, sortKey_, {}});
        }
        return segments.back();
    }

    SymbolBuffer& buffer_;
    BucketSymbol& symbol_;
    const Point<float> anchor_;
    const std::int16_t anchorX_;
    const std::int16_t anchorY_;
    const std::uint16_t sizeMin_;
    const std::uint16_t sizeMax_;
    const float sortKey_;
    // Cleared by the first quad and kept across calls of add, so a text written in several section
    // runs weighs its sort key just once.
    bool first_ = true;
};

// A placed symbol of the instance begun at the end of the buffer's list, its index noted there.
BucketSymbol& startPlacedSymbol(SymbolBuffer& buffer, const SymbolInstance& instance,
                                std::pair<float, float> sizes, const std::array<float, 2>& lineOffset,
                                WritingModeType writingMode, bool allowVertical, std::size_t quads,
                                std::optional<std::size_t>& placedIndex) {
    // An index rather than an address is kept, because the list may move its symbols as it grows.
    // It is read before the append, so it is the position the new symbol gets.
    placedIndex = buffer.placedSymbols.size();
    BucketSymbol& placed = buffer.placedSymbols.emplace_back();
    placed.anchorPoint = instance.anchor.point;
    // An anchor that names no segment is treated as lying on the first one.
    placed.segment = instance.anchor.segment.value_or(0);
    placed.lowerSize = sizes.first;
    placed.upperSize = sizes.second;
    placed.lineOffset = lineOffset;
    placed.writingMode = writingMode;
    // A quarter turn is stored only where the layout places point labels vertically. Vertical text
    // that follows a line starts at 0, because allowVerticalPlacement stays false for line
    // placements.
    placed.angle = allowVertical && writingMode == WritingModeType::Vertical ? pi / 2 : 0.0f;
    placed.glyphOffsets.reserve(quads);
    return placed;
}

// The instance's line goes to each of its bucket symbols once they are all made, the last one
// taking it where no other instance shares it: most instances are the only ones on their line.
void handOutLine(SymbolBucket& bucket, SymbolInstance& instance) {
    // Six is the most an instance can have: a horizontal and a vertical icon, three justifications
    // and a vertical text. The addresses stay good because nothing is appended to either buffer
    // while they are in use.
    std::array<BucketSymbol*, 6> symbols{};
    std::size_t count = 0;
    const auto note = [&](SymbolBuffer& buffer, const std::optional<std::size_t>& index) {
        if (index) {
            symbols[count++] = &buffer.placedSymbols[*index];
        }
    };
    // This must be the same choice as createBucket makes when it writes the icons, or the indices
    // would name symbols of the other buffer.
    SymbolBuffer& icons = instance.hasSdfIcon() ? bucket.sdfIcon : bucket.icon;
    note(icons, instance.iconPlacedIndex);
    note(icons, instance.verticalIconPlacedIndex);
    note(bucket.text, instance.rightTextPlacedIndex);
    // A single line's three justifications name one symbol.
    if (!instance.singleLineText) {
        note(bucket.text, instance.centerTextPlacedIndex);
        note(bucket.text, instance.leftTextPlacedIndex);
    }
    note(bucket.text, instance.verticalTextPlacedIndex);
    // Without this return, count - 1 below would wrap around and index far outside the array.
    if (count == 0) {
        return;
    }
    GeometryCoordinates& line = instance.quads->line;
    // All but the last symbol get a copy. With three symbols, two copies are made and the third
    // takes or copies the line below.
    for (std::size_t k = 0; k + 1 < count; ++k) {
        symbols[k]->line = line;
    }
    // Line placement lets all anchors of one clipped line share their quads, so the line may be
    // moved out only when this instance is the sole holder. The move empties it, so anything that
    // reads the line, such as tileDistancesFor, has to run earlier.
    if (instance.quads.use_count() == 1) {
        symbols[count - 1]->line = std::move(line);
    } else {
        symbols[count - 1]->line = line;
    }
}

float distance(const Point<float>& a, const GeometryCoordinate& b) {
    const float dx = static_cast<float>(b.x) - a.x;
    const float dy = static_cast<float>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float distance(const GeometryCoordinate& a, const GeometryCoordinate& b) {
    return distance(Point<float>{static_cast<float>(a.x), static_cast<float>(a.y)}, b);
}

std::vector<float> tileDistancesFor(const GeometryCoordinates& line, const Anchor& anchor) {
    // Gives each vertex its distance from the anchor measured along the line, working outwards
    // both ways. For vertices at x = 0, 10 and 30 and an anchor at x = 4 on segment 0, the result
    // is 4, 6 and 26.
    std::vector<float> distances(line.size(), 0.0f);
    // With no segment there is no place on the line to measure from, and the distances stay 0. The
    // list still has one entry per vertex.
    if (!anchor.segment || line.empty()) {
        return distances;
    }
    const std::size_t s = *anchor.segment;
    // The segment is used as an index below, so one beyond the line gives zeros too.
    if (s >= line.size()) {
        return distances;
    }
    // The vertex after the anchor is measured from the anchor itself, and each later one adds the
    // length of the edge before it. An anchor on the last vertex has nothing ahead.
    if (s + 1 < line.size()) {
        distances[s + 1] = distance(anchor.point, line[s + 1]);
        for (std::size_t i = s + 2; i < line.size(); ++i) {
            distances[i] = distances[i - 1] + distance(line[i - 1], line[i]);
        }
    }
    distances[s] = distance(anchor.point, line[s]);
    // The decrement happens in the test, so the unsigned counter visits s - 1 down to 0 and stops
    // without wrapping; with s = 0 the body does not run.
    for (std::size_t i = s; i-- > 0;) {
        distances[i] = distances[i + 1] + distance(line[i], line[i + 1]);
    }
    return distances;
}

std::string transformed(const std::string& text, TextTransformType transform) {
    switch (transform) {
    case TextTransformType::Uppercase:
        return platform::uppercase(text);
    case TextTransformType::Lowercase:
        return platform::lowercase(text);
    default:
        return text;
    }
}

// Calls `use` with each polygon of the rings, grouped as groupRingsIntoPolygons groups them: an
// outer ring and the holes after it, rings without area left out. The rings of a feature that is
// one polygon, most of them, are handed over as they are rather than copied.
template <class Use> void forEachPolygon(const GeometryCollection& rings, Use&& use) {
    // A single ring or an empty list is passed on without looking at its area, so `use` must cope
    // with an empty list and with an empty first ring.
    if (rings.size() < 2) {
        use(rings);
        return;
    }
    // The first ring that has area decides which sign marks an outer ring, so either winding
    // convention works as long as the feature keeps to one.
    int outerWinding = 0;
    // The polygon under way: its first ring, whether it passed over a ring without area, and
    // whether one came before it.
    std::size_t start = 0;
    bool open = false;
    bool skipped = false;
    bool followsAnother = false;
    const auto finish = [&](std::size_t end) {
        // The original rings can serve only if this polygon is all of them: it starts at the first
        // ring, ends at the last, and nothing was passed over or handed out before.
        if (!followsAnother && !skipped && start == 0 && end == rings.size()) {
            use(rings);
            return;
        }
        GeometryCollection polygon;
        polygon.reserve(end - start);
        for (std::size_t k = start; k < end; ++k) {
            // The area is worked out again only if a ring without area was passed over since this
            // polygon began; otherwise every ring in the range is known to have one.
            if (!skipped || ringSignedArea(rings[k]) != 0) {
                polygon.push_back(rings[k]);
            }
        }
        use(polygon);
        followsAnother = true;
    };
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const double area = ringSignedArea(rings[i]);
        if (area == 0) {
            // Matters only within a polygon. A ring without area before the first outer ring is
            // excluded already, because start is set beyond it.
            skipped = skipped || open;
            continue;
        }
        const int winding = area < 0 ? -1 : 1;
        if (outerWinding == 0) {
            outerWinding = winding;
        }
        // A ring wound like the first outer ring begins a new polygon, and one wound the other way
        // is a hole of the polygon under way. Areas of 100, -10 and 50 give two polygons: rings 0
        // and 1, then ring 2.
        if (winding == outerWinding) {
            if (open) {
                finish(i);
            }
            start = i;
            open = true;
            skipped = false;
        }
    }
    // The last polygon has no following outer ring to end it. If no ring had area, nothing is open
    // and `use` is not called at all.
    if (open) {
        finish(rings.size());
    }
}

// The leader's layout evaluated at the zoom, the alignments resolved. It is the same for every
// tile of that zoom, so each thread keeps the last few; an entry holds the layer's properties,
// so that their address cannot come to stand for another layer's.
Immutable<SymbolLayoutEvaluated> evaluatedLayout(const Immutable<Layer::Impl>& impl, float zoom) {
    struct Entry {
        Immutable<Layer::Impl> impl;
        float zoom = 0;
        Immutable<SymbolLayoutEvaluated> layout;
    };
    constexpr std::size_t kept = 8;
    // Being per thread, the cache needs no lock. Its lookup compares the zoom for exact equality.
    thread_local std::array<Entry, kept> entries;
    thread_local std::size_t next = 0;
    for (const Entry& entry : entries) {
        if (entry.impl == impl && entry.zoom == zoom) {
            return entry.layout;
        }
    }

    const auto& leader = static_cast<const SymbolLayerImpl&>(*impl);
    SymbolLayoutEvaluated evaluated = SymbolLayoutProperties::evaluate(leader.layout, zoom);
    // The placement decides what Auto means for rotation: the viewport for point placement, the
    // map for both line placements.
    const SymbolPlacementType placement = evaluated.get<SymbolPlacement>();
    auto resolve = [&](AlignmentType alignment) {
        return alignment != AlignmentType::Auto
                   ? alignment
                   : (placement == SymbolPlacementType::Point ? AlignmentType::Viewport : AlignmentType::Map);
    };
    mutableValue<IconRotationAlignment>(evaluated) = resolve(evaluated.get<IconRotationAlignment>());
    mutableValue<TextRotationAlignment>(evaluated) = resolve(evaluated.get<TextRotationAlignment>());
    // Pitch follows rotation, so this has to come after the rotation alignments are resolved, or
    // an Auto could be copied along. Later code can then count on none of the four alignments
    // being Auto.
    if (evaluated.get<TextPitchAlignment>() == AlignmentType::Auto) {
        mutableValue<TextPitchAlignment>(evaluated) = evaluated.get<TextRotationAlignment>();
    }
    if (evaluated.get<IconPitchAlignment>() == AlignmentType::Auto) {
        mutableValue<IconPitchAlignment>(evaluated) = evaluated.get<IconRotationAlignment>();
    }
    // Entries are replaced in turn, oldest first, so a ninth layout overwrites the first. This
    // gives up the old entry's hold on its layer properties and layout.
    Entry& entry = entries[next];
    next = (next + 1) % kept;
    entry = {impl, zoom, makeImmutable<SymbolLayoutEvaluated>(std::move(evaluated))};
    return entry.layout;
}

// The tile worker's messages name the operation of these checks.
const char* const layoutFile = "src/vlr/layout/symbol_layout";
const char* const createBucketSignature =
    "virtual void vlr::SymbolLayout::createBucket(const ImagePositions &, std::unique_ptr<FeatureIndex> &, "
    "vlr::unordered_map<std::string, LayerRenderData> &, const bool, const bool, const CanonicalTileID &)";
const char* const debugBuffersSignature = "void vlr::SymbolLayout::addToDebugBuffers(SymbolBucket &)";

} // namespace

// What createBucket writes through: the bucket and the canonical id of the tile.
struct SymbolLayout::BucketFill {
    // Both are references, so a fill lives only within the createBucket call that owns the bucket
    // pointer.
    SymbolBucket& bucket;
    const CanonicalTileID& canonical;
};

// Reads the layout and filter from the group's first layer, so the group must not be empty. The
// size members build on one another, which requires overscaling, tileSize and tilePixelRatio to be
// declared in that order. A canonical z of 14 shown at overscaled z 16 gives overscaling 4, a tile
// size of 2048 and 8192 / 2048 = 4 tile units per pixel; without overscaling the last two are 512
// and 16.
SymbolLayout::SymbolLayout(const BucketParameters& parameters, const LayerFactory::LayerGroup& group,
                           std::unique_ptr<GeometryTileLayer> sourceLayer,
                           const LayoutParameters& layoutParameters)
    : overscaling(std::ldexp(1.0f, int(parameters.tileID.overscaledZ) - int(parameters.tileID.canonical.z)))
    , zoom(static_cast<float>(parameters.tileID.overscaledZ))
    , tileSize(static_cast<std::uint32_t>(512.0f * overscaling))
    , tilePixelRatio(extent / static_cast<float>(tileSize))
    , sourceLayer_(std::move(sourceLayer))
    , canonical_(parameters.tileID.canonical)
    , mode_(parameters.mode)
    , pixelRatio_(parameters.pixelRatio) {
    const auto& leader = static_cast<const SymbolLayerImpl&>(*group.front()->layerImpl);
    bucketLeaderID = leader.id;
    sourceLayerName_ = sourceLayer_->getName();

    layout = evaluatedLayout(group.front()->layerImpl, zoom);
    const SymbolPlacementType placement = layout->get<SymbolPlacement>();

    // Kept unevaluated beside the evaluated layout. The bucket receives the two sizes to derive
    // its own values from, and the two offsets are later asked whether they were set at all, which
    // an evaluated value cannot tell.
    textSize_ = leader.layout.get<TextSize>();
    iconSize_ = leader.layout.get<IconSize>();
    textRadialOffset_ = leader.layout.get<TextRadialOffset>();
    textVariableAnchorOffset_ = leader.layout.get<TextVariableAnchorOffset>();

    const auto& textField = layout->get<TextField>();
    const auto& textFont = layout->get<TextFont>();
    bool emptyText = false;
    // Only a constant can be known to be empty here. An expression counts as text, and each
    // feature then has its own result.
    if (textField.isConstant()) {
        emptyText = true;
        for (const auto& section : textField.asConstant().sections()) {
            if (!section.text.empty() || section.image) {
                emptyText = false;
            }
        }
    }
    const bool hasText = !emptyText && !(textFont.isConstant() && textFont.asConstant().empty());
    const auto& iconImage = layout->get<IconImage>();
    const bool hasIcon = !iconImage.isConstant() || !iconImage.asConstant().empty();
    // With neither text nor icon the feature list stays empty and no paint properties are stored,
    // so the later steps have nothing to loop over.
    if (!hasText && !hasIcon) {
        return;
    }

    const bool hasSortKey = !leader.layout.get<SymbolSortKey>().isUndefined();
    const SymbolZOrderType zOrder = layout->get<SymbolZOrder>();
    // An explicit viewport-y order wins over a sort key. Auto takes the key if there is one and
    // falls back to viewport y if not, so the two kinds of sorting never apply together.
    sortFeaturesByKey = zOrder != SymbolZOrderType::ViewportY && hasSortKey;
    const bool viewportY =
        zOrder == SymbolZOrderType::ViewportY || (zOrder == SymbolZOrderType::Auto && !hasSortKey);
    sortFeaturesByY = viewportY && (layout->get<TextAllowOverlap>() || layout->get<IconAllowOverlap>() ||
                                    layout->get<TextIgnorePlacement>() || layout->get<IconIgnorePlacement>());

    // Writing modes count for point placement only. Repeated modes are dropped and the first
    // occurrence of each keeps its place, so vertical, horizontal, vertical becomes vertical,
    // horizontal.
    if (placement == SymbolPlacementType::Point) {
        for (TextWritingModeType mode : layout->get<TextWritingMode>()) {
            if (std::find(placementModes.begin(), placementModes.end(), mode) == placementModes.end()) {
                placementModes.push_back(mode);
            }
            if (mode == TextWritingModeType::Vertical) {
                allowVerticalPlacement = true;
            }
        }
    }

    // The layers of the group share this layout and its bucket and differ in paint. createBucket
    // later adds one render entry for each id stored here.
    for (const auto& layer : group) {
        layerPaintProperties.emplace(layer->layerImpl->id, layer);
    }

    // Stands in when the caller collects no glyph dependencies, so the loop below can record them
    // without testing for null each time.
    GlyphDependencies unused;
    GlyphDependencies& glyphDependencies =
        layoutParameters.glyphDependencies ? *layoutParameters.glyphDependencies : unused;
    const std::shared_ptr<const FontFaces>& fontFaces = layoutParameters.fontFaces;
    const bool textAlongMap =
        layout->get<TextRotationAlignment>() == AlignmentType::Map && placement != SymbolPlacementType::Point;

    // Made on first need: most layouts have a constant font.
    std::optional<FontStack> fallbackFontStack;
    // The code units already entered into the glyph set of the section at hand, so that each is
    // looked up in the ordered set once per layout rather than once per occurrence. The alphabetic
    // scripts most labels are written in lie below the bound; the rest go to the set each time.
    constexpr char16_t seenBound = 0x800;
    std::bitset<seenBound> seenUnits;
    // Names the glyph set that seenUnits describes. The bits mean nothing for another set, so they
    // are reset when it changes.
    const GlyphIDs* seenFor = nullptr;
    const std::size_t count = sourceLayer_->featureCount();
    // Without a filter most features of the source are labelled: one allocation, and no moves of
    // the features already read as the list grows. A filter may keep few of many.
    if (!leader.filter.expression) {
        features.reserve(count);
    }
    // The features of a vector tile's layer are read without an allocation each.
    const auto* const vectorLayer = dynamic_cast<const VectorTileLayer*>(sourceLayer_.get());
    for (std::size_t i = 0; i < count; ++i) {
        // Made in its place in the list, and taken back if it turns out to have nothing to show.
        SymbolLayoutFeature* entry = nullptr;
        if (vectorLayer) {
            VectorTileFeature tileFeature = vectorLayer->featureAt(i);
            // Tested on the bare tile feature, so that those the filter rejects never enter the
            // list.
            if (!leader.filter(contextFor(zoom, tileFeature, canonical_))) {
                continue;
            }
            // The address is good until the list grows again, which is not before the next round
            // of the loop.
            entry = &features.emplace_back(std::move(tileFeature), i);
        } else {
            std::unique_ptr<GeometryTileFeature> tileFeature = sourceLayer_->getFeature(i);
            if (!leader.filter(contextFor(zoom, *tileFeature, canonical_))) {
                continue;
            }
            entry = &features.emplace_back(std::move(tileFeature), i, placement == SymbolPlacementType::Line);
        }
        SymbolLayoutFeature& feature = *entry;

        if (hasText) {
            const expression::Formatted formatted = evaluateFor(textField, zoom, feature, canonical_, {});
            const TextTransformType transform =
                evaluateFor(layout->get<TextTransform>(), zoom, feature, canonical_, TextTransformType::None);
            std::optional<FontStack> evaluatedFontStack;
            // A constant font stack is used in place through the reference below; only an
            // expression needs storage of its own for the evaluated stack.
            if (!textFont.isConstant()) {
                if (!fallbackFontStack) {
                    fallbackFontStack = defaultFontStack();
                }
                evaluatedFontStack = evaluateFor(textFont, zoom, feature, canonical_, *fallbackFontStack);
            }
            const FontStack& baseFontStack = evaluatedFontStack ? *evaluatedFontStack : textFont.asConstant();

            // Built where it stays.
            TaggedString& tagged = feature.formattedText.emplace();
            const auto& sections = formatted.sections();
            for (const auto& section : sections) {
                if (section.image) {
                    // An image inside the text is requested like an icon and also takes its place
                    // in the tagged string, so that shaping can leave room for it.
                    layoutParameters.imageDependencies.emplace(section.image->id(), ImageType::Icon);
                    tagged.appendImage(section.image->id());
                    continue;
                }
                // One bad section is logged and left out, and the loop goes on, so the other
                // sections of the label still appear.
                try {
                    std::u16string text =
                        transform == TextTransformType::None
                            ? util::convertUTF8ToUTF16(section.text)
                            : util::convertUTF8ToUTF16(transformed(section.text, transform));
                    const double scale = section.fontScale.value_or(1.0);
                    const FontStack& fontStack = section.fontStack ? *section.fontStack : baseFontStack;
                    // The section ends at its first null unit. Without one, find gives the largest
                    // value and the minimum is the text's size; for five units with a null at
                    // index 2, end is 2.
                    const std::size_t end = std::min(text.find(u'\0'), text.size());
                    std::size_t runStart = 0;
                    // A key of 0 stands for ordinary glyphs of the font stack; any other key names
                    // a font face whose runs are shaped separately. An empty section has no unit
                    // to ask about.
                    std::uint16_t runKey =
                        end > 0 ? fontFaceForCodeUnit(text[0], fontStack, fontFaces, 0) : 0;
                    // Appends the units from runStart to runEnd under the current key. The last
                    // flag marks the run that closes the section, so keys of 0, 0, 1, 1, 0 give
                    // runs of 2, 2 and 1 units, with only the third flagged.
                    auto appendRun = [&](std::size_t runEnd, bool last) {
                        // A section of one run, the usual case, is appended without a copy.
                        const bool whole = runStart == 0 && runEnd == text.size();
                        if (whole && runKey == 0) {
                            // The text's last use: the label takes it over.
                            tagged.appendText(std::move(text), scale, fontStack, runKey, last,
                                              section.textColor);
                            return;
                        }
                        // A run that is only part of the text is copied out; for a whole one the
                        // copy stays empty and the text itself is used.
                        const std::u16string piece =
                            whole ? std::u16string() : text.substr(runStart, runEnd - runStart);
                        const std::u16string& run = whole ? text : piece;
                        tagged.appendText(run, scale, fontStack, runKey, last, section.textColor);
                        // Records the run for shaping under its font stack and face.
                        // applyFaceShaping looks the result up by the same three keys, so the text
                        // noted here must equal the text appended.
                        if (runKey != 0) {
                            glyphDependencies.faceRuns[fontStack][runKey].insert(run);
                        }
                    };
                    // Without faces every unit's key is 0: the section is one run.
                    for (std::size_t k = 1; fontFaces && k < end; ++k) {
                        const std::uint16_t key = fontFaceForCodeUnit(text[k], fontStack, fontFaces, runKey);
                        if (key != runKey) {
                            appendRun(k, false);
                            runStart = k;
                            runKey = key;
                        }
                    }
                    // Ends the last run. A section that is empty or begins with a null unit adds
                    // nothing to the label.
                    if (end > 0) {
                        appendRun(end, true);
                    }
                } catch (...) {
                    Log::Error(Event::ParseTile,
                               "Encountered section with invalid UTF-8 in tile, source: " + sourceLayerName_ +
                                   " z: " + std::to_string(canonical_.z) + " x: " +
                                   std::to_string(canonical_.x) + " y: " + std::to_string(canonical_.y));
                }
            }

            // Only layouts that may write vertically need to look for upright characters.
            const bool allowsVertical =
                (textAlongMap || allowVerticalPlacement) && tagged.allowsVerticalWritingMode();
            const bool canVerticalize = textAlongMap && allowsVertical;
            const bool verticalForms = canVerticalize || (allowVerticalPlacement && allowsVertical);
            const std::u16string& units = tagged.rawText();
            const auto& tags = tagged.sectionIndex();
            // Run by run of one section: its font stack and kind are looked up once.
            for (std::size_t start = 0; start < units.size();) {
                // Each unit of the text carries the index of its section, so neighbouring units
                // with equal tags form one run.
                const auto sectionIndex = tags[start];
                std::size_t end = start + 1;
                while (end < units.size() && tags[end] == sectionIndex) {
                    ++end;
                }
                const TextSection& section = tagged.getSections().at(sectionIndex);
                const std::size_t runStart = start;
                // Moved on before the tests below, since their continue statements would otherwise
                // repeat the same run for ever.
                start = end;
                if (section.imageID) {
                    continue;
                }
                GlyphIDs& ids = glyphDependencies.glyphs[section.fontStack];
                // Two sections with one font stack share a set and keep the bits; another stack's
                // set starts with none seen.
                if (&ids != seenFor) {
                    seenUnits.reset();
                    seenFor = &ids;
                }
                if (section.fontFace != 0) {
                    // A run of a face asks for the face as a whole through one id with the face
                    // above the lower 16 bits, such as 196608 for face 3. Its units are not
                    // requested one by one.
                    ids.insert(static_cast<GlyphID>(section.fontFace) << 16);
                    needsFaceShaping_ = true;
                    continue;
                }
                const auto insertUnit = [&](char16_t unit) {
                    // Units from 0x800 on lie beyond the bit set, so testing them there would be
                    // out of range; the ordered set itself drops their repeats.
                    if (unit >= seenBound) {
                        ids.insert(unit);
                    } else if (!seenUnits.test(unit)) {
                        seenUnits.set(unit);
                        ids.insert(unit);
                    }
                };
                for (std::size_t k = runStart; k < end; ++k) {
                    insertUnit(units[k]);
                    if (verticalForms) {
                        // Zero means the unit has no vertical form. Both forms are requested,
                        // because the label is shaped horizontally first and its punctuation is
                        // exchanged only afterwards.
                        if (const char16_t vertical = util::i18n::verticalPunctuationFor(units[k])) {
                            insertUnit(vertical);
                        }
                    }
                }
            }
        }

        if (hasIcon) {
            // An expression is given the set of available images, which the plain evaluateFor does
            // not pass on.
            expression::Image image =
                iconImage.isConstant()
                    ? iconImage.asConstant()
                    : iconImage.asExpression().evaluate(
                          contextFor(zoom, feature, canonical_, &layoutParameters.availableImages), {});
            layoutParameters.imageDependencies.emplace(image.id(), ImageType::Icon);
            feature.icon = std::move(image);
        }

        if (!feature.formattedText && !feature.icon) {
            features.pop_back();
            continue;
        }
        // The list is kept sorted as it grows: all but the newest entry are already in order, so
        // one binary search finds the newest one's place. A new feature goes in front of those
        // with an equal key: 3 added to 1, 3, 5 lands at index 1.
        if (sortFeaturesByKey) {
            feature.sortKey = evaluateFor(layout->get<SymbolSortKey>(), zoom, feature, canonical_, 0.0f);
            const float key = feature.sortKey;
            const auto last = features.end() - 1;
            const auto position =
                std::lower_bound(features.begin(), last, key, [](const SymbolLayoutFeature& listed, float k) {
                    return listed.sortKey < k;
                });
            // Moves the newest entry to its place and shifts those after it by one. From here on
            // `feature` may refer to another entry, so nothing below may use it.
            std::rotate(position, last, features.end());
        }
    }

    // Done last, once the text of every feature is known and the list has its final order.
    if (placement == SymbolPlacementType::Line) {
        mergeConnectedLines(features);
    }
}

// Gives the shift, in units of the 24-unit layout size, that moves a text away from its anchor
// point: an anchor on the left moves it right, one at the top moves it down. For a radius of 24,
// Left gives 24, 0 and Top gives 0, 17. A negative radius counts as 0.
std::array<float, 2> SymbolLayout::radialOffsetFor(TextVariableAnchorType anchor, float radius) {
    const float r = std::max(radius, 0.0f);
    // Dividing by the square root of 2 keeps a diagonal shift as long as a straight one: for 24,
    // both parts are about 16.97 before the vertical adjustment.
    const float h = r / 1.4142135f;
    switch (anchor) {
    case TextVariableAnchorType::Left:
        return {r, 0};
    case TextVariableAnchorType::Right:
        return {-r, 0};
    case TextVariableAnchorType::Top:
        return {0, r - 7};
    case TextVariableAnchorType::Bottom:
        return {0, 7 - r};
    case TextVariableAnchorType::TopLeft:
        return {h, h - 7};
    case TextVariableAnchorType::TopRight:
        return {-h, h - 7};
    case TextVariableAnchorType::BottomLeft:
        return {h, 7 - h};
    case TextVariableAnchorType::BottomRight:
        return {-h, 7 - h};
    // Center has no side to move away from.
    default:
        return {0, 0};
    }
}

std::optional<VariableAnchorOffsetCollection>
SymbolLayout::variableAnchorOffsetsFor(const SymbolLayoutFeature& feature) const {
    std::vector<AnchorOffsetPair> entries;
    // Sources are tried in a fixed order: offsets given per anchor, then a list of anchors with
    // either a radial or a plain text offset. shapeFeatures and addFeatureInstances both call this
    // and have to agree, which they do because it depends only on the feature and the layout.
    if (!textVariableAnchorOffset_.isUndefined()) {
        const VariableAnchorOffsetCollection offsets =
            evaluateFor(layout->get<TextVariableAnchorOffset>(), zoom, feature, canonical_, {});
        for (const AnchorOffsetPair& entry : offsets) {
            float shift = 0;
            // Applies the same vertical adjustment as radialOffsetFor. An offset of 0, 1 for Top
            // becomes 0, 24 - 7 = 17, while Left, Right and Center have the offset scaled and
            // nothing added.
            switch (entry.anchor) {
            case TextVariableAnchorType::Top:
            case TextVariableAnchorType::TopLeft:
            case TextVariableAnchorType::TopRight:
                shift = -7;
                break;
            case TextVariableAnchorType::Bottom:
            case TextVariableAnchorType::BottomLeft:
            case TextVariableAnchorType::BottomRight:
                shift = 7;
                break;
            default:
                break;
            }
            entries.push_back(
                {entry.anchor, {entry.offset[0] * glyphSize, entry.offset[1] * glyphSize + shift}});
        }
    } else {
        const auto& anchors = layout->get<TextVariableAnchor>();
        if (anchors.empty()) {
            return std::nullopt;
        }
        if (textRadialOffset_.isUndefined()) {
            const auto offset = evaluateFor(layout->get<TextOffset>(), zoom, feature, canonical_, {});
            // Only the magnitude of the offset is used, since its direction comes from each
            // anchor. An offset of -1, 2 gives x = 24 and y = 48, and BottomRight then becomes
            // -24, 7 - 48 = -41.
            const float x = std::abs(offset[0] * glyphSize);
            const float y = std::abs(offset[1] * glyphSize);
            for (TextVariableAnchorType anchor : anchors) {
                std::array<float, 2> shift{0, 0};
                switch (anchor) {
                case TextVariableAnchorType::Left:
                    shift = {x, 0};
                    break;
                case TextVariableAnchorType::Right:
                    shift = {-x, 0};
                    break;
                case TextVariableAnchorType::Top:
                    shift = {0, y - 7};
                    break;
                case TextVariableAnchorType::Bottom:
                    shift = {0, 7 - y};
                    break;
                case TextVariableAnchorType::TopLeft:
                    shift = {x, y - 7};
                    break;
                case TextVariableAnchorType::TopRight:
                    shift = {-x, y - 7};
                    break;
                case TextVariableAnchorType::BottomLeft:
                    shift = {x, 7 - y};
                    break;
                case TextVariableAnchorType::BottomRight:
                    shift = {-x, 7 - y};
                    break;
                default:
                    break;
                }
                entries.push_back({anchor, shift});
            }
        } else {
            const float r =
                evaluateFor(layout->get<TextRadialOffset>(), zoom, feature, canonical_, 0.0f) * glyphSize;
            for (TextVariableAnchorType anchor : anchors) {
                entries.push_back({anchor, radialOffsetFor(anchor, r)});
            }
        }
    }
    // Callers can therefore take a present result to have at least one entry.
    if (entries.empty()) {
        return std::nullopt;
    }
    return VariableAnchorOffsetCollection(std::move(entries));
}

void SymbolLayout::shapeFeatures(const GlyphMap& glyphMap, const GlyphPositions& glyphPositions,
                                 const ImageMap& imageMap, const ImagePositions& imagePositions) {
    // Expects the glyphs and images recorded by the constructor, and the font faces already
    // applied where there are any, since it shapes each label from its tagged string as it finds
    // it.
    const SymbolPlacementType placement = layout->get<SymbolPlacement>();
    const bool textAlongLine =
        layout->get<TextRotationAlignment>() == AlignmentType::Map && placement != SymbolPlacementType::Point;
    // Most features make one instance or a few: room for one each spares the list most of its
    // moves of whole instances as it grows.
    symbolInstances.reserve(symbolInstances.size() + features.size());
    GlyphLookup glyphs(glyphMap, glyphPositions);

    for (std::size_t index = 0; index < features.size(); ++index) {
        SymbolLayoutFeature& feature = features[index];
        const GeometryCollection& rings = feature.getGeometries();
        const bool noGeometry = std::all_of(rings.begin(), rings.end(),
                                            [](const GeometryCoordinates& line) { return line.empty(); });
        // Also true for a feature with no lines at all. Without a point there can be no anchor, so
        // the shaping work is spared.
        if (noGeometry) {
            continue;
        }

        // Boxes and shaping use the sizes one zoom level up. The text size at the tile's own zoom
        // is worked out as well, because shapeText takes both.
        const float layoutTextSize =
            evaluateFor(layout->get<TextSize>(), zoom + 1, feature, canonical_, 16.0f);
        const float textSizeAtZoom = evaluateFor(layout->get<TextSize>(), zoom, feature, canonical_, 16.0f);
        const float layoutIconSize =
            evaluateFor(layout->get<IconSize>(), zoom + 1, feature, canonical_, 1.0f);

        ShapedLabelText shapedText;
        std::array<float, 2> textOffset{0, 0};
        // A size of 0, a negative one or NaN skips the text, and the feature may still show its
        // icon.
        if (feature.formattedText && layoutTextSize > 0) {
            TaggedString& tagged = *feature.formattedText;
            const float lineHeight = layout->get<TextLineHeight>() * glyphSize;
            // Most labels have none: only some spacing sends the text through the scan for scripts
            // that forbid it. A spacing of +0 gives +0 either way.
            const float spacing =
                evaluateFor(layout->get<TextLetterSpacing>(), zoom, feature, canonical_, 0.0f);
            const bool someSpacing = spacing != 0.0f || std::signbit(spacing);
            const float letterSpacing = someSpacing && util::i18n::textAllowsLetterSpacing(tagged.rawText())
                                            ? spacing * glyphSize
                                            : 0.0f;
            // Only point labels are wrapped, 10 ems being a width of 240 units. Text along a line
            // passes 0 instead.
            const float maxWidth =
                placement == SymbolPlacementType::Point
                    ? evaluateFor(layout->get<TextMaxWidth>(), zoom, feature, canonical_, 10.0f) * glyphSize
                    : 0.0f;
            const std::optional<VariableAnchorOffsetCollection> offsets = variableAnchorOffsetsFor(feature);
            const TextVariableAnchorType textAnchor = evaluateFor(layout->get<TextAnchor>(), zoom, feature,
                                                                  canonical_, TextVariableAnchorType::Center);
            // A fixed offset goes into the shaping itself. With variable anchors it stays 0 here,
            // because each anchor brings its own shift, which the instances carry separately.
            if (!offsets || offsets->empty()) {
                const float radial =
                    evaluateFor(layout->get<TextRadialOffset>(), zoom, feature, canonical_, 0.0f);
                // A positive radial offset takes the place of the plain text offset; the two are
                // not added.
                if (radial > 0) {
                    textOffset = radialOffsetFor(textAnchor, radial * glyphSize);
                } else {
                    const auto offset = evaluateFor(layout->get<TextOffset>(), zoom, feature, canonical_, {});
                    textOffset = {offset[0] * glyphSize, offset[1] * glyphSize};
                }
            }

            // Reads textOffset by reference, so it must be called only after the offset is
            // settled. The note about bounded line breaking is logged once per layout, not for
            // every label.
            auto shape = [&](TextVariableAnchorType anchor, TextJustifyType justify, WritingModeType mode) {
                ShapedText shaped = shapeText(tagged, anchor, justify, textOffset, mode, bidi_, glyphs,
                                              maxWidth, lineHeight, letterSpacing, layoutTextSize,
                                              textSizeAtZoom, imagePositions, allowVerticalPlacement);
                if (shaped.lineBreaksBounded && !boundedBreaksLogged_) {
                    boundedBreaksLogged_ = true;
                    Log::Warning(Event::ParseTile, "Line breaking of a very long label in source layer " +
                                                       sourceLayerName_ + " weighed only its nearest breaks");
                }
                return shaped;
            };
            // Exchanging the punctuation alters the tagged string itself, so every horizontal
            // shaping of the label has to be finished before this is called.
            auto shapeVerticalPointLabel = [&]() {
                if (allowVerticalPlacement && tagged.allowsVerticalWritingMode()) {
                    tagged.verticalizePunctuation();
                    shapedText.vertical = shape(textAnchor, TextJustifyType::Left, WritingModeType::Vertical);
                }
            };

            if (!textAlongLine) {
                TextJustifyType justify = evaluateFor(layout->get<TextJustify>(), zoom, feature, canonical_,
                                                      TextJustifyType::Center);
                // With variable anchors the text is shaped around its centre, once for each
                // justification that may be needed, and the anchor's shift is left for later.
                if (offsets && !offsets->empty()) {
                    std::vector<TextJustifyType> justifications;
                    if (justify != TextJustifyType::Auto) {
                        justifications.push_back(justify);
                    } else {
                        // The entries may repeat a justification: Left, TopLeft and Right give
                        // Left, Left, Right, and the filled slot makes the loop below skip the
                        // second Left.
                        for (const AnchorOffsetPair& entry : *offsets) {
                            justifications.push_back(anchorJustification(entry.anchor));
                        }
                    }
                    for (TextJustifyType justification : justifications) {
                        ShapedText& slot = justification == TextJustifyType::Left     ? shapedText.left
                                           : justification == TextJustifyType::Center ? shapedText.center
                                                                                      : shapedText.right;
                        if (hasGlyphs(slot)) {
                            continue;
                        }
                        ShapedText shaped =
                            shape(TextVariableAnchorType::Center, justification, WritingModeType::Horizontal);
                        if (hasGlyphs(shaped)) {
                            slot = std::move(shaped);
                            // With a single line there is nothing to align lines against, so one
                            // shaping serves every justification and the rest are not made.
                            if (slot.lines.size() == 1) {
                                shapedText.singleLine = true;
                                break;
                            }
                        }
                    }
                } else {
                    // With one fixed anchor, Auto is settled by that anchor's side.
                    if (justify == TextJustifyType::Auto) {
                        justify = anchorJustification(textAnchor);
                    }
                    ShapedText shaped = shape(textAnchor, justify, WritingModeType::Horizontal);
                    if (hasGlyphs(shaped)) {
                        // The right slot holds the only horizontal shaping here, whatever its
                        // justification is.
                        shapedText.right = std::move(shaped);
                    }
                }
                shapeVerticalPointLabel();
            } else {
                // Text along a line is centred on its anchor, and justification and variable
                // anchors play no part in its shaping.
                ShapedText shaped = shape(textAnchor, TextJustifyType::Center, WritingModeType::Horizontal);
                if (hasGlyphs(shaped)) {
                    shapedText.right = std::move(shaped);
                }
                // Needs no allowVerticalPlacement, unlike point labels: text along a line gets its
                // vertical shaping wherever its characters permit it.
                if (tagged.allowsVerticalWritingMode()) {
                    tagged.verticalizePunctuation();
                    shapedText.vertical =
                        shape(textAnchor, TextJustifyType::Center, WritingModeType::Vertical);
                }
            }
        }

        std::optional<PositionedIcon> shapedIcon;
        SymbolContent iconType = SymbolContent::None;
        if (feature.icon) {
            // An image that is not in the map leaves the feature without an icon and without a
            // message; only one that is known but has no place in the atlas is logged, once per
            // layout.
            const auto image = imageMap.find(feature.icon->id());
            if (image != imageMap.end()) {
                const auto position = imagePositions.find(feature.icon->id());
                if (position == imagePositions.end()) {
                    // The atlas could not take the image: the feature goes without its icon.
                    if (!missingIconPositionLogged_) {
                        missingIconPositionLogged_ = true;
                        Log::Warning(Event::ParseTile, "The icon atlas holds no image " + feature.icon->id() +
                                                           "; source layer " + sourceLayerName_ +
                                                           " is drawn without it");
                    }
                } else {
                    const auto iconOffset =
                        evaluateFor(layout->get<IconOffset>(), zoom, feature, canonical_, {});
                    const auto iconAnchor = evaluateFor(layout->get<IconAnchor>(), zoom, feature, canonical_,
                                                        TextVariableAnchorType::Center);
                    shapedIcon = positionIcon(position->second, iconOffset, iconAnchor);
                    iconType = image->second->sdf ? SymbolContent::IconSDF : SymbolContent::IconRGBA;
                    const auto& rotate = layout->get<IconRotate>();
                    // Any of these means the icon's pixels may not fall on screen pixels one to
                    // one. A rotation given by an expression counts even if it turns out to be 0,
                    // and one such icon sets the flag for the whole bucket.
                    if (image->second->pixelRatio != pixelRatio_ || !rotate.isConstant() ||
                        rotate.asConstant() != 0.0f) {
                        iconsNeedLinear = true;
                    }
                }
            }
        }

        const ShapedText& defaultShaping = shapedText.defaultHorizontal();
        const bool textHasGlyphs = hasGlyphs(defaultShaping);
        iconsInText = textHasGlyphs && defaultShaping.hasImages;
        // Text or an icon alone is enough for an instance, while a feature left with neither adds
        // none.
        if (textHasGlyphs || shapedIcon) {
            addFeatureInstances(index, feature, shapedText, shapedIcon, imageMap, iconType, textOffset,
                                layoutTextSize, layoutIconSize);
        }
    }
    // The anchors remembered per text serve only to space out repeated labels within this pass.
    compareText_.clear();
}

void SymbolLayout::addFeatureInstances(std::size_t featureIndex, SymbolLayoutFeature& feature,
                                       const ShapedLabelText& shapedText,
                                       std::optional<PositionedIcon> shapedIcon, const ImageMap& imageMap,
                                       SymbolContent iconType, const std::array<float, 2>& textOffset,
                                       float layoutTextSize, float layoutIconSize) {
    // Scales the feature's sizes to tile units, fits the icon to the text where asked, then finds
    // the anchors that its placement calls for and adds an instance at each.
    const auto iconOffset = evaluateFor(layout->get<IconOffset>(), zoom, feature, canonical_, {});
    // The text size at zoom 18 serves only the search for anchors on lines, where it decides how
    // much of the line the label is taken to need.
    const float textMaxSize = evaluateFor(layout->get<TextSize>(), 18.0f, feature, canonical_, 16.0f);
    // A size or offset that is not finite would reach the 16-bit vertex fields and the collision
    // boxes undefined: such a feature gets no symbol.
    if (!std::isfinite(layoutTextSize) || !std::isfinite(layoutIconSize) || !std::isfinite(textMaxSize) ||
        !finite(textOffset) || !finite(iconOffset)) {
        return;
    }
    // With a text size of 16 and 16 tile units per pixel, the font scale is 0.667 and the text box
    // scale 10.67.
    const float fontScale = layoutTextSize / glyphSize;
    const float textBoxScale = fontScale * tilePixelRatio;
    const float textMaxBoxScale = textMaxSize * tilePixelRatio / glyphSize;
    const float iconBoxScale = layoutIconSize * tilePixelRatio;
    // Turns pixels into tile units: a spacing of 250 at 16 units per pixel is 4000, and equal
    // texts are then kept 2000 apart.
    const float symbolSpacing = layout->get<SymbolSpacing>() * tilePixelRatio;
    const float textRepeatDistance = symbolSpacing * 0.5f;
    const float textPadding = layout->get<TextPadding>() * tilePixelRatio;
    const Padding iconPaddingValue =
        evaluateFor(layout->get<IconPadding>(), zoom, feature, canonical_, Padding(2.0f));
    const Padding iconPadding(iconPaddingValue.top * tilePixelRatio, iconPaddingValue.right * tilePixelRatio,
                              iconPaddingValue.bottom * tilePixelRatio,
                              iconPaddingValue.left * tilePixelRatio);
    const float textMaxAngle = layout->get<TextMaxAngle>() * pi / 180.0f;
    const float iconRotation = evaluateFor(layout->get<IconRotate>(), zoom, feature, canonical_, 0.0f);
    const float textRotation = evaluateFor(layout->get<TextRotate>(), zoom, feature, canonical_, 0.0f);
    const std::optional<VariableAnchorOffsetCollection> variableTextOffsets =
        variableAnchorOffsetsFor(feature);
    const SymbolPlacementType placement = layout->get<SymbolPlacement>();
    const AlignmentType textRotationAlignment = layout->get<TextRotationAlignment>();
    // Text that does not turn with the map stands upright at its anchor even on a line, so its
    // quads and collision shape are made as for a point.
    const SymbolPlacementType textPlacement =
        textRotationAlignment != AlignmentType::Map ? SymbolPlacementType::Point : placement;
    // Every instance of the feature shares one record, never changed once made; made with the first.
    const std::size_t sortIndex = symbolInstances.size();
    std::shared_ptr<const IndexedSubfeature> indexedFeature;

    const IconTextFitType textFit = layout->get<IconTextFit>();
    const bool hasIconTextFit = textFit != IconTextFitType::None;
    std::optional<PositionedIcon> verticallyShapedIcon;
    // The vertical copy is taken first, while the icon still has its own size. Stretching the icon
    // to the horizontal text changes it in place, and a later copy would start from the stretched
    // one.
    if (shapedIcon && hasIconTextFit) {
        const auto& fitPadding = layout->get<IconTextFitPadding>();
        const Padding padding(fitPadding[0], fitPadding[1], fitPadding[2], fitPadding[3]);
        if (allowVerticalPlacement && hasGlyphs(shapedText.vertical)) {
            verticallyShapedIcon = shapedIcon;
            stretchIconToText(*verticallyShapedIcon, shapedText.vertical, textFit, padding, iconOffset,
                              fontScale);
        }
        const ShapedText& horizontal = shapedText.defaultHorizontal();
        if (hasGlyphs(horizontal)) {
            stretchIconToText(*shapedIcon, horizontal, textFit, padding, iconOffset, fontScale);
        }
    }

    // Where a vertical shaping exists, its extent is the one measured against the line when
    // anchors are sought.
    const ShapedText& textShaping =
        hasGlyphs(shapedText.vertical) ? shapedText.vertical : shapedText.defaultHorizontal();
    const float textLeft = textShaping.left;
    const float textRight = textShaping.right;
    const float iconLeft = shapedIcon ? shapedIcon->left : 0.0f;
    const float iconRight = shapedIcon ? shapedIcon->right : 0.0f;

    // Captures the icons by reference, so it may be called only after they have been fitted to the
    // text. The line is taken by value and moved on, which lets a caller give up a line it no
    // longer needs.
    auto makeQuads = [&](GeometryCoordinates line) {
        return std::make_shared<SymbolInstanceQuads>(
            std::move(line), shapedText, shapedIcon, verticallyShapedIcon, textRotation,
            textRotationAlignment, textPlacement != SymbolPlacementType::Point, textOffset, imageMap,
            iconRotation, iconType, hasIconTextFit, allowVerticalPlacement);
    };
    auto addSymbolInstance = [&](const Anchor& anchor, const std::shared_ptr<SymbolInstanceQuads>& quads) {
        const bool inside =
            anchor.point.x >= 0 && anchor.point.x < extent && anchor.point.y >= 0 && anchor.point.y < extent;
        // The upper bound is exclusive, so a point at 8192 is dropped and one at 0 is kept: a
        // point on the border of two tiles gets its label from one of them. In tile mode there is
        // no neighbour to rely on, and every anchor is kept.
        if (mode_ != MapMode::Tile && !inside) {
            return;
        }
        // The raw text is the instance's key; a feature with only an icon has an empty one.
        std::u16string key = feature.formattedText ? feature.formattedText->rawText() : std::u16string();
        if (!indexedFeature) {
            indexedFeature = std::make_shared<const IndexedSubfeature>(feature.index, sourceLayerName_,
                                                                       bucketLeaderID, sortIndex);
        }
        symbolInstances.emplace_back(anchor, quads, shapedText, shapedIcon, verticallyShapedIcon,
                                     textBoxScale, textPadding, textPlacement, textOffset, iconBoxScale,
                                     iconPadding, iconOffset, indexedFeature, featureIndex, feature.index,
                                     std::move(key), overscaling, iconRotation, textRotation,
                                     variableTextOffsets, allowVerticalPlacement, iconType);
        // Records which range of instances has which sort key, with the end exclusive. Keys 1, 1
        // and 2 with one instance each give the ranges 0 to 2 and 2 to 3. Comparing with the last
        // span alone is enough because the features are already in key order.
        if (sortFeaturesByKey) {
            if (!sortKeySpans.empty() && sortKeySpans.back().sortKey == feature.sortKey) {
                sortKeySpans.back().end = symbolInstances.size();
            } else {
                sortKeySpans.push_back({feature.sortKey, symbolInstances.size() - 1, symbolInstances.size()});
            }
        }
    };

    const GeometryCollection& geometry = feature.getGeometries();
    // Each line gets at most one anchor, near its middle. The line is not clipped first, so the
    // anchor may lie outside the tile and be dropped when the instance is added.
    if (placement == SymbolPlacementType::LineCenter) {
        for (const GeometryCoordinates& line : geometry) {
            if (line.size() < 2) {
                continue;
            }
            if (auto anchor = centerLineAnchor(line, textMaxAngle, textLeft, textRight, iconLeft, iconRight,
                                               glyphSize, textMaxBoxScale)) {
                addSymbolInstance(*anchor, makeQuads(line));
            }
        }
    } else if (placement == SymbolPlacementType::Line) {
        // The anchors this text was given before, found on the first anchor of the feature.
        std::vector<Anchor>* used = nullptr;
        // Clipping first means that anchors are spread only over the part of the line within the
        // tile. The clipped lines belong to this loop, which is why one may be moved from below.
        for (GeometryCoordinates& line : clipLinesToBox(geometry, 0, 0, 8192, 8192)) {
            const Anchors anchors = lineAnchors(line, symbolSpacing, textMaxAngle, textLeft, textRight,
                                                iconLeft, iconRight, glyphSize, textMaxBoxScale, overscaling);
            if (anchors.empty()) {
                continue;
            }
            // The anchors are found before the line is moved away. All of them share one set of
            // quads, so the glyphs of a line are laid out once however often its label repeats.
            const auto quads = makeQuads(std::move(line));
            for (const Anchor& anchor : anchors) {
                if (feature.formattedText) {
                    if (!used) {
                        // Keyed by the text alone, so equal labels of different features in the
                        // layer are kept apart too. The address stays good because no other entry
                        // is added while this feature is handled.
                        used = &compareText_[feature.formattedText->rawText()];
                    }
                    // Compares with every anchor accepted so far for this text, by straight
                    // distance and not along the line. Features that have only an icon skip the
                    // test.
                    const bool tooClose = std::any_of(used->begin(), used->end(), [&](const Anchor& other) {
                        const float dx = other.point.x - anchor.point.x;
                        const float dy = other.point.y - anchor.point.y;
                        return std::sqrt(dx * dx + dy * dy) < textRepeatDistance;
                    });
                    if (tooClose) {
                        continue;
                    }
                    used->push_back(anchor);
                }
                addSymbolInstance(anchor, quads);
            }
        }
    } else if (feature.getType() == FeatureType::Point) {
        for (const GeometryCoordinates& points : geometry) {
            for (const GeometryCoordinate& point : points) {
                // The segment is given as 0 rather than left out, so that tileDistancesFor
                // measures from the first vertex.
                const Anchor anchor{{static_cast<float>(point.x), static_cast<float>(point.y)}, 0.0f, 0};
                addSymbolInstance(anchor, makeQuads(GeometryCoordinates{point}));
            }
        }
    } else if (feature.getType() == FeatureType::LineString) {
        for (const GeometryCoordinates& line : geometry) {
            if (line.empty()) {
                continue;
            }
            // A line under point placement is labelled at its first vertex, with the whole line
            // kept for its quads.
            const Anchor anchor{{static_cast<float>(line[0].x), static_cast<float>(line[0].y)}, 0.0f, 0};
            addSymbolInstance(anchor, makeQuads(line));
        }
    } else if (feature.getType() == FeatureType::Polygon) {
        forEachPolygon(geometry, [&](const GeometryCollection& polygon) {
            // Needed because forEachPolygon passes a collection of fewer than two rings on
            // unexamined.
            if (polygon.empty() || polygon.front().empty()) {
                return;
            }
            // Outside the tile, the label would be dropped: nothing, if that is known before the search.
            const std::optional<Point<double>> pole =
                mode_ != MapMode::Tile ? poleOfInaccessibilityWithin(polygon, extent / 512.0, extent)
                                       : poleOfInaccessibility(polygon, extent / 512.0);
            if (!pole) {
                return;
            }
            const Anchor anchor{{static_cast<float>(pole->x), static_cast<float>(pole->y)}, 0.0f, 0};
            // Only the outer ring is kept as the instance's line; the holes have done their part
            // in finding the label point.
            addSymbolInstance(anchor, makeQuads(polygon.front()));
        });
    }
}

void SymbolLayout::applyFaceShaping(const FaceShapingResults& constResults) {
    // Copied because the lookups below use the bracket operator, which inserts an empty entry for
    // a run that has no result and so cannot work on the constant original.
    FaceShapingResults results = constResults;
    for (SymbolLayoutFeature& feature : features) {
        // The last test makes a second call harmless: a string whose faces were applied once is
        // passed over.
        if (feature.getGeometries().empty() || !feature.formattedText ||
            !feature.formattedText->hasFacedSections() || feature.formattedText->facesApplied()) {
            continue;
        }
        // Refers to the string being replaced, so the new one is built beside it and moved in only
        // once the old is no longer read.
        const TaggedString& old = *feature.formattedText;
        TaggedString replaced;
        const std::u16string& text = old.rawText();
        std::size_t start = 0;
        // Runs one step beyond the text so that the last run is closed as well. With section
        // indices 0, 0, 1, the run of 2 units is handled at k = 2 and the final unit at k = 3.
        for (std::size_t k = 1; k <= text.size(); ++k) {
            if (k < text.size() && old.sectionIndex()[k] == old.sectionIndex()[start]) {
                continue;
            }
            const TextSection& section = old.getSections().at(old.sectionIndex()[start]);
            const std::u16string run = text.substr(start, k - start);
            if (section.imageID) {
                replaced.appendImage(*section.imageID);
            } else if (section.fontFace == 0) {
                // Runs without a face are carried over unchanged, including whether they close
                // their section, so the new string breaks into sections as the old one did.
                replaced.appendText(run, section.scale, section.fontStack, 0, section.closesSection,
                                    section.textColor);
            } else {
                // Found by the font stack, face and text under which the constructor recorded the
                // run. The shaped text takes the place of the original and may differ from it.
                FaceShapedRun& shaped = results[section.fontStack][section.fontFace][run];
                // The cast is unchecked, so whoever fills the results must have stored a
                // ShapedGlyphs behind the handle. The pointer shares ownership, and the glyphs
                // outlive the local copy of the results.
                auto glyphs = std::static_pointer_cast<const ShapedGlyphs>(shaped.handle);
                replaced.startSection(shaped.text, section.fontStack, section.fontFace, glyphs,
                                      section.closesSection, section.textColor, section.scale);
            }
            start = k;
        }
        replaced.markFacesApplied();
        feature.formattedText = std::move(replaced);
    }
    needsFaceShaping_ = false;
}

void SymbolLayout::addPlacedIcon(SymbolBuffer& buffer, std::pair<float, float> sizes,
                                 SymbolInstance& instance, const SymbolLayoutFeature& feature,
                                 const SymbolQuads& quads, WritingModeType writingMode,
                                 std::optional<std::size_t>& placedIndex) {
    // The reference is used until the quads are written, which works because the writer appends
    // vertices and indices but no placed symbols.
    BucketSymbol& placed = startPlacedSymbol(buffer, instance, sizes, instance.iconOffset, writingMode,
                                             allowVerticalPlacement, quads.size(), placedIndex);
    QuadWriter writer(buffer, instance.anchor.point, placed, sizes.first, sizes.second, feature.sortKey);
    // An empty list still leaves a placed symbol behind, just one without vertices.
    if (!quads.empty()) {
        placed.vertexStartIndex = writer.add(quads.data(), quads.data() + quads.size());
    }
}

void SymbolLayout::addPlacedText(BucketFill& fill, SymbolInstance& instance,
                                 const SymbolLayoutFeature& feature, WritingModeType writingMode,
                                 std::optional<std::size_t>& placedIndex, const SymbolQuads& quads,
                                 std::optional<std::size_t>& lastSection) {
    SymbolBucket& bucket = fill.bucket;
    const auto sizes = bucket.textSizeBinder->sizesForFeature(feature);
    const bool hasOverrides = bucket.hasFormatSectionOverrides();
    BucketSymbol& placed = startPlacedSymbol(bucket.text, instance, sizes, instance.textOffset, writingMode,
                                             allowVerticalPlacement, quads.size(), placedIndex);
    // Must happen before handOutLine, which may move the line out of the quads and leave nothing
    // to measure.
    placed.tileDistances = tileDistancesFor(instance.quads->line, instance.anchor);
    // Reads the index that addPlacedIcon has set, so an instance's icons have to be placed before
    // its text. It is empty if the instance has no such icon.
    placed.placedIconIndex = writingMode == WritingModeType::Vertical ? instance.verticalIconPlacedIndex
                                                                      : instance.iconPlacedIndex;
    QuadWriter writer(bucket.text, instance.anchor.point, placed, sizes.first, sizes.second, feature.sortKey);
    const SymbolQuad* const begin = quads.data();
    const SymbolQuad* const end = begin + quads.size();
    // Without paint that differs by section, the quads go in one run, and lastSection stays empty
    // for createBucket to read as section 0.
    if (!hasOverrides) {
        if (begin != end) {
            placed.vertexStartIndex = writer.add(begin, end);
        }
        return;
    }
    // The paint of a section is written once its quads are: the quads go in runs of one section.
    for (const SymbolQuad* run = begin; run != end;) {
        const std::uint64_t section = run->sectionIndex;
        const SymbolQuad* runEnd = run + 1;
        while (runEnd != end && runEnd->sectionIndex == section) {
            ++runEnd;
        }
        // The finished section's paint has to be written before the next one's quads, since it is
        // filled up to the current vertex count. lastSection lives across the instance's texts, so
        // a section that goes on from one justification to the next is filled in one go.
        if (lastSection && *lastSection != section) {
            updateTextPaintForSection(fill, feature, *lastSection);
        }
        lastSection = static_cast<std::size_t>(section);
        const std::size_t index = writer.add(run, runEnd);
        // The symbol starts at its first run; later runs continue the same symbol.
        if (run == begin) {
            placed.vertexStartIndex = index;
        }
        run = runEnd;
    }
}

void SymbolLayout::updateTextPaintForSection(BucketFill& fill, const SymbolLayoutFeature& feature,
                                             std::size_t sectionIndex) {
    // Constant paint needs no values per vertex, so there is nothing to fill.
    if (fill.bucket.textPaintIsConstant()) {
        return;
    }
    const TextSection& section = feature.formattedText->getSections().at(sectionIndex);
    expression::FormattedSection formatted;
    formatted.textColor = section.textColor;
    const Value state = expression::formattedSectionProperties(formatted);
    // Fills from where each binder stopped last time up to this count. After sections of 8 and 4
    // vertices in an empty buffer the calls pass 8 and 12, and the second covers only the last 4.
    const std::size_t length = fill.bucket.text.vertices.elements();
    static const ImagePositions noPatterns;
    // Every layer of the group has its own paint over the same vertices, so all binders must
    // advance together.
    for (auto& [id, binders] : fill.bucket.layerPaintBinders) {
        for (std::size_t i = 0; i < binders.text.size(); ++i) {
            binders.text[i].populateVertexVector(feature, length, feature.index, noPatterns, nullptr,
                                                 fill.canonical, &state);
        }
    }
}

void SymbolLayout::createBucket(const ImagePositions&, FeatureIndex&, LayerRenderDataMap& renderData,
                                bool firstLoad, bool showCollisionBoxes, const CanonicalTileID& canonical) {
    // The bucket takes the instances: the layout has no use for them once they are written.
    instancesTaken_ = instancesTaken_ || !symbolInstances.empty();
    auto bucket = std::make_shared<SymbolBucket>(
        layout, layerPaintProperties, textSize_, iconSize_, iconsNeedLinear, sortFeaturesByY, bucketLeaderID,
        zoom, tilePixelRatio, std::move(symbolInstances), std::move(sortKeySpans), allowVerticalPlacement,
        std::move(placementModes), iconsInText);
    // A moved-from list is only known to be valid, not empty, so both are cleared to a definite
    // state.
    symbolInstances.clear();
    sortKeySpans.clear();
    BucketFill fill{*bucket, canonical};
    static const ImagePositions noPatterns;

    // Room for every quad up front, so that the buffers grow once.
    std::size_t textQuads = 0;
    std::size_t textSymbols = 0;
    // Counts with the same choice of texts as the writing loop below: one for a single line,
    // otherwise each justification that has quads, and the vertical text besides.
    for (const SymbolInstance& instance : bucket->instances) {
        const auto& quads = instance.quads;
        if (!quads || !instance.hasText()) {
            continue;
        }
        const auto add = [&](const SymbolQuads& glyphQuads) {
            textQuads += glyphQuads.size();
            ++textSymbols;
        };
        if (instance.singleLineText) {
            add(quads->rightGlyphQuads);
        } else {
            for (const SymbolQuads* glyphQuads :
                 {&quads->rightGlyphQuads, &quads->centerGlyphQuads, &quads->leftGlyphQuads}) {
                if (!glyphQuads->empty()) {
                    add(*glyphQuads);
                }
            }
        }
        if (!quads->verticalGlyphQuads.empty()) {
            add(quads->verticalGlyphQuads);
        }
    }
    // Each quad has 4 vertices and 6 indices, so 10 quads need room for 40 and 60. The icon
    // buffers are not sized ahead and grow as they are written.
    bucket->text.vertices.reserve(textQuads * 4);
    bucket->text.dynamicVertices.reserve(textQuads * 4);
    bucket->text.opacityVertices.reserve(textQuads * 4);
    bucket->text.triangles.reserve(textQuads * 6);
    bucket->text.placedSymbols.reserve(textSymbols);

    // Written in the order of the instances, which follows the sort key where there is one, so
    // symbols of equal key end up next to each other and can share segments.
    for (SymbolInstance& instance : bucket->instances) {
        if (!instance.check({layoutFile, createBucketSignature, 1031})) {
            continue;
        }
        // The index was taken in shapeFeatures, so the list must not have been reordered or
        // shortened since.
        const SymbolLayoutFeature& feature = features.at(instance.featureListIndex);
        if (!instance.quads) {
            continue;
        }
        const SymbolInstanceQuads& quads = *instance.quads;
        if (instance.hasIcon() && quads.iconQuads) {
            const auto sizes = bucket->iconSizeBinder->sizesForFeature(feature);
            // SDF and plain icons go to separate buffers; handOutLine repeats this choice to find
            // the symbols again.
            SymbolBuffer& buffer = instance.hasSdfIcon() ? bucket->sdfIcon : bucket->icon;
            addPlacedIcon(buffer, sizes, instance, feature, *quads.iconQuads, WritingModeType::None,
                          instance.iconPlacedIndex);
            if (quads.verticalIconQuads) {
                addPlacedIcon(buffer, sizes, instance, feature, *quads.verticalIconQuads,
                              WritingModeType::Vertical, instance.verticalIconPlacedIndex);
            }
            instance.check({layoutFile, createBucketSignature, 1073});
            // Runs once for both of the instance's icons and fills the paint up to the current
            // vertex count, so it has to come before the next instance adds vertices of another
            // feature.
            for (auto& [id, binders] : bucket->layerPaintBinders) {
                binders.icon.populateVertexVectors(feature, buffer.vertices.elements(),
                                                   instance.sourceFeatureIndex, noPatterns, nullptr,
                                                   canonical);
            }
        }
        if (instance.hasText() && feature.formattedText) {
            std::optional<std::size_t> lastSection;
            if (instance.singleLineText) {
                // One symbol is written and its index given to all three justifications, so a
                // later lookup by any of them finds it. The right quads are the ones used for a
                // single line.
                std::optional<std::size_t> index;
                addPlacedText(fill, instance, feature, instance.orientations, index, quads.rightGlyphQuads,
                              lastSection);
                instance.rightTextPlacedIndex = index;
                instance.centerTextPlacedIndex = index;
                instance.leftTextPlacedIndex = index;
            } else {
                // Justifications without quads are skipped, so their index stays empty and
                // handOutLine passes over them.
                if (instance.rightQuadCount != 0) {
                    addPlacedText(fill, instance, feature, instance.orientations,
                                  instance.rightTextPlacedIndex, quads.rightGlyphQuads, lastSection);
                }
                if (instance.centerQuadCount != 0) {
                    addPlacedText(fill, instance, feature, instance.orientations,
                                  instance.centerTextPlacedIndex, quads.centerGlyphQuads, lastSection);
                }
                if (instance.leftQuadCount != 0) {
                    addPlacedText(fill, instance, feature, instance.orientations,
                                  instance.leftTextPlacedIndex, quads.leftGlyphQuads, lastSection);
                }
            }
            // The orientations are a set of bits, so a text can be both horizontal and vertical.
            // The vertical one is written after the others as a symbol of its own.
            if ((static_cast<std::uint8_t>(instance.orientations) &
                 static_cast<std::uint8_t>(WritingModeType::Vertical)) != 0 &&
                instance.verticalQuadCount != 0) {
                addPlacedText(fill, instance, feature, WritingModeType::Vertical,
                              instance.verticalTextPlacedIndex, quads.verticalGlyphQuads, lastSection);
            }
            instance.check({layoutFile, createBucketSignature, 1140});
            // Fills the paint of the last section, which no following section has closed. If
            // lastSection was never set, section 0 gives the paint for the whole text.
            updateTextPaintForSection(fill, feature, lastSection.value_or(0));
        }
        // Only now are all the instance's symbols made and their distances measured, so its line
        // may be given away. The quads are let go straight after, once nothing reads them any
        // more.
        handOutLine(*bucket, instance);
        instance.releaseQuads();
    }

    if (showCollisionBoxes) {
        addToDebugBuffers(*bucket);
    }
    // An empty bucket is dropped: no layer gets an entry, and the shared pointer frees it on
    // return.
    if (!bucket->hasData()) {
        return;
    }
    for (const auto& [id, properties] : layerPaintProperties) {
        // The flag is set for every load but the first. All layers of the group share the one
        // bucket, so setting it again for each of them changes nothing.
        if (!firstLoad) {
            bucket->flags |= SymbolBucket::justReloaded;
        }
        renderData.emplace(id, LayerRenderData{bucket, properties});
    }
}

void SymbolLayout::addToDebugBuffers(SymbolBucket& bucket) {
    // Writes one quad for each box of a collision shape. Shapes along a line go to the circle
    // buffer as filled triangles, the others to the box buffer as outlines.
    auto add = [&](bool text, const SymbolInstance& instance, const CollisionGeometry& geometry) {
        if (geometry.boxes.empty()) {
            return;
        }
        const bool circles = geometry.alongLine;
        CollisionDebugBuffer& buffer = bucket.collisionBuffer(text, circles);
        for (const CollisionBox& box : geometry.boxes) {
            // The index start has to be counted in the buffer that is really drawn, triangles for
            // circles and lines for boxes. Sort keys are ignored here, so only a full segment
            // starts another.
            Segment& segment =
                segmentForQuad(buffer.segments, buffer.vertices.elements(),
                               circles ? buffer.triangles.elements() : buffer.lines.elements(), 0, false);
            const auto index = static_cast<std::uint16_t>(segment.vertexLength);
            const std::int16_t ax = toInt16(box.anchor.x);
            const std::int16_t ay = toInt16(box.anchor.y);
            const std::int16_t sx = toInt16(instance.anchor.point.x);
            const std::int16_t sy = toInt16(instance.anchor.point.y);
            const std::array<Point<float>, 4> corners{
                {{box.x1, box.y1}, {box.x2, box.y1}, {box.x2, box.y2}, {box.x1, box.y2}}};
            for (const Point<float>& corner : corners) {
                // Each vertex carries the box's own anchor, the symbol's anchor and its corner as
                // three separate points; the corner is rounded to a whole unit and not added to
                // the anchor.
                buffer.vertices.emplace_back(
                    CollisionBoxVertex{{ax, ay}, {sx, sy}, {roundedInt16(corner.x), roundedInt16(corner.y)}});
                // One dynamic vertex for each layout vertex, all zero at first, to keep both lists
                // the same length.
                buffer.dynamicVertices.emplace_back(CollisionBoxDynamicVertex{{0, 0}, {0, 0}});
            }
            auto at = [&](int k) { return static_cast<std::uint16_t>(index + k); };
            if (circles) {
                // The corners go round the box, so the two triangles share the diagonal from
                // corner 0 to corner 2, unlike the symbol quads, which share the edge from 1 to 2.
                buffer.triangles.emplace_back(at(0), at(1), at(2));
                buffer.triangles.emplace_back(at(0), at(2), at(3));
                segment.indexLength += 6;
            } else {
                buffer.lines.emplace_back(at(0), at(1));
                buffer.lines.emplace_back(at(1), at(2));
                buffer.lines.emplace_back(at(2), at(3));
                buffer.lines.emplace_back(at(3), at(0));
                // Four edges of two indices each. The count must match the indices just added, or
                // the next segment's range would be off.
                segment.indexLength += 8;
            }
            // Added last, since the index above was read from the length before this quad.
            segment.vertexLength += 4;
        }
    };
    for (const SymbolInstance& instance : bucket.instances) {
        if (!instance.check({layoutFile, debugBuffersSignature, 1402})) {
            continue;
        }
        add(true, instance, instance.textCollision);
        if (instance.verticalTextCollision) {
            add(true, instance, *instance.verticalTextCollision);
        }
        if (instance.verticalIconCollision) {
            add(false, instance, *instance.verticalIconCollision);
        }
        add(false, instance, instance.iconCollision);
        instance.check({layoutFile, debugBuffersSignature, 1411});
    }
}

} // namespace vlr
