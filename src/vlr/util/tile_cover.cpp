/*
 * Finds the map tiles touched by a camera view, by latitude and longitude bounds, or by a
 * geometry, working in tile units of the requested zoom. The view cover walks a quadtree down from
 * whole-world roots and tests each box against the frustum. The bounds cover projects the corners,
 * cuts the rectangle into two triangles and collects their tiles row by row; both of these return
 * a finished list, nearest to the centre first. The geometry cover is lazy: it cuts shapes into
 * chains of rising y, files them by first row, and scans one row at a time into column spans that
 * next hands out from west to east.
 */
#include <vlr/util/tile_cover.hpp>

#include <vlr/util/bounding_volumes.hpp>
#include <vlr/util/tile_cover_impl.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

namespace vlr::util {

namespace {

constexpr double pi = std::numbers::pi;

// Tile units of zoom z, x eastwards from -180 and y southwards from the
// northern Mercator limit.
Point<double> project(const LatLng& latLng, uint8_t z) {
    // At zoom 1, f is 2/360, so longitude 0 and latitude 0 come out at (1, 1), the corner shared
    // by the four tiles.
    const double f = double(uint64_t(1) << z) / 360.0;
    // The clamp keeps the logarithm finite: at latitude -90 the tangent would be 0 and y infinite.
    const double latitude = std::clamp(latLng.latitude(), -LATITUDE_MAX, LATITUDE_MAX);
    return {f * (latLng.longitude() + 180),
            f * (180 - std::log(std::tan(pi / 4 + latitude * pi / 360)) * 180 / pi)};
}

// Whether bounds without height at this latitude, projected to y, lie on a
// row border; the edges of the Mercator square count as borders, although
// their projection comes out only close to 0 or 2^z.
bool onRowBorder(double latitude, double y) {
    return std::abs(latitude) >= LATITUDE_MAX || y == std::floor(y);
}

// ---- View cover

struct Node {
    // Measured in tiles of the requested zoom z, whatever the node's own zoom, so that it compares
    // directly with the frustum and the centre. By contrast, x and y below count tiles of the
    // node's own zoom.
    AxisAlignedBox box;
    uint8_t zoom;
    uint32_t x;
    uint32_t y;
    int16_t wrap;
    // Copied into the children: once a box lies wholly inside the frustum, nothing beneath it is
    // tested again.
    bool fullyVisible;
};

struct ResultTile {
    OverscaledTileID id;
    double sqrDist;
};

// ---- Bounds cover

struct ScanEdge {
    double x0, y0, x1, y1, dx, dy;

