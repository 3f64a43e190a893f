/*
 * Turns line labels into per-glyph positions and angles for the current camera, as four dynamic
 * vertices per glyph. reprojectLabelsAlongLines drives a whole buffer: it builds the matrix into
 * the label plane and the one back to clip space, then hides each symbol or passes it to
 * placeGlyphsOnLine. That function places the outer glyphs first and may answer that the label has
 * no room, reads backwards or runs too steeply, in which case the caller retries or hides it. The
 * placing itself is a walk along the projected line, starting at the anchor. Symbol order matters,
 * because a Vertical answer carries over to the symbols after it.
 */
#include <vlr/layout/symbol_projection.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/renderer/buckets/size_binder.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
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

// The matrix calls apply to a point in reverse order, so the last one written acts first. In the
// viewport branch tileMatrix must therefore come last, to take the point to clip space before the
// shift and the scale to pixels.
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
        // With the shift below, clip (-1, 1) becomes pixel (0, 0), and in an 800 by 600 viewport
        // clip (0, 0) becomes (400, 300). The negative height turns y downwards.
        matrix::scale(m, m, size.width / 2.0, -(size.height / 2.0), 1);
        matrix::translate(m, m, 1, -1, 0);
        matrix::multiply(m, m, tileMatrix);
    }
    return m;
}

// Undoes labelPlaneMatrix for the same flags, then goes on to clip space where the plane is the
// map. The two must change together, since the orientation test sends label-plane points through
// this one.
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

// The result is usable only while w is above zero. Callers that may meet points behind the camera
// check w before they use the point.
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
    // One tile unit from the previous point, on the side away from the current one. If the
    // previous point is in front of the camera and the current one is not, w grows in this
    // direction, so this point can be projected. The segment from here to projectedPrevious then
    // gives the direction to extend.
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
    // Flipping reverses the walk, so the shift along the line changes sign to keep the label in
    // place. For offsetX 0 and lineOffsetX 4, both cases walk 4 forward: unflipped with offset 4,
    // flipped with offset -4.
    const float offset = offsetX + (flip ? -lineOffsetX : lineOffsetX);
    const int dir = (offset > 0) != flip ? 1 : -1;
    // A backward walk measures the segment angle reversed, and half a turn restores it. Flipped
    // text needs another half turn, so a flipped glyph reached backwards gets a full turn and
    // keeps the walking direction.
    const float baseAngle = (flip ? pi : 0.0f) + (dir < 0 ? pi : 0.0f);
    // The anchor lies between line points segment and segment + 1, and the first step must reach
    // the nearer end in the walking direction. For segment 3, a forward walk starts at 3 and
    // visits 4, while a backward walk starts at 4 and visits 3.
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
            // before still holds the length walked up to the start of the preceding segment, so it
            // is at most walked, and this length is enough to end the walk here. With absOffset
            // 50, before 10 and walked 30, the extension is 41 and the total 71. No later step has
            // to continue from the made-up point.
            current = extendProjectedSegment(previousTilePoint, nextTilePoint, previous, labelPlaneMatrix,
                                             absOffset - before + 1);
        }
        segmentLength = length(current.x - previous.x, current.y - previous.y);
        before = walked;
        walked += segmentLength;
        i = next;
        // The strict comparison means the final segment has a length above zero, which the
        // divisions below rely on. Repeated line points add nothing and are walked past.
        if (walked > absOffset) {
            break;
        }
    }

    const float dx = current.x - previous.x;
    const float dy = current.y - previous.y;
    // The fraction of the last segment to cover: for absOffset 50, before 30 and a segment of 40
    // it is 0.5.
    const float t = (absOffset - before) / segmentLength;
    // The factor dir cancels the reversed segment vector of a backward walk, so the glyph moves to
    // the same side of the line either way. With lineOffsetY 5, the vectors (10, 0) forward and
    // (-10, 0) backward both give a shift of +5 in y.
    const float k = lineOffsetY * static_cast<float>(dir) / segmentLength;
    LineGlyph glyph;
    glyph.point = {previous.x + dx * t - dy * k, previous.y + dy * t + dx * k};
    glyph.angle = baseAngle + std::atan2(dy, dx);
    glyph.valid = true;
    if (returnTileDistance) {
        const std::int64_t vertex = i - dir;
        float prevTileDistance = 0;
        // If the walk ended on its first segment, the point before the glyph lies behind the
        // anchor, so the distance from the anchor to it counts as zero.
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

void appendDynamicVertex(const Point<float>& point, float angle, DynamicVertices& vertices) {
    const SymbolDynamicVertex vertex{{point.x, point.y, angle}};
    for (int i = 0; i < 4; ++i) {
        vertices.emplace_back(vertex);
    }
}

void hideGlyphVertices(std::size_t glyphCount, DynamicVertices& vertices) {
    if (vertices.empty()) {
        vertices.reserve(glyphCount * 4);
    }
    const float hidden = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < glyphCount; ++i) {
        appendDynamicVertex({hidden, hidden}, 0, vertices);
    }
}

