#pragma once

#include <vlr/map/transform_state.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace vlr::util {

// What the view cover needs of one frame.
struct TileCoverParameters {
    TransformState transformState;
    double tileLodMinRadius = 3;
    double tileLodScale = 1;
    double tileLodPitchThreshold = std::numbers::pi / 3;
};

// The tiles of zoom z that the camera sees, nearest to the screen centre
// first. In a view pitched beyond the threshold, distant tiles are of lower
// zoom. Tiles of zoom z carry max(overscaledZ, z) as their overscaled zoom.
std::vector<OverscaledTileID> tileCover(const TileCoverParameters& parameters, uint8_t z,
                                        std::optional<uint8_t> overscaledZ = std::nullopt);

// The tiles of zoom z that the bounds touch, nearest to their centre first.
// Inverted bounds and bounds beyond the Mercator limits give none.
std::vector<UnwrappedTileID> tileCover(const LatLngBounds& bounds, uint8_t z);

// Counted without enumerating; bounds whose west lies east of their east
// count across the antimeridian.
uint64_t tileCount(const LatLngBounds& bounds, uint8_t z);
// The number of tiles a TileCover of the geometry yields.
uint64_t tileCount(const Geometry& geometry, uint8_t z);

// The tiles of zoom z that a geometry touches, one at a time, row by row and
// west to east within a row. Polygons cover their interior too. A single
// pass; throws std::domain_error for invalid coordinates when projecting.
class TileCover {
public:
    class Impl;

    TileCover(const LatLngBounds& bounds, uint8_t z);
    // With project, x and y are longitude and latitude; without, tile units of z.
    TileCover(const Geometry& geometry, uint8_t z, bool project = true);
    TileCover(TileCover&&) noexcept;
    TileCover& operator=(TileCover&&) noexcept;
    ~TileCover();

    bool hasNext() const;
    std::optional<UnwrappedTileID> next();

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr::util
