#include <vlr/geometry/kd_index.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace vlr {

namespace {

constexpr std::uint32_t kBlock = 64;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Depth first, each node pushing at most two: never more than the depth of the tree, which a
// split's larger half of at most five eighths of its points keeps below 48 for any 32-bit count.
template <class Item> class FixedStack {
public:
    bool empty() const { return size_ == 0; }
    void push(const Item& item) { items_[size_++] = item; }
    Item pop() { return items_[--size_]; }

private:
    std::array<Item, 72> items_;
    std::size_t size_ = 0;
};

// Moves the entries below pivot by key before the others and answers where the others begin.
// Blocks from both ends each note, without a branch, which of their entries are on the wrong
// side, and those are swapped in pairs: no branch guesses wrong on every other entry, and no
// entry waits for the one before it as a single running partition's does.
template <class Entry, class Key> Entry* partitionBelow(Entry* first, Entry* last, double pivot, Key key) {
    constexpr int kSide = 64;
    std::array<std::uint8_t, kSide> wrongLow;
    std::array<std::uint8_t, kSide> wrongHigh;
    int lowCount = 0;
    int lowStart = 0;
    int highCount = 0;
    int highStart = 0;
    while (last - first > 2 * kSide) {
        if (lowCount == 0) {
            lowStart = 0;
            for (int i = 0; i < kSide; ++i) {
                wrongLow[std::size_t(lowCount)] = std::uint8_t(i);
                lowCount += !(key(first[i]) < pivot);
            }
        }
        if (highCount == 0) {
            highStart = 0;
            for (int i = 0; i < kSide; ++i) {
                wrongHigh[std::size_t(highCount)] = std::uint8_t(i);
                highCount += key(*(last - 1 - i)) < pivot;
            }
        }
        const int pairs = std::min(lowCount, highCount);
        for (int j = 0; j < pairs; ++j) {
            std::swap(first[wrongLow[std::size_t(lowStart + j)]],
                      *(last - 1 - wrongHigh[std::size_t(highStart + j)]));
        }
        lowCount -= pairs;
        highCount -= pairs;
        lowStart += pairs;
        highStart += pairs;
        if (lowCount == 0) {
            first += kSide;
        }
        if (highCount == 0) {
            last -= kSide;
        }
    }
    // What is left, with whatever the blocks still hold misplaced, one entry after another.
    Entry* store = first;
    for (Entry* p = first; p < last; ++p) {
        const Entry entry = *p;
        const bool below = key(entry) < pivot;
        *p = *store;
        *store = entry;
        store += below;
    }
    return store;
}

// Puts the entry of nth's rank by key at nth, none larger before it and none smaller after it.
// Quickselect by the partition above; a run of bad pivots (many equal keys) hands the rest to
// the library's select.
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
        Entry* const store = partitionBelow(first, end, pivot, key);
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

// How a node's points were split: the lower half is the first lower of them.
struct Halves {
    std::uint32_t lower;
    double value;
};

// Splits the count points at first in one pass around the median of a sample: halves need not
// be equal, only close enough to keep the tree shallow. Where ties or a skewed sample leave them
// too unequal, the median itself is selected.
template <class Entry, class Key>
Halves splitNode(Entry* first, std::uint32_t count, std::uint32_t nodeSize, Key key) {
    constexpr std::uint32_t kSample = 63;
    std::array<double, kSample> sample{};
    const std::uint32_t taken = std::min(count, kSample);
    // Spread over the node: points given in order along an axis still yield its median.
    for (std::uint32_t i = 0; i < taken; ++i) {
        sample[i] = key(first[std::uint64_t(i) * count / taken]);
    }
    std::nth_element(sample.begin(), sample.begin() + taken / 2, sample.begin() + taken);
    const double pivot = sample[taken / 2];
    const auto low = std::uint32_t(partitionBelow(first, first + count, pivot, key) - first);
    // The larger half within five eighths, or within a leaf, bounds the depth.
    if (8 * std::uint64_t(std::max(low, count - low)) <= 5 * std::uint64_t(count) ||
        std::max(low, count - low) <= nodeSize) {
        return {low, pivot};
    }
    Entry* const nth = first + count / 2;
    selectNth(first, nth, first + count, key);
    return {count / 2, key(*nth)};
}

// Sorts a query's answers. Past a few dozen, by digits from the lowest: a comparison sort
// guesses wrong on about every other comparison of ids gathered in no order. Ids below the count
// of points need few digits, each made as narrow as their number allows, so that counting the
// digits costs little beside the ids.
void sortIds(std::vector<std::uint32_t>& ids) {
    constexpr std::size_t kFew = 64;
    if (ids.size() < kFew) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    const int bits = std::bit_width(*std::max_element(ids.begin(), ids.end()));
    const int passes = (bits + 7) / 8;
    const int width = (bits + passes - 1) / passes;
    const std::uint32_t digits = 1u << width;
    std::vector<std::uint32_t> spare(ids.size());
    std::array<std::uint32_t, 256> starts;
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = pass * width;
        std::fill_n(starts.begin(), digits, 0);
        for (const std::uint32_t id : ids) {
            ++starts[(id >> shift) & (digits - 1)];
        }
        std::uint32_t start = 0;
        for (std::uint32_t digit = 0; digit < digits; ++digit) {
            start += std::exchange(starts[digit], start);
        }
        for (const std::uint32_t id : ids) {
            spare[starts[(id >> shift) & (digits - 1)]++] = id;
        }
        ids.swap(spare);
    }
}

} // namespace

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
    splits_.reserve(2 * entries.size() / nodeSize_ + 1);
    // A node to split; parent is the split whose upper half it is, if it is one.
    struct Pending {
        std::uint32_t left;
        std::uint32_t right;
        bool alongX;
        std::uint32_t parent;
    };
    FixedStack<Pending> stack;
    stack.push({0, std::uint32_t(entries.size()), true, kNone});
    while (!stack.empty()) {
        const Pending node = stack.pop();
        const std::uint32_t count = node.right - node.left;
        if (count <= nodeSize_) {
            continue;
        }
        const auto split = std::uint32_t(splits_.size());
        if (node.parent != kNone) {
            splits_[node.parent].upper = split;
        }
        Entry* const first = entries.data() + node.left;
        const Halves halves = node.alongX
                                  ? splitNode(first, count, nodeSize_, [](const Entry& e) { return e.x; })
                                  : splitNode(first, count, nodeSize_, [](const Entry& e) { return e.y; });
        const std::uint32_t middle = node.left + halves.lower;
        splits_.push_back({halves.value, middle, 0});
        stack.push({middle, node.right, !node.alongX, split});
        stack.push({node.left, middle, !node.alongX, kNone});
    }
}

