/*
 * Builds each mask by splitting a tile into quarters only where finer tiles lie. For each used
 * tile, compute walks the tiles after it in the list: a square that one of them covers is left
 * out, a square with one deeper inside is split, and any other goes into the mask. This relies on
 * the map's order, in which the tiles of a world copy stand together and finer ones follow coarser
 * ones.
 */
#include <vlr/renderer/sources/tile_masks.hpp>

#include <vlr/tile/tile.hpp>

#include <vector>

namespace vlr {

namespace {

struct Entry {
    UnwrappedTileID id;
    Tile* tile;
};
using Entries = std::vector<Entry>;

// Strict: a tile is not inside itself.
bool inside(const CanonicalTileID& tile, const CanonicalTileID& parent) {
    if (tile.z <= parent.z) {
        return false;
    }
    const int shift = tile.z - parent.z;
    return (tile.x >> shift) == parent.x && (tile.y >> shift) == parent.y;
}

// Gives ref's place counted from root's corner: for root 1/1/0 and ref 2/3/1 the shift is 1 and
// the result 1/1/1. For root itself it is 0/0/0, the whole tile.
CanonicalTileID relative(const CanonicalTileID& root, const CanonicalTileID& ref) {
    const int shift = ref.z - root.z;
    return {static_cast<std::uint8_t>(shift), ref.x - (root.x << shift), ref.y - (root.y << shift)};
}

void compute(const CanonicalTileID& root, const CanonicalTileID& ref, std::int16_t wrap,
             const Entries& entries, std::size_t from, std::size_t end, TileMask& mask) {
    for (std::size_t i = from; i < end; ++i) {
        const Entry& entry = entries[i];
        if (!entry.tile->usedByRenderedLayers || entry.id.wrap != wrap) {
            continue;
        }
        if (entry.id.canonical == ref) {
            // Drawn by that tile.
            return;
        }
        if (ref.z == 0 || inside(entry.id.canonical, ref)) {
            const auto z = static_cast<std::uint8_t>(ref.z + 1);
            const std::uint32_t x = ref.x * 2;
            const std::uint32_t y = ref.y * 2;
            for (const CanonicalTileID& child :
                 {CanonicalTileID(z, x, y), CanonicalTileID(z, x, y + 1), CanonicalTileID(z, x + 1, y),
                  CanonicalTileID(z, x + 1, y + 1)}) {
                // Starts at i again, since the entry that forced the split may be one of these
                // children.
                compute(root, child, wrap, entries, i, end, mask);
            }
            return;
        }
    }
    // No used tile lies in this square, so root has to draw it.
    mask.insert(relative(root, ref));
}

} // namespace

void updateTileMasks(const std::map<UnwrappedTileID, std::reference_wrapper<Tile>>& renderedTiles) {
    Entries entries;
    entries.reserve(renderedTiles.size());
    for (const auto& [id, tile] : renderedTiles) {
        entries.push_back({id, &tile.get()});
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!entry.tile->usedByRenderedLayers) {
            continue;
        }
        // The candidates follow in draw order and end with the world copy.
        std::size_t end = i + 1;
        while (end < entries.size() && entries[end].id.wrap == entry.id.wrap) {
            ++end;
        }
        TileMask mask;
        compute(entry.id.canonical, entry.id.canonical, entry.id.wrap, entries, i + 1, end, mask);
        entry.tile->setMask(std::move(mask));
    }
}

} // namespace vlr
