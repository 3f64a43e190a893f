#pragma once

#include <vlr/text/anchor.hpp>
#include <vlr/util/geometry.hpp>

namespace vlr {

// Whether the line bends less than the maximum angle (radians, summed over every window of corners
// under the label) along the label's length centred on the anchor. An anchor without a segment
// always fits, as does a label of no length; a line that ends under the label does not.
bool labelFitsMaxAngle(const GeometryCoordinates& line, const Anchor& anchor, float labelLength,
                       float windowSize, float maxAngle);

} // namespace vlr
