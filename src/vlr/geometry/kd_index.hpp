#pragma once

#include <vlr/util/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr {

// A static k-d tree over points, built once. Queries answer positions in
// the list the index was built from, in ascending order. Build and search
// are iterative.
class KDIndex {
public:
    KDIndex() = default;
    // Points must be finite. Leaves of at most nodeSize points are scanned.
    explicit KDIndex(const std::vector<Point<double>>& points, std::uint16_t nodeSize = 64);

    // Points with minX <= x <= maxX and minY <= y <= maxY.
    std::vector<std::uint32_t> range(double minX, double minY, double maxX, double maxY) const;
    // Points whose squared distance from (x, y) is at most radius squared.
    std::vector<std::uint32_t> within(double x, double y, double radius) const;
    // The same into a list of the caller's, which is cleared first.
    void within(double x, double y, double radius, std::vector<std::uint32_t>& result) const;

    std::size_t size() const { return entries_.size(); }

private:
    // The points of [left, right); node is its place in splits_, whose children are at 2 node + 1
    // and 2 node + 2.
    struct Node {
        std::uint32_t node;
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t alongX;
    };
    // Depth first, each node pushing at most two: never more than the depth
    // of the tree, which is below 33 for any 32-bit count of points.
    class NodeStack;

    // Each node splits its points at their median along its axis: the lower half lies before its
    // middle, the upper half, which begins with the median, from it. The medians' values sit
    // apart, breadth first, so that a descent reads a small array the cache keeps and touches
    // the points only in the leaves it scans.
    std::vector<double> splits_;
    // In tree order, each point beside the position it had: a leaf's scan reads the lines it
    // needs and no more.
    struct Entry {
        double x;
        double y;
        std::uint32_t id;
    };
    std::vector<Entry> entries_;
    std::uint32_t nodeSize_ = 64;

    // Appends the ids of the leaf's points that are inside.
    template <class Inside>
    void scan(const Node& leaf, std::vector<std::uint32_t>& result, const Inside& inside) const;
};

} // namespace vlr
