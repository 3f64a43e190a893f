#pragma once

#include <vlr/util/mat4.hpp>

#include <array>
#include <utility>

namespace vlr::util {

struct AxisAlignedBox {
    vec3 min{};
    vec3 max{};

    // Boxes that only touch intersect.
    bool intersects(const AxisAlignedBox& other) const;
};

enum class IntersectionResult : int {
    Separate = 0,
    Intersects = 1,
    Contains = 2,
};

// (min, max) of dot(point - origin, axis) over the points.
std::pair<double, double> projectPointsOnAxis(const std::array<vec3, 8>& points, const vec3& origin,
                                              const vec3& axis);

// The view volume in tile units of one zoom. Boxes tested against it are
// tiles: flat, so only their x and y extents count.
class Frustum {
public:
    struct Projection {
        vec3 axis;
        double min;
        double max;
    };

    static Frustum fromInverseProjection(const mat4& inverseProjection, bool flipY, double worldSize,
                                         double zoom);

    IntersectionResult intersects(const AxisAlignedBox& box) const;
    // Also tries the separating axes along the frustum's edges, which drops
    // boxes near its corners that the planes alone let through. Answers
    // Separate or Intersects.
    IntersectionResult intersectsPrecise(const AxisAlignedBox& box, bool edgeCasesOnly = false) const;

    const AxisAlignedBox& getBounds() const { return bounds_; }
    // Indices 0-3 on the near plane, 4-7 on the far plane.
    const std::array<vec3, 8>& getPoints() const { return points_; }
    // Normal and d: a point p is inside when normal . p + d >= 0.
    const std::array<vec4, 6>& getPlanes() const { return planes_; }

private:
    AxisAlignedBox bounds_;
    std::array<vec3, 8> points_{};
    std::array<vec4, 6> planes_{};
    std::array<Projection, 12> projections_{};
};

} // namespace vlr::util
