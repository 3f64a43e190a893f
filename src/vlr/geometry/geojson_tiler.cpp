/*
 * Projects the features once and cuts them top-down into a pyramid of tiles, on demand below a
 * prebuilt index. The constructor converts, wraps and splits from the root; getTile looks a tile
 * up, or resumes split at its nearest cut ancestor. Both share tiles_, where a tile's non-empty
 * source marks it as not yet split.
 */
#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/geometry/tiling_steps.hpp>

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vlr {

struct GeoJSONTiler::Tile {
    TileFeatures features;
    // The projected features while the tile has not been split; its children
    // are cut from them on demand.
    tiling::ProjectedFeatures source;
    std::size_t vertexCount = 0;
};

std::size_t GeoJSONTiler::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t seed = key.z;
    boost::hash_combine(seed, key.x);
    boost::hash_combine(seed, key.y);
    return seed;
}

GeoJSONTiler::GeoJSONTiler(const FeatureCollection& features, const GeoJSONTilerOptions& options)
    : options_(options) {
    // The buffer as a fraction of a tile's width: 2048 / 8192 = 0.25.
    const double buffer = double(options_.buffer) / options_.extent;
    // Finer than any zoom simplifies with, so every zoom finds its vertices marked.
    const double finest = options_.tolerance / (std::ldexp(1.0, options_.maxZoom) * options_.extent);
    auto projected = tiling::convert(features, finest, options_.lineMetrics);
    projected = tiling::wrap(projected, buffer, options_.lineMetrics);
    if (!projected.empty()) {
        split(std::move(projected), {0, 0, 0}, nullptr);
    }
}

// Defined here because destroying the map's unique_ptrs needs Tile complete, which the header only
// declares.
GeoJSONTiler::~GeoJSONTiler() = default;

double GeoJSONTiler::toleranceAt(std::uint8_t z) const {
    if (z >= options_.maxZoom) {
        return 0;
    }
    // Tile units turned into world units, halving per zoom: 6 / (1 * 8192) at zoom 0, 6 / (32 *
    // 8192) at zoom 5.
    return options_.tolerance / (std::ldexp(1.0, z) * options_.extent);
}

GeoJSONTiler::Tile& GeoJSONTiler::createTile(const tiling::ProjectedFeatures& features, Key key) {
    auto tile = std::make_unique<Tile>();
    tile->features = tiling::buildTile(features, key.z, key.x, key.y, options_.extent, toleranceAt(key.z),
                                       options_.lineMetrics);
    // Counts the projected vertices passed in, not those left in the built tile; split compares
    // this with indexMaxPoints.
    for (const auto& feature : features) {
        tile->vertexCount += feature.vertexCount();
    }
    // The key must be absent, as split checks first. The tile lives on the heap, so the reference
    // survives a rehash of the flat map.
    return *tiles_.emplace(key, std::move(tile)).first->second;
}

