#include <vlr/text/tile_placement.hpp>

#include <algorithm>
#include <tuple>

namespace vlr::tile_placement {

std::array<Neighbour, 4> neighbours(const CanonicalTileID& tile) {
    const std::uint32_t last = static_cast<std::uint32_t>((std::uint64_t(1) << tile.z) - 1);
    // Rows are unsigned: the row above row 0 comes out as the last row.
    const auto row = [&](std::uint32_t y) { return std::min(y, last); };
    const auto at = [&](std::int64_t x, std::uint32_t y) { return UnwrappedTileID(tile.z, x, row(y)); };
    const std::int64_t x = tile.x;
    return {{{at(x, tile.y - 1), {0, 8192}},
             {at(x, tile.y + 1), {0, -8192}},
             {at(x - 1, tile.y), {8192, 0}},
             {at(x + 1, tile.y), {-8192, 0}}}};
}

bool operator<(const EdgeSymbolOrder& a, const EdgeSymbolOrder& b) {
    return std::tie(a.bucketOrdinal, b.flags, b.shortestSection, a.anchorY, a.anchorX, a.keyHash) <
           std::tie(b.bucketOrdinal, a.flags, a.shortestSection, b.anchorY, b.anchorX, b.keyHash);
}

std::uint64_t keyHash(const std::u16string& key) {
    // 64-bit FNV-1a over the code units.
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char16_t unit : key) {
        hash = (hash ^ static_cast<std::uint64_t>(unit)) * 0x100000001b3;
    }
    return hash;
}

} // namespace vlr::tile_placement