namespace {

// What the first and last glyph, in clip space, say about the label's reading direction.
std::optional<LineLabelResult> orientation(WritingModeType writingMode, const Point<float>& first,
                                           const Point<float>& last, float aspectRatio) {
    const auto mode = static_cast<std::uint8_t>(writingMode);
    if (mode == static_cast<std::uint8_t>(WritingModeType::Vertical)) {
        // Clip space has y upwards, so a first glyph below the last one means the label reads from
        // bottom to top.
        if (first.y < last.y) {
            return LineLabelResult::Flip;
        }
        return std::nullopt;
    }
    // Clip space squeezes width and height into the same range, and the aspect ratio undoes that,
    // so this tests for more than 45 degrees on screen. In an 800 by 400 viewport, clip distances
    // of 0.2 across and 0.5 up are 80 and 100 pixels, and 0.5 exceeds 2 * 0.2. It precedes the
    // flip test, so a steep label is not flipped first.
    if (mode == 3 && std::abs(last.y - first.y) > aspectRatio * std::abs(last.x - first.x)) {
        return LineLabelResult::Vertical;
    }
    if (first.x > last.x) {
        return LineLabelResult::Flip;
    }
    return std::nullopt;
}

} // namespace

LineLabelResult placeGlyphsOnLine(const BucketSymbol& symbol, bool flip, bool keepUpright,
                                  const mat4& tileMatrix, const mat4& labelPlaneMatrix,
                                  const mat4& glCoordMatrix, DynamicVertices& vertices,
                                  const Point<float>& projectedAnchor, float fontSize, float aspectRatio) {
    // Glyph and line offsets are stored for a font size of 24, so at size 12 they are halved.
    const float fontScale = fontSize / 24.0f;
    const float lineOffsetX = symbol.lineOffset[0] * fontScale;
    const float lineOffsetY = symbol.lineOffset[1] * fontScale;
    const auto segment = static_cast<std::size_t>(static_cast<std::uint16_t>(symbol.segment));
    // A flipped call skips the test, so it can only answer Placed or NoRoom and the caller's
    // single retry is enough.
    const bool testOrientation = !flip && keepUpright;

    struct Placed {
        Point<float> point;
        float angle;
    };
    std::vector<Placed> glyphs;
    const std::size_t count = symbol.glyphOffsets.size();
    if (count >= 2) {
        const auto ends = placeEndGlyphs(fontScale, lineOffsetX, lineOffsetY, flip, projectedAnchor, symbol,
                                         labelPlaneMatrix, false);
        if (!ends) {
            return LineLabelResult::NoRoom;
        }
        if (testOrientation) {
            const Point<float> first = projectPoint(ends->first.point, glCoordMatrix).point;
            const Point<float> last = projectPoint(ends->second.point, glCoordMatrix).point;
            if (auto result = orientation(symbol.writingMode, first, last, aspectRatio)) {
                return *result;
            }
        }
        glyphs.push_back({ends->first.point, ends->first.angle});
        const float hidden = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 1; i + 1 < count; ++i) {
            const LineGlyph glyph =
                placeGlyphOnLine(fontScale * symbol.glyphOffsets[i], lineOffsetX, lineOffsetY, flip,
                                 projectedAnchor, symbol.anchorPoint, symbol.segment, symbol.line,
                                 symbol.tileDistances, labelPlaneMatrix, false);
            if (glyph.valid) {
                glyphs.push_back({glyph.point, glyph.angle});
            } else {
                // An inner glyph that finds no place still takes its slot, or the vertices of the
                // glyphs after it would shift by four.
                glyphs.push_back({{hidden, hidden}, 0});
            }
        }
        glyphs.push_back({ends->second.point, ends->second.angle});
    } else if (count == 1) {
        // Without a following line point there is no direction to test.
        if (testOrientation && segment + 1 < symbol.line.size()) {
            const ProjectedPoint first = projectPoint(symbol.anchorPoint, tileMatrix);
            const Point<float> next{static_cast<float>(symbol.line[segment + 1].x),
                                    static_cast<float>(symbol.line[segment + 1].y)};
            const ProjectedPoint projectedNext = projectPoint(next, tileMatrix);
            // Only the direction from first to last is tested, so any positive length would do for
            // the extension.
            const Point<float> last =
                projectedNext.w > 0
                    ? projectedNext.point
                    : extendProjectedSegment(symbol.anchorPoint, next, first.point, tileMatrix, 1);
            if (auto result = orientation(symbol.writingMode, first.point, last, aspectRatio)) {
                return *result;
            }
        }
        const LineGlyph glyph = placeGlyphOnLine(fontScale * symbol.glyphOffsets[0], lineOffsetX, lineOffsetY,
                                                 flip, projectedAnchor, symbol.anchorPoint, symbol.segment,
                                                 symbol.line, symbol.tileDistances, labelPlaneMatrix, false);
        if (!glyph.valid) {
            return LineLabelResult::NoRoom;
        }
        glyphs.push_back({glyph.point, glyph.angle});
    }
    if (vertices.empty()) {
        vertices.reserve(glyphs.size() * 4);
    }
    for (const Placed& glyph : glyphs) {
        appendDynamicVertex(glyph.point, glyph.angle, vertices);
    }
    return LineLabelResult::Placed;
}

