#include <vlr/text/max_angle.hpp>

#include <vlr/text/line_measure.hpp>

#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>

namespace vlr {
namespace {

struct Corner {
    float distance = 0.0f;
    float angleDelta = 0.0f;
};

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

    // Forward over the label, summing the bends within each window.
    std::deque<Corner> recentCorners;
    float recentAngleDelta = 0.0f;
    while (anchorDistance < labelLength / 2) {
        if (static_cast<std::size_t>(index) + 1 >= line.size()) {
            return false;
        }
        const auto& prev = line[static_cast<std::size_t>(index) - 1];
        const auto& current = line[static_cast<std::size_t>(index)];
        const auto& next = line[static_cast<std::size_t>(index) + 1];
        const double turn =
            std::atan2(static_cast<double>(prev.y) - current.y, static_cast<double>(prev.x) - current.x) -
            std::atan2(static_cast<double>(current.y) - next.y, static_cast<double>(current.x) - next.x);
        const auto angleDelta = static_cast<float>(
            std::fabs(std::fmod(turn + 3 * std::numbers::pi, 2 * std::numbers::pi) - std::numbers::pi));
        recentCorners.push_back({anchorDistance, angleDelta});
        recentAngleDelta += angleDelta;
        while (!recentCorners.empty() && anchorDistance - recentCorners.front().distance > windowSize) {
            recentAngleDelta -= recentCorners.front().angleDelta;
            recentCorners.pop_front();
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