    // Orders the ends so that y0 <= y1, which makes dy non-negative; the scan steps rely on this
    // when they clamp to an edge's ends.
    ScanEdge(Point<double> a, Point<double> b) {
        if (a.y > b.y) {
            std::swap(a, b);
        }
        x0 = a.x;
        y0 = a.y;
        x1 = b.x;
        y1 = b.y;
        dx = x1 - x0;
        dy = y1 - y0;
    }
};

using ScanReport = std::function<void(int32_t x0, int32_t x1, int32_t y)>;

// Reports the rows of shortEdge, each with the columns between the two edges. The edges must share
// an end, longEdge must span at least the height of shortEdge, and neither may be flat, since both
// heights are divided by.
void scanSpans(ScanEdge longEdge, ScanEdge shortEdge, int32_t rowLimit, const ScanReport& report) {
    // Rows are half-open and clipped to the world: an edge from y 1.2 to 3.5 gives rows 1 to 3,
    // one ending exactly at 3 stops after row 2.
    const int32_t yStart = std::max(int32_t(std::floor(shortEdge.y0)), 0);
    const int32_t yEnd = std::min(rowLimit, int32_t(std::ceil(shortEdge.y1)));

    // The sides are told apart at the end the edges do not share, by comparing x at equal height.
    // With a long edge from (0, 0) to (4, 4) and a short one from (0, 0) to (3, 1), the long edge
    // is at x = 1 when y = 1, so the short one is on the right.
    const bool sameStart = longEdge.x0 == shortEdge.x0 && longEdge.y0 == shortEdge.y0;
    const bool shortIsRight = sameStart
                                  ? longEdge.x0 + longEdge.dx * shortEdge.dy / longEdge.dy < shortEdge.x1
                                  : shortEdge.x0 > longEdge.x1 - longEdge.dx * shortEdge.dy / longEdge.dy;
    const ScanEdge& right = shortIsRight ? shortEdge : longEdge;
    const ScanEdge& left = shortIsRight ? longEdge : shortEdge;

    // An edge's end is taken as given: x0 + dx / dy * dy may round past a
    // tile border that x1 lies on, and add a column beyond the bounds.
    const auto xAt = [](const ScanEdge& edge, double t) {
        return t >= edge.dy ? edge.x1 : edge.x0 + edge.dx / edge.dy * std::max(t, 0.0);
    };
    for (int32_t y = yStart; y < yEnd; ++y) {
        // Each side is taken where it reaches furthest out within the row.
        const double rightX = xAt(right, y + (right.dx > 0 ? 1 : 0) - right.y0);
        const double leftX = xAt(left, y + (left.dx < 0 ? 1 : 0) - left.y0);
        // The column range is half-open too. A side running exactly along a column border gives
        // equal values here, and the receiver has to drop such an empty range.
        report(int32_t(std::floor(leftX)), int32_t(std::ceil(rightX)), y);
    }
}

// Splits the triangle at its middle corner and scans the longest edge against each of the other
// two. The row holding that corner can be reported by both scans, so the receiver must expect
// repeated tiles.
void scanTriangle(Point<double> a, Point<double> b, Point<double> c, int32_t rowLimit,
                  const ScanReport& report) {
    ScanEdge ab(a, b), bc(b, c), ca(c, a);
    // The edge spanning the most rows runs along one side of every row.
    if (bc.dy > ab.dy) {
        std::swap(ab, bc);
    }
    if (ca.dy > ab.dy) {
        std::swap(ab, ca);
    }
    // A flat edge encloses no rows of its own. A non-zero height here also proves that ab, which
    // is at least as high, can be divided by.
    if (bc.dy != 0) {
        scanSpans(ab, bc, rowLimit, report);
    }
    if (ca.dy != 0) {
        scanSpans(ab, ca, rowLimit, report);
    }
}

// ---- Geometry cover

void addBound(BoundsMap& map, ScanBound&& bound, uint8_t z) {
    // Chains starting north of the world are filed under row 0. Those starting south of it go
    // under row 2^z, which hasNext refuses to hand out. The first point must be the chain's
    // northernmost for this key to be right.
    const double limit = double(uint64_t(1) << z);
    const auto row = uint32_t(std::floor(std::clamp(bound.points.front().y, 0.0, limit)));
    map[row].push_back(std::move(bound));
}

// Cuts a line or ring into chains whose y never falls and files each one by its first row. Such a
// chain crosses a row in one continuous stretch, which lets scanRow walk it forwards once without
// going back.
template <typename Points>
void buildScanBounds(BoundsMap& map, const Points& input, bool closed, bool projectPoints, uint8_t z) {
    std::vector<Point<double>> points;
    points.reserve(input.size() + 1);
    for (const auto& p : input) {
        // Geometry points carry longitude in x and latitude in y, whereas LatLng takes the
        // latitude first.
        points.push_back(projectPoints ? project(LatLng(p.y, p.x), z) : Point<double>(p.x, p.y));
    }
    if (points.size() < 2) {
        return;
    }

    if (closed) {
        // Rings are walked as closed loops; an input ring that does not
        // repeat its first point would otherwise lose its closing edge.
        if (points.front() != points.back()) {
            points.push_back(points.front());
        }
        // Start at a local minimum of y so that no chain wraps past the end.
        const size_t size = points.size();
        // Heights 2, 3, 1, 2 become 1, 2, 3, 1: the repeated end point is dropped before rotating
        // and the new first point is appended afterwards, so the ring stays closed without a
        // doubled point. In a flat bottom, its last point is chosen. A ring with all heights equal
        // keeps its order.
        for (size_t i = 0; i < size; ++i) {
            const Point<double>& prev = i == 0 ? points[size - 2] : points[i - 1];
            const Point<double>& next = i == size - 1 ? points[1] : points[i + 1];
            if (prev.y >= points[i].y && points[i].y < next.y) {
                points.pop_back();
                std::rotate(points.begin(), points.begin() + (i == size - 1 ? 0 : i), points.end());
                points.push_back(points.front());
                break;
            }
        }
    }

    const size_t last = points.size() - 1;
    size_t start = 0;
    while (start < last) {
        size_t end = start;
        // Flat segments join the rising chain, as the falling test below is strict. Neighbouring
        // chains share their turning point, so no segment between them is lost.
        while (end < last && points[end + 1].y >= points[end].y) {
            ++end;
        }
        if (end > start) {
            ScanBound bound;
            bound.points.assign(points.begin() + start, points.begin() + end + 1);
            bound.winding = true;
            addBound(map, std::move(bound), z);
        }
        start = end;

        while (end < last && points[end + 1].y < points[end].y) {
            ++end;
        }
        if (end > start) {
            ScanBound bound;
            // A falling chain is stored back to front, so it too runs from north to south; its
            // original direction survives only in winding. Heights 1, 2, 3, 1 thus give a rising
            // chain 1, 2, 3 and a reversed one 1, 3.
            bound.points.assign(points.rbegin() + (last - end), points.rbegin() + (last - start) + 1);
            bound.winding = false;
            addBound(map, std::move(bound), z);
        }
        start = end;
    }
}

void addPoint(BoundsMap& map, Point<double> point, bool projectPoint, uint8_t z) {
    if (projectPoint) {
        point = project(LatLng(point.y, point.x), z);
    }
    // A point on the world's south edge lies in the last row.
    const double lastRow = double((uint64_t(1) << z) - 1);
    ScanBound bound;
    // The point is doubled to form a segment without length, because scanRow reads points in
    // pairs. It then passes through the same row scan as a line.
    bound.points = {point, point};
    const auto row = uint32_t(std::floor(std::clamp(point.y, 0.0, lastRow)));
    map[row].push_back(std::move(bound));
}

} // namespace

// ---- View cover

std::vector<OverscaledTileID> tileCover(const TileCoverParameters& parameters, uint8_t z,
                                        std::optional<uint8_t> overscaledZ) {
    const TransformState& state = parameters.transformState;
    // An overscaled zoom below z is raised to z.
    const uint8_t targetZ = overscaledZ ? std::max(*overscaledZ, z) : z;
    const double numTiles = std::ldexp(1.0, z);
    const Size size = state.getSize();
    // Without a viewport there is no projection and nothing is seen.
    if (size.isEmpty()) {
        return {};
    }

    const TileCoordinate centre =
        state.screenCoordinateToTileCoordinate({size.width / 2.0, size.height / 2.0}, z);
    state.updateMatricesIfNeeded();
    const Frustum frustum = Frustum::fromInverseProjection(state.getInverseProjectionMatrix(),
                                                           state.getViewportMode() == ViewportMode::FlippedY,
                                                           state.getScale() * 512, z);

    const double radius = std::max(parameters.tileLodMinRadius, 1.0);
    const bool pitched = state.getPitch() > parameters.tileLodPitchThreshold;

    std::vector<Node> stack;
    stack.reserve(128);
    // Each root is a whole copy of the world, shifted by its wrap: at z = 2, wrap -1 covers x from
    // -4 to 0. The box has no height, so the tiles are tested as flat ground.
    const auto root = [&](int16_t wrap) {
        stack.push_back(
            {{{wrap * numTiles, 0, 0}, {(wrap + 1) * numTiles, numTiles, 0}}, 0, 0, 0, wrap, false});
    };
    // Wrap 0 goes last so that it comes off the stack first.
    for (int16_t wrap = 1; wrap <= 3; ++wrap) {
        root(int16_t(-wrap));
        root(wrap);
    }
    root(0);

    std::vector<ResultTile> result;
    while (!stack.empty()) {
        Node node = stack.back();
        stack.pop_back();

        // A separate box drops its whole subtree, and a contained one spares its descendants the
        // test.
        if (!node.fullyVisible) {
            const IntersectionResult intersection = frustum.intersects(node.box);
            if (intersection == IntersectionResult::Separate) {
                continue;
            }
            node.fullyVisible = intersection == IntersectionResult::Contains;
        }

        bool far = false;
        if (node.zoom < z && pitched) {
            // Clamping the centre into the box gives the box's nearest point, so the distance is 0
            // for the node that holds the centre.
            const double px = std::clamp(centre.x, node.box.min[0], node.box.max[0]);
            const double py = std::clamp(centre.y, node.box.min[1], node.box.max[1]);
            const double distance = std::max(std::abs(centre.x - px), std::abs(centre.y - py));
            // The allowance grows with the node's size, so larger tiles are accepted only further
            // away. With z = 4, radius 1 and scale 1, a zoom 2 node stays whole beyond 1 + 4 - 2 =
            // 3 tiles, a zoom 3 node beyond 1. As radius is at least 1, the node under the centre
            // is always split.
            far = distance * parameters.tileLodScale > radius + std::ldexp(1.0, z - node.zoom) - 2;
        }

        if (node.zoom < z && !far) {
            const double midX = (node.box.min[0] + node.box.max[0]) / 2;
            const double midY = (node.box.min[1] + node.box.max[1]) / 2;
            // The low bit of i picks the east half and the high bit the south half: i = 2 is the
            // southwest child, with cx = 0 and cy = 1.
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t cx = i % 2;
                const uint32_t cy = i / 2;
                Node child = node;
                child.zoom = node.zoom + 1;
                child.x = node.x * 2 + cx;
                child.y = node.y * 2 + cy;
                child.box.min[0] = cx ? midX : node.box.min[0];
                child.box.max[0] = cx ? node.box.max[0] : midX;
                child.box.min[1] = cy ? midY : node.box.min[1];
                child.box.max[1] = cy ? node.box.max[1] : midY;
                stack.push_back(child);
            }
            continue;
        }

        // The first test can let through a box that this one rejects, so tiles about to be kept
        // are checked once more unless they are known to lie wholly inside.
        if (!node.fullyVisible && frustum.intersectsPrecise(node.box, true) == IntersectionResult::Separate) {
            continue;
        }

        // The distance runs from the tile's middle in tiles of zoom z, so
        // that tiles of lower zoom sort by where they lie.
        const double dx = (node.box.min[0] + node.box.max[0]) / 2 - centre.x;
        const double dy = (node.box.min[1] + node.box.max[1]) / 2 - centre.y;
        // Only tiles at z take the overscaled zoom. With z = 14 and overscaledZ = 16, a zoom 14
        // tile is marked 16, while a distant zoom 12 tile keeps 12.
        const uint8_t overscaled = node.zoom == z ? targetZ : node.zoom;
        result.push_back({{overscaled, node.wrap, {node.zoom, node.x, node.y}}, dx * dx + dy * dy});
    }