void reprojectLabelsAlongLines(DynamicVertices& vertices, const std::vector<BucketSymbol>& symbols,
                               const mat4& tileMatrix, bool pitchWithMap, bool rotateWithMap,
                               bool keepUpright, const OverscaledTileID& tileID, const SizeBinder& sizeBinder,
                               const TransformState& state) {
    double zoom = std::log2(state.getScale());
    // log2 may land slightly off a whole zoom level, and snapping makes sizes and scale use
    // exactly that level.
    if (std::abs(zoom - std::round(zoom)) < 1e-9) {
        zoom = std::round(zoom);
    }
    const SizeUniforms size = sizeBinder.uniformValues(static_cast<float>(zoom));
    // At zoom 14 a tile with z 14 has 8192 / 512 = 16 units per pixel, and at zoom 15 it has 8.
    const auto pixelsToTileUnits =
        static_cast<float>(8192.0 / (std::exp2(zoom - static_cast<double>(tileID.canonical.z)) * 512.0));
    const mat4 labelPlane =
        labelPlaneMatrix(tileMatrix, pitchWithMap, rotateWithMap, state, pixelsToTileUnits);
    const mat4 glCoord =
        labelPlaneToClipMatrix(tileMatrix, pitchWithMap, rotateWithMap, state, pixelsToTileUnits);

    vertices.beginRewrite();
    if (symbols.empty()) {
        return;
    }
    const Size viewport = state.getSize();
    const double width = viewport.width;
    const double height = viewport.height;
    // The clip limits, widened by 256 pixels on each side so that labels anchored just outside the
    // viewport are still placed. For a width of 1024 the limit is 1.5, and the extra 0.5 is 256
    // pixels.
    const auto tx = static_cast<float>(1 + 2 * 256.0 / width);
    const auto ty = static_cast<float>(1 + 2 * 256.0 / height);
    const auto aspectRatio = static_cast<float>(width / height);
    const double cameraToCenter = (height / 2) / std::tan(state.getFieldOfView() / 2);
    bool useVertical = false;

    for (const BucketSymbol& symbol : symbols) {
        const std::size_t glyphCount = symbol.glyphOffsets.size();
        // A vertical symbol is drawn only after an earlier symbol answered Vertical, so it has to
        // follow its horizontal variant in the list.
        if (symbol.hidden || (symbol.writingMode == WritingModeType::Vertical && !useVertical)) {
            hideGlyphVertices(glyphCount, vertices);
            continue;
        }
        vec4 anchor;
        matrix::transformMat4(anchor, {symbol.anchorPoint.x, symbol.anchorPoint.y, 0, 1}, tileMatrix);
        const double ax = anchor[0] / anchor[3];
        const double ay = anchor[1] / anchor[3];
        // Written as a negated range check so that a NaN from a zero w also counts as outside.
        if (!(-tx <= ax && ax <= tx && -ty <= ay && ay <= ty)) {
            hideGlyphVertices(glyphCount, vertices);
            useVertical = false;
            continue;
        }
        float fontSize = size.size;
        // A size that varies by both feature and zoom is blended between the symbol's two sizes:
        // 12 and 16 with sizeT 0.25 give 13.
        if (!size.isFeatureConstant) {
            fontSize = size.isZoomConstant
                           ? symbol.lowerSize
                           : symbol.lowerSize + size.sizeT * (symbol.upperSize - symbol.lowerSize);
        }
        // The ratio is 1 where w equals cameraToCenter and 1.5 at twice that distance, which
        // halves the effect of perspective. There a viewport label of size 24 shrinks to 16, while
        // a pitched one grows to 36 to offset part of the shrinking the map plane brings.
        const auto perspectiveRatio = static_cast<float>(0.5 + 0.5 * anchor[3] / cameraToCenter);
        fontSize = pitchWithMap ? fontSize * perspectiveRatio : fontSize / perspectiveRatio;
        const Point<float> projectedAnchor = projectPoint(symbol.anchorPoint, labelPlane).point;

        LineLabelResult result = placeGlyphsOnLine(symbol, false, keepUpright, tileMatrix, labelPlane,
                                                   glCoord, vertices, projectedAnchor, fontSize, aspectRatio);
        useVertical = result == LineLabelResult::Vertical;
        if (result == LineLabelResult::Flip) {
            result = placeGlyphsOnLine(symbol, true, keepUpright, tileMatrix, labelPlane, glCoord, vertices,
                                       projectedAnchor, fontSize, aspectRatio);
        }
        // Both results mean nothing was appended, so the hidden vertices fill the gap and every
        // symbol adds exactly four vertices per glyph offset.
        if (result == LineLabelResult::NoRoom || result == LineLabelResult::Vertical) {
            hideGlyphVertices(glyphCount, vertices);
        }
    }
}

} // namespace vlr::SymbolProjection
