#include <vlr/renderer/layers/symbol_draw_order.hpp>

#include <bit>
#include <cmath>

namespace vlr {

bool drawsBefore(const SymbolDrawOrder& a, const SymbolDrawOrder& b) {
    if (a.sortKey != b.sortKey) {
        return a.sortKey < b.sortKey;
    }
    if (a.text != b.text) {
        return !a.text;
    }
    return a.tileID < b.tileID;
}

std::int64_t symbolDrawPriority(float sortKey, bool text) {
    if (std::isnan(sortKey)) {
        sortKey = 0;
    }
    if (sortKey == 0) {
        sortKey = 0; // -0 and 0 are one key
    }
    // The float's bits as an integer that orders as the floats do.
    const auto bits = std::bit_cast<std::uint32_t>(sortKey);
    const std::uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return static_cast<std::int64_t>(ordered) * 2 + (text ? 1 : 0);
}

} // namespace vlr
