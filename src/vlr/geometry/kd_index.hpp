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

} // namespace vlr
