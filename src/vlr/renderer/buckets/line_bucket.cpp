/*
 * Turns the lines and polygon rings of a line layer group into bands of triangles, with one set of
 * paint binders per layer over the shared vertices. For each feature, the join, caps and clip are
 * evaluated once; each line is then trimmed of repeated end points, measured if it is clipped, and
 * handed to the generator. A line too long for one segment is halved recursively. The binders are
 * extended after all lines of the feature are in, because they are filled up to the current vertex
 * count.
 */
#include <vlr/renderer/buckets/line_bucket.hpp>

#include <vlr/renderer/render_layer.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/logging.hpp>

#include <atomic>
#include <cmath>
#include <type_traits>
#include <variant>

namespace vlr {

namespace {

using style::LineCapType;
using style::LineJoinType;

// The eight binders go in by the order of the Binder enum, because largestOr and other lookups
// find them by position.
PaintPropertyBinders makeBinders(const EvaluatedLineLayer& layer, float zoom) {
    using namespace style;
    PaintPropertyBinders binders;
    binders.reserve(8);
    addPaintPropertyBinder<LineBlur>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<LineColor>(binders, layer.evaluated, zoom);
    // The floor width comes from its own evaluated field, not from a paint property of the layer,
    // and has to stay third to match LineFloorWidth.
    binders.add(layer.evaluated.floorWidth, style::LineFloorWidth::defaultValue(), zoom);
    addPaintPropertyBinder<LineGapWidth>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<LineOffset>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<LineOpacity>(binders, layer.evaluated, zoom);
    addPatternPropertyBinder<LinePattern>(binders, layer.evaluated);
    addPaintPropertyBinder<LineWidth>(binders, layer.evaluated, zoom);
    return binders;
}

// Integers and doubles convert; anything else counts as 0.
double valueToDouble(const Value& value) {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t> ||
                          std::is_same_v<T, double>) {
                return static_cast<double>(v);
            } else {
                return 0.0;
            }
        },
        static_cast<const ValueBase&>(value));
}

// Here len is an end index, not a count: the sum covers the points from first up to len - 1. For
// (0,0), (3,4), (3,10) with first 0 and len 3 it is 5 + 6 = 11. A single point gives 0.
double lineLength(const GeometryCoordinates& line, std::size_t first, std::size_t len) {
    double total = 0;
    for (std::size_t i = first + 1; i < len; ++i) {
        const double dx = static_cast<double>(line[i].x) - line[i - 1].x;
        const double dy = static_cast<double>(line[i].y) - line[i - 1].y;
        total += std::sqrt(dx * dx + dy * dy);
    }
    return total;
}

// The warning goes out once per process, whichever worker meets such a line first.
std::atomic<bool> invalidGeometryReported{false};

// The binder's largest value, else the layer's constant, else the fallback.
float largestOr(const PaintPropertyBinders* binders, std::size_t binder,
                const style::ZoomEvaluatedValue<float>& evaluated, float fallback) {
    // Both a null set and a binder without a largest value fall through to the constant.
    if (binders) {
        if (auto max = binders->typed<float>(binder).getMaxValue()) {
            return *max;
        }
    }
    return evaluated.constantOr(fallback);
}

} // namespace

LineBucket::LineBucket(EvaluatedLayout layout_, const LayerMap& layers, std::uint32_t overscaling_,
                       float zoom_)
    : layout(std::move(layout_))
    , zoom(zoom_)
    , overscaling(overscaling_)
    , layers_(layers) {
    for (const auto& [id, layer] : layers) {
        paintPropertyBinders.emplace(id, makeBinders(static_cast<const EvaluatedLineLayer&>(*layer), zoom));
    }
}

LineBucket::~LineBucket() {
    sharedVertices->release();
}

void LineBucket::addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                            const ImagePositions& patternPositions,
                            const PatternLayerMap& patternDependencies, std::size_t index,
                            const CanonicalTileID& canonical) {
    if (!geometry.empty()) {
        // The join, the caps and the clip properties are the feature's: evaluated once for all
        // its lines.
        const PolylineGeneratorOptions options = featureOptions(feature, canonical);
        for (const auto& line : geometry) {
            addGeometry(line, options);
        }
    }
    // This runs even when the geometry is empty or its lines were dropped; the vertex count passed
    // is then the same as before.
    for (auto& [id, binders] : paintPropertyBinders) {
        auto dependency = patternDependencies.find(id);
        binders.populateVertexVectors(feature, vertices->elements(), index, patternPositions,
                                      dependency == patternDependencies.end() ? nullptr : &dependency->second,
                                      canonical);
    }
}

