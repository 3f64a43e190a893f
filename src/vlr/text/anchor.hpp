#pragma once

#include <vlr/util/geometry.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace vlr {

// Where a label or icon is attached, in tile units.
struct Anchor {
    Point<float> point;
    // Direction of the segment it lies on, radians.
    float angle = 0.0f;
    // Index of the line point that starts that segment.
    std::optional<std::size_t> segment;
};

using Anchors = std::vector<Anchor>;

} // namespace vlr
