#include <vlr/text/max_angle.hpp>

#include <vlr/text/line_measure.hpp>

#include <boost/container/small_vector.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace vlr {
namespace {

// Left uninitialised: the inline buffer below is written before it is read.
struct Corner {
    float distance;
    float angleDelta;
};

constexpr std::size_t inlineCorners = 64;

// std::fmod(x, 2π) without the library call for the sums of a turn and 3π the bend test makes,
// which lie below 16 (three full turns are 18.8). fmod's result is exact, and so is each
// subtraction here: x and the multiple taken off lie within a factor of two of each other.
double wrapFullTurns(double x) {
    constexpr double fullTurn = 2 * std::numbers::pi;
    if (!(x >= 0.0 && x < 16.0)) {
        return std::fmod(x, fullTurn);
    }
    if (x >= 2 * fullTurn) {
        return x - 2 * fullTurn;
    }
    return x >= fullTurn ? x - fullTurn : x;
}

} // namespace

bool labelFitsMaxAngle(const GeometryCoordinates& line, const Anchor& anchor, float labelLength,
                       float windowSize, float maxAngle) {
    if (!anchor.segment) {
        return true;
    }
    if (!std::isfinite(anchor.point.x) || !std::isfinite(anchor.point.y) || !std::isfinite(labelLength) ||
        *anchor.segment + 1 >= line.size()) {
        return false;
    }
    // A label of no length (a negative text size makes one) lies on no corner; the walks below
    // would not move and would read past the anchor's segment.
    if (labelLength <= 0) {
        return true;
    }

    auto index = static_cast<std::int64_t>(*anchor.segment) + 1;
    GeometryCoordinate p = detail::truncateToTileCoordinate(anchor.point);
    float anchorDistance = 0.0f;

    // Back to where the label starts.
    while (anchorDistance > -labelLength / 2) {
        --index;
        if (index < 0) {
            return false;
        }
        const auto& point = line[static_cast<std::size_t>(index)];
        anchorDistance -= detail::distance(point, p);
        p = point;
    }
    anchorDistance +=
        detail::distance(line[static_cast<std::size_t>(index) + 1], line[static_cast<std::size_t>(index)]);
    ++index;

    // Forward over the label, summing the bends within each window. Every corner is kept in
    // order, the window being the run from `windowStart`: a corner is pushed at most once per
    // point left on the line, and short walks stay off the heap.
    const std::size_t cornerBound = line.size() - static_cast<std::size_t>(index);
    boost::container::small_vector<Corner, inlineCorners> corners(cornerBound,
                                                                  boost::container::default_init);
    std::size_t windowStart = 0;
    std::size_t windowEnd = 0;
    float recentAngleDelta = 0.0f;
    // The direction into each corner is the one out of the corner before.
    std::optional<double> incoming;
    while (anchorDistance < labelLength / 2) {
        if (static_cast<std::size_t>(index) + 1 >= line.size()) {
            return false;
        }
        const auto& prev = line[static_cast<std::size_t>(index) - 1];
        const auto& current = line[static_cast<std::size_t>(index)];
        const auto& next = line[static_cast<std::size_t>(index) + 1];
        const double back = incoming ? *incoming
                                     : std::atan2(static_cast<double>(prev.y) - current.y,
                                                  static_cast<double>(prev.x) - current.x);
        const double forward =
            std::atan2(static_cast<double>(current.y) - next.y, static_cast<double>(current.x) - next.x);
        incoming = forward;
        const double turn = back - forward;
        const auto angleDelta =
            static_cast<float>(std::fabs(wrapFullTurns(turn + 3 * std::numbers::pi) - std::numbers::pi));
        corners[windowEnd++] = {anchorDistance, angleDelta};
        recentAngleDelta += angleDelta;
        while (windowStart < windowEnd && anchorDistance - corners[windowStart].distance > windowSize) {
            recentAngleDelta -= corners[windowStart].angleDelta;
            ++windowStart;
        }
        if (recentAngleDelta > maxAngle) {
            return false;
        }
        ++index;
        anchorDistance += detail::distance(next, current);
    }
    return true;
}

} // namespace vlr