    std::sort(result.begin(), result.end(),
              [](const ResultTile& a, const ResultTile& b) { return a.sqrDist < b.sqrDist; });
    std::vector<OverscaledTileID> ids;
    ids.reserve(result.size());
    for (const ResultTile& tile : result) {
        ids.push_back(tile.id);
    }
    return ids;
}

// ---- Bounds cover

std::vector<UnwrappedTileID> tileCover(const LatLngBounds& bounds, uint8_t z) {
    // Bounds with west above east give no tiles here; a range across the antimeridian has to be
    // passed with its east end beyond 180.
    if (bounds.south() > bounds.north() || bounds.west() > bounds.east() || bounds.south() > LATITUDE_MAX ||
        bounds.north() < -LATITUDE_MAX) {
        return {};
    }

    const double south = std::max(bounds.south(), -LATITUDE_MAX);
    const double north = std::min(bounds.north(), LATITUDE_MAX);
    const Point<double> nw = project(LatLng(north, bounds.west()), z);
    const Point<double> ne = project(LatLng(north, bounds.east()), z);
    const Point<double> se = project(LatLng(south, bounds.east()), z);
    const Point<double> sw = project(LatLng(south, bounds.west()), z);
    // Projects the middle latitude, which is not the middle of the projected rectangle; it serves
    // only to order the result.
    const Point<double> c = project(LatLng((south + north) / 2, (bounds.west() + bounds.east()) / 2), z);

    // Signed to match the scan's row type, so z must stay below 31.
    const auto n = int32_t(uint32_t(1) << z);
    struct Entry {
        int32_t x, y;
        double sqrDist;
    };
    std::vector<Entry> entries;
    // Gathers tiles without looking for repeats. Columns may be negative or beyond n, as they
    // carry the world copy; rows may not, and a row equal to n is folded into the last one when
    // the ids are built.
    const ScanReport report = [&](int32_t x0, int32_t x1, int32_t y) {
        if (y < 0 || x0 >= x1 || y > n) {
            return;
        }
        for (int32_t x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - c.x;
            const double dy = y + 0.5 - c.y;
            entries.push_back({x, y, dx * dx + dy * dy});
        }
    };
    if (nw.y == sw.y) {
        // Bounds without height have no triangle rows: they touch the row
        // they lie in, and none when they lie on a row border.
        if (!onRowBorder(south, nw.y)) {
            report(int32_t(std::floor(nw.x)), int32_t(std::ceil(ne.x)), int32_t(std::floor(nw.y)));
        }
    } else {
        // The halves meet along the diagonal from nw to se, and tiles crossed by it are reported
        // by both.
        scanTriangle(nw, ne, se, n, report);
        scanTriangle(se, sw, nw, n, report);
    }

    // Copies of a tile have the same distance, and the ties on x and y bring them next to each
    // other, which std::unique needs. It also makes the order of equally distant tiles fixed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.sqrDist, a.x, a.y) < std::tie(b.sqrDist, b.x, b.y);
    });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.x == b.x && a.y == b.y; }),
                  entries.end());

    std::vector<UnwrappedTileID> ids;
    ids.reserve(entries.size());
    for (const Entry& entry : entries) {
        ids.emplace_back(z, entry.x, uint32_t(std::clamp(entry.y, 0, n - 1)));
    }
    return ids;
}

