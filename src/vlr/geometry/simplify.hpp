#pragma once

#include <vlr/geometry/tiling_feature.hpp>

#include <vector>

namespace vlr::tiling {

// Douglas-Peucker importance: the ends become alwaysKept, and every other
// vertex the squared distance from the chord of the section it split, so
// that one pass serves every zoom: a zoom keeps the vertices above its own
// squared tolerance. Sections whose vertices all lie within sqTolerance of
// their chord are not refined: their vertices keep importance 0. Iterative,
// for long lines on small stacks.
void markImportance(std::vector<Vertex>& points, double sqTolerance);

// Squared distance from p to the segment a-b (to a when a and b coincide).
double squaredSegmentDistance(const Vertex& p, const Vertex& a, const Vertex& b);

} // namespace vlr::tiling
