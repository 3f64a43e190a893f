#pragma once

#include <vlr/util/tile_id.hpp>

#include <cstdint>

namespace vlr {

// Where one group of a symbol layer's drawables (a buffer of a tile's bucket, or one sort-key
// segment of it) stands in the layer's draw order.
struct SymbolDrawOrder {
    float sortKey = 0;
    bool text = false;
    UnwrappedTileID tileID;
};

// Across all tiles: by sort key; at equal keys icons before text; then by tile (wrap, z, x, y).
// Plain and SDF icons of one tile are not ordered among themselves.
bool drawsBefore(const SymbolDrawOrder& a, const SymbolDrawOrder& b);

// A drawable's priority in its layer group for its sort key and kind, so that drawables kept
// from earlier frames and new ones keep the order by key across tiles. Ascending with the key,
// text after icons of the same key.
std::int64_t symbolDrawPriority(float sortKey, bool text);

} // namespace vlr