// Computes the count from the corner tiles instead of building the cover. Unlike the cover of the
// same bounds, it reads west above east as a range across the antimeridian.
uint64_t tileCount(const LatLngBounds& bounds, uint8_t z) {
    if (z == 0) {
        return 1;
    }
    const double f = double(uint64_t(1) << z) / 360.0;
    const auto n = int64_t(1) << z;
    const auto x0 = int64_t(std::floor(f * (bounds.west() + 180)));
    // At z = 2, west -90 and east 90 project to 1 and 3, so the columns run from 1 to 3 - 1 = 2.
    const auto x1 = int64_t(std::ceil(f * (bounds.east() + 180))) - 1;
    // Latitudes at or beyond the limits lie on the world's edges.
    const auto rowY = [&](double latitude) {
        if (latitude >= LATITUDE_MAX) {
            return 0.0;
        }
        if (latitude <= -LATITUDE_MAX) {
            return double(n);
        }
        return project(LatLng(latitude, 0), z).y;
    };
    const double yNorth = rowY(bounds.north());
    const double ySouth = rowY(bounds.south());
    // Rows and columns end where the cover ends: an edge lying exactly on
    // a tile border does not take the tile beyond it.
    // Compared before clamping, so that bounds without height on a row
    // border, the world's edges included, count no row.
    int64_t yn = int64_t(std::floor(yNorth));
    // The last row is inclusive: a south edge exactly at 3 gives 2, one at 3.2 gives 3.
    int64_t ys = int64_t(std::ceil(ySouth)) - 1;
    if (ys < yn) {
        return 0;
    }
    yn = std::clamp(yn, int64_t(0), n - 1);
    ys = std::clamp(ys, int64_t(0), n - 1);

    int64_t width;
    if (x0 <= x1) {
        width = x1 - x0 + 1;
    } else if (bounds.west() <= bounds.east()) {
        width = 0; // no width, on a tile border
    } else {
        // Adds the columns from x0 to the world's east edge to those from its west edge to x1. At
        // z = 2, west 100 and east -100 give x0 = 3 and x1 = 0, hence 0 + (4 - 3) + 1 = 2 columns.
        width = x1 + (n - x0) + 1;
    }
    if (width <= 0) {
        return 0;
    }
    return uint64_t(width) * uint64_t(ys - yn + 1);
}

