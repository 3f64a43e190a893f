/*
 * Turns geographic bounds into a block of Web Mercator columns and rows at the larger of two
 * zooms, then tells whether a tile meets that block. Lower zooms have no block of their own: the
 * stored edges are shifted right by the zoom difference, as each zoom step down halves the column
 * and row numbers.
 */
#include <vlr/renderer/sources/tile_range.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlr {

namespace {

constexpr double maxLatitude = 85.0511287798066;

// The clamp keeps the logarithm finite at the poles; at the limit the result is about plus or
// minus pi, which maps to row 0 or n.
double mercatorY(double latitude) {
    const double clamped = std::clamp(latitude, -maxLatitude, maxLatitude);
    return std::log(std::tan(clamped * std::numbers::pi / 360.0 + std::numbers::pi / 4.0));
}

std::uint32_t clampedRow(double row, double n) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(row), 0.0, n));
}

// A column on either side of the world, kept as the unsigned value the comparisons use.
std::uint32_t column(double value) {
    const double floored = std::floor(value);
    if (floored < 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(floored, 4294967295.0));
}

} // namespace

TileRange TileRange::fromLatLngBounds(const LatLngBounds& bounds, std::uint8_t minZoom, std::uint8_t zoom) {
    const std::uint8_t zMax = std::max(minZoom, zoom);
    const std::uint8_t zMin = std::min(minZoom, zoom);
    const LatLng southwest = bounds.southwest().withWrappedLongitude();
    LatLng northeast = bounds.northeast();
    // Bounds from 170 to 190 degrees at zoom 2 (n = 4) give minX 3 and, with 190 wrapped to -170,
    // maxX 0: a block across the antimeridian.
    if (northeast.longitude() > 180) {
        northeast = northeast.withWrappedLongitude();
    }
    const double n = std::exp2(zMax);
    const double scale = n / 360.0;
    TileRange range;
    range.minX = column((southwest.longitude() + 180.0) * scale);
    range.maxX = column((northeast.longitude() + 180.0) * scale);
    // Rows grow southward, so the northern edge gives the smallest row.
    range.minY = clampedRow((180.0 - mercatorY(northeast.latitude()) * 180.0 / std::numbers::pi) * scale, n);
    range.maxY = clampedRow((180.0 - mercatorY(southwest.latitude()) * 180.0 / std::numbers::pi) * scale, n);
    range.zoomRange = {zMin, zMax};
    return range;
}

bool TileRange::contains(const CanonicalTileID& tile) const {
    if (tile.z > zoomRange.second || tile.z < zoomRange.first) {
        return false;
    }
    if (tile.z == 0) {
        return true;
    }
    const unsigned shift = zoomRange.second - tile.z;
    const std::uint32_t lowX = minX >> shift;
    const std::uint32_t highX = maxX >> shift;
    // The unshifted edges decide whether the block wraps: minX 3 and maxX 2 both become 1 one zoom
    // lower, where the wrapped test still accepts both columns.
    const bool xFits =
        maxX >= minX ? (lowX <= tile.x && tile.x <= highX) : (tile.x >= lowX || tile.x <= highX);
    const bool yFits = (minY >> shift) <= tile.y && tile.y <= (maxY >> shift);
    return xFits && yFits;
}

} // namespace vlr
