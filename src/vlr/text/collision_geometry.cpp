/*
 * Builds the collision boxes of one label or icon. The constructors store the feature record and
 * pass the shaped edges to initialize, which scales and pads them into one rectangle relative to
 * the anchor. That rectangle either becomes a single box, turned if asked, or gives placeAlongLine
 * the length and height for a row of circles. Unusable input ends the work early with no boxes,
 * and a last pass clears them all if the arithmetic overflowed.
 */
#include <vlr/text/collision_geometry.hpp>

#include <vlr/text/line_measure.hpp>
#include <vlr/text/shaping.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace vlr {
namespace {

constexpr float pi = 3.1415927f;
constexpr double maxCirclesPerLabel = 1 << 20;

bool isFinite(const Padding& padding) {
    return std::isfinite(padding.top) && std::isfinite(padding.right) && std::isfinite(padding.bottom) &&
           std::isfinite(padding.left);
}

// 0 for a box of finite values, NaN otherwise: a finite value less itself is 0, any other NaN.
float unfiniteness(const CollisionBox& box) {
    // Relies on IEEE arithmetic: options that let the compiler assume there are no NaNs, such as
    // -ffast-math, may fold this to 0.
    return (box.anchor.x - box.anchor.x) + (box.anchor.y - box.anchor.y) + (box.x1 - box.x1) +
           (box.y1 - box.y1) + (box.x2 - box.x2) + (box.y2 - box.y2) +
           (box.signedDistanceFromAnchor - box.signedDistanceFromAnchor);
}

} // namespace

// Copies the feature into a new shared record; callers that already hold one use the next overload
// and avoid the copy.
CollisionGeometry::CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                                     const ShapedText& shapedText, float padding, bool alongLine_,
                                     const IndexedSubfeature& indexedFeature_, float boxScale,
                                     float overscaling, float rotate)
    : CollisionGeometry(line, anchor, shapedText, padding, alongLine_,
                        std::make_shared<const IndexedSubfeature>(indexedFeature_), boxScale, overscaling,
                        rotate) {}

CollisionGeometry::CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                                     const ShapedText& shapedText, float padding, bool alongLine_,
                                     std::shared_ptr<const IndexedSubfeature> indexedFeature_, float boxScale,
                                     float overscaling, float rotate)
    : indexedFeature(std::move(indexedFeature_))
    , alongLine(alongLine_) {
    initialize(line, anchor, std::nullopt, Padding(padding), shapedText.top, shapedText.bottom,
               shapedText.left, shapedText.right, boxScale, overscaling, rotate);
}

CollisionGeometry::CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                                     const std::optional<PositionedIcon>& shapedIcon, const Padding& padding,
                                     const IndexedSubfeature& indexedFeature_, float boxScale, float rotate)
    : CollisionGeometry(line, anchor, shapedIcon, padding,
                        std::make_shared<const IndexedSubfeature>(indexedFeature_), boxScale, rotate) {}

CollisionGeometry::CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                                     const std::optional<PositionedIcon>& shapedIcon, const Padding& padding,
                                     std::shared_ptr<const IndexedSubfeature> indexedFeature_, float boxScale,
                                     float rotate)
    : indexedFeature(std::move(indexedFeature_)) {
    // Without an icon there are no boxes, but the feature record is still set.
    if (!shapedIcon) {
        return;
    }
    PositionedIcon icon = *shapedIcon;
    // The fit works on the local copy, so the caller's icon keeps its edges.
    if (icon.image.content && (icon.image.textFitWidth || icon.image.textFitHeight)) {
        icon = applyTextFit(icon);
    }
    // alongLine keeps its default of false here, so the overscaling of 1 is never read.
    initialize(line, anchor, icon.padding, padding, icon.top, icon.bottom, icon.left, icon.right, boxScale,
               1.0f, rotate);
}

