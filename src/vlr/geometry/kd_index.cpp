#include <vlr/geometry/kd_index.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vlr {

namespace {

constexpr std::uint32_t kBlock = 64;

// Puts the entry of nth's rank by key at nth, none larger before it and none smaller after it.
// Quickselect partitioning without a branch on each comparison, which guesses wrong on every
// other entry; a run of bad pivots (many equal keys) hands the rest to the library's select.
template <class Entry, class Key> void selectNth(Entry* first, Entry* nth, Entry* last, Key key) {
    const auto byKey = [&key](const Entry& a, const Entry& b) { return key(a) < key(b); };
    int budget = 2 * int(std::log2(double(last - first) + 1)) + 4;
    while (last - first > 16) {
        if (budget-- == 0) {
            std::nth_element(first, nth, last, byKey);
            return;
        }
        // The median of three as the pivot, moved to the end.
        Entry* middle = first + (last - first) / 2;
        Entry* end = last - 1;
        if (byKey(*middle, *first)) {
            std::swap(*middle, *first);
        }
        if (byKey(*end, *middle)) {
            std::swap(*end, *middle);
            if (byKey(*middle, *first)) {
                std::swap(*middle, *first);
            }
        }
        std::swap(*middle, *end);
        const double pivot = key(*end);
        // [first, store) below the pivot, [store, p) not.
        Entry* store = first;
        for (Entry* p = first; p < end; ++p) {
            const Entry entry = *p;
            const bool below = key(entry) < pivot;
            *p = *store;
            *store = entry;
            store += below;
        }
        std::swap(*store, *end);
        if (store == nth) {
            return;
        }
        if (nth < store) {
            last = store;
        } else {
            first = store + 1;
        }
    }
    std::sort(first, last, byKey);
}

} // namespace

class KDIndex::NodeStack {
public:
    explicit NodeStack(Node root) { push(root); }
    bool empty() const { return size_ == 0; }
    void push(Node node) { nodes_[size_++] = node; }
    Node pop() { return nodes_[--size_]; }

private:
    std::array<Node, 72> nodes_;
    std::size_t size_ = 0;
};

KDIndex::KDIndex(const std::vector<Point<double>>& points, std::uint16_t nodeSize)
    : nodeSize_(std::max<std::uint32_t>(nodeSize, 1)) {
    if (points.empty()) {
        return;
    }
    std::vector<Entry>& entries = entries_;
    entries.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        entries.push_back({points[i].x, points[i].y, std::uint32_t(i)});
    }
    // Halves differ by one point at most, so the largest node of each depth tells how deep the
    // tree goes.
    std::size_t nodes = 1;
    for (std::size_t largest = entries.size(), width = 1; largest > nodeSize_; largest -= largest / 2) {
        width *= 2;
        nodes += width;
    }
    splits_.assign(nodes, 0.0);
    NodeStack stack({0, 0, std::uint32_t(entries.size()), 1});
    while (!stack.empty()) {
        const Node node = stack.pop();
        if (node.right - node.left <= nodeSize_) {
            continue;
        }
        const std::uint32_t middle = node.left + (node.right - node.left) / 2;
        Entry* const first = entries.data() + node.left;
        Entry* const nth = entries.data() + middle;
        Entry* const last = entries.data() + node.right;
        if (node.alongX) {
            selectNth(first, nth, last, [](const Entry& e) { return e.x; });
            splits_[node.node] = nth->x;
        } else {
            selectNth(first, nth, last, [](const Entry& e) { return e.y; });
            splits_[node.node] = nth->y;
        }
        stack.push({2 * node.node + 1, node.left, middle, !node.alongX});
        stack.push({2 * node.node + 2, middle, node.right, !node.alongX});
    }
}

template <class Inside>
void KDIndex::scan(const Node& leaf, std::vector<std::uint32_t>& result, const Inside& inside) const {
    // Gathered in blocks without a branch on each point: where a leaf straddles the bounds, a
    // branch would guess wrong on every other point.
    for (std::uint32_t block = leaf.left; block < leaf.right; block += kBlock) {
        const std::uint32_t end = std::min(leaf.right, block + kBlock);
        std::array<std::uint32_t, kBlock> found;
        std::size_t count = 0;
        for (std::uint32_t i = block; i < end; ++i) {
            found[count] = entries_[i].id;
            count += inside(entries_[i]);
        }
        result.insert(result.end(), found.begin(), found.begin() + std::ptrdiff_t(count));
    }
}

std::vector<std::uint32_t> KDIndex::range(double minX, double minY, double maxX, double maxY) const {
    std::vector<std::uint32_t> result;
    if (entries_.empty()) {
        return result;
    }
    NodeStack stack({0, 0, std::uint32_t(entries_.size()), 1});
    while (!stack.empty()) {
        const Node node = stack.pop();
        if (node.right - node.left <= nodeSize_) {
            scan(node, result,
                 [&](const Entry& e) { return e.x >= minX && e.x <= maxX && e.y >= minY && e.y <= maxY; });
            continue;
        }
        // The lower half lies at or below the split, the upper half (which begins with the median)
        // at or above it.
        const std::uint32_t middle = node.left + (node.right - node.left) / 2;
        const double value = splits_[node.node];
        if ((node.alongX ? minX : minY) <= value) {
            stack.push({2 * node.node + 1, node.left, middle, !node.alongX});
        }
        if ((node.alongX ? maxX : maxY) >= value) {
            stack.push({2 * node.node + 2, middle, node.right, !node.alongX});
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
    NodeStack stack({0, 0, std::uint32_t(entries_.size()), 1});
    while (!stack.empty()) {
        Node node = stack.pop();
        // Down to a leaf, taking one half where the circle lies on one side of the split (a
        // choice made without a branch, since either is as likely), and keeping the other for
        // later where it reaches across. Pruned by the same squared differences as the test
        // below, so that rounding never loses a point on the circle.
        while (node.right - node.left > nodeSize_) {
            const std::uint32_t middle = node.left + (node.right - node.left) / 2;
            const double value = splits_[node.node];
            const double centre = node.alongX ? x : y;
            const double gap = (centre - value) * (centre - value);
            const std::uint32_t alongX = !node.alongX;
            if (gap <= r2) {
                stack.push({2 * node.node + 2, middle, node.right, alongX});
                node = {2 * node.node + 1, node.left, middle, alongX};
                continue;
            }
            const bool lower = value > centre;
            node.node = 2 * node.node + (lower ? 1 : 2);
            node.left = lower ? node.left : middle;
            node.right = lower ? middle : node.right;
            node.alongX = alongX;
        }
        scan(node, result, [&](const Entry& e) {
            const double dx = e.x - x;
            const double dy = e.y - y;
            return dx * dx + dy * dy <= r2;
        });
    }
    std::sort(result.begin(), result.end());
}

} // namespace vlr
