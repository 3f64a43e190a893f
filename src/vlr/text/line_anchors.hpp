#pragma once

#include <vlr/text/anchor.hpp>
#include <vlr/util/geometry.hpp>

#include <optional>

namespace vlr {

// Anchors for a label along the line, every spacing, inside the tile, never where the label would
// overhang an end of the line or the line bends beyond the maximum angle (radians). Lengths are in
// tile units; the label's extents are the shaped text's and icon's, scaled by the box scale.
// Non-finite input, or a spacing that does not advance along the line, gives no anchors.
Anchors lineAnchors(const GeometryCoordinates& line, float spacing, float maxAngle, float textLeft,
                    float textRight, float iconLeft, float iconRight, float glyphSize, float boxScale,
                    float overscaling);

// Anchors every spacing (one tile unit at least) from the offset on. A line that does not continue
// into a neighbouring tile and gets none tries once more from its middle.
Anchors resampleLineAnchors(const GeometryCoordinates& line, bool continuedLine, bool placeAtMiddle,
                            float offset, float spacing, float angleWindowSize, float maxAngle,
                            float labelLength);

// The anchor at the middle of the line, when the label fits its bends there.
std::optional<Anchor> centerLineAnchor(const GeometryCoordinates& line, float maxAngle, float textLeft,
                                       float textRight, float iconLeft, float iconRight, float glyphSize,
                                       float boxScale);

} // namespace vlr
