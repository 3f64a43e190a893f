#include <vlr/geometry/kd_index.hpp>

#include <algorithm>
#include <array>

namespace vlr {

class KDIndex::NodeStack {
public:
    explicit NodeStack(Node root) { push(root); }
    bool empty() const { return size_ == 0; }
    void push(Node node) { nodes_[size_++] = node; }
    Node pop() { return nodes_[--size_]; }

private:
    std::array<Node, 128> nodes_;
    std::size_t size_ = 0;
};

KDIndex::KDIndex(const std::vector<Point<double>>& points, std::uint16_t nodeSize)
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

std::vector<std::uint32_t> KDIndex::range(double minX, double minY, double maxX, double maxY) const {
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

std::vector<std::uint32_t> KDIndex::within(double x, double y, double radius) const {
    std::vector<std::uint32_t> result;
    within(x, y, radius, result);
    return result;
}

void KDIndex::within(double x, double y, double radius, std::vector<std::uint32_t>& result) const {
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

} // namespace vlr
