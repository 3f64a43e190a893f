/*
 * Decides whether the symbols need a render pass and lists the buckets that placement is to visit.
 * evaluate resolves the paint, wraps the text colour where formatted sections may override it, and
 * only then derives the pass from both parts. prepare takes the source's sorted tiles and turns
 * each bucket this layer leads into one or more placement items, kept in ascending sort-key order
 * by spliceBySortKey. The layer's building of drawables is kept apart from this.
 */
#include <vlr/renderer/layers/render_symbol_layer.hpp>

#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/style/expression/format_expression.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/source_location.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace vlr {

namespace {

// A data-driven value counts as visible, because single features may still show. A constant is
// judged by its number, or for a colour by its alpha: opaque black passes, a colour with alpha 0
// does not.
template <class T> bool visibleOrDataDriven(const style::ZoomEvaluatedValue<T>& value) {
    if constexpr (std::is_same_v<T, Color>) {
        return !value.isConstant() || value.asConstant().a > 0;
    } else {
        return !value.isConstant() || value.asConstant() > 0;
    }
}

// Whether a part of the symbols, icon or text, can show anything at all.
bool partDraws(const style::ZoomEvaluatedValue<float>& opacity, const style::ZoomEvaluatedValue<Color>& color,
               const style::ZoomEvaluatedValue<Color>& haloColor, float size) {
    // One visible colour is enough: a transparent fill with an opaque halo still draws, but a
    // constant opacity of 0 hides both.
    return visibleOrDataDriven(opacity) && (visibleOrDataDriven(color) || visibleOrDataDriven(haloColor)) &&
           size > 0;
}

// A lasting null pointer, so that prepare can refer to a feature index in either case without
// copying a shared pointer.
const std::shared_ptr<FeatureIndex>& noFeatureIndex() {
    static const std::shared_ptr<FeatureIndex> none;
    return none;
}

} // namespace

// The impl is copied to the base rather than moved, since the next initializer still reads it.
RenderSymbolLayer::RenderSymbolLayer(Immutable<style::SymbolLayerImpl> impl)
    : TypedRenderLayer(impl)
    , hasFormatSectionOverrides_(impl->formatSectionOverrides) {}

RenderSymbolLayer::~RenderSymbolLayer() = default;

void RenderSymbolLayer::transition(const TransitionParameters& parameters) {
    transitionPaint(parameters);
    hasFormatSectionOverrides_ = impl().formatSectionOverrides;
}

void RenderSymbolLayer::evaluate(const EvaluationParameters& parameters) {
    auto values = evaluateSelectively<style::SymbolPaintProperties>(unevaluated_, evaluated().evaluated,
                                                                    parameters, !evaluatedOnce_);
    // The stored flag is tested first, which spares the look into the text field for layers
    // without overrides.
    if (hasFormatSectionOverrides_ &&
        style::hasFormatSectionOverrides(impl().layout.get<style::TextField>())) {
        // Sections with a colour of their own draw it; the rest draw the layer's colour.
        auto& textColor = values.get<style::TextColor>();
        style::expression::FormatSectionOverride::Default fallback =
            textColor.isConstant() ? style::expression::FormatSectionOverride::Default(textColor.asConstant())
                                   : style::expression::FormatSectionOverride::Default(
                                         textColor.asExpression().getSharedExpression());
        // Has to happen before the pass is chosen below, which reads the text colour.
        textColor =
            style::PropertyExpression<Color>(std::make_shared<const style::expression::FormatSectionOverride>(
                style::expression::type::Color, std::move(fallback), "text-color"));
    }
    // Either part alone is enough to need the pass, so hidden icons do not hide the text.
    const bool draws = partDraws(values.get<style::IconOpacity>(), values.get<style::IconColor>(),
                                 values.get<style::IconHaloColor>(), iconSize_) ||
                       partDraws(values.get<style::TextOpacity>(), values.get<style::TextColor>(),
                                 values.get<style::TextHaloColor>(), textSize_);
    const std::uint8_t passes = draws ? static_cast<std::uint8_t>(RenderPass::Translucent) : 0;
    takeEvaluated(std::make_shared<EvaluatedSymbolLayer>(typedImpl(), std::move(values)), passes);
}

void RenderSymbolLayer::prepare(const LayerPrepareParameters& parameters) {
    if (parameters.source) {
        // Placement walks the tiles in the order their labels are to win collisions.
        renderTiles_ = parameters.source->getRenderTilesSortedByRotatedY();
    } else {
        renderTiles_.reset();
    }
    // Done before the early return below, so that it also happens in a frame without tiles.
    refreshTileBucketMap();
    collectRenderPasses();
    // The list is made again every frame from the nodes of the last one, which mostly names the
    // same buckets: no node is allocated, and what a node holds already is not copied again.
    LayerPlacementData spare;
    // Leaves placementData_ empty. Nodes still in the spare list when prepare returns are freed
    // with it.
    spare.swap(placementData_);
    if (!renderTiles_) {
        return;
    }
    const auto add = [&](SymbolBucket& bucket, const RenderTile& tile,
                         const std::shared_ptr<FeatureIndex>& featureIndex,
                         const std::optional<BucketPlacementData::SortKeyRange>& range) {
        // More items than last frame: the old nodes have run out and a new one is made.
        if (spare.empty()) {
            insertBySortKey(placementData_,
                            BucketPlacementData{bucket, tile, featureIndex, impl().source, range});
            return;
        }
        BucketPlacementData& item = spare.front();
        item.bucket = bucket;
        item.tile = tile;
        if (item.featureIndex != featureIndex) {
            item.featureIndex = featureIndex;
        }
        if (item.sourceId != impl().source) {
            item.sourceId = impl().source;
        }
        // The range must be written before the splice, which finds the place by its key: between
        // items of keys 1 and 3 goes one of key 2.
        item.sortKeyRange = range;
        spliceBySortKey(placementData_, spare, spare.begin());
    };
    for (const RenderTile& tile : *renderTiles_) {
        if (!tile.renderData) {
            continue;
        }
        auto* bucket = dynamic_cast<SymbolBucket*>(tile.renderData->getBucket(*baseImpl));
        // Of a bucket shared by the layers of its layout group only the first layer places it.
        if (!bucket || bucket->bucketLeaderID != getID() ||
            !bucket->checkIntegrityOnce(VLR_SOURCE_LOCATION)) {
            continue;
        }
        const std::shared_ptr<FeatureIndex>* featureIndex = &noFeatureIndex();
        // A tile of another kind, or one without a layout result, is listed with a null feature
        // index.
        if (const auto* geometryTile = dynamic_cast<const GeometryTile*>(&tile.tile)) {
            if (const auto& result = geometryTile->getLayoutResult()) {
                featureIndex = &result->featureIndex;
            }
        }
        // Without spans the whole bucket is one item, sorted as key 0.
        if (bucket->sortKeySpans.empty()) {
            add(*bucket, tile, *featureIndex, std::nullopt);
            continue;
        }
        // Spans let buckets interleave: one with keys 1 and 5 gives two items, and another tile's
        // key 3 lands between them.
        for (const SortKeySpan& span : bucket->sortKeySpans) {
            add(*bucket, tile, *featureIndex,
                BucketPlacementData::SortKeyRange{span.sortKey, span.first, span.end});
        }
    }
}

} // namespace vlr
