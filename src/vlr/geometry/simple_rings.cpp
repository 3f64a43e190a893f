/*
 * Decides in one sweep from left to right whether rings are free of crossings and touches, and
 * sorts them into outer rings and holes on the way. The rings are first cut down to their corners;
 * edges then enter and leave an ordered line as the sweep passes their ends, and only edges that
 * become neighbours on it are tested. The first meeting found ends the work with nothing. Nesting
 * is read off the same line, so it holds only if the sweep ends without a meeting.
 */
#include <vlr/geometry/simple_rings.hpp>

#include <vlr/geometry/edge_sweep.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/ring_corners.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

namespace vlr {

using sweep::Below;
using sweep::Edge;

std::optional<GeometryCollection> normalizeSimpleRings(const GeometryCollection& rings) {
    std::vector<GeometryCoordinates> corners;
    corners.reserve(rings.size());
    for (const GeometryCoordinates& ring : rings) {
        GeometryCoordinates kept = ringCorners(ring);
        if (kept.size() >= 3) {
            corners.push_back(std::move(kept));
        }
    }

    struct Vertex {
        std::int64_t x;
        std::uint32_t ring;
        std::uint32_t index;
    };
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;
    // The edge that leaves corner i of ring r has the number firstEdge[r] + i. Rings of 4 and 3
    // corners give firstEdge 0 and 4, so corner 0 of the second ring lies between edge 6, which
    // runs into it, and edge 4.
    std::vector<std::uint32_t> firstEdge;
    std::vector<bool> counterClockwise;
    firstEdge.reserve(corners.size());
    counterClockwise.reserve(corners.size());
    for (std::uint32_t r = 0; r < corners.size(); ++r) {
        const GeometryCoordinates& ring = corners[r];
        firstEdge.push_back(static_cast<std::uint32_t>(edges.size()));
        counterClockwise.push_back(ringTwiceArea(ring) > 0);
        for (std::uint32_t i = 0; i < ring.size(); ++i) {
            edges.push_back(sweep::edgeOf(ring[i], ring[(i + 1) % ring.size()], r, i));
            vertices.push_back({sweep::pointOf(ring[i]).x, r, i});
        }
    }
    std::sort(vertices.begin(), vertices.end(), [](const Vertex& a, const Vertex& b) { return a.x < b.x; });
    // One point twice: two rings touch, or one ring passes a point twice.
    if (std::adjacent_find(vertices.begin(), vertices.end(),
                           [](const Vertex& a, const Vertex& b) { return a.x == b.x; }) != vertices.end()) {
        return std::nullopt;
    }

    // Shamos and Hoey: if any two edges meet, two that meet are neighbours on
    // the sweep line at some moment before the sweep passes the first meeting.
    std::int64_t position = 0;
    // The order on the line is taken at position, so position has to move to a vertex before edges
    // are inserted there.
    std::set<std::uint32_t, Below> line(Below(edges, position));
    std::vector<std::set<std::uint32_t, Below>::iterator> onLine(edges.size(), line.end());
    const auto meetBesidesTheirCorner = [&](std::uint32_t a, std::uint32_t b) {
        const Edge& e = edges[a];
        const Edge& f = edges[b];
        if (e.ring == f.ring) {
            const std::size_t n = corners[e.ring].size();
            // Neighbours share a corner and, without collinear points, nothing else.
            if ((e.index + 1) % n == f.index || (f.index + 1) % n == e.index) {
                return false;
            }
        }
        return sweep::meet(e, f);
    };
    const auto meetsANeighbour = [&](std::set<std::uint32_t, Below>::iterator at) {
        if (at != line.begin() && meetBesidesTheirCorner(*std::prev(at), *at)) {
            return true;
        }
        const auto next = std::next(at);
        return next != line.end() && meetBesidesTheirCorner(*at, *next);
    };

    // Each ring's parent (the ring right around it) is found where the sweep
    // meets the ring first: the edge right below that corner is either the
    // lower side of the parent, or the upper side of a sibling.
    constexpr std::int32_t none = -1;
    std::vector<std::int32_t> parent(corners.size(), none);
    std::vector<std::uint32_t> depth(corners.size(), 0);
    std::vector<bool> seen(corners.size(), false);
    for (const Vertex& vertex : vertices) {
        position = vertex.x;
        const std::uint32_t n = static_cast<std::uint32_t>(corners[vertex.ring].size());
        const std::uint32_t first = firstEdge[vertex.ring];
        std::uint32_t starting[2];
        std::size_t starts = 0;
        // The edges into and out of the corner. Those that end here leave before others enter; the
        // two edges that close up over a removed one are new neighbours and need a test.
        for (const std::uint32_t edge : {first + (vertex.index + n - 1) % n, first + vertex.index}) {
            if (edges[edge].right.x != vertex.x) {
                starting[starts++] = edge;
                continue;
            }
            const auto next = line.erase(onLine[edge]);
            if (next != line.begin() && next != line.end() &&
                meetBesidesTheirCorner(*std::prev(next), *next)) {
                return std::nullopt;
            }
        }
        // Both edges go in before either is tested, so that each meets its final neighbours.
        for (std::size_t i = 0; i < starts; ++i) {
            onLine[starting[i]] = line.insert(starting[i]).first;
        }
        for (std::size_t i = 0; i < starts; ++i) {
            if (meetsANeighbour(onLine[starting[i]])) {
                return std::nullopt;
            }
        }
        // Vertices come sorted by x, so a ring is first met at its leftmost corner, where both its
        // edges start. Later corners may start two edges as well, hence seen.
        if (starts == 2 && !seen[vertex.ring]) {
            seen[vertex.ring] = true;
            const bool firstLower = line.key_comp()(starting[0], starting[1]);
            const auto lower = onLine[starting[firstLower ? 0 : 1]];
            if (lower != line.begin()) {
                const Edge& below = edges[*std::prev(lower)];
                // A counterclockwise ring has its inside on the left of its edges, thus above one
                // that runs rightward; a clockwise ring has it above one that runs leftward. The
                // ring below was met earlier, so its own parent and depth are already settled.
                const bool insideAbove = counterClockwise[below.ring] == below.rightward;
                parent[vertex.ring] =
                    insideAbove ? static_cast<std::int32_t>(below.ring) : parent[below.ring];
                if (parent[vertex.ring] != none) {
                    depth[vertex.ring] = depth[static_cast<std::size_t>(parent[vertex.ring])] + 1;
                }
            }
        }
    }

    // Under the even-odd rule, rings at an even depth bound the inside, the
    // others are holes of their parent.
    std::vector<std::vector<std::uint32_t>> holes(corners.size());
    // Three nested rings have depths 0, 1 and 2: the second is a hole of the first, the third an
    // outer ring again. An odd depth implies a parent, so the index is valid.
    for (std::uint32_t r = 0; r < corners.size(); ++r) {
        if (depth[r] % 2 == 1) {
            holes[static_cast<std::size_t>(parent[r])].push_back(r);
        }
    }
    GeometryCollection result;
    result.reserve(corners.size());
    const auto append = [&](std::uint32_t r, bool hole) {
        GeometryCoordinates& ring = corners[r];
        if (counterClockwise[r] == hole) {
            std::reverse(ring.begin(), ring.end());
        }
        ring.push_back(ring.front());
        result.push_back(std::move(ring));
    };
    for (std::uint32_t r = 0; r < corners.size(); ++r) {
        if (depth[r] % 2 == 0) {
            append(r, false);
            for (const std::uint32_t hole : holes[r]) {
                append(hole, true);
            }
        }
    }
    return result;
}

} // namespace vlr
