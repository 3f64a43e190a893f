#pragma once

#include <vlr/tile/tile_action.hpp>
#include <vlr/util/tile_id.hpp>

#include <exception>
#include <string>

namespace vlr {

class Tile;

// What a tile tells its render source. A tile relies on nothing returned, and
// every slot of the base does nothing.
class TileObserver {
public:
    virtual ~TileObserver() = default;

    virtual void onTileChanged(Tile&) {}
    virtual void onTileError(Tile&, std::exception_ptr) {}
    virtual void onTileAction(const OverscaledTileID&, const std::string& /*sourceID*/, TileAction) {}
};

} // namespace vlr
