#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>

namespace vlr {

// Where an image sits in the icon or pattern atlas: its rectangle, one pixel of border included,
// and the image version it was placed with.
struct ImagePosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    float pixelRatio = 1.0f;
    std::uint32_t version = 0;
};

// By image id.
using ImagePositions = boost::unordered_flat_map<std::string, ImagePosition>;

} // namespace vlr
