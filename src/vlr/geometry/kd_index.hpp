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
    // The points of [left, right), split along x or y where there are more than a leaf's; split
    // is its place in splits_.
    struct Node {
        std::uint32_t split;
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t alongX;
    };
    // A node with more points than a leaf's: those of [left, middle) lie at or below value along
    // its axis, those of [middle, right) at or above. Its lower half's split, if any, follows it;
    // its upper half's is at upper. Halves need not be equal, only close enough to keep the tree
    // shallow, which lets one pass around a sampled median stand for a selection.
    struct Split {
        double value;
        std::uint32_t middle;
        std::uint32_t upper;
    };
    // The splits alone, depth first, so that a descent reads a small array the cache keeps and
    // touches the points only in the leaves it scans.
    std::vector<Split> splits_;
    // In tree order, each point beside the position it had: a leaf's scan reads the lines it
    // needs and no more.
    struct Entry {
        double x;
        double y;
        std::uint32_t id;
    };
    std::vector<Entry> entries_;
    std::uint32_t nodeSize_ = 64;

    Node root() const;
    // The halves of an inner node.
    Node lower(const Node& node) const;
    Node upper(const Node& node) const;
    // Appends the ids of the leaf's points that are inside.
    template <class Inside>
    void scan(const Node& leaf, std::vector<std::uint32_t>& result, const Inside& inside) const;
};

} // namespace vlr
