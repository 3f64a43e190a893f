#pragma once

#include <cstdint>

namespace vlr {

// Whether the tile pyramid needs a tile now or only would like it; the tile
// loader asks the network only for required tiles.
enum class TileNecessity : std::uint8_t {
    Optional = 0,
    Required = 1,
};

} // namespace vlr
