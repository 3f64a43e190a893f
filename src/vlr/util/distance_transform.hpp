#pragma once

#include <vlr/util/image.hpp>

#include <cstdint>

namespace vlr::util {

// The squared distance to the lower envelope of the parabolas rooted at f: d[q] = min over p of
// (q - p)^2 + f[p]. v holds n positions and z n + 1 boundaries (scratch).
void distanceTransform1D(const double* f, double* d, std::int32_t* v, double* z, std::uint32_t n);

// In place: every cell becomes the Euclidean distance to the nearest cell that held 0.
void distanceTransform2D(double* grid, std::uint32_t width, std::uint32_t height);

// A signed distance field of the coverage: 255 deep inside, 0 far outside, the edge near
// 255 * (1 - cutoff); radius is the distance in pixels that spans the whole range.
AlphaImage glyphDistanceTransform(const AlphaImage& image, double radius, double cutoff);

} // namespace vlr::util
