#include <vlr/geometry/grid_index.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

namespace {

using Grid = GridIndex<std::string>;

std::vector<std::string> hits(const Grid& grid, Grid::Box box, std::size_t stopAfter = 1000) {
    std::vector<std::string> out;
    grid.query(box, [&](const std::string& key, const Grid::Box&) {
        out.push_back(key);
        return out.size() >= stopAfter;
    });
    return out;
}

} // namespace

TEST(GridIndex, ReportsTouchingEntriesOnceInCellOrder) {
    Grid grid(512, 8192, 8192);
    grid.insert("outside", Grid::Box{-100, -100, -1, -1});
    grid.insert("wide", Grid::Box{0, 0, 2000, 2000});
    grid.insert("edge", Grid::Box{0, 0, 10, 10});
    grid.insert("far", Grid::Box{7000, 7000, 7100, 7100});
    grid.insert("circle", Grid::Circle{600, 600, 50});

    const struct {
        const char* name;
        Grid::Box query;
        std::vector<std::string> expected;
    } rows[] = {
        {"listed in cell 0 but not touching", {0, 0, 10, 10}, {"wide", "edge"}},
        {"rejected before the cells", {-50, -50, -40, -40}, {}},
        {"shared edge touches", {10, 0, 20, 10}, {"wide", "edge"}},
        {"spanning box reported once", {100, 100, 1900, 1900}, {"wide", "circle"}},
        {"whole grid in insertion order", {0, 0, 8192, 8192}, {"outside", "wide", "edge", "far", "circle"}},
        {"beyond the far edge", {9000, 9000, 9100, 9100}, {}},
        {"far corner clamps", {7050, 7050, 20000, 20000}, {"far"}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hits(grid, r.query), r.expected) << r.name;
    }
    EXPECT_EQ(hits(grid, {0, 0, 8192, 8192}, 1), std::vector<std::string>{"outside"});
    EXPECT_EQ(hits(grid, {0, 0, 10, 10}, 1), std::vector<std::string>{"wide"});
}

TEST(GridIndex, CirclesCollideWithBoxesByDistance) {
    const Grid::Circle circle{10, 10, 5};
    const struct {
        Grid::Box box;
        bool collides;
    } rows[] = {
        {{13, 13, 20, 20}, true},  // corner at sqrt(18)
        {{14, 14, 20, 20}, false}, // corner at sqrt(32)
        {{0, 14, 20, 20}, true},   // straight above
        {{16, 0, 20, 20}, false},  // beyond the radius sideways
        {{8, 8, 12, 12}, true},    // inside
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Grid::collides(circle, r.box), r.collides) << r.box.x1 << "," << r.box.y1;
    }
}
