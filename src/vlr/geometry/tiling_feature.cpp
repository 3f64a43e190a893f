/*
 * Walks all vertices of a projected feature, through its groups and their paths, to find its
 * bounding box or its size.
 */
#include <vlr/geometry/tiling_feature.hpp>

#include <algorithm>

namespace vlr::tiling {

void ProjectedFeature::updateBounds() {
    // Starts inverted so that the first vertex sets all four sides; a feature without vertices
    // keeps this inverted box.
    minX = minY = std::numeric_limits<double>::infinity();
    maxX = maxY = -std::numeric_limits<double>::infinity();
    for (const auto& group : groups) {
        for (const auto& path : group) {
            for (const auto& vertex : path.points) {
                minX = std::min(minX, vertex.x);
                minY = std::min(minY, vertex.y);
                maxX = std::max(maxX, vertex.x);
                maxY = std::max(maxY, vertex.y);
            }
        }
    }
}

std::size_t ProjectedFeature::vertexCount() const {
    std::size_t count = 0;
    for (const auto& group : groups) {
        for (const auto& path : group) {
            count += path.points.size();
        }
    }
    return count;
}

} // namespace vlr::tiling
