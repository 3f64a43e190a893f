#pragma once

#include <vlr/geometry/tile_feature.hpp>
#include <vlr/geometry/tiling_feature.hpp>
#include <vlr/util/geojson.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

struct GeoJSONTilerOptions {
    // In tile units at each zoom; no simplification at maxZoom.
    double tolerance = 6;
    std::uint16_t extent = 8192;
    // In tile units beyond each edge.
    std::uint16_t buffer = 2048;
    bool lineMetrics = false;
    std::uint8_t maxZoom = 18;
    // The index is built down to indexMaxZoom, but not into tiles of at most
    // indexMaxPoints vertices; deeper tiles are cut when first asked for.
    std::uint8_t indexMaxZoom = 5;
    std::uint32_t indexMaxPoints = 100000;
};

// Cuts GeoJSON features into tiles: projected, wrapped across the
// antimeridian, clipped to each tile and its buffer and simplified per zoom.
// Properties and ids are kept. getTile cuts missing tiles from their nearest
// cut parent, so the object is used by one thread at a time.
class GeoJSONTiler {
public:
    explicit GeoJSONTiler(const FeatureCollection& features, const GeoJSONTilerOptions& options = {});
    ~GeoJSONTiler();

    // Empty above maxZoom and for tiles that are not on the pyramid or hold
    // nothing. The reference is valid until the next call.
    const TileFeatures& getTile(std::uint8_t z, std::uint32_t x, std::uint32_t y);

    const GeoJSONTilerOptions& options() const { return options_; }
    // How many tiles have been cut so far, for tests of the index's depth.
    std::size_t cutTileCount() const { return tiles_.size(); }

private:
    struct Tile;
    struct Key {
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Target {
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
    };

    void split(tiling::ProjectedFeatures features, Key start, const Target* target);
    Tile& createTile(const tiling::ProjectedFeatures& features, Key key);
    double toleranceAt(std::uint8_t z) const;

    GeoJSONTilerOptions options_;
    boost::unordered_flat_map<Key, std::unique_ptr<Tile>, KeyHash> tiles_;
};

} // namespace vlr
