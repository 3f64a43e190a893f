/*
 * Projects label and icon geometry into a grid that is the viewport enlarged by a padding on every
 * side, and decides there whether a shape may be placed. projectWithPerspective is the base of the
 * projections: boxes pass from it through projectedBounds to placeBox, while line labels first ask
 * usedStretch which part of their line the glyphs cover. The padding, the two grids and the
 * boundaries are fixed at construction from one camera state, so an index serves that state only.
 * Testing a shape does not store it; it blocks later ones only once insertCollisionGeometry has
 * put it into the collision grid.
 */
#include <vlr/text/collision_index.hpp>

#include <vlr/layout/symbol_projection.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr {

namespace {

constexpr std::uint32_t cellSize = 25;
constexpr float tileExtent = 8192;

// The padding sets how far outside the viewport symbols still take part in collisions: 1024 in
// tile mode, otherwise 200 under pitch and 100 without. Every grid coordinate includes it, so it
// must stay the same for the life of an index.
float viewportPaddingFor(const TransformState& state, MapMode mode) {
    if (mode == MapMode::Tile) {
        return 1024;
    }
    return state.getPitch() != 0 ? 200 : 100;
}

// The whole pixels of a length, towards zero; lengths beyond 32 bits, or of no number, are
// clamped first, as the conversion of such a float is undefined.
std::int32_t wholePixels(float length) {
    if (std::isnan(length)) {
        return 0;
    }
    // The limit is the largest float below 2^31; one step higher would no longer fit the integer.
    return static_cast<std::int32_t>(std::clamp(length, -2147483520.0f, 2147483520.0f));
}

// By how much, on its shorter side, a span crosses the edge at e; 0 or less when it does not.
std::int32_t crossing(float from, float to, float e) {
    // For a span from 10 to 30 and an edge at 25 this is min(5, 15) = 5; for an edge at 40 it is
    // min(-10, 30) = -10. A crossing of less than one pixel becomes 0 and so counts as none.
    return wholePixels(std::min(to - e, e - from));
}

} // namespace

// The grids are sized from viewportPadding_, so that member must be declared before them. With a
// width of 800 and a padding of 100, the screen spans 100 to 900 in grid coordinates and the grid
// 0 to 1000.
CollisionIndex::CollisionIndex(const TransformState& state, MapMode mode)
    : state_(state)
    , viewportPadding_(viewportPaddingFor(state, mode))
    , collisionGrid_(cellSize, static_cast<float>(state.getSize().width) + 2 * viewportPadding_,
                     static_cast<float>(state.getSize().height) + 2 * viewportPadding_)
    , ignoredGrid_(cellSize, static_cast<float>(state.getSize().width) + 2 * viewportPadding_,
                   static_cast<float>(state.getSize().height) + 2 * viewportPadding_)
    , screenRightBoundary_(static_cast<float>(state.getSize().width) + viewportPadding_)
    , screenBottomBoundary_(static_cast<float>(state.getSize().height) + viewportPadding_)
    , gridRightBoundary_(static_cast<float>(state.getSize().width) + 2 * viewportPadding_)
    , gridBottomBoundary_(static_cast<float>(state.getSize().height) + 2 * viewportPadding_) {
    // The distance at which the viewport's height exactly fills the vertical field of view. A
    // point whose w equals it gets a perspective ratio of 1.
    const double cameraToCenterDistance = state.getSize().height / 2.0 / std::tan(state.getFieldOfView() / 2);
    cameraToCenterDistance_ = static_cast<float>(cameraToCenterDistance);
    pitchFactor_ = static_cast<float>(std::cos(state.getPitch()) * cameraToCenterDistance);
}

CollisionIndex::PerspectivePoint CollisionIndex::projectWithPerspective(const mat4& matrix,
                                                                        const Point<float>& point) const {
    // The point lies on the ground (z 0, w 1) and only x, y and w are needed: the product of the
    // whole matrix with it adds nothing but zeros to those three.
    const double x = point.x;
    const double y = point.y;
    const double px = matrix[0] * x + matrix[4] * y + matrix[12];
    const double py = matrix[1] * x + matrix[5] * y + matrix[13];
    const double pw = matrix[3] * x + matrix[7] * y + matrix[15];
    const Size size = state_.getSize();
    // Clip space runs from -1 to 1 with y upwards, while the grid has y downwards, hence 1 - py /
    // pw. The ratio dampens perspective by half: a point twice as far away as the centre distance
    // gets 0.5 + 0.5 * 0.5 = 0.75, not 0.5.
    return {{static_cast<float>(((px / pw + 1) / 2) * size.width + viewportPadding_),
             static_cast<float>(((1 - py / pw) / 2) * size.height + viewportPadding_)},
            static_cast<float>(0.5 + 0.5 * (cameraToCenterDistance_ / pw))};
}

Point<float> CollisionIndex::projectToGrid(const mat4& matrix, const Point<float>& point) const {
    return projectWithPerspective(matrix, point).point;
}