KDIndex::Node KDIndex::root() const {
    return {0, 0, std::uint32_t(entries_.size()), 1};
}

KDIndex::Node KDIndex::lower(const Node& node) const {
    return {node.split + 1, node.left, splits_[node.split].middle, !node.alongX};
}

KDIndex::Node KDIndex::upper(const Node& node) const {
    const Split& split = splits_[node.split];
    return {split.upper, split.middle, node.right, !node.alongX};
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
    // A node with the bounds its ancestors' splits put on its points: once the range covers them
    // along an axis, that axis needs no test below, and once along both, the node's points are
    // all inside.
    struct Bounded {
        Node node;
        double lowX;
        double lowY;
        double highX;
        double highY;
    };
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    FixedStack<Bounded> stack;
    stack.push({root(), -kInfinity, -kInfinity, kInfinity, kInfinity});
    while (!stack.empty()) {
        const Bounded bounded = stack.pop();
        const Node& node = bounded.node;
        const bool coversX = bounded.lowX >= minX && bounded.highX <= maxX;
        const bool coversY = bounded.lowY >= minY && bounded.highY <= maxY;
        if (coversX && coversY) {
            for (std::uint32_t i = node.left; i < node.right; ++i) {
                result.push_back(entries_[i].id);
            }
            continue;
        }
        if (node.right - node.left <= nodeSize_) {
            if (coversX) {
                scan(node, result, [&](const Entry& e) { return (e.y >= minY) & (e.y <= maxY); });
            } else if (coversY) {
                scan(node, result, [&](const Entry& e) { return (e.x >= minX) & (e.x <= maxX); });
            } else {
                scan(node, result, [&](const Entry& e) {
                    return (e.x >= minX) & (e.x <= maxX) & (e.y >= minY) & (e.y <= maxY);
                });
            }
            continue;
        }
        const double value = splits_[node.split].value;
        if (node.alongX) {
            if (minX <= value) {
                stack.push({lower(node), bounded.lowX, bounded.lowY, value, bounded.highY});
            }
            if (maxX >= value) {
                stack.push({upper(node), value, bounded.lowY, bounded.highX, bounded.highY});
            }
        } else {
            if (minY <= value) {
                stack.push({lower(node), bounded.lowX, bounded.lowY, bounded.highX, value});
            }
            if (maxY >= value) {
                stack.push({upper(node), bounded.lowX, value, bounded.highX, bounded.highY});
            }
        }
    }
    sortIds(result);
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
    FixedStack<Node> stack;
    stack.push(root());
    while (!stack.empty()) {
        Node node = stack.pop();
        // Down to a leaf, taking one half where the circle lies on one side of the split (a
        // choice made without a branch, since either is as likely), and keeping the other for
        // later where it reaches across. Pruned by the same squared differences as the test
        // below, so that rounding never loses a point on the circle.
        while (node.right - node.left > nodeSize_) {
            const Split& split = splits_[node.split];
            const double centre = node.alongX ? x : y;
            const double gap = (centre - split.value) * (centre - split.value);
            const std::uint32_t alongX = !node.alongX;
            if (gap <= r2) {
                stack.push({split.upper, split.middle, node.right, alongX});
                node = {node.split + 1, node.left, split.middle, alongX};
                continue;
            }
            const bool below = split.value > centre;
            node.split = below ? node.split + 1 : split.upper;
            node.left = below ? node.left : split.middle;
            node.right = below ? split.middle : node.right;
            node.alongX = alongX;
        }
        scan(node, result, [&](const Entry& e) {
            const double dx = e.x - x;
            const double dy = e.y - y;
            return dx * dx + dy * dy <= r2;
        });
    }
    sortIds(result);
}

} // namespace vlr
