#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace vlr {

// A uniform grid over (0, 0)-(width, height) holding keyed boxes and circles,
// answering which touch a query box or circle without testing every entry.
// Entries beyond the rectangle are listed in the border cells they overlap;
// cell coordinates are clamped before they become integers, so no coordinate,
// however far out or not a number, indexes outside the cells. It only grows;
// built on one thread, it may then be queried from several at once.
template <class Key> class GridIndex {
public:
    struct Box {
        float x1, y1, x2, y2;
    };
    struct Circle {
        float x, y, radius;
    };
    // Returns true to end the query.
    using Callback = std::function<bool(const Key&, const Box&)>;

    GridIndex(std::uint32_t cellSize, float width, float height)
        : width_(width)
        , height_(height)
        , xCellCount_(cellsAlong(width, cellSize))
        , yCellCount_(cellsAlong(height, cellSize))
        , xScale_(static_cast<float>(xCellCount_) / width)
        , yScale_(static_cast<float>(yCellCount_) / height)
        , xLast_(static_cast<double>(xCellCount_ - 1))
        , yLast_(static_cast<double>(yCellCount_ - 1)) {}

    // Room for `entries` boxes listed in `listings` cells in all.
    void reserveBoxes(std::size_t entries, std::size_t listings) {
        boxes_.reserve(entries);
        boxKeys_.reserve(entries);
        boxCells_.reserve(listings);
    }

    void insert(Key key, const Box& box) {
        const auto id = static_cast<std::uint32_t>(boxes_.size());
        forEachCell(box, [&](std::size_t cell) { boxCells_.append(cell, id, cellCount()); });
        boxes_.push_back(box);
        boxKeys_.push_back(std::move(key));
    }

    void insert(Key key, const Circle& circle) {
        const auto id = static_cast<std::uint32_t>(circles_.size());
        forEachCell(boundsOf(circle), [&](std::size_t cell) { circleCells_.append(cell, id, cellCount()); });
        circles_.push_back(circle);
        circleKeys_.push_back(std::move(key));
    }

    void query(const Box& q, const Callback& callback) const {
        visit<true>(
            q, [&](const Key& key, const Box& box) { return callback(key, box); },
            [&](const Key& key, const Circle& circle) { return callback(key, boundsOf(circle)); });
    }

    // Whether an entry touching the shape is accepted by the predicate (by any touching entry
    // without one). Touching boxes collide, as do a circle and a box that touch; two circles
    // that only touch do not.
    using Predicate = std::function<bool(const Key&)>;
    bool hitTest(const Box& q, const Predicate& predicate = {}) const {
        return visit<false>(
            q, [&](const Key& key, const Box&) { return !predicate || predicate(key); },
            [&](const Key& key, const Circle&) { return !predicate || predicate(key); });
    }
    bool hitTest(const Circle& q, const Predicate& predicate = {}) const {
        return visit<false>(
            q, [&](const Key& key, const Box&) { return !predicate || predicate(key); },
            [&](const Key& key, const Circle&) { return !predicate || predicate(key); });
    }

    // Whether a query of q would report an entry of this box: for entries kept beside the grid.
    bool wouldReport(const Box& q, const Box& entry) const {
        if (outside(q)) {
            return false;
        }
        if (coversAll(q)) {
            return true;
        }
        // The walk visits no cell of a box inverted across cells.
        return xCell(q.x1) <= xCell(q.x2) && yCell(q.y1) <= yCell(q.y2) && touches(q, entry);
    }

    float width() const { return width_; }
    float height() const { return height_; }
    std::uint64_t columns() const { return xCellCount_; }
    std::uint64_t rows() const { return yCellCount_; }

    static bool collides(const Circle& c, const Box& b) {
        const float w = (b.x2 - b.x1) / 2;
        const float dx = std::abs(c.x - (b.x1 + w));
        if (dx > w + c.radius) {
            return false;
        }
        const float h = (b.y2 - b.y1) / 2;
        const float dy = std::abs(c.y - (b.y1 + h));
        if (dy > h + c.radius) {
            return false;
        }
        if (dx <= w || dy <= h) {
            return true;
        }
        const float ex = dx - w;
        const float ey = dy - h;
        return ex * ex + ey * ey <= c.radius * c.radius;
    }

private:
    static Box boundsOf(const Circle& c) {
        return {c.x - c.radius, c.y - c.radius, c.x + c.radius, c.y + c.radius};
    }

    static bool touches(const Box& q, const Box& box) {
        return q.x1 <= box.x2 && q.y1 <= box.y2 && q.x2 >= box.x1 && q.y2 >= box.y1;
    }
    static bool touches(const Box& q, const Circle& circle) { return collides(circle, q); }
    static bool touches(const Circle& q, const Box& box) { return collides(q, box); }
    static bool touches(const Circle& q, const Circle& circle) {
        const float dx = circle.x - q.x;
        const float dy = circle.y - q.y;
        const float r = circle.radius + q.radius;
        return r * r > dx * dx + dy * dy;
    }

    bool outside(const Box& q) const { return q.x2 < 0 || q.x1 >= width_ || q.y2 < 0 || q.y1 >= height_; }
    bool coversAll(const Box& q) const { return q.x1 <= 0 && q.y1 <= 0 && q.x2 >= width_ && q.y2 >= height_; }

    // Reports the entries touching the query shape until a report answers true; answers whether
    // one did. Each entry is reported once when asked; a hit test, which only needs one entry
    // the report accepts, may meet an entry again in another cell and skips that bookkeeping.
    template <bool eachOnce, class Shape, class OnBox, class OnCircle>
    bool visit(const Shape& q, OnBox&& onBox, OnCircle&& onCircle) const {
        Box bounds;
        if constexpr (std::is_same_v<Shape, Circle>) {
            bounds = boundsOf(q);
        } else {
            bounds = q;
        }
        if (outside(bounds)) {
            return false;
        }
        if (coversAll(bounds)) {
            for (std::size_t i = 0; i < boxes_.size(); ++i) {
                if (onBox(boxKeys_[i], boxes_[i])) {
                    return true;
                }
            }
            for (std::size_t i = 0; i < circles_.size(); ++i) {
                if (onCircle(circleKeys_[i], circles_[i])) {
                    return true;
                }
            }
            return false;
        }
        // An entry spanning several cells of the query is reported in the first of them that the
        // walk reaches, the one at the smallest column and row of both: no memory of entries met.
        const std::size_t cx1 = xCell(bounds.x1);
        const std::size_t cx2 = xCell(bounds.x2);
        const std::size_t cy1 = yCell(bounds.y1);
        const std::size_t cy2 = yCell(bounds.y2);
        auto firstMet = [&](const Box& entry, std::size_t cx, std::size_t cy) {
            return std::max(cx1, xCell(entry.x1)) == cx && std::max(cy1, yCell(entry.y1)) == cy;
        };
        for (std::size_t cx = cx1; cx <= cx2; ++cx) {
            for (std::size_t cy = cy1; cy <= cy2; ++cy) {
                const std::size_t cellIndex = cx + cy * xCellCount_;
                if (boxCells_.forEach(cellIndex, [&](std::uint32_t id) {
                        const Box& box = boxes_[id];
                        return touches(q, box) && (!eachOnce || firstMet(box, cx, cy)) &&
                               onBox(boxKeys_[id], box);
                    })) {
                    return true;
                }
                if (circleCells_.forEach(cellIndex, [&](std::uint32_t id) {
                        const Circle& circle = circles_[id];
                        return touches(q, circle) && (!eachOnce || firstMet(boundsOf(circle), cx, cy)) &&
                               onCircle(circleKeys_[id], circle);
                    })) {
                    return true;
                }
            }
        }
        return false;
    }

    std::size_t cellCount() const { return xCellCount_ * yCellCount_; }

    // At least one cell along each axis: an empty, negative or non-finite side (a view not yet
    // sized) would otherwise leave no cell for the clamping to land in, and a count too large
    // for an integer no defined one.
    static std::uint64_t cellsAlong(float side, std::uint32_t cellSize) {
        const double cells =
            std::ceil(static_cast<double>(side) / static_cast<double>(std::max(cellSize, 1u)));
        return cells >= 1 && cells < 1e9 ? static_cast<std::uint64_t>(cells) : 1;
    }

    // floor(v × scale) clamped to the cells, without a call to floor: within the cells the
    // truncation is the floor. NaN and anything below 0 go to the first cell.
    static std::size_t cell(float v, double scale, double last, std::uint64_t count) {
        const double c = static_cast<double>(v) * scale;
        if (!(c > 0)) {
            return 0;
        }
        // Below the last cell c fits a signed integer, whose conversion is one instruction.
        return c >= last ? static_cast<std::size_t>(count - 1)
                         : static_cast<std::size_t>(static_cast<std::int64_t>(c));
    }
    std::size_t xCell(float v) const { return cell(v, xScale_, xLast_, xCellCount_); }
    std::size_t yCell(float v) const { return cell(v, yScale_, yLast_, yCellCount_); }

    // Visits the cells of the box.
    template <class Visit> void forEachCell(const Box& box, Visit&& visit) const {
        const std::size_t cx1 = xCell(box.x1);
        const std::size_t cx2 = xCell(box.x2);
        const std::size_t cy1 = yCell(box.y1);
        const std::size_t cy2 = yCell(box.y2);
        for (std::size_t cx = cx1; cx <= cx2; ++cx) {
            for (std::size_t cy = cy1; cy <= cy2; ++cy) {
                visit(cx + cy * xCellCount_);
            }
        }
    }

    float width_;
    float height_;
    std::uint64_t xCellCount_;
    std::uint64_t yCellCount_;
    double xScale_;
    double yScale_;
    // The last cell of each axis, as the clamping compares it.
    double xLast_;
    double yLast_;
    // The shapes apart from their keys: a query reads the shapes of many entries and the keys of
    // few.
    std::vector<Box> boxes_;
    std::vector<Key> boxKeys_;
    std::vector<Circle> circles_;
    std::vector<Key> circleKeys_;
    // The entries of each cell, in insertion order: the cells' lists are chained through one array
    // of links, so that inserting allocates only as that array grows. The cells are made with the
    // first entry: many grids (one per placement pass) hold no circles, or nothing at all.
    class CellLists {
    public:
        void append(std::size_t cell, std::uint32_t id, std::size_t cellCount) {
            if (cells_.empty()) {
                cells_.resize(cellCount);
            }
            const auto link = static_cast<std::uint32_t>(links_.size());
            links_.push_back({id, none});
            Cell& c = cells_[cell];
            if (c.first == none) {
                c.first = link;
            } else {
                links_[c.last].next = link;
            }
            c.last = link;
        }

        void reserve(std::size_t listings) { links_.reserve(listings); }

        // Visits the entries of the cell in order until the visit answers true; answers whether it did.
        template <class Visit> bool forEach(std::size_t cell, Visit&& visit) const {
            if (cells_.empty()) {
                return false;
            }
            for (std::uint32_t link = cells_[cell].first; link != none; link = links_[link].next) {
                if (visit(links_[link].id)) {
                    return true;
                }
            }
            return false;
        }

    private:
        static constexpr std::uint32_t none = 0xFFFFFFFF;
        struct Cell {
            std::uint32_t first = none;
            std::uint32_t last = none;
        };
        struct Link {
            std::uint32_t id;
            std::uint32_t next;
        };
        std::vector<Cell> cells_;
        std::vector<Link> links_;
    };
    CellLists boxCells_;
    CellLists circleCells_;
};

} // namespace vlr