// Evaluates the feature's options again on each call, unlike addFeature, which shares one
// evaluation among all lines.
void LineBucket::addGeometry(const GeometryCoordinates& line, const GeometryTileFeature& feature,
                             const CanonicalTileID& canonical) {
    addGeometry(line, featureOptions(feature, canonical));
}

void LineBucket::addGeometry(const GeometryCoordinates& line,
                             const PolylineGeneratorOptions& featureOptions) {
    const FeatureType type = featureOptions.type;
    std::size_t len = line.size();
    // Repeated points are trimmed from the back, then from the front. For A A B C C this leaves
    // len at 4 and first at 1, so the range is A B C. The check for len > 0 in the second loop
    // keeps len - 1 from wrapping on an empty line.
    while (len >= 2 && line[len - 1] == line[len - 2]) {
        --len;
    }
    std::size_t first = 0;
    while (len > 0 && first < len - 1 && line[first] == line[first + 1]) {
        ++first;
    }
    const std::size_t minimum = type == FeatureType::Polygon ? 3 : 2;
    if (len < minimum) {
        // Only a line that was too short as given is reported; one that shrank through repeated
        // points, such as five equal ones, is dropped silently. The exchange returns the previous
        // value, so just one thread gets to log.
        if (line.size() < minimum && !invalidGeometryReported.exchange(true)) {
            Log::Warning(Event::General, "Invalid geometry in line layer");
        }
        return;
    }
    if (!featureOptions.clip) {
        generate(line, first, len, featureOptions);
        return;
    }
    // The options are copied because the caller reuses them for the feature's other lines, and the
    // total belongs to this line alone.
    PolylineGeneratorOptions options = featureOptions;
    options.clip->total = lineLength(line, first, len);
    generate(line, first, len, options);
}

// Combines the feature's options with the length of the given range, the same total that
// addGeometry would set.
PolylineGeneratorOptions LineBucket::optionsFor(const GeometryCoordinates& line, std::size_t first,
                                                std::size_t len, const GeometryTileFeature& feature,
                                                const CanonicalTileID& canonical) const {
    PolylineGeneratorOptions options = featureOptions(feature, canonical);
    if (options.clip) {
        options.clip->total = lineLength(line, first, len);
    }
    return options;
}

PolylineGeneratorOptions LineBucket::featureOptions(const GeometryTileFeature& feature,
                                                    const CanonicalTileID& canonical) const {
    PolylineGeneratorOptions options;
    options.type = feature.getType();

    // The keys are made once.
    static const std::string clipStartKey = "caskel_clip_start";
    static const std::string clipEndKey = "caskel_clip_end";
    const auto clipStart = feature.getValue(clipStartKey);
    // The end is looked up only when a start exists, and one without the other leaves the line
    // unclipped.
    const auto clipEnd = clipStart ? feature.getValue(clipEndKey) : std::nullopt;
    if (clipStart && clipEnd) {
        // The total is each line's own length.
        options.clip = LineClipDistances{valueToDouble(*clipStart), valueToDouble(*clipEnd), 0};
    }

    const auto& join = layout.get<style::LineJoin>();
    // A constant join needs no evaluation context. An expression is evaluated against this
    // feature, with Miter as the value to fall back on.
    if (join.isConstant()) {
        options.join = join.asConstant();
    } else {
        style::expression::EvaluationContext context;
        context.zoom = zoom;
        context.feature = &feature;
        context.canonical = &canonical;
        options.join = join.asExpression().evaluate(context, LineJoinType::Miter);
    }
    // A bevel join takes a fixed limit of 1.05 and ignores the layout's miter limit.
    options.miterLimit = options.join == LineJoinType::Bevel ? 1.05f : layout.get<style::LineMiterLimit>();
    options.beginCap = layout.get<style::LineCap>();
    // For a polygon only the end cap is forced to Butt; the begin cap still follows the layout.
    options.endCap = options.type == FeatureType::Polygon ? LineCapType::Butt : layout.get<style::LineCap>();
    options.roundLimit = layout.get<style::LineRoundLimit>();
    options.overscaling = overscaling;
    return options;
}

