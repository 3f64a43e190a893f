#pragma once

#include <vlr/util/chrono.hpp>

namespace vlr {

// How often a source lets its tiles refresh, and whether their data may be
// kept only in volatile storage; the tile loader compares them with the last.
struct TileUpdateParameters {
    Duration minimumUpdateInterval{0};
    bool isVolatile = false;

    friend bool operator==(const TileUpdateParameters&, const TileUpdateParameters&) = default;
};

} // namespace vlr