// Walks the whole cover, so the time taken grows with the number of tiles.
uint64_t tileCount(const Geometry& geometry, uint8_t z) {
    uint64_t count = 0;
    TileCover cover(geometry, z, true);
    while (cover.next()) {
        ++count;
    }
    return count;
}

// ---- Geometry cover

double ScanBound::interpolate(uint32_t y) const {
    const Point<double>& p0 = points[currentPoint];
    const Point<double>& p1 = points[currentPoint + 1];
    if (p1.x == p0.x) {
        return p0.x;
    }
    // A flat segment has no slope to divide by, so one end is chosen: at height 2.5, border 2
    // gives the first point and border 3 the second.
    if (p1.y == p0.y) {
        return p0.y < y ? p1.x : p0.x;
    }
    if (p0.y > y) {
        return p0.x;
    }
    if (p1.y < y) {
        return p1.x;
    }
    return p0.x + (p1.x - p0.x) / (p1.y - p0.y) * (y - p0.y);
}

// Files the shape's chains and moves straight to the first row with tiles, so that hasNext can
// answer before any call of next. A geometry that files nothing leaves the cover empty.
TileCover::Impl::Impl(uint8_t z, const Geometry& geometry, bool project)
    : zoom_(z) {
    std::visit(
        [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Point<double>>) {
                addPoint(boundsMap_, shape, project, z);
            } else if constexpr (std::is_same_v<T, MultiPoint<double>>) {
                for (const auto& point : shape) {
                    addPoint(boundsMap_, point, project, z);
                }
            } else if constexpr (std::is_same_v<T, LineString<double>>) {
                buildScanBounds(boundsMap_, shape, false, project, z);
            } else if constexpr (std::is_same_v<T, MultiLineString<double>>) {
                for (const auto& line : shape) {
                    buildScanBounds(boundsMap_, line, false, project, z);
                }
            } else if constexpr (std::is_same_v<T, Polygon<double>>) {
                // Makes scanRow fill between the chains; for points and lines it stays unset and
                // only the tiles they touch are given.
                closed_ = true;
                for (const auto& ring : shape) {
                    buildScanBounds(boundsMap_, ring, true, project, z);
                }
            } else if constexpr (std::is_same_v<T, MultiPolygon<double>>) {
                closed_ = true;
                for (const auto& polygon : shape) {
                    for (const auto& ring : polygon) {
                        buildScanBounds(boundsMap_, ring, true, project, z);
                    }
                }
            }
        },
        static_cast<const GeometryBase&>(geometry));

    // Taken after the last insertion, since filing an earlier row would change which entry comes
    // first.
    currentBounds_ = boundsMap_.begin();
    if (!boundsMap_.empty()) {
        tileY_ = 0;
        nextRow();
        if (!spans_.empty()) {
            tileX_ = spans_.front().first;
        }
    }
}

