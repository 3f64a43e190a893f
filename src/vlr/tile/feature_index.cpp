/*
 * Keeps the bounding boxes of the features' rings in a grid of cells and answers queries in two
 * stages: the boxes give candidates, then each candidate is read back from the tile data and
 * tested by the layers of its bucket. Names become small numbers, and lists are chained by array
 * index with none as the end. Each insertion takes a sort index, which later orders the results
 * and removes duplicates. A bucket yields results only once setBucketLayerIDs has given it layers,
 * which may happen before or after its features are inserted.
 */
#include <vlr/tile/feature_index.hpp>

#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/source_feature_state.hpp>
#include <vlr/tile/feature_id.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlr {

namespace {

// The grid covers 0 to 8191 on each axis with 8192 / 512 = 16 cells; storeGeometry asserts that
// this matches cellsPerSide.
constexpr int32_t tileExtent = 8192;
constexpr int32_t cellSize = 512;
// Rings whose boxes reach this many of the grid's cells or more are kept beside it.
constexpr int32_t largeCells = 64;

// Truncation toward zero that stays defined for NaN (0) and values beyond
// the 32-bit range (clamped).
int32_t truncateToInt32(double value) {
    // NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                                           double(std::numeric_limits<int32_t>::max())));
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t clampToInt16(int32_t value) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

} // namespace

RingEnvelope ringEnvelope(const GeometryCoordinates& ring) {
    // The box starts inverted, so the first point sets all four sides. An empty ring leaves it so,
    // and insert then drops the ring because its maximum is below 0.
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
            // The unaligned load is needed because the points are only sure to have the alignment
            // of their 16-bit members.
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
    // Takes the points left over by the vector loop, or all of them for a short ring. With 10
    // points, two rounds above cover 0 to 7 and this loop adds 8 and 9.
    for (; i < ring.size(); ++i) {
        const GeometryCoordinate& p = ring[i];
        e.minX = std::min(e.minX, p.x);
        e.minY = std::min(e.minY, p.y);
        e.maxX = std::max(e.maxX, p.x);
        e.maxY = std::max(e.maxY, p.y);
    }
    return e;
}

// A positive angle turns the x axis towards the y axis: (100, 0) turned by a quarter turn gives
// (0, 100).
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
    : tileData_(std::move(tileData)) {
    // The array has no initializer of its own, and both storeGeometry and query rely on an empty
    // cell holding none.
    cellFirst_.fill(none);
}

std::uint32_t FeatureIndex::Names::findOrAdd(const std::string& name) {
    // Repeated calls with the same name end here, without a scan or a hash.
    if (last_ != none && names_[last_] == name) {
        return last_;
    }
    if (names_.size() <= scanned) {
        for (std::uint32_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return last_ = i;
            }
        }
    } else if (const auto found = index_.find(name); found != index_.end()) {
        return last_ = found->second;
    }
    last_ = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    // The map is filled when the 17th name arrives: the 16 scanned names go in first, then the new
    // one. From then on lookups use only the map, so every later name must be added to it too.
    if (names_.size() > scanned) {
        if (index_.empty()) {
            for (std::uint32_t i = 0; i < last_; ++i) {
                index_.emplace(names_[i], i);
            }
        }
        index_.emplace(name, last_);
    }
    return last_;
}