// The generator is given the whole line; first and len are used only to choose the split when it
// refuses. Each half is a fresh copy covering its full range, hence the 0 and size() in the
// recursive calls.
void LineBucket::generate(const GeometryCoordinates& line, std::size_t first, std::size_t len,
                          const PolylineGeneratorOptions& options) {
    PolylineGenerator generator(*vertices, segments, *triangles);
    if (generator.generate(line, options)) {
        return;
    }
    // More vertices than one segment reaches: the line is drawn as two
    // halves meeting at its middle point, each again split while too long.
    if (len - first <= 2) {
        Log::Warning(Event::General, "Skipped a line with more vertices than one draw call reaches");
        return;
    }
    // With first 0 and len 5 the middle is 2: the head takes points 0 to 2 and the tail 2 to 4.
    // Both hold point 2, without which a gap would open between them.
    const std::size_t middle = first + (len - first) / 2;
    const GeometryCoordinates head(line.begin() + static_cast<std::ptrdiff_t>(first),
                                   line.begin() + static_cast<std::ptrdiff_t>(middle) + 1);
    const GeometryCoordinates tail(line.begin() + static_cast<std::ptrdiff_t>(middle),
                                   line.begin() + static_cast<std::ptrdiff_t>(len));
    PolylineGeneratorOptions headOptions = options;
    PolylineGeneratorOptions tailOptions = options;
    // A split ring becomes two open lines.
    headOptions.type = tailOptions.type = FeatureType::LineString;
    if (options.clip) {
        // Each half keeps its share of the clip range, so that gradients
        // and trims run on across the split.
        const LineClipDistances& clip = *options.clip;
        const double headLength = lineLength(head, 0, head.size());
        // For a clip from 0.2 to 0.6 over a total of 100 and a head of 25, the ratio is 0.25 and
        // the split 0.3. A total of 0 would divide by zero, so the range is then cut in half.
        const double ratio = clip.total > 0 ? headLength / clip.total : 0.5;
        const double split = clip.start + (clip.end - clip.start) * ratio;
        headOptions.clip = LineClipDistances{clip.start, split, headLength};
        tailOptions.clip = LineClipDistances{split, clip.end, lineLength(tail, 0, tail.size())};
    }
    generate(head, 0, head.size(), headOptions);
    generate(tail, 0, tail.size(), tailOptions);
}

void LineBucket::updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                                     const std::string& layerID, const ImagePositions& imagePositions) {
    updateBinderFeatureStates(paintPropertyBinders, *vertices, states, sourceLayer, layerID, imagePositions);
}

// Returns 0 for a layer outside the group. The binders are passed along so that data-driven widths
// and offsets count with their largest values.
float LineBucket::getQueryRadius(const RenderLayer& layer) const {
    auto evaluated = layers_.find(layer.baseImpl->id);
    if (evaluated == layers_.end()) {
        return 0.0f;
    }
    auto binders = paintPropertyBinders.find(layer.baseImpl->id);
    return queryRadius(*evaluated->second,
                       binders == paintPropertyBinders.end() ? nullptr : &binders->second);
}

float LineBucket::queryRadius(const EvaluatedLayer& layer, const PaintPropertyBinders* binders) {
    const auto& paint = static_cast<const EvaluatedLineLayer&>(layer).evaluated;
    const float offset = std::abs(largestOr(binders, LineOffset, paint.get<style::LineOffset>(), 0.0f));
    const float width = largestOr(binders, LineWidth, paint.get<style::LineWidth>(), 1.0f);
    const float gap = largestOr(binders, LineGapWidth, paint.get<style::LineGapWidth>(), 0.0f);
    // Without a gap the line is one band of its width. With a gap there is a band on each side of
    // it, so a gap of 4 and a width of 2 span 8.
    const float drawn = gap == 0.0f ? width : gap + 2.0f * width;
    const auto& translate = paint.get<style::LineTranslate>();
    // With an offset of 1, a drawn width of 8 and a translation of (3, 4), the result is 1 + 4 + 5
    // = 10.
    return offset + drawn / 2.0f + std::hypot(translate[0], translate[1]);
}

} // namespace vlr
