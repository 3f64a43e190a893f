#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vlr {

// Triangulates one polygon: its outer ring, then its holes (rings closed or
// open, of either winding). The indices count every input point in ring
// order, a ring's closing point included; each triple is one triangle with a
// positive ringSignedArea. Degenerate, touching and self-intersecting rings
// still give triangles; a polygon without area gives none. Never throws.
// Any thread; small, bounded stack use.
std::vector<std::uint32_t> triangulatePolygon(const GeometryCollection& polygon);

// triangulatePolygon for polygon after polygon on one thread (a bucket's, a
// worker's): the working memory and the output stay from one call to the
// next instead of being allocated for each polygon. What a polygon of more
// than 4,096 points made stays only until 64 polygons in a row of at most that
// many have followed it, or until releaseLarge: large polygons a few features
// apart allocate once, and no thread holds a large polygon's memory past the
// 64 small ones after.
class PolygonTriangulator {
public:
    PolygonTriangulator();
    ~PolygonTriangulator();
    PolygonTriangulator(const PolygonTriangulator&) = delete;
    PolygonTriangulator& operator=(const PolygonTriangulator&) = delete;

    // The indices triangulatePolygon gives; valid until the next call.
    const std::vector<std::uint32_t>& triangulate(const GeometryCollection& polygon);
    // The same for a polygon whose rings lie in a row of a larger collection.
    const std::vector<std::uint32_t>& triangulate(std::span<const GeometryCoordinates> polygon);
    // The bytes of working memory and output held for the next call.
    std::size_t workingMemory() const;
    // Gives back at once what a polygon of more than 4,096 points made, the
    // output of the last call among it; keeps what small ones use.
    void releaseLarge();

private:
    class Impl;
    friend std::vector<std::uint32_t> triangulatePolygon(const GeometryCollection& polygon);
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