// Scans from tileY_ onwards until a row yields spans, no chains remain, or the world's south edge
// is reached. Callers must advance tileY_ past a finished row first.
void TileCover::Impl::nextRow() {
    const uint64_t rows = uint64_t(1) << zoom_;
    // A row may hold no tile (an edge exactly on a column border gives an
    // empty range) while later rows do: such rows are passed over.
    while (true) {
        scanRow();
        if (!spans_.empty() || (activeBounds_.empty() && currentBounds_ == boundsMap_.end()) ||
            tileY_ >= rows) {
            return;
        }
        ++tileY_;
    }
}

void TileCover::Impl::scanRow() {
    while (currentBounds_ != boundsMap_.end()) {
        // With no chain active, the rows up to the next one are skipped in one step: points in
        // rows 2 and 9 do not cost a scan of the rows between.
        if (activeBounds_.empty() && currentBounds_->first > tileY_) {
            tileY_ = currentBounds_->first;
        }
        if (currentBounds_->first != tileY_) {
            break;
        }
        // The points are moved out of the map, so the geometry can be walked only once.
        for (ScanBound& bound : currentBounds_->second) {
            activeBounds_.push_back(std::move(bound));
        }
        ++currentBounds_;
    }

    struct Range {
        int32_t xmin, xmax;
        bool winding;
    };
    std::vector<Range> ranges;
    ranges.reserve(activeBounds_.size());
    for (ScanBound& bound : activeBounds_) {
        // The range starts empty at both ends: columns west of the main world
        // are negative, and a maximum starting at 0 would reach out to it.
        Range range{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), bound.winding};
        const auto take = [&](double x) {
            range.xmin = std::min(range.xmin, int32_t(std::floor(x)));
            range.xmax = std::max(range.xmax, int32_t(std::ceil(x)));
        };
        const size_t lastPoint = bound.points.size() - 1;
        // Widens the range over every segment the chain has within this row. A segment reaching
        // below the row ends the walk and stays current for the next row. For (0.5, 0.2), (2.5,
        // 0.8), (1.5, 1.8), row 0 takes x = 0.5, 2.5 and 2.3, giving columns 0 to 3, end excluded.
        while (bound.currentPoint < lastPoint) {
            take(bound.interpolate(tileY_));
            if (bound.points[bound.currentPoint + 1].y > tileY_ + 1) {
                take(bound.interpolate(tileY_ + 1));
                break;
            }
            // Other points are picked up as the start of the following segment; the last one has
            // none and must be added here.
            if (bound.currentPoint + 1 == lastPoint) {
                take(bound.points[lastPoint].x);
            }
            ++bound.currentPoint;
        }
        // A point, or a line along a column border, touches the tile to its east.
        if (!closed_ && range.xmin == range.xmax) {
            range.xmax = range.xmin + 1;
        }
        ranges.push_back(range);
    }

    // Runs after the ranges are recorded, so a chain still counts in the row it ends in. One that
    // ends exactly on the lower border does not reach into the next row.
    std::erase_if(activeBounds_, [&](const ScanBound& bound) {
        return bound.currentPoint == bound.points.size() - 1 && bound.points.back().y <= tileY_ + 1;
    });

    spans_.clear();
    if (ranges.empty()) {
        return;
    }
    // The merge below compares each range only with the span being built, which requires ascending
    // xmin.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return std::tie(a.xmin, a.xmax) < std::tie(b.xmin, b.xmax);
    });
    const auto queue = [&](int32_t start, int32_t end) {
        if (start < end) {
            spans_.emplace_back(start, end);
        }
    };
    int32_t spanStart = ranges.front().xmin;
    int32_t spanEnd = ranges.front().xmax;
    int winding = ranges.front().winding ? 1 : -1;
    for (size_t i = 1; i < ranges.size(); ++i) {
        const Range& range = ranges[i];
        // Inside a closed shape the counter is off zero: keep filling.
        if (!(closed_ && winding != 0) && range.xmin > spanEnd && range.xmax >= spanEnd) {
            queue(spanStart, spanEnd);
            spanStart = range.xmin;
        }
        winding += range.winding ? 1 : -1;
        spanEnd = std::max(spanEnd, range.xmax);
    }
    queue(spanStart, spanEnd);
}

