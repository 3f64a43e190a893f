/*
 * Rates the vertices of a line by how far each stands out, and measures the point-to-segment
 * distance that the rating rests on. Sections of the line wait on an explicit stack; each is split
 * at its farthest vertex until its vertices lie close enough to the chord.
 */
#include <vlr/geometry/simplify.hpp>

#include <cstddef>

namespace vlr::tiling {

double squaredSegmentDistance(const Vertex& p, const Vertex& a, const Vertex& b) {
    double x = a.x;
    double y = a.y;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (dx != 0 || dy != 0) {
        // t is the place of p's projection along a-b. With a (0,0), b (4,0) and p (6,3), t is 1.5,
        // so b is nearest and the result is 4 + 9 = 13.
        const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        if (t > 1) {
            x = b.x;
            y = b.y;
        } else if (t > 0) {
            x += dx * t;
            y += dy * t;
        }
    }
    const double ex = p.x - x;
    const double ey = p.y - y;
    return ex * ex + ey * ey;
}

void markImportance(std::vector<Vertex>& points, double sqTolerance) {
    if (points.empty()) {
        return;
    }
    const std::size_t last = points.size() - 1;
    points[0].importance = alwaysKept;
    points[last].importance = alwaysKept;

    struct Section {
        std::size_t first;
        std::size_t last;
    };
    std::vector<Section> sections;
    if (last > 1) {
        sections.push_back({0, last});
    }
    while (!sections.empty()) {
        const Section section = sections.back();
        sections.pop_back();
        // Lower than a squared distance can be, so the first inner vertex is taken even at 0; on a
        // tie the earlier one stays.
        double farthest = -1;
        std::size_t index = section.first;
        for (std::size_t i = section.first + 1; i < section.last; ++i) {
            const double d = squaredSegmentDistance(points[i], points[section.first], points[section.last]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        if (farthest <= sqTolerance) {
            continue;
        }
        // The vertex's own distance, not capped at that of the vertex that opened the section: a
        // coarse zoom may keep a vertex and drop the one it was found under.
        points[index].importance = farthest;
        // Only halves with an inner vertex are pushed. Both are shorter than the section, so the
        // loop ends.
        if (index - section.first > 1) {
            sections.push_back({section.first, index});
        }
        if (section.last - index > 1) {
            sections.push_back({index, section.last});
        }
    }
}

} // namespace vlr::tiling
