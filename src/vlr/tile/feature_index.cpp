#include <vlr/tile/feature_index.hpp>

#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/source_feature_state.hpp>
#include <vlr/tile/feature_id.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlr {

namespace {

constexpr int32_t tileExtent = 8192;
constexpr int32_t cellSize = 512;
// Rings whose boxes reach this many of the grid's cells or more are kept beside it.
constexpr int32_t largeCells = 64;

// Truncation toward zero that stays defined for NaN (0) and values beyond
// the 32-bit range (clamped).
int32_t truncateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                                           double(std::numeric_limits<int32_t>::max())));
}

int16_t clampToInt16(int32_t value) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

} // namespace

RingEnvelope ringEnvelope(const GeometryCoordinates& ring) {
    RingEnvelope e{std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::max(),
                   std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::min()};
    std::size_t i = 0;
#if defined(__SSE2__)
    // Every ring of every fill and line feature passes here: four points at a time, x and y in
    // alternate lanes.
    static_assert(sizeof(GeometryCoordinate) == 2 * sizeof(int16_t));
    if (ring.size() >= 8) {
        __m128i low = _mm_set1_epi16(std::numeric_limits<int16_t>::max());
        __m128i high = _mm_set1_epi16(std::numeric_limits<int16_t>::min());
        for (; i + 4 <= ring.size(); i += 4) {
            const __m128i points = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ring.data() + i));
            low = _mm_min_epi16(low, points);
            high = _mm_max_epi16(high, points);
        }
        alignas(16) int16_t lows[8];
        alignas(16) int16_t highs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        for (std::size_t lane = 0; lane < 8; lane += 2) {
            e.minX = std::min(e.minX, lows[lane]);
            e.minY = std::min(e.minY, lows[lane + 1]);
            e.maxX = std::max(e.maxX, highs[lane]);
            e.maxY = std::max(e.maxY, highs[lane + 1]);
        }
    }
#endif
    for (; i < ring.size(); ++i) {
        const GeometryCoordinate& p = ring[i];
        e.minX = std::min(e.minX, p.x);
        e.minY = std::min(e.minY, p.y);
        e.maxX = std::max(e.maxX, p.x);
        e.maxY = std::max(e.maxY, p.y);
    }
    return e;
}

GeometryCoordinate rotatePoint(const GeometryCoordinate& point, float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float x = point.x;
    const float y = point.y;
    // The multiply-adds are fused explicitly, so every platform rounds alike.
    const float rx = std::fmaf(c, x, -(s * y));
    const float ry = std::fmaf(s, x, c * y);
    return {static_cast<int16_t>(truncateToInt32(rx)), static_cast<int16_t>(truncateToInt32(ry))};
}

FeatureIndex::FeatureIndex(std::unique_ptr<const GeometryTileData> tileData)
    : grid_(cellSize, float(tileExtent), float(tileExtent))
    , tileData_(std::move(tileData)) {}

void FeatureIndex::insert(const GeometryCollection& geometry, std::size_t index,
                          const std::string& sourceLayerName, const std::string& bucketLeaderID) {
    // A layout inserts all its features under one pair of names: only a new pair is looked up.
    if (!lastSourceLayer_ || *lastSourceLayer_ != sourceLayerName) {
        if (sourceLayerNames_.bucket_count() == 0) {
            sourceLayerNames_.rehash(10);
        }
        lastSourceLayer_ = &*sourceLayerNames_.insert(sourceLayerName).first;
    }
    if (!lastLeader_ || *lastLeader_ != bucketLeaderID) {
        if (bucketLayerIDs_.bucket_count() == 0) {
            bucketLayerIDs_.rehash(30);
        }
        lastLeader_ = &bucketLayerIDs_.try_emplace(bucketLeaderID).first->first;
    }
    if (nextSortIndex_ == 0) {
        // A tile's index takes a few dozen rings, most in a few cells: its vectors start there
        // rather than growing step by step from one entry.
        grid_.reserveBoxes(32, 128);
    }
    const std::string& storedSourceLayer = *lastSourceLayer_;
    const std::string& storedLeader = *lastLeader_;
    const std::size_t sortIndex = nextSortIndex_++;
    for (const auto& ring : geometry) {
        const RingEnvelope e = ringEnvelope(ring);
        if (e.maxY < 0 || e.maxX < 0 || e.minX >= tileExtent || e.minY >= tileExtent) {
            continue;
        }
        IndexedSubfeatureView key{index, sortIndex, storedSourceLayer, storedLeader, 0, 0};
        const Grid::Box box{float(e.minX), float(e.minY), float(e.maxX), float(e.maxY)};
        const auto cells = [](std::int16_t min, std::int16_t max) {
            return std::min<int32_t>(max, tileExtent - 1) / cellSize - std::max<int32_t>(min, 0) / cellSize +
                   1;
        };
        if (cells(e.minX, e.maxX) * cells(e.minY, e.maxY) >= largeCells) {
            largeKeys_.push_back(std::move(key));
            largeBoxes_.push_back(box);
            continue;
        }
        grid_.insert(std::move(key), box);
    }
}