namespace {

// The source layer sits above bit 48 and the feature index below, so keys are distinct for indices
// under 2^48 and source layer numbers under 65536.
std::uint64_t sharedKey(std::uint32_t sourceLayer, std::size_t index) {
    // A collision only costs the sharing: a found geometry is checked against both.
    return (std::uint64_t(sourceLayer) << 48) ^ std::uint64_t(index);
}

bool sameBox(const RingEnvelope& a, const RingEnvelope& b) {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// The cell of a coordinate along either axis, clamped to the grid.
std::size_t cellOf(std::int32_t v) {
    // For example 700 falls in cell 1, while -5 goes to cell 0 and 9000 to cell 15. Boxes reaching
    // past the tile are thus listed in its edge cells.
    return v <= 0 ? 0
                  : std::min<std::size_t>(static_cast<std::size_t>(v / cellSize), tileExtent / cellSize - 1);
}

// The boxes are closed, so ones that share only an edge or a corner touch.
bool touches(const RingEnvelope& q, const RingEnvelope& box) {
    return q.minX <= box.maxX && q.minY <= box.maxY && q.maxX >= box.minX && q.maxY >= box.minY;
}

} // namespace

std::uint32_t FeatureIndex::sharedGeometry(std::uint32_t sourceLayer, std::size_t index,
                                           std::uint32_t firstRing) const {
    // The new feature's rings must be the last in rings_, from firstRing to the end. There is one
    // stored geometry per key, so an insertion with other boxes is not compared with any later
    // geometry of the same feature.
    const auto found = sharedIndex_.find(sharedKey(sourceLayer, index));
    if (found == sharedIndex_.end()) {
        return none;
    }
    const Geometry& g = geometries_[found->second];
    if (g.sourceLayer != sourceLayer || g.index != index || g.ringCount != rings_.size() - firstRing) {
        return none;
    }
    for (std::uint32_t i = 0; i < g.ringCount; ++i) {
        if (!sameBox(rings_[g.firstRing + i].box, rings_[firstRing + i].box)) {
            return none;
        }
    }
    return found->second;
}

// The geometry takes all rings from firstRing to the end of rings_, so this must run before
// another feature's rings are added.
void FeatureIndex::storeGeometry(std::size_t index, std::size_t sortIndex, std::uint32_t sourceLayer,
                                 std::uint32_t bucket, std::uint32_t firstRing) {
    static_assert(tileExtent / cellSize == cellsPerSide);
    const auto geometry = static_cast<std::uint32_t>(geometries_.size());
    geometries_.push_back({index, sortIndex, sourceLayer, bucket, firstRing,
                           static_cast<std::uint32_t>(rings_.size() - firstRing)});
    for (auto ring = firstRing; ring < rings_.size(); ++ring) {
        const RingEnvelope& e = rings_[ring].box;
        rings_[ring].geometry = geometry;
        const std::size_t cx1 = cellOf(e.minX);
        const std::size_t cx2 = cellOf(e.maxX);
        const std::size_t cy1 = cellOf(e.minY);
        const std::size_t cy2 = cellOf(e.maxY);
        // Counts the cells the box reaches, edges included: 8 by 8 makes 64 and goes to the list
        // of large rings, 7 by 9 makes 63 and is linked into each cell.
        if ((cx2 - cx1 + 1) * (cy2 - cy1 + 1) >= largeCells) {
            largeRings_.push_back(ring);
            continue;
        }
        for (std::size_t cy = cy1; cy <= cy2; ++cy) {
            for (std::size_t cx = cx1; cx <= cx2; ++cx) {
                // The new link goes in front of the cell's chain: it stores the old head as its
                // next, then becomes the head itself.
                std::uint32_t& first = cellFirst_[cx + cy * cellsPerSide];
                links_.push_back({ring, first});
                first = static_cast<std::uint32_t>(links_.size() - 1);
            }
        }
    }
}

FeatureIndex::InsertKey FeatureIndex::insertKey(const std::string& sourceLayerName,
                                                const std::string& bucketLeaderID) {
    const std::uint32_t sourceLayer = sourceLayerNames_.findOrAdd(sourceLayerName);
    // Names are numbered in order, so a number equal to the size means a name just added. The
    // parallel vector grows with it, which keeps every number handed out a valid position.
    if (sourceLayer == sourceLayers_.size()) {
        sourceLayers_.emplace_back();
    }
    const std::uint32_t bucket = bucketLeaderIDs_.findOrAdd(bucketLeaderID);
    if (bucket == bucketLayerIDs_.size()) {
        bucketLayerIDs_.emplace_back();
    }
    return {sourceLayer, bucket};
}

// The index must be the feature's position in the named layer of the tile data, because query
// reads the feature back by it.
void FeatureIndex::insert(const GeometryCollection& geometry, std::size_t index, InsertKey key) {
    const std::uint32_t sourceLayer = key.sourceLayer;
    const std::uint32_t bucket = key.bucket;
    if (sourceLayer >= sourceLayers_.size() || bucket >= bucketLayerIDs_.size()) {
        throw std::out_of_range("feature index key out of range");
    }
    const std::size_t sortIndex = nextSortIndex_++;
    // The rings are taken as a new feature's; a shared one gives them back.
    const auto firstRing = static_cast<std::uint32_t>(rings_.size());
    for (const auto& ring : geometry) {
        const RingEnvelope e = ringEnvelope(ring);
        // A box that ends at 0 is kept and one that starts at 8192 is dropped. The query's
        // shortcut for boxes covering the tile relies on every stored ring reaching into it.
        if (e.maxY < 0 || e.maxX < 0 || e.minX >= tileExtent || e.minY >= tileExtent) {
            continue;
        }
        rings_.push_back({e, none});
    }
    if (rings_.size() == firstRing) {
        return;
    }
    SourceLayer& layer = sourceLayers_[sourceLayer];
    if (layer.firstBucket == none) {
        layer.firstBucket = bucket;
    } else if (!layer.shared && layer.firstBucket != bucket) {
        // Geometries stored so far were not entered in the map, so those of this source layer are
        // added now, the first of each feature winning. Otherwise the second bucket would not find
        // them.
        layer.shared = true;
        // The second bucket of a source layer mostly inserts the features the first did.
        sharedIndex_.reserve(sharedIndex_.size() + geometries_.size());
        for (std::uint32_t g = 0; g < geometries_.size(); ++g) {
            if (geometries_[g].sourceLayer == sourceLayer) {
                sharedIndex_.try_emplace(sharedKey(sourceLayer, geometries_[g].index), g);
            }
        }
    }
    if (layer.shared) {
        const std::uint32_t shared = sharedGeometry(sourceLayer, index, firstRing);
        if (shared != none) {
            rings_.resize(firstRing);
            Geometry& g = geometries_[shared];
            // The geometry keeps its first insertion, and this one is put in front of the chain of
            // further uses. A fill inserted as sort index 3 and its line as 40 leave one geometry
            // with sort index 3 and one use with 40.
            uses_.push_back({sortIndex, bucket, g.moreUses});
            g.moreUses = static_cast<std::uint32_t>(uses_.size() - 1);
            return;
        }
        // The size is the number storeGeometry gives the geometry right below, so nothing may be
        // stored in between. If the key is taken already, its first geometry stays.
        sharedIndex_.try_emplace(sharedKey(sourceLayer, index),
                                 static_cast<std::uint32_t>(geometries_.size()));
    }
    storeGeometry(index, sortIndex, sourceLayer, bucket, firstRing);
}

void FeatureIndex::setBucketLayerIDs(const std::string& bucketLeaderID,
                                     const std::vector<std::string>& layerIDs) {
    // Only pointers are gathered here; the other overload copies the strings before it returns.
    boost::container::small_vector<const std::string*, 8> ids;
    ids.reserve(layerIDs.size());
    for (const std::string& id : layerIDs) {
        ids.push_back(&id);
    }
    setBucketLayerIDs(bucketLeaderID, std::span<const std::string* const>(ids.data(), ids.size()));
}

void FeatureIndex::setBucketLayerIDs(const std::string& bucketLeaderID,
                                     std::span<const std::string* const> layerIDs) {
    // Also numbers a bucket that has no features yet; insertKey later finds the same number for
    // the name.
    const std::uint32_t bucket = bucketLeaderIDs_.findOrAdd(bucketLeaderID);
    if (bucket == bucketLayerIDs_.size()) {
        bucketLayerIDs_.emplace_back();
    }
    const auto first = static_cast<std::uint32_t>(layerIDs_.size());
    for (const std::string* id : layerIDs) {
        layerIDs_.push_back(*id);
    }
    bucketLayerIDs_[bucket] = {first, static_cast<std::uint32_t>(layerIDs.size())};
}

void FeatureIndex::query(QueryResult& result, const GeometryCoordinates& queryGeometry,
                         const TransformState& transformState, const mat4& tileMatrix,
                         const FeatureQueryOptions& options, const UnwrappedTileID& tileID,
                         const Layers& layers, double tileSize, double scale, float additionalQueryRadius,
                         const SourceFeatureState* sourceFeatureState) const {
    if (!tileData_) {
        return;
    }
    // With a tile size of 512 and a scale of 2, a pixel is 8192 / 512 / 2 = 8 tile units, so a
    // radius of 5 pixels widens the box by 40 units.
    const auto pixelsToTileUnits = static_cast<float>(tileExtent / tileSize / scale);
    const float radius = additionalQueryRadius * pixelsToTileUnits;
    // Large radii are capped at a whole tile; NaN counts as none.
    const int32_t margin = std::isnan(radius) ? 0 : truncateToInt32(std::clamp(radius, -8192.0f, 8192.0f));

    // In 32 bits, then clamped: a margin added to a 16-bit coordinate must
    // not wrap the box to the far side of the tile.
    const RingEnvelope e = ringEnvelope(queryGeometry);
    // A negative radius shrinks the box and can invert it. An empty query geometry starts with
    // minima of 32767, which even the largest margin leaves at 24575, so it counts as outside.
    const RingEnvelope box{clampToInt16(int32_t(e.minX) - margin), clampToInt16(int32_t(e.minY) - margin),
                           clampToInt16(int32_t(e.maxX) + margin), clampToInt16(int32_t(e.maxY) + margin)};

    // Every insertion of the features met, as (sort index, feature, bucket).
    struct Hit {
        std::size_t sortIndex;
        std::uint32_t geometry;
        std::uint32_t bucket;
    };
    std::vector<Hit> hits;
    // Adds one hit for every insertion of the ring's feature. A feature with several rings met is
    // reported several times; the loop over the sorted hits drops the repeats.
    const auto report = [&](std::uint32_t ring) {
        const std::uint32_t geometry = rings_[ring].geometry;
        const Geometry& g = geometries_[geometry];
        hits.push_back({g.sortIndex, geometry, g.bucket});
        for (std::uint32_t use = g.moreUses; use != none; use = uses_[use].next) {
            hits.push_back({uses_[use].sortIndex, geometry, uses_[use].bucket});
        }
    };
    // Checked apart because cellOf would move such a box into the edge cells, where it could touch
    // rings that extend past the tile.
    const bool outside = box.maxX < 0 || box.minX >= tileExtent || box.maxY < 0 || box.minY >= tileExtent;
    // Each stored ring reaches into the tile and so touches a box that covers it; the grid can be
    // skipped.
    const bool coversAll = box.minX <= 0 && box.minY <= 0 && box.maxX >= tileExtent && box.maxY >= tileExtent;
    if (coversAll && !outside) {
        for (std::uint32_t ring = 0; ring < rings_.size(); ++ring) {
            report(ring);
        }
    } else if (!outside) {
        // A box inverted across cells meets nothing; one inverted within a cell may touch a ring
        // that spans it.
        const std::size_t cx1 = cellOf(box.minX);
        const std::size_t cx2 = cellOf(box.maxX);
        const std::size_t cy1 = cellOf(box.minY);
        const std::size_t cy2 = cellOf(box.maxY);
        if (cx1 <= cx2 && cy1 <= cy2) {
            for (std::size_t cy = cy1; cy <= cy2; ++cy) {
                for (std::size_t cx = cx1; cx <= cx2; ++cx) {
                    for (std::uint32_t link = cellFirst_[cx + cy * cellsPerSide]; link != none;
                         link = links_[link].next) {
                        const RingEnvelope& ringBox = rings_[links_[link].ring].box;
                        // A ring listed in several cells of the query counts in the first met.
                        if (touches(box, ringBox) && std::max(cx1, cellOf(ringBox.minX)) == cx &&
                            std::max(cy1, cellOf(ringBox.minY)) == cy) {
                            // A query over columns 2 to 5 meets a ring over columns 0 to 3 in both
                            // 2 and 3; the larger of the two first columns, 2, is where it is
                            // reported. Rows work the same way.
                            report(links_[link].ring);
                        }
                    }
                }
            }
            // These rings are in no cell, so this pass is the only one to find them.
            for (const std::uint32_t ring : largeRings_) {
                if (touches(box, rings_[ring].box)) {
                    report(ring);
                }
            }
        }
    }
    // Hits of one sort index are one insertion's.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.sortIndex > b.sortIndex; });

    const auto zoom = static_cast<float>(tileID.canonical.z);
    // Starts empty rather than at 0, which is a valid sort index.
    std::optional<std::size_t> previousSortIndex;
    for (const Hit& hit : hits) {
        if (previousSortIndex == hit.sortIndex) {
            continue;
        }
        previousSortIndex = hit.sortIndex;

        const Geometry& g = geometries_[hit.geometry];
        const std::string& sourceLayerName = sourceLayerNames_[g.sourceLayer];
        std::unique_ptr<GeometryTileLayer> sourceLayer;
        std::unique_ptr<GeometryTileFeature> feature;
        FeatureState state;
        bool read = false;
        const LayerIDs run = bucketLayerIDs_[hit.bucket];
        for (std::uint32_t i = run.first; i < run.first + run.count; ++i) {
            const std::string& layerID = layerIDs_[i];
            const auto found = layers.find(layerID);
            if (found == layers.end() || !found->second) {
                continue;
            }
            const RenderLayer& renderLayer = *found->second;
            // The feature is read at most once per hit, and only when a layer of its bucket takes
            // part in the query. The bucket's later layers reuse the feature and its state.
            if (!read) {
                read = true;
                sourceLayer = tileData_->getLayer(sourceLayerName);
                if (!sourceLayer) {
                    // All layers of the bucket draw from this source layer, so without it none of
                    // them can match.
                    break;
                }
                feature = sourceLayer->getFeature(g.index);
                if (sourceFeatureState) {
                    // A feature without an identifier keeps the empty state.
                    if (const auto id = featureIDToString(feature->getID())) {
                        sourceFeatureState->getState(state, sourceLayer->getName(), *id);
                    }
                }
            }
            const auto* typeInfo = renderLayer.baseImpl->getTypeInfo();
            // Layers of such a type accept the candidate on its box alone, so the added radius
            // counts for them. The others test the original query geometry, not the widened box.
            const bool boxIsEnough =
                typeInfo && typeInfo->crossTileIndex == LayerTypeInfo::CrossTileIndex::Required;
            if (!boxIsEnough && !renderLayer.hitTestFeature(queryGeometry, *feature, transformState,
                                                            tileMatrix, state, zoom, pixelsToTileUnits)) {
                continue;
            }
            // Evaluated for each layer that was hit, at the tile's canonical zoom rather than an
            // overscaled one.
            if (options.filter) {
                style::expression::EvaluationContext context;
                context.zoom = zoom;
                context.feature = feature.get();
                if (!options.filter->evaluate(context)) {
                    continue;
                }
            }
            Feature hitFeature = tileFeatureToFeature(*feature, tileID.canonical);
            hitFeature.source = renderLayer.baseImpl->source;
            hitFeature.sourceLayer = sourceLayer->getName();
            hitFeature.state = state;
            // Hits come in descending sort index, so each layer's list of this query does too. A
            // layer without a hit gets no entry.
            result[layerID].push_back(std::move(hitFeature));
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
    // A translation of 10 pixels at 16 units per pixel gives an offset of 160. Fractions of a unit
    // are cut off before any rotation.
    GeometryCoordinate offset(static_cast<int16_t>(truncateToInt32(translate[0] * pixelsToTileUnits)),
                              static_cast<int16_t>(truncateToInt32(translate[1] * pixelsToTileUnits)));
    if (viewportAnchored) {
        // A viewport-anchored translation is given along the screen's axes, so it is turned back
        // by the bearing to lie along the tile's.
        offset = rotatePoint(offset, -bearing);
    }
    GeometryCoordinates moved;
    moved.reserve(queryGeometry.size());
    for (const auto& p : queryGeometry) {
        // Moving the query back by the offset stands for moving the layer forward: with an offset
        // of 160, a point at x 500 is tested at 340.
        moved.emplace_back(static_cast<int16_t>(p.x - offset.x), static_cast<int16_t>(p.y - offset.y));
    }
    return moved;
}

} // namespace vlr
