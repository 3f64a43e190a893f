#pragma once

#include <vlr/util/geo.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/tile_cover.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vlr {

// The zoom range of a tiled source, from its tileset.
struct SourceZoomRange {
    std::uint8_t min = 0;
    std::uint8_t max = 22;
};

// What the two kinds of region share: the style, the zoom range and the
// pixel ratio. Constructing validates the numbers and throws
// std::invalid_argument "Invalid offline region definition".
class OfflineRegionDefinitionBase {
public:
    // Downloads never cover zooms above this, whatever a definition or a
    // tileset says: tile arithmetic beyond it loses exactness.
    static constexpr std::uint8_t maxCoveredZoom = 25;

    // Covering zooms for a source of the type (the style's source type numbers)
    // and tile size, within the source's range.
    std::pair<std::uint8_t, std::uint8_t> coveringZoomRange(std::uint8_t sourceType, std::uint16_t tileSize,
                                                            SourceZoomRange sourceRange) const;

    friend bool operator==(const OfflineRegionDefinitionBase&, const OfflineRegionDefinitionBase&) = default;

    std::string styleURL;
    double minZoom;
    double maxZoom;
    float pixelRatio;
    bool includeIdeographs;

protected:
    OfflineRegionDefinitionBase(std::string styleURL, double minZoom, double maxZoom, float pixelRatio,
                                bool includeIdeographs);
};

class TilePyramidRegionDefinition : public OfflineRegionDefinitionBase {
public:
    TilePyramidRegionDefinition(std::string styleURL, const LatLngBounds& bounds, double minZoom,
                                double maxZoom, float pixelRatio, bool includeIdeographs);

    std::uint64_t tileCount(std::uint8_t sourceType, std::uint16_t tileSize,
                            SourceZoomRange sourceRange) const;
    // The tiles of one covering zoom, one at a time.
    util::TileCover tileCover(std::uint8_t z) const { return util::TileCover(bounds, z); }

    friend bool operator==(const TilePyramidRegionDefinition&, const TilePyramidRegionDefinition&) = default;

    LatLngBounds bounds;
};

class GeometryRegionDefinition : public OfflineRegionDefinitionBase {
public:
    GeometryRegionDefinition(std::string styleURL, Geometry geometry, double minZoom, double maxZoom,
                             float pixelRatio, bool includeIdeographs);

    std::uint64_t tileCount(std::uint8_t sourceType, std::uint16_t tileSize,
                            SourceZoomRange sourceRange) const;
    util::TileCover tileCover(std::uint8_t z) const { return util::TileCover(geometry, z); }

    friend bool operator==(const GeometryRegionDefinition&, const GeometryRegionDefinition&) = default;

    Geometry geometry;
};

using OfflineRegionDefinition = std::variant<TilePyramidRegionDefinition, GeometryRegionDefinition>;

// Throws std::runtime_error "Malformed offline region definition" for text
// that is not a definition, and the constructors' errors for bad numbers.
OfflineRegionDefinition decodeRegionDefinition(const std::string& text);
// Equal definitions give equal texts.
std::string encodeRegionDefinition(const OfflineRegionDefinition& definition);

// The stricter test for definitions the host makes, beyond what stored
// definitions must pass to keep loading: a finite maximum zoom above 25.5 or
// a longitude outside [-360, 360] throws "Invalid offline region definition".
void validateNewRegionDefinition(const OfflineRegionDefinition& definition);

} // namespace vlr
