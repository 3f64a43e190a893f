/*
 * Turns a camera's inverse projection matrix into a view volume in tile units and tests flat tiles
 * against it. Frustum::fromInverseProjection does the costly work once: it unprojects eight
 * corners and derives from them the planes, the bounds and the extents along twelve extra axes.
 * intersects goes from the cheap bounds test to the planes, and intersectsPrecise adds the stored
 * axes. Both tests only read what was built.
 */
#include <vlr/util/bounding_volumes.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr::util {

namespace {

vec3 sub(const vec3& a, const vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const vec3& a, const vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The vector must not be zero: dividing by a zero length makes the components NaN.
vec3 normalize(const vec3& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// A tile's corners on the ground.
std::array<vec3, 4> groundCorners(const AxisAlignedBox& box) {
    return {{{box.min[0], box.min[1], 0},
             {box.max[0], box.min[1], 0},
             {box.max[0], box.max[1], 0},
             {box.min[0], box.max[1], 0}}};
}

} // namespace

bool AxisAlignedBox::intersects(const AxisAlignedBox& other) const {
    for (int axis = 0; axis < 3; ++axis) {
        // A gap on one axis is enough to separate the boxes: x ranges [0, 1] and [2, 3] end the
        // test whatever y and z are.
        if (min[axis] > other.max[axis] || other.min[axis] > max[axis]) {
            return false;
        }
    }
    return true;
}

std::pair<double, double> projectPointsOnAxis(const std::array<vec3, 8>& points, const vec3& origin,
                                              const vec3& axis) {
    double lo = std::numeric_limits<double>::max();
    // The upper end starts at -max(), since min() of a double is the smallest positive number, not
    // the lowest one.
    double hi = -std::numeric_limits<double>::max();
    for (const vec3& point : points) {
        const double projected = dot(sub(point, origin), axis);
        lo = std::min(lo, projected);
        hi = std::max(hi, projected);
    }
    return {lo, hi};
}

Frustum Frustum::fromInverseProjection(const mat4& inverseProjection, bool flipY, double worldSize,
                                       double zoom) {
    static constexpr std::array<std::array<double, 3>, 8> clipCorners = {{
        {-1, 1, -1},
        {1, 1, -1},
        {1, -1, -1},
        {-1, -1, -1},
        {-1, 1, 1},
        {1, 1, 1},
        {1, -1, 1},
        {-1, -1, 1},
    }};
    const double scale = std::pow(2.0, zoom);

    Frustum frustum;
    for (size_t i = 0; i < clipCorners.size(); ++i) {
        vec4 p{clipCorners[i][0], clipCorners[i][1], clipCorners[i][2], 1};
        matrix::transformMat4(p, p, inverseProjection);
        const double w = p[3];
        for (int c = 0; c < 3; ++c) {
            // Dividing by w undoes the perspective; world pixels then become tile units: with
            // worldSize 512 and zoom 1, 256 becomes 256 / 512 * 2 = 1.
            frustum.points_[i][c] = p[c] / w / worldSize * scale;
        }
    }

    // Three corners of each face, in a winding that makes its normal point inwards. In clip space
    // the faces are bottom, left, right, top, near and far.
    std::array<std::array<int, 3>, 6> triples = {
        {{3, 2, 6}, {0, 3, 7}, {2, 1, 5}, {0, 4, 5}, {0, 1, 2}, {6, 5, 4}}};
    for (size_t i = 0; i < triples.size(); ++i) {
        auto [a, b, c] = triples[i];
        // Swapping b and c negates the cross product, so the normals still point inwards when the
        // y axis is mirrored.
        if (flipY) {
            std::swap(b, c);
        }
        const vec3& pa = frustum.points_[a];
        const vec3& pb = frustum.points_[b];
        const vec3& pc = frustum.points_[c];
        const vec3 normal = normalize(cross(sub(pa, pb), sub(pc, pb)));
        // This d makes normal . p + d zero at pb, and so on the whole plane.
        frustum.planes_[i] = {normal[0], normal[1], normal[2], -dot(normal, pb)};
    }

    frustum.bounds_.min = frustum.points_[0];
    frustum.bounds_.max = frustum.points_[0];
    for (const vec3& point : frustum.points_) {
        for (int c = 0; c < 3; ++c) {
            frustum.bounds_.min[c] = std::min(frustum.bounds_.min[c], point[c]);
            frustum.bounds_.max[c] = std::max(frustum.bounds_.max[c], point[c]);
        }
    }

    const auto& p = frustum.points_;
    const std::array<vec3, 6> edges = {sub(p[2], p[3]), sub(p[0], p[3]), sub(p[4], p[0]),
                                       sub(p[5], p[1]), sub(p[6], p[2]), sub(p[7], p[3])};
    for (size_t i = 0; i < edges.size(); ++i) {
        const vec3& e = edges[i];
        // The cross products of the x and y unit vectors, along which a tile's edges run, with the
        // frustum edge. They need no unit length, because the frustum and the tile are projected
        // on the same axis.
        const vec3 axes[2] = {{0, -e[2], e[1]}, {e[2], 0, -e[0]}};
        for (int j = 0; j < 2; ++j) {
            const auto [lo, hi] = projectPointsOnAxis(p, p[0], axes[j]);
            frustum.projections_[2 * i + j] = {axes[j], lo, hi};
        }
    }
    return frustum;
}

IntersectionResult Frustum::intersects(const AxisAlignedBox& box) const {
    // This is the one step that reads the box's z: its z range must meet that of the bounds, while
    // the corners below lie at z = 0.
    if (!bounds_.intersects(box)) {
        return IntersectionResult::Separate;
    }

    const auto corners = groundCorners(box);
    bool inside = true;
    for (const vec4& plane : planes_) {
        int count = 0;
        for (const vec3& corner : corners) {
            // Boxes that touch a plane within rounding count as inside it.
            if (plane[0] * corner[0] + plane[1] * corner[1] + plane[2] * corner[2] + plane[3] >= -1e-10) {
                ++count;
            }
        }
        // A tile wholly behind one plane is outside. One whose corners lie behind different planes
        // passes here even if it misses the volume.
        if (count == 0) {
            return IntersectionResult::Separate;
        }
        if (count != 4) {
            inside = false;
        }
    }
    return inside ? IntersectionResult::Contains : IntersectionResult::Intersects;
}

IntersectionResult Frustum::intersectsPrecise(const AxisAlignedBox& box, bool edgeCasesOnly) const {
    // With edgeCasesOnly the bounds and planes are not tried, so the answer then rests on the
    // projections alone.
    if (!edgeCasesOnly && intersects(box) == IntersectionResult::Separate) {
        return IntersectionResult::Separate;
    }

    const auto corners = groundCorners(box);
    for (const Projection& projection : projections_) {
        double lo = std::numeric_limits<double>::max();
        double hi = -std::numeric_limits<double>::max();
        for (const vec3& corner : corners) {
            // The origin must be points_[0], from which the stored ranges were measured.
            const double projected = dot(sub(corner, points_[0]), projection.axis);
            lo = std::min(lo, projected);
            hi = std::max(hi, projected);
        }
        // With a frustum range of [0, 4], a tile at [5, 6] is separate, and one at [4, 6] still
        // intersects.
        if (projection.max < lo || hi < projection.min) {
            return IntersectionResult::Separate;
        }
    }
    return IntersectionResult::Intersects;
}

} // namespace vlr::util