CollisionIndex::Grid::Box CollisionIndex::projectedBounds(const mat4& matrix, const Point<float>& anchor,
                                                          float x1, float y1, float x2, float y2,
                                                          float shiftX, float shiftY,
                                                          float textPixelRatio) const {
    const PerspectivePoint projected = projectWithPerspective(matrix, anchor);
    const float k = textPixelRatio * projected.perspectiveRatio;
    // The shift is added before scaling, so it shrinks with distance as the box does: x1 = -10
    // with shiftX = 4 and k = 0.75 puts the left side 4.5 pixels left of the projected anchor.
    return {projected.point.x + (shiftX + x1) * k, projected.point.y + (shiftY + y1) * k,
            projected.point.x + (shiftX + x2) * k, projected.point.y + (shiftY + y2) * k};
}

CollisionBoundaries CollisionIndex::projectTileCorners(const mat4& tileMatrix) const {
    const Point<float> topLeft = projectToGrid(tileMatrix, {0, 0});
    const Point<float> bottomRight = projectToGrid(tileMatrix, {tileExtent, tileExtent});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

EdgeCrossing CollisionIndex::crossesTileEdges(const Grid::Box& box, const CollisionBoundaries& tileEdges) {
    EdgeCrossing result;
    std::int32_t x = crossing(box.x1, box.x2, tileEdges.x1);
    // The second edge is tried only when the first is not crossed, so a box across both reports
    // its section at the first.
    if (x <= 0) {
        x = crossing(box.x1, box.x2, tileEdges.x2);
    }
    if (x > 0) {
        result.flags |= EdgeCrossing::leftOrRight;
        result.shortestSection = x;
    }
    std::int32_t y = crossing(box.y1, box.y2, tileEdges.y1);
    if (y <= 0) {
        y = crossing(box.y1, box.y2, tileEdges.y2);
    }
    if (y > 0) {
        result.flags |= EdgeCrossing::topOrBottom;
        // Compared unsigned, so a box crossing no side edge keeps 0.
        result.shortestSection = static_cast<std::int32_t>(
            std::min(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(result.shortestSection)));
    }
    return result;
}

std::pair<bool, bool> CollisionIndex::placeBox(const Grid::Box& box, bool allowOverlap,
                                               const std::optional<CollisionBoundaries>& avoidEdges,
                                               const CollisionGroupPredicate& collisionGroupPredicate) const {
    // The tile edge limit demands that the whole box lies within, whereas the grid test below asks
    // only for an overlap. Both hold even when overlap is allowed.
    if (avoidEdges && !isInside(box, *avoidEdges)) {
        return {false, false};
    }
    // A box with a NaN coordinate fails these comparisons too, so it never reaches the grid's hit
    // test.
    if (!isInsideGrid(box)) {
        return {false, false};
    }
    if (!allowOverlap && collisionGrid_.hitTest(box, collisionGroupPredicate)) {
        return {false, false};
    }
    // A box can be placed and still be offscreen: with a padding of 100, one ending at x2 = 60
    // lies in the grid but left of the screen.
    return {true, isOffscreen(box)};
}

CollisionIndex::UsedStretch CollisionIndex::usedStretch(const mat4& tileMatrix, const mat4& labelPlaneMatrix,
                                                        const BucketSymbol& symbol, bool pitchWithMap,
                                                        float textPixelRatio, float scale,
                                                        float fontSize) const {
    const float anchorCameraDistance = SymbolProjection::projectPoint(symbol.anchorPoint, tileMatrix).w;
    UsedStretch stretch;
    // The same damped ratio as in projectWithPerspective, taken at the anchor alone, so all
    // circles of a label share one scale. It is set before the early return below.
    stretch.tileToViewport = textPixelRatio * (0.5f + 0.5f * cameraToCenterDistance_ / anchorCameraDistance);

    // The end glyphs are placed as the label is drawn: its offsets scaled by the font scale.
    const float fontScale = fontSize / 24;
    const Point<float> projectedAnchor =
        SymbolProjection::projectPoint(symbol.anchorPoint, labelPlaneMatrix).point;
    const auto ends = SymbolProjection::placeEndGlyphs(fontScale, symbol.lineOffset[0] * fontScale,
                                                       symbol.lineOffset[1] * fontScale, false,
                                                       projectedAnchor, symbol, labelPlaneMatrix, true);
    // Without both end glyphs and their tile distances there is no stretch to measure.
    // endGlyphsPlaced stays false, and placeCollisionGeometry then uses no circle and refuses the
    // label.
    if (!ends || !ends->first.tileDistance || !ends->second.tileDistance) {
        return stretch;
    }
    // Labels not pitched with the map stretch along lines that run away from the camera.
    const float pitchStretch = pitchWithMap ? 0 : anchorCameraDistance / pitchFactor_ - 1;
    auto along = [&](const SymbolProjection::LineGlyph& glyph) {
        // Whole segments are already in tile units; only the last, partial one is converted back
        // from viewport pixels. With 20 pixels, a ratio of 1 and a scale of 2 it adds 10 units, or
        // 15 when pitchStretch is 0.5 and the glyph stands vertical. A horizontal glyph has a sine
        // of 0 and gets no stretch.
        return glyph.tileDistance->prevTileDistance +
               (glyph.tileDistance->lastSegmentViewportDistance / (textPixelRatio * scale)) *
                   (1 + pitchStretch * std::abs(std::sin(glyph.angle)));
    };
    stretch.endGlyphsPlaced = true;
    stretch.first = along(ends->first);
    stretch.last = along(ends->second);
    return stretch;
}

} // namespace vlr
