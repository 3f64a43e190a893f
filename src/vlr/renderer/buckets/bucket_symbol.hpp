#pragma once

#include <vlr/text/shaping.hpp>
#include <vlr/util/geometry.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vlr {

// One drawn glyph run or icon of a symbol bucket: where it is attached, the line it may follow and
// what placement decided about it.
struct BucketSymbol {
    // Tile units.
    Point<float> anchorPoint;
    // Index of the line point that starts the anchor's segment; 0 without one.
    std::size_t segment = 0;
    float lowerSize = 0;
    float upperSize = 0;
    // The symbol's text or icon offset, in glyph units.
    std::array<float, 2> lineOffset{};
    // Icons: none, or vertical for the icon beside vertical text. Horizontal text: the instance's
    // orientations; vertical text: vertical.
    WritingModeType writingMode = WritingModeType::None;
    GeometryCoordinates line;
    // Text only: along the line, in tile units, from the anchor to every point of the line.
    std::vector<float> tileDistances;
    // One x offset per quad, in quad order.
    std::vector<float> glyphOffsets;
    bool hidden = false;
    std::size_t vertexStartIndex = 0;
    std::uint32_t crossTileID = 0;
    std::optional<WritingModeType> placedOrientation;
    float angle = 0;
    // Text only: the icon symbol of the same instance.
    std::optional<std::size_t> placedIconIndex;
};

} // namespace vlr