void CollisionGeometry::initialize(const GeometryCoordinates& line, const Anchor& anchor,
                                   const std::optional<Padding>& extraPadding, const Padding& padding,
                                   float top, float bottom, float left, float right, float boxScale,
                                   float overscaling, float rotate) {
    // Tested before padding is added, so that padding alone never makes a box for an empty shape.
    if (top == 0 && bottom == 0 && left == 0 && right == 0) {
        return;
    }
    const bool finiteInput = std::isfinite(top) && std::isfinite(bottom) && std::isfinite(left) &&
                             std::isfinite(right) && std::isfinite(boxScale) && std::isfinite(overscaling) &&
                             std::isfinite(rotate) && std::isfinite(anchor.point.x) &&
                             std::isfinite(anchor.point.y) && isFinite(padding) &&
                             (!extraPadding || isFinite(*extraPadding));
    if (!finiteInput) {
        return;
    }

    // The shape is scaled but this padding is not. Edges of -10 and 10 at boxScale 2 with padding
    // 3 become -23 and 23.
    float y1 = top * boxScale - padding.top;
    float y2 = bottom * boxScale + padding.bottom;
    float x1 = left * boxScale - padding.left;
    float x2 = right * boxScale + padding.right;
    // Unlike the padding above, this one is multiplied by boxScale: 1 at scale 2 moves the edge
    // from -23 to -25.
    if (extraPadding) {
        y1 -= extraPadding->top * boxScale;
        x2 += extraPadding->right * boxScale;
        y2 += extraPadding->bottom * boxScale;
        x1 -= extraPadding->left * boxScale;
    }

    if (alongLine) {
        placeAlongLine(line, anchor, x1, y1, x2, y2, boxScale, overscaling);
    } else {
        if (rotate != 0.0f) {
            // The box around the turned box.
            const float angle = rotate * pi / 180.0f;
            // The corners turn about the anchor, which is the origin here. At 90 degrees a box 86
            // wide and 46 high becomes 46 wide and 86 high.
            const float cosine = std::cos(angle);
            const float sine = std::sin(angle);
            const Point<float> corners[4] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
            float minX = std::numeric_limits<float>::infinity();
            float minY = minX;
            float maxX = -minX;
            float maxY = -minX;
            for (const Point<float>& corner : corners) {
                const float x = corner.x * cosine - corner.y * sine;
                const float y = corner.x * sine + corner.y * cosine;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            x1 = minX;
            y1 = minY;
            x2 = maxX;
            y2 = maxY;
        }
        boxes.push_back({anchor.point, x1, y1, x2, y2, 0.0f});
    }

    // Finite sizes can still overflow in the products above. One sum tests every box.
    float unfinite = 0.0f;
    for (const CollisionBox& box : boxes) {
        unfinite += unfiniteness(box);
    }
    // A NaN compares unequal to 0, so one bad box drops them all.
    if (!(unfinite == 0.0f)) {
        boxes.clear();
    }
}

void CollisionGeometry::placeAlongLine(const GeometryCoordinates& line, const Anchor& anchor, float x1,
                                       float y1, float x2, float y2, float boxScale, float overscaling) {
    const float height = y2 - y1;
    const float length = x2 - x1;
    // Index of the point that ends the anchor's segment, where the walk back begins. An anchor
    // without a segment is taken to lie on the first one.
    const std::size_t start = anchor.segment ? *anchor.segment + 1 : 1;
    // Written as a negation so that a NaN height is refused too.
    if (!(height > 0.0f) || start >= line.size()) {
        return;
    }

    // The floor of 10 scaled units keeps a flat label from producing a great many tiny circles.
    // Circles lie half their size apart, so neighbours overlap. A label 200 long and 20 high at
    // scale 1 has boxSize 20, step 10 and 20 circles, plus 10 on either side when overscaling is
    // 1.
    const float boxSize = std::max(10.0f * boxScale, height);
    const float step = boxSize / 2;
    const double boxCount = std::max(std::floor(length / step), 1.0f);
    // The view may tilt the line away, so more of it takes part as the tile is drawn larger.
    const double pitchPaddingCount =
        std::floor((1 + 0.4 * std::log2(static_cast<double>(overscaling))) * boxCount * 0.5);
    // A label of more circles than this (an absurd letter spacing, or a tiny text size, with a
    // very long label) would take gigabytes and seconds; such a label is never seen whole.
    if (!std::isfinite(pitchPaddingCount) ||
        boxCount + 2 * std::fabs(pitchPaddingCount) > maxCirclesPerLabel) {
        return;
    }
    // Cast only after the limit above, because converting an out-of-range double to an integer is
    // undefined.
    const auto nBoxes = static_cast<std::int64_t>(boxCount);
    const auto nPitchPaddingBoxes = static_cast<std::int64_t>(pitchPaddingCount);

    // Distances along the line are measured from the anchor, with the walk starting half a box
    // behind it. For the label of length 200, the label starts at -100 and its padding at -125.
    const float firstBoxOffset = -boxSize / 2;
    const float labelStartDistance = -length / 2;
    const float paddingStartDistance = labelStartDistance - length / 8;

    // Back from the anchor to where the label, with its padding, starts.
    std::size_t index = start;
    GeometryCoordinate p = detail::truncateToTileCoordinate(anchor.point);
    float anchorDistance = firstBoxOffset;
    do {
        // At the line's first point, a missing stretch of padding is accepted but a missing
        // stretch of label is not. With length 200 and boxSize 20 on a straight line, an anchor
        // 110 from the start reaches -120 and goes on; one 80 from it reaches only -90 and gets no
        // boxes.
        if (index == 0) {
            if (anchorDistance > labelStartDistance) {
                // The line starts too soon behind the anchor for the label.
                return;
            }
            break;
        }
        --index;
        anchorDistance -= detail::distance(line[index], p);
        p = line[index];
    } while (anchorDistance > paddingStartDistance);

    // Room for every circle the loop may make, within a bound: a huge label's ends never come.
    boxes.reserve(
        static_cast<std::size_t>(std::clamp<std::int64_t>(nBoxes + 2 * nPitchPaddingBoxes, 0, 4096)));
    // From here anchorDistance is the distance at line[index] and segmentLength the length of the
    // segment after it. index + 1 is valid because the walk back took at least one step from
    // start.
    float segmentLength = detail::distance(line[index], line[index + 1]);
    for (std::int64_t i = -nPitchPaddingBoxes; i < nBoxes + nPitchPaddingBoxes; ++i) {
        // Boxes beyond the label's ends spread out twice as far: they only matter when pitched.
        const float boxOffset = static_cast<float>(i) * step;
        // With length 200 and step 10, i = -3 has offset -30 and lands at -160, while i = 21 has
        // offset 210 and lands at 120.
        float boxDistance = labelStartDistance + boxOffset;
        if (boxOffset < 0) {
            boxDistance += boxOffset;
        }
        if (boxOffset > length) {
            boxDistance += boxOffset - length;
        }
        // The circle falls before the stretch walked back over; later ones may still fit, so it is
        // skipped rather than ending the loop.
        if (boxDistance < anchorDistance) {
            continue;
        }
        // boxDistance never decreases as i grows, so the segment found for one circle is where the
        // search for the next begins.
        while (anchorDistance + segmentLength < boxDistance) {
            // Circles placed so far are kept, unlike at the line's start. The test looks two
            // points ahead because line[index + 1] is read after the increment.
            if (index + 2 >= line.size()) {
                // The line ends before the label does.
                return;
            }
            anchorDistance += segmentLength;
            ++index;
            segmentLength = detail::distance(line[index], line[index + 1]);
        }

        // A repeated point makes a segment of length 0: its box sits on the point.
        const float t = segmentLength > 0 ? (boxDistance - anchorDistance) / segmentLength : 0.0f;
        const GeometryCoordinate& p0 = line[index];
        const GeometryCoordinate& p1 = line[index + 1];
        const Point<float> boxAnchor{static_cast<float>(p0.x) + t * static_cast<float>(p1.x - p0.x),
                                     static_cast<float>(p0.y) + t * static_cast<float>(p1.y - p0.y)};
        // Circles less than one step from the centre count as 0; others get 0.8 of their distance.
        // With boxSize 20, a circle at 90 is 100 from the centre at -10 and stores 80.
        const float signedDistance =
            std::fabs(boxDistance - firstBoxOffset) < step ? 0.0f : (boxDistance - firstBoxOffset) * 0.8f;
        boxes.push_back({boxAnchor, -boxSize / 2, -boxSize / 2, boxSize / 2, boxSize / 2, signedDistance});
    }
}

} // namespace vlr
