#pragma once

#include <vlr/map/mode.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/util/tile_id.hpp>

namespace vlr {

// What every bucket and layout of one layer group in one tile is built with.
struct BucketParameters {
    OverscaledTileID tileID;
    MapMode mode = MapMode::Continuous;
    float pixelRatio = 1.0f;
    // The static record of the group leader's type.
    const LayerTypeInfo* layerType = nullptr;
};

} // namespace vlr