// Spans can also exist for row 2^z, filed from shapes south of the world; the row check ends the
// cover there.
bool TileCover::Impl::hasNext() const {
    return !spans_.empty() && tileX_ < spans_.front().second && tileY_ < (uint64_t(1) << zoom_);
}

std::optional<UnwrappedTileID> TileCover::Impl::next() {
    if (!hasNext()) {
        return std::nullopt;
    }
    // Saved before advancing, because finishing a row makes nextRow overwrite the position.
    // Afterwards the state already points at the following tile, or spans_ is empty and the cover
    // has ended.
    const int32_t x = tileX_;
    const uint32_t y = tileY_;
    ++tileX_;
    if (tileX_ >= spans_.front().second) {
        spans_.pop_front();
        if (!spans_.empty()) {
            tileX_ = spans_.front().first;
        } else {
            ++tileY_;
            nextRow();
            if (!spans_.empty()) {
                tileX_ = spans_.front().first;
            }
        }
    }
    const auto n = uint32_t(1) << zoom_;
    return UnwrappedTileID(zoom_, x, std::min(y, n - 1));
}

namespace {

Geometry boundsRing(const LatLngBounds& bounds, uint8_t z) {
    const LatLngBounds ordered =
        LatLngBounds::hull(LatLng(std::max(bounds.south(), -LATITUDE_MAX), bounds.west()),
                           LatLng(std::min(bounds.north(), LATITUDE_MAX), bounds.east()));
    const Point<double> sw = project(ordered.southwest(), z);
    const Point<double> nw = project(ordered.northwest(), z);
    const Point<double> ne = project(ordered.northeast(), z);
    const Point<double> se = project(ordered.southeast(), z);
    // Without height on a row border the ring touches no tile; the ring
    // alone would give it the row to its south.
    if (sw.y == nw.y && onRowBorder(ordered.south(), sw.y)) {
        // An empty geometry files no chains, so the cover has no tiles from the start.
        return Geometry{};
    }
    return Polygon<double>{LinearRing<double>{sw, nw, ne, se, sw}};
}

} // namespace

// The ring is already in tile units; projecting it again would treat them as degrees.
TileCover::TileCover(const LatLngBounds& bounds, uint8_t z)
    : impl_(std::make_unique<Impl>(z, boundsRing(bounds, z), false)) {}

TileCover::TileCover(const Geometry& geometry, uint8_t z, bool project)
    : impl_(std::make_unique<Impl>(z, geometry, project)) {}

// Moving leaves the source without an Impl, so a moved-from cover may only be assigned to or
// destroyed.
TileCover::TileCover(TileCover&&) noexcept = default;
TileCover& TileCover::operator=(TileCover&&) noexcept = default;
TileCover::~TileCover() = default;

bool TileCover::hasNext() const {
    return impl_->hasNext();
}

std::optional<UnwrappedTileID> TileCover::next() {
    return impl_->next();
}

} // namespace vlr::util
