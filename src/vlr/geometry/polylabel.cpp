#include <vlr/geometry/polylabel.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

namespace vlr {

namespace {

double segmentDistanceSquared(double px, double py, const GeometryCoordinate& a,
                              const GeometryCoordinate& b) {
    double x = a.x;
    double y = a.y;
    double dx = b.x - x;
    double dy = b.y - y;
    if (dx != 0 || dy != 0) {
        const double t = ((px - x) * dx + (py - y) * dy) / (dx * dx + dy * dy);
        if (t > 1) {
            x = b.x;
            y = b.y;
        } else if (t > 0) {
            x += dx * t;
            y += dy * t;
        }
    }
    dx = px - x;
    dy = py - y;
    return dx * dx + dy * dy;
}

struct Cell {
    Cell(double x_, double y_, double h_, const GeometryCollection& polygon)
        : x(x_)
        , y(y_)
        , h(h_)
        , d(signedDistanceToPolygon({x_, y_}, polygon))
        , max(d + h_ * std::sqrt(2.0)) {}

    double x;
    double y;
    // Half the cell's size.
    double h;
    // From the centre to the polygon.
    double d;
    // The most any point of the cell can have.
    double max;
};

// The ring's centroid, or its first point when it has no area.
Cell centroidCell(const GeometryCollection& polygon) {
    const GeometryCoordinates& ring = polygon.front();
    double area = 0;
    double cx = 0;
    double cy = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double f = double(ring[i].x) * ring[j].y - double(ring[j].x) * ring[i].y;
        cx += (double(ring[i].x) + ring[j].x) * f;
        cy += (double(ring[i].y) + ring[j].y) * f;
        area += f * 3;
    }
    if (area == 0) {
        return Cell(ring.front().x, ring.front().y, 0, polygon);
    }
    return Cell(cx / area, cy / area, 0, polygon);
}

} // namespace

double signedDistanceToPolygon(const Point<double>& point, const GeometryCollection& polygon) {
    bool inside = false;
    double minDistanceSquared = std::numeric_limits<double>::infinity();
    for (const GeometryCoordinates& ring : polygon) {
        if (ring.empty()) {
            continue;
        }
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const GeometryCoordinate& a = ring[i];
            const GeometryCoordinate& b = ring[j];
            if ((a.y > point.y) != (b.y > point.y) &&
                point.x < (double(b.x) - a.x) * (point.y - a.y) / (double(b.y) - a.y) + a.x) {
                inside = !inside;
            }
            minDistanceSquared = std::min(minDistanceSquared, segmentDistanceSquared(point.x, point.y, a, b));
        }
    }
    const double distance = std::sqrt(minDistanceSquared);
    return inside ? distance : -distance;
}

Point<double> poleOfInaccessibility(const GeometryCollection& polygon, double precision) {
    if (polygon.empty() || polygon.front().empty()) {
        return {0, 0};
    }
    const GeometryCoordinates& outer = polygon.front();
    double minX = outer.front().x;
    double minY = outer.front().y;
    double maxX = minX;
    double maxY = minY;
    for (const GeometryCoordinate& p : outer) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double cellSize = std::min(width, height);
    if (cellSize == 0) {
        return {minX, minY};
    }
    double h = cellSize / 2;

    auto lessPromising = [](const Cell& a, const Cell& b) { return a.max < b.max; };
    std::priority_queue<Cell, std::vector<Cell>, decltype(lessPromising)> queue(lessPromising);
    for (double x = minX; x < maxX; x += cellSize) {
        for (double y = minY; y < maxY; y += cellSize) {
            queue.push(Cell(x + h, y + h, h, polygon));
        }
    }

    Cell best = centroidCell(polygon);
    const Cell boxCentre(minX + width / 2, minY + height / 2, 0, polygon);
    if (boxCentre.d > best.d) {
        best = boxCentre;
    }

    while (!queue.empty()) {
        const Cell cell = queue.top();
        queue.pop();
        if (cell.d > best.d) {
            best = cell;
        }
        if (cell.max - best.d <= precision) {
            continue;
        }
        h = cell.h / 2;
        queue.push(Cell(cell.x - h, cell.y - h, h, polygon));
        queue.push(Cell(cell.x + h, cell.y - h, h, polygon));
        queue.push(Cell(cell.x - h, cell.y + h, h, polygon));
        queue.push(Cell(cell.x + h, cell.y + h, h, polygon));
    }
    return {best.x, best.y};
}

} // namespace vlr
