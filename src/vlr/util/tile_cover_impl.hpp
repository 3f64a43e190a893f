#pragma once

#include <vlr/util/tile_cover.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vlr::util {

// A chain of edges that never runs upwards (y non-decreasing), in tile units.
struct ScanBound {
    std::vector<Point<double>> points;
    size_t currentPoint = 0;
    // True when the chain runs in the direction of the input line.
    bool winding = false;

    // x of the current edge at row y, held to the edge's ends.
    double interpolate(uint32_t y) const;
};

// Start row to the bounds that begin on it.
using BoundsMap = std::map<uint32_t, std::vector<ScanBound>>;

class TileCover::Impl {
public:
    Impl(uint8_t z, const Geometry& geometry, bool project);

    bool hasNext() const;
    std::optional<UnwrappedTileID> next();

private:
    // Brings the spans of the current row, moving on past rows without tiles.
    void nextRow();
    void scanRow();

    uint8_t zoom_;
    bool closed_ = false;
    BoundsMap boundsMap_;
    BoundsMap::iterator currentBounds_;
    std::vector<ScanBound> activeBounds_;
    // Start and end (exclusive) columns of the current row still to yield.
    std::deque<std::pair<int32_t, int32_t>> spans_;
    uint32_t tileY_ = 0;
    int32_t tileX_ = 0;
};

} // namespace vlr::util