void FeatureIndex::setBucketLayerIDs(const std::string& bucketLeaderID,
                                     const std::vector<std::string>& layerIDs) {
    if (bucketLayerIDs_.bucket_count() == 0) {
        bucketLayerIDs_.rehash(30);
    }
    bucketLayerIDs_[bucketLeaderID] = layerIDs;
}

void FeatureIndex::query(QueryResult& result, const GeometryCoordinates& queryGeometry,
                         const TransformState& transformState, const mat4& tileMatrix,
                         const FeatureQueryOptions& options, const UnwrappedTileID& tileID,
                         const Layers& layers, double tileSize, double scale, float additionalQueryRadius,
                         const SourceFeatureState* sourceFeatureState) const {
    if (!tileData_) {
        return;
    }
    const auto pixelsToTileUnits = static_cast<float>(tileExtent / tileSize / scale);
    const float radius = additionalQueryRadius * pixelsToTileUnits;
    // Large radii are capped at a whole tile; NaN counts as none.
    const int32_t margin = std::isnan(radius) ? 0 : truncateToInt32(std::clamp(radius, -8192.0f, 8192.0f));

    // In 32 bits, then clamped: a margin added to a 16-bit coordinate must
    // not wrap the box to the far side of the tile.
    const RingEnvelope e = ringEnvelope(queryGeometry);
    const Grid::Box box{
        float(clampToInt16(int32_t(e.minX) - margin)), float(clampToInt16(int32_t(e.minY) - margin)),
        float(clampToInt16(int32_t(e.maxX) + margin)), float(clampToInt16(int32_t(e.maxY) + margin))};

    std::vector<IndexedSubfeatureView> keys;
    grid_.query(box, [&](const IndexedSubfeatureView& key, const auto&) {
        keys.push_back(key);
        return false;
    });
    // The order of the keys is the sort's alone: keys of one sort index are one feature's.
    for (std::size_t i = 0; i < largeKeys_.size(); ++i) {
        if (grid_.wouldReport(box, largeBoxes_[i])) {
            keys.push_back(largeKeys_[i]);
        }
    }
    std::sort(keys.begin(), keys.end(), [](const IndexedSubfeatureView& a, const IndexedSubfeatureView& b) {
        return a.sortIndex > b.sortIndex;
    });

    const auto zoom = static_cast<float>(tileID.canonical.z);
    std::optional<std::size_t> previousSortIndex;
    for (const auto& key : keys) {
        if (previousSortIndex == key.sortIndex) {
            continue;
        }
        previousSortIndex = key.sortIndex;

        const auto layerIDs = bucketLayerIDs_.find(key.bucketLeaderID.get());
        if (layerIDs == bucketLayerIDs_.end()) {
            continue;
        }
        std::unique_ptr<GeometryTileLayer> sourceLayer;
        std::unique_ptr<GeometryTileFeature> feature;
        FeatureState state;
        bool read = false;
        for (const auto& layerID : layerIDs->second) {
            const auto found = layers.find(layerID);
            if (found == layers.end() || !found->second) {
                continue;
            }
            const RenderLayer& renderLayer = *found->second;
            if (!read) {
                read = true;
                sourceLayer = tileData_->getLayer(key.sourceLayerName.get());
                if (!sourceLayer) {
                    break;
                }
                feature = sourceLayer->getFeature(key.index);
                if (sourceFeatureState) {
                    if (const auto id = featureIDToString(feature->getID())) {
                        sourceFeatureState->getState(state, sourceLayer->getName(), *id);
                    }
                }
            }
            const auto* typeInfo = renderLayer.baseImpl->getTypeInfo();
            const bool boxIsEnough =
                typeInfo && typeInfo->crossTileIndex == LayerTypeInfo::CrossTileIndex::Required;
            if (!boxIsEnough && !renderLayer.hitTestFeature(queryGeometry, *feature, transformState,
                                                            tileMatrix, state, zoom, pixelsToTileUnits)) {
                continue;
            }
            if (options.filter) {
                style::expression::EvaluationContext context;
                context.zoom = zoom;
                context.feature = feature.get();
                if (!options.filter->evaluate(context)) {
                    continue;
                }
            }
            Feature hit = tileFeatureToFeature(*feature, tileID.canonical);
            hit.source = renderLayer.baseImpl->source;
            hit.sourceLayer = sourceLayer->getName();
            hit.state = state;
            result[layerID].push_back(std::move(hit));
        }
    }
}

std::optional<GeometryCoordinates> FeatureIndex::offsetQueryGeometry(const GeometryCoordinates& queryGeometry,
                                                                     const std::array<float, 2>& translate,
                                                                     bool viewportAnchored, float bearing,
                                                                     float pixelsToTileUnits) {
    if (translate[0] == 0 && translate[1] == 0) {
        return std::nullopt;
    }
    GeometryCoordinate offset(static_cast<int16_t>(truncateToInt32(translate[0] * pixelsToTileUnits)),
                              static_cast<int16_t>(truncateToInt32(translate[1] * pixelsToTileUnits)));
    if (viewportAnchored) {
        offset = rotatePoint(offset, -bearing);
    }
    GeometryCoordinates moved;
    moved.reserve(queryGeometry.size());
    for (const auto& p : queryGeometry) {
        moved.emplace_back(static_cast<int16_t>(p.x - offset.x), static_cast<int16_t>(p.y - offset.y));
    }
    return moved;
}

} // namespace vlr