void GeoJSONTiler::split(tiling::ProjectedFeatures features, Key start, const Target* target) {
    struct Job {
        tiling::ProjectedFeatures features;
        Key key;
    };
    // Depth first with a stack of our own: tiles nest as deep as the zoom.
    std::vector<Job> jobs;
    jobs.push_back({std::move(features), start});
    const double buffer = double(options_.buffer) / options_.extent;
    while (!jobs.empty()) {
        Job job = std::move(jobs.back());
        jobs.pop_back();
        const Key key = job.key;
        auto found = tiles_.find(key);
        // A start tile that getTile resumes from already exists; only its source is cut further.
        Tile& tile = found != tiles_.end() ? *found->second : createTile(job.features, key);

        if (key.z >= options_.maxZoom || key.z >= 32) {
            // Nothing is cut from the deepest tiles, nor beyond what a tile id
            // can address.
            continue;
        }
        bool stop;
        if (!target) {
            stop = key.z >= options_.indexMaxZoom || tile.vertexCount <= options_.indexMaxPoints;
        } else {
            const int depth = target->z - key.z;
            // Only the target's ancestors are split; siblings are built and parked. For target
            // 7/70/40, tile 5/17/10 is split since 70 >> 2 = 17 and 40 >> 2 = 10, but 6/34/20
            // stops since 70 >> 1 = 35. The 64-bit cast keeps a shift by 32 defined.
            stop = depth <= 0 || (std::uint64_t(target->x) >> depth) != key.x ||
                   (std::uint64_t(target->y) >> depth) != key.y;
        }
        if (stop) {
            tile.source = std::move(job.features);
            continue;
        }
        // Emptied even when resuming, since getTile reads an empty source as already split.
        tile.source = {};

        double minX = std::numeric_limits<double>::infinity();
        double minY = minX;
        double maxX = -minX;
        double maxY = -minX;
        for (const auto& feature : job.features) {
            minX = std::min(minX, feature.minX);
            minY = std::min(minY, feature.minY);
            maxX = std::max(maxX, feature.maxX);
            maxY = std::max(maxY, feature.maxY);
        }
        const std::uint8_t z = key.z + 1;
        const double size = std::ldexp(1.0, -int(z));
        const double x0 = 2.0 * key.x;
        const double y0 = 2.0 * key.y;
        const bool metrics = options_.lineMetrics;
        // For a parent at zoom 1 with x = 1 and buffer 0.25, size is 0.25 and x0 is 2: west spans
        // 0.4375 to 0.8125, east 0.6875 to 1.0625. Geometry in the overlap goes to both.
        const auto west = tiling::clip(job.features, (x0 - buffer) * size, (x0 + 1 + buffer) * size,
                                       tiling::Axis::X, minX, maxX, metrics);
        const auto east = tiling::clip(job.features, (x0 + 1 - buffer) * size, (x0 + 2 + buffer) * size,
                                       tiling::Axis::X, minX, maxX, metrics);
        // Both columns are cut, so the parent's geometry can go before the rows are.
        job.features = {};
        for (int column = 0; column < 2; ++column) {
            const auto& half = column == 0 ? west : east;
            if (half.empty()) {
                continue;
            }
            for (int row = 0; row < 2; ++row) {
                auto quarter = tiling::clip(half, (y0 + row - buffer) * size, (y0 + row + 1 + buffer) * size,
                                            tiling::Axis::Y, minY, maxY, metrics);
                // An empty quarter gets no map entry, which getTile later answers with the empty
                // result.
                if (!quarter.empty()) {
                    // The parent's zoom is at most 31 here, so 2 * x + 1 still fits 32 bits.
                    jobs.push_back({std::move(quarter),
                                    {z, std::uint32_t(2 * key.x + column), std::uint32_t(2 * key.y + row)}});
                }
            }
        }
    }
}

const TileFeatures& GeoJSONTiler::getTile(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    static const TileFeatures none;
    // CanonicalTileID addresses no zoom beyond 32.
    if (z > options_.maxZoom || z > 32 || (z < 32 && (x >> z != 0 || y >> z != 0))) {
        return none;
    }
    const Key key{z, x, y};
    if (auto found = tiles_.find(key); found != tiles_.end()) {
        return found->second->features;
    }
    // Walks upwards, so the first hit is the nearest cut ancestor and the least remains to cut.
    // The signed counter lets the loop end below zero.
    for (int parentZ = z - 1; parentZ >= 0; --parentZ) {
        const int depth = z - parentZ;
        const Key parentKey{std::uint8_t(parentZ), std::uint32_t(std::uint64_t(x) >> depth),
                            std::uint32_t(std::uint64_t(y) >> depth)};
        auto found = tiles_.find(parentKey);
        if (found == tiles_.end()) {
            continue;
        }
        Tile& parent = *found->second;
        if (parent.source.empty()) {
            // It was split, and the child on the way held nothing.
            return none;
        }
        const Target target{z, x, y};
        split(std::move(parent.source), parentKey, &target);
        break;
    }
    // Looked up again because the split may have found nothing in the target's quarter, or no
    // ancestor existed at all.
    if (auto found = tiles_.find(key); found != tiles_.end()) {
        return found->second->features;
    }
    return none;
}

} // namespace vlr
