#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace vlr {

class SizeBinder;
class TransformState;
struct BucketSymbol;

// Where the glyphs of line labels go for the current camera. The label plane is the viewport in
// pixels (y down) for labels not pitched with the map, else the map plane in pixel units.
namespace SymbolProjection {

struct ProjectedPoint {
    Point<float> point;
    // The camera distance of the point.
    float w = 0;
};

// How far along its line a glyph was placed.
struct GlyphTileDistance {
    // Along the line from the anchor to the line point before the glyph, in tile units.
    float prevTileDistance = 0;
    // From that point to the glyph, in label-plane units.
    float lastSegmentViewportDistance = 0;
};

struct LineGlyph {
    Point<float> point;
    float angle = 0;
    std::optional<GlyphTileDistance> tileDistance;
    bool valid = false;
};

// Tile units to the label plane.
mat4 labelPlaneMatrix(const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                      const TransformState& state, float pixelsToTileUnits);
// The label plane to clip space.
mat4 labelPlaneToClipMatrix(const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                            const TransformState& state, float pixelsToTileUnits);

ProjectedPoint projectPoint(const Point<float>& point, const mat4& matrix);

// A point on the projected line beyond projectedPrevious, minLength away from it, standing in
// for a current point behind the camera.
Point<float> extendProjectedSegment(const Point<float>& previousTilePoint,
                                    const Point<float>& currentTilePoint,
                                    const Point<float>& projectedPrevious, const mat4& matrix,
                                    float minLength);

// The glyph offsetX along the line from the anchor, moved sideways by lineOffsetY; invalid when the
// line ends first.
LineGlyph placeGlyphOnLine(float offsetX, float lineOffsetX, float lineOffsetY, bool flip,
                           const Point<float>& projectedAnchor, const Point<float>& tileAnchor,
                           std::size_t segment, const GeometryCoordinates& line,
                           const std::vector<float>& tileDistances, const mat4& labelPlaneMatrix,
                           bool returnTileDistance);

// The first and the last glyph of a line label; none when either does not fit on the line. The
// line offsets are in label-plane units already.
std::optional<std::pair<LineGlyph, LineGlyph>>
placeEndGlyphs(float fontScale, float lineOffsetX, float lineOffsetY, bool flip,
               const Point<float>& projectedAnchor, const BucketSymbol& symbol, const mat4& labelPlaneMatrix,
               bool returnTileDistance);

enum class LineLabelResult : std::uint8_t {
    Placed = 0,
    NoRoom = 1,
    Flip = 2,
    // Horizontal text that would run too steeply: its vertical variant is to be drawn.
    Vertical = 3,
};

using DynamicVertices = gfx::VertexVector<SymbolDynamicVertex>;

// The point four times, one per corner of a quad.
void appendDynamicVertex(const Point<float>& point, float angle, DynamicVertices& vertices);
// Four vertices at minus infinity per glyph, which no viewport shows.
void hideGlyphVertices(std::size_t glyphCount, DynamicVertices& vertices);

// Appends the dynamic vertices of every glyph of a line label at its place along the line for the
// camera of the matrices, unless the label does not fit, must be flipped to read upright, or must
// be drawn vertically instead; then nothing is appended.
LineLabelResult placeGlyphsOnLine(const BucketSymbol& symbol, bool flip, bool keepUpright,
                                  const mat4& tileMatrix, const mat4& labelPlaneMatrix,
                                  const mat4& glCoordMatrix, DynamicVertices& vertices,
                                  const Point<float>& projectedAnchor, float fontSize, float aspectRatio);

// Rewrites the dynamic vertices of one buffer of a symbol bucket for the camera: every glyph of
// every bucket symbol placed along its line, or hidden; four vertices per glyph offset, in the
// order of the symbols, so that they stay parallel to the layout vertices.
void reprojectLabelsAlongLines(DynamicVertices& vertices, const std::vector<BucketSymbol>& symbols,
                               const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                               bool keepUpright, const OverscaledTileID& tileID, const SizeBinder& sizeBinder,
                               const TransformState& state);

} // namespace SymbolProjection
} // namespace vlr
