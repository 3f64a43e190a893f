#include <vlr/layout/symbol_projection.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vlr::SymbolProjection {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

Point<float> toFloat(const GeometryCoordinate& p) {
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

float length(float dx, float dy) {
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

mat4 labelPlaneMatrix(const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                      const TransformState& state, float pixelsToTileUnits) {
    mat4 m;
    matrix::identity(m);
    if (pitchWithMap) {
        matrix::scale(m, m, 1 / pixelsToTileUnits, 1 / pixelsToTileUnits, 1);
        if (!rotateWithMap) {
            matrix::rotateZ(m, m, -state.getBearing());
        }
    } else {
        const Size size = state.getSize();
        matrix::scale(m, m, size.width / 2.0, -(size.height / 2.0), 1);
        matrix::translate(m, m, 1, -1, 0);
        matrix::multiply(m, m, tileMatrix);
    }
    return m;
}

mat4 labelPlaneToClipMatrix(const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                            const TransformState& state, float pixelsToTileUnits) {
    mat4 m;
    matrix::identity(m);
    if (pitchWithMap) {
        matrix::multiply(m, m, tileMatrix);
        matrix::scale(m, m, pixelsToTileUnits, pixelsToTileUnits, 1);
        if (!rotateWithMap) {
            matrix::rotateZ(m, m, state.getBearing());
        }
    } else {
        const Size size = state.getSize();
        matrix::scale(m, m, 1, -1, 1);
        matrix::translate(m, m, -1, -1, 0);
        matrix::scale(m, m, 2.0 / size.width, 2.0 / size.height, 1);
    }
    return m;
}

ProjectedPoint projectPoint(const Point<float>& point, const mat4& matrix) {
    vec4 p;
    matrix::transformMat4(p, {point.x, point.y, 0, 1}, matrix);
    return {{static_cast<float>(p[0] / p[3]), static_cast<float>(p[1] / p[3])}, static_cast<float>(p[3])};
}

Point<float> extendProjectedSegment(const Point<float>& previousTilePoint,
                                    const Point<float>& currentTilePoint,
                                    const Point<float>& projectedPrevious, const mat4& matrix,
                                    float minLength) {
    float ux = previousTilePoint.x - currentTilePoint.x;
    float uy = previousTilePoint.y - currentTilePoint.y;
    const float ul = length(ux, uy);
    if (ul > 0) {
        ux /= ul;
        uy /= ul;
    } else {
        ux = 0;
        uy = 0;
    }
    const Point<float> q = projectPoint({previousTilePoint.x + ux, previousTilePoint.y + uy}, matrix).point;
    const float dx = projectedPrevious.x - q.x;
    const float dy = projectedPrevious.y - q.y;
    const float k = minLength / length(dx, dy);
    return {projectedPrevious.x + dx * k, projectedPrevious.y + dy * k};
}

LineGlyph placeGlyphOnLine(float offsetX, float lineOffsetX, float lineOffsetY, bool flip,
                           const Point<float>& projectedAnchor, const Point<float>& tileAnchor,
                           std::size_t segment, const GeometryCoordinates& line,
                           const std::vector<float>& tileDistances, const mat4& labelPlaneMatrix,
                           bool returnTileDistance) {
    const float offset = offsetX + (flip ? -lineOffsetX : lineOffsetX);
    const int dir = (offset > 0) != flip ? 1 : -1;
    const float baseAngle = (flip ? pi : 0.0f) + (dir < 0 ? pi : 0.0f);
    const auto start = static_cast<std::int64_t>(static_cast<std::uint16_t>(segment)) + (dir < 0 ? 1 : 0);
    const float absOffset = std::abs(offset);
    const auto count = static_cast<std::int64_t>(line.size());

    std::int64_t i = start;
    Point<float> current = projectedAnchor;
    Point<float> previous = projectedAnchor;
    float walked = 0;
    float before = 0;
    float segmentLength = 0;
    for (bool firstStep = true;; firstStep = false) {
        const std::int64_t next = i + dir;
        if (next < 0 || next >= count) {
            return {};
        }
        previous = current;
        const Point<float> nextTilePoint = toFloat(line[static_cast<std::size_t>(next)]);
        const ProjectedPoint projected = projectPoint(nextTilePoint, labelPlaneMatrix);
        if (projected.w > 0) {
            current = projected.point;
        } else {
            // The tile point that previous is the projection of.
            const Point<float> previousTilePoint =
                firstStep ? tileAnchor : toFloat(line[static_cast<std::size_t>(i)]);
            current = extendProjectedSegment(previousTilePoint, nextTilePoint, previous, labelPlaneMatrix,
                                             absOffset - before + 1);
        }
        segmentLength = length(current.x - previous.x, current.y - previous.y);
        before = walked;
        walked += segmentLength;
        i = next;
        if (walked > absOffset) {
            break;
        }
    }

    const float dx = current.x - previous.x;
    const float dy = current.y - previous.y;
    const float t = (absOffset - before) / segmentLength;
    const float k = lineOffsetY * static_cast<float>(dir) / segmentLength;
    LineGlyph glyph;
    glyph.point = {previous.x + dx * t - dy * k, previous.y + dy * t + dx * k};
    glyph.angle = baseAngle + std::atan2(dy, dx);
    glyph.valid = true;
    if (returnTileDistance) {
        const std::int64_t vertex = i - dir;
        float prevTileDistance = 0;
        if (vertex != start && vertex >= 0 && vertex < static_cast<std::int64_t>(tileDistances.size())) {
            prevTileDistance = tileDistances[static_cast<std::size_t>(vertex)];
        }
        glyph.tileDistance = GlyphTileDistance{prevTileDistance, absOffset - before};
    }
    return glyph;
}

std::optional<std::pair<LineGlyph, LineGlyph>>
placeEndGlyphs(float fontScale, float lineOffsetX, float lineOffsetY, bool flip,
               const Point<float>& projectedAnchor, const BucketSymbol& symbol, const mat4& labelPlaneMatrix,
               bool returnTileDistance) {
    if (symbol.glyphOffsets.empty()) {
        return std::nullopt;
    }
    auto place = [&](float glyphOffset) {
        return placeGlyphOnLine(fontScale * glyphOffset, lineOffsetX, lineOffsetY, flip, projectedAnchor,
                                symbol.anchorPoint, symbol.segment, symbol.line, symbol.tileDistances,
                                labelPlaneMatrix, returnTileDistance);
    };
    LineGlyph first = place(symbol.glyphOffsets.front());
    if (!first.valid) {
        return std::nullopt;
    }
    LineGlyph last = place(symbol.glyphOffsets.back());
    if (!last.valid) {
        return std::nullopt;
    }
    return std::make_pair(first, last);
}

} // namespace vlr::SymbolProjection
