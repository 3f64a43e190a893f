#include <vlr/text/line_anchors.hpp>

#include <vlr/text/line_measure.hpp>
#include <vlr/text/max_angle.hpp>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>

namespace vlr {
namespace {

constexpr float tileExtent = 8192.0f;
constexpr std::size_t inlineSegments = 128;

bool allFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

float lineLength(const GeometryCoordinates& line) {
    float length = 0.0f;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        length += detail::distance(line[i], line[i + 1]);
    }
    return length;
}

float segmentAngle(const GeometryCoordinate& a, const GeometryCoordinate& b) {
    return static_cast<float>(std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x));
}

Point<float> interpolate(const GeometryCoordinate& a, const GeometryCoordinate& b, float t) {
    return {static_cast<float>(a.x) * (1 - t) + t * static_cast<float>(b.x),
            static_cast<float>(a.y) * (1 - t) + t * static_cast<float>(b.y)};
}

// std::round, halves away from zero, without the library call: the distance to the value cut
// towards zero is exact, and so is the step away from it.
float roundToWhole(float value) {
    const float cutValue = std::trunc(value);
    return std::fabs(value - cutValue) >= 0.5f ? cutValue + std::copysign(1.0f, value) : cutValue;
}

// Without text there are no glyphs to bend, and the bend test is off.
float angleWindowSize(float textLeft, float textRight, float glyphSize, float boxScale) {
    return textLeft - textRight != 0.0f ? glyphSize * 0.6f * boxScale : 0.0f;
}

} // namespace

namespace {

// The anchors of a line whose segments are measured, with a spacing checked and clamped.
// `segmentEnds` holds the distance along the line at the end of each segment, summed in order.
Anchors resampleMeasured(const GeometryCoordinates& line, std::span<const float> segmentDistances,
                         std::span<const float> segmentEnds, float totalDistance, bool continuedLine,
                         bool placeAtMiddle, float offset, float spacing, float angleWindowSize,
                         float maxAngle, float labelLength) {
    float markedDistance = offset - spacing;
    Anchors anchors;

    bool pastTheEnd = false;
    for (std::size_t i = 0; i + 1 < line.size() && !pastTheEnd; ++i) {
        // Most segments end before the next mark: they are passed by their end alone.
        if (!(markedDistance + spacing < segmentEnds[i])) {
            continue;
        }
        const float distance = i == 0 ? 0.0f : segmentEnds[i - 1];
        const GeometryCoordinate& a = line[i];
        const GeometryCoordinate& b = line[i + 1];
        const float segmentDistance = segmentDistances[i];
        // Most segments hold no anchor: their angle is worked out for the first one that keeps
        // an anchor, the bend test not reading it.
        std::optional<float> angle;

        while (markedDistance + spacing < segmentEnds[i]) {
            // A spacing below the float step of the distance would mark the same place for ever.
            if (markedDistance + spacing == markedDistance) {
                break;
            }
            markedDistance += spacing;
            if (markedDistance + labelLength / 2 > totalDistance) {
                // Marks only move on: no later one leaves room for the label either.
                pastTheEnd = true;
                break;
            }
            if (markedDistance - labelLength / 2 < 0) {
                continue;
            }
            const float t = (markedDistance - distance) / segmentDistance;
            const Point<float> p = interpolate(a, b, t);
            if (p.x >= 0 && p.x < tileExtent && p.y >= 0 && p.y < tileExtent) {
                Anchor anchor{{roundToWhole(p.x), roundToWhole(p.y)}, 0.0f, i};
                if (angleWindowSize == 0 ||
                    labelFitsMaxAngle(line, anchor, labelLength, angleWindowSize, maxAngle)) {
                    if (!angle) {
                        angle = segmentAngle(a, b);
                    }
                    anchor.angle = *angle;
                    anchors.push_back(anchor);
                }
            }
        }
    }

    if (!placeAtMiddle && anchors.empty() && !continuedLine) {
        // A line too short for the spacing still gets a try at its middle.
        return resampleMeasured(line, segmentDistances, segmentEnds, totalDistance, false, true,
                                totalDistance / 2, spacing, angleWindowSize, maxAngle, labelLength);
    }
    return anchors;
}

} // namespace

