// The baseline of the placement benchmarks: cells of 25 pixels over the padded viewport, boxes
// only, no keys, no memory of boxes met in several cells. Touching boxes collide.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vlr::bench {

// Answers whether a rectangle hits a previously inserted one by comparing it only with boxes filed
// under the same cells. insert() and collides() map corners to cells through the same cell()
// function, so two overlapping boxes share at least one cell.
class UniformGrid {
public:
    UniformGrid(float w, float h)
        : columns_(int(std::ceil(w / 25)))
        , rows_(int(std::ceil(h / 25)))
        , xScale_(float(columns_) / w)
        , yScale_(float(rows_) / h)
        , cells_(std::size_t(columns_) * std::size_t(rows_)) {}

    bool collides(float x1, float y1, float x2, float y2) const {
        const int cx1 = cell(x1, xScale_, columns_), cx2 = cell(x2, xScale_, columns_);
        const int cy1 = cell(y1, yScale_, rows_), cy2 = cell(y2, yScale_, rows_);
        for (int cx = cx1; cx <= cx2; ++cx) {
            for (int cy = cy1; cy <= cy2; ++cy) {
                for (const std::uint32_t id : cells_[std::size_t(cx + cy * columns_)]) {
                    const auto& b = boxes_[id];
                    // Sharing a cell doesn't prove contact, and clamping puts far-off boxes into
                    // edge cells, so the exact coordinates decide.
                    if (x1 <= b[2] && y1 <= b[3] && x2 >= b[0] && y2 >= b[1]) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    void insert(float x1, float y1, float x2, float y2) {
        const auto id = std::uint32_t(boxes_.size());
        boxes_.push_back({x1, y1, x2, y2});
        for (int cx = cell(x1, xScale_, columns_); cx <= cell(x2, xScale_, columns_); ++cx) {
            for (int cy = cell(y1, yScale_, rows_); cy <= cell(y2, yScale_, rows_); ++cy) {
                cells_[std::size_t(cx + cy * columns_)].push_back(id);
            }
        }
    }

private:
    // Clamping keeps the index valid at and beyond the edges: a width of 510 gives 21 columns, and
    // v = 510 scales to 21 and becomes 20. The count must be at least 1.
    static int cell(float v, float scale, int count) {
        return std::clamp(int(std::floor(v * scale)), 0, count - 1);
    }

    // Must stay declared before the scales, whose initializers read the counts.
    int columns_;
    int rows_;
    float xScale_;
    float yScale_;
    std::vector<std::array<float, 4>> boxes_;
    std::vector<std::vector<std::uint32_t>> cells_;
};

} // namespace vlr::bench
