#include <vlr/geometry/triangulate.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Tile polygons come from outside: any rings must triangulate without a
// crash, a hang or an index past the points. Input: 4-byte points; a point
// of (-32768, -32768) starts the next ring.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlr::GeometryCollection polygon(1);
    std::size_t points = 0;
    for (std::size_t i = 0; i + 4 <= size && points < 4096; i += 4, ++points) {
        std::int16_t xy[2];
        std::memcpy(xy, data + i, 4);
        if (xy[0] == INT16_MIN && xy[1] == INT16_MIN) {
            polygon.emplace_back();
            continue;
        }
        polygon.back().emplace_back(xy[0], xy[1]);
    }
    const auto indices = vlr::triangulatePolygon(polygon);
    std::size_t total = 0;
    for (const auto& ring : polygon) {
        total += ring.size();
    }
    for (const auto index : indices) {
        if (index >= total) {
            __builtin_trap();
        }
    }
    return 0;
}