Anchors resampleLineAnchors(const GeometryCoordinates& line, bool continuedLine, bool placeAtMiddle,
                            float offset, float spacing, float angleWindowSize, float maxAngle,
                            float labelLength) {
    // A spacing of zero or less would never move past a point of the line.
    if (!allFinite({offset, spacing, angleWindowSize, maxAngle, labelLength}) || !(spacing > 0.0f)) {
        return {};
    }
    // Anchors are whole tile units apart at least: a finer spacing (a label of no size, a style
    // spacing far below its minimum) would only repeat them, millions along one line.
    spacing = std::max(spacing, 1.0f);
    // Each segment measured once for the total and both walks, in the order the total always
    // took; most label lines are short enough for the stack.
    const std::size_t segments = line.size() < 2 ? 0 : line.size() - 1;
    boost::container::small_vector<float, inlineSegments> distances(segments, boost::container::default_init);
    boost::container::small_vector<float, inlineSegments> ends(segments, boost::container::default_init);
    float totalDistance = 0.0f;
    for (std::size_t i = 0; i < segments; ++i) {
        distances[i] = detail::distance(line[i], line[i + 1]);
        totalDistance += distances[i];
        ends[i] = totalDistance;
    }
    return resampleMeasured(line, std::span<const float>(distances.data(), segments),
                            std::span<const float>(ends.data(), segments), totalDistance, continuedLine,
                            placeAtMiddle, offset, spacing, angleWindowSize, maxAngle, labelLength);
}

Anchors lineAnchors(const GeometryCoordinates& line, float spacing, float maxAngle, float textLeft,
                    float textRight, float iconLeft, float iconRight, float glyphSize, float boxScale,
                    float overscaling) {
    if (line.empty() || !allFinite({spacing, maxAngle, textLeft, textRight, iconLeft, iconRight, glyphSize,
                                    boxScale, overscaling})) {
        return {};
    }
    const float shapedLabelLength = std::max(textRight - textLeft, iconRight - iconLeft);
    const float labelLength = shapedLabelLength * boxScale;
    const float windowSize = angleWindowSize(textLeft, textRight, glyphSize, boxScale);

    // Labels close to the spacing would almost touch: keep a quarter of the spacing between them.
    if (spacing - labelLength < spacing / 4) {
        spacing = labelLength + spacing / 4;
    }

    // A line that starts on the tile edge goes on in the neighbouring tile: its anchors keep the
    // rhythm across the edge instead of starting after a label's length.
    const GeometryCoordinate& first = line.front();
    const bool continuedLine = first.x == 0 || first.x == tileExtent || first.y == 0 || first.y == tileExtent;
    const float offset =
        continuedLine ? std::fmod(overscaling * spacing / 2, spacing)
                      : std::fmod(overscaling * (shapedLabelLength / 2 + glyphSize * 2) * boxScale, spacing);
    return resampleLineAnchors(line, continuedLine, false, offset, spacing, windowSize, maxAngle,
                               labelLength);
}

std::optional<Anchor> centerLineAnchor(const GeometryCoordinates& line, float maxAngle, float textLeft,
                                       float textRight, float iconLeft, float iconRight, float glyphSize,
                                       float boxScale) {
    if (line.size() < 2 ||
        !allFinite({maxAngle, textLeft, textRight, iconLeft, iconRight, glyphSize, boxScale})) {
        return std::nullopt;
    }
    const float labelLength = std::max(textRight - textLeft, iconRight - iconLeft) * boxScale;
    const float windowSize = angleWindowSize(textLeft, textRight, glyphSize, boxScale);
    const float centerDistance = lineLength(line) / 2;

    float distance = 0.0f;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const GeometryCoordinate& a = line[i];
        const GeometryCoordinate& b = line[i + 1];
        const float segmentDistance = detail::distance(a, b);
        if (distance + segmentDistance > centerDistance) {
            const Point<float> p = interpolate(a, b, (centerDistance - distance) / segmentDistance);
            const Anchor anchor{{roundToWhole(p.x), roundToWhole(p.y)}, segmentAngle(a, b), i};
            if (windowSize == 0 || labelFitsMaxAngle(line, anchor, labelLength, windowSize, maxAngle)) {
                return anchor;
            }
            return std::nullopt;
        }
        distance += segmentDistance;
    }
    return std::nullopt;
}

} // namespace vlr
