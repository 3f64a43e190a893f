#pragma once

#include <cstdint>

namespace vlr {

// Continuous maps follow the camera; static and tile maps render one still
// image each, of the view or of one tile.
enum class MapMode : uint32_t {
    Continuous = 0,
    Static = 1,
    Tile = 2,
};

// How the camera is held on the world.
enum class ConstrainMode : int32_t {
    None = 0,
    HeightOnly = 1,
    WidthAndHeight = 2,
    Screen = 3,
};

enum class ViewportMode : int32_t {
    Default = 0,
    FlippedY = 1,
};

// Bit flags of the map's debug displays; no operation sets any yet.
using MapDebugOptions = uint32_t;
inline constexpr MapDebugOptions debugCollision = 1u << 4;
inline constexpr MapDebugOptions debugOverdrawInspector = 1u << 5;

// Which way north points on the screen.
enum class NorthOrientation : uint8_t {
    Upwards = 0,
    Rightwards = 1,
    Downwards = 2,
    Leftwards = 3,
};

} // namespace vlr
