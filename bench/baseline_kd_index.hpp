// The k-d index as it was before its leaves were split into coordinate and id
// arrays: the baseline its benchmark measures the index against, kept as it was.
#pragma once

#include <vlr/util/geometry.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr::bench {

class BaselineKDIndex {
public:
    BaselineKDIndex() = default;
    // Points must be finite. Leaves of at most nodeSize points are scanned.
    explicit BaselineKDIndex(const std::vector<Point<double>>& points, std::uint16_t nodeSize = 64);

    // Points with minX <= x <= maxX and minY <= y <= maxY.
    std::vector<std::uint32_t> range(double minX, double minY, double maxX, double maxY) const;
    // Points whose squared distance from (x, y) is at most radius squared.
    std::vector<std::uint32_t> within(double x, double y, double radius) const;
    // The same into a list of the caller's, which is cleared first.
    void within(double x, double y, double radius, std::vector<std::uint32_t>& result) const;

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        double x;
        double y;
        std::uint32_t id;
    };
    struct Node {
        std::size_t left;
        std::size_t right;
        bool alongX;
    };
    // Depth first, each node pushing at most two: never more than the depth
    // of the tree, which is below 64 for any 64-bit count of points.
    class NodeStack;

    std::vector<Entry> entries_;
    std::size_t nodeSize_ = 64;
};

class BaselineKDIndex::NodeStack {
public:
    explicit NodeStack(Node root) { push(root); }
    bool empty() const { return size_ == 0; }
    void push(Node node) { nodes_[size_++] = node; }
    Node pop() { return nodes_[--size_]; }

private:
    std::array<Node, 128> nodes_;
    std::size_t size_ = 0;
};

inline BaselineKDIndex::BaselineKDIndex(const std::vector<Point<double>>& points, std::uint16_t nodeSize)
    : nodeSize_(std::max<std::size_t>(nodeSize, 1)) {
    entries_.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        entries_.push_back({points[i].x, points[i].y, std::uint32_t(i)});
    }
    if (entries_.empty()) {
        return;
    }
    // Each node puts its median at its middle, the smaller half before it.
    NodeStack nodes({0, entries_.size() - 1, true});
    while (!nodes.empty()) {
        const Node node = nodes.pop();
        if (node.right - node.left <= nodeSize_) {
            continue;
        }
        const std::size_t middle = (node.left + node.right) / 2;
        const auto first = entries_.begin() + std::ptrdiff_t(node.left);
        const auto last = entries_.begin() + std::ptrdiff_t(node.right) + 1;
        const auto nth = entries_.begin() + std::ptrdiff_t(middle);
        if (node.alongX) {
            std::nth_element(first, nth, last, [](const Entry& a, const Entry& b) { return a.x < b.x; });
        } else {
            std::nth_element(first, nth, last, [](const Entry& a, const Entry& b) { return a.y < b.y; });
        }
        nodes.push({node.left, middle - 1, !node.alongX});
        nodes.push({middle + 1, node.right, !node.alongX});
    }
}

inline std::vector<std::uint32_t> BaselineKDIndex::range(double minX, double minY, double maxX,
                                                         double maxY) const {
    std::vector<std::uint32_t> result;
    if (entries_.empty()) {
        return result;
    }
    const auto inside = [&](const Entry& e) {
        return e.x >= minX && e.x <= maxX && e.y >= minY && e.y <= maxY;
    };
    NodeStack nodes({0, entries_.size() - 1, true});
    while (!nodes.empty()) {
        const Node node = nodes.pop();
        if (node.right - node.left <= nodeSize_) {
            for (std::size_t i = node.left; i <= node.right; ++i) {
                if (inside(entries_[i])) {
                    result.push_back(entries_[i].id);
                }
            }
            continue;
        }
        const std::size_t middle = (node.left + node.right) / 2;
        const Entry& median = entries_[middle];
        if (inside(median)) {
            result.push_back(median.id);
        }
        const double value = node.alongX ? median.x : median.y;
        if ((node.alongX ? minX : minY) <= value) {
            nodes.push({node.left, middle - 1, !node.alongX});
        }
        if ((node.alongX ? maxX : maxY) >= value) {
            nodes.push({middle + 1, node.right, !node.alongX});
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

inline std::vector<std::uint32_t> BaselineKDIndex::within(double x, double y, double radius) const {
    std::vector<std::uint32_t> result;
    within(x, y, radius, result);
    return result;
}

inline void BaselineKDIndex::within(double x, double y, double radius,
                                    std::vector<std::uint32_t>& result) const {
    result.clear();
    if (entries_.empty()) {
        return;
    }
    const double r2 = radius * radius;
    const auto inside = [&](const Entry& e) {
        const double dx = e.x - x;
        const double dy = e.y - y;
        return dx * dx + dy * dy <= r2;
    };
    NodeStack nodes({0, entries_.size() - 1, true});
    while (!nodes.empty()) {
        const Node node = nodes.pop();
        if (node.right - node.left <= nodeSize_) {
            for (std::size_t i = node.left; i <= node.right; ++i) {
                if (inside(entries_[i])) {
                    result.push_back(entries_[i].id);
                }
            }
            continue;
        }
        const std::size_t middle = (node.left + node.right) / 2;
        const Entry& median = entries_[middle];
        if (inside(median)) {
            result.push_back(median.id);
        }
        // Pruned by the same squared differences as the test above, so that
        // rounding never loses a point on the circle.
        const double value = node.alongX ? median.x : median.y;
        const double centre = node.alongX ? x : y;
        const double gap = (centre - value) * (centre - value);
        if (value >= centre || gap <= r2) {
            nodes.push({node.left, middle - 1, !node.alongX});
        }
        if (value <= centre || gap <= r2) {
            nodes.push({middle + 1, node.right, !node.alongX});
        }
    }
    std::sort(result.begin(), result.end());
}

} // namespace vlr::bench
