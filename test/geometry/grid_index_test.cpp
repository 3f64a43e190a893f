#include <vlr/geometry/grid_index.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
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

TEST(GridIndex, HitTestsBoxesAndCirclesWithAPredicate) {
    Grid grid(25, 2120, 1280);
    grid.insert("box", Grid::Box{100, 100, 200, 150});
    grid.insert("circle", Grid::Circle{500, 500, 10});

    const struct {
        const char* name;
        std::variant<Grid::Box, Grid::Circle> shape;
        bool hit;
    } rows[] = {
        {"box sharing an edge", Grid::Box{200, 120, 260, 140}, true},
        {"box a hair away", Grid::Box{200.01f, 120, 260, 140}, false},
        {"circles that only touch", Grid::Circle{520, 500, 10}, false},
        {"circles that overlap", Grid::Circle{519.9f, 500, 10}, true},
        {"circle touching a box edge", Grid::Circle{210, 125, 10}, true},
        {"circle off a box corner", Grid::Circle{208, 158, 10}, false},
        {"box touching a circle", Grid::Box{510, 495, 530, 505}, true},
        {"circle beyond the grid", Grid::Circle{2140, 600, 19}, false},
        {"circle over the whole grid", Grid::Circle{1060, 640, 5000}, true},
        {"not a number", Grid::Box{NAN, NAN, NAN, NAN}, false},
    };
    for (const auto& r : rows) {
        std::visit([&](const auto& shape) { EXPECT_EQ(grid.hitTest(shape), r.hit) << r.name; }, r.shape);
    }

    // An entry the predicate refuses does not count; the search goes on to the next one.
    grid.insert("other box", Grid::Box{150, 120, 170, 130});
    std::vector<std::string> asked;
    EXPECT_TRUE(grid.hitTest(Grid::Box{160, 110, 190, 140}, [&](const std::string& key) {
        asked.push_back(key);
        return key == "other box";
    }));
    EXPECT_EQ(asked, (std::vector<std::string>{"box", "other box"}));
    EXPECT_FALSE(grid.hitTest(Grid::Circle{500, 500, 3}, [](const std::string&) { return false; }));
}

TEST(GridIndex, FarAndNonFiniteEntriesStayInTheBorderCells) {
    Grid grid(25, 200, 100);
    grid.insert("huge", Grid::Box{-1e30f, -1e30f, 1e30f, 1e30f});
    grid.insert("nan", Grid::Box{NAN, NAN, NAN, NAN});
    grid.insert("infinite circle", Grid::Circle{INFINITY, 50, 1});
    EXPECT_EQ(hits(grid, {10, 10, 20, 20}), std::vector<std::string>{"huge"});
    EXPECT_EQ(hits(grid, {190, 40, 199, 60}), std::vector<std::string>{"huge"});
}

TEST(GridIndex, CellsHoldingTheirFirstIdsAnswerAsHeapCells) {
    // Enough overlapping entries that cells spill past the ids they hold in themselves.
    GridIndex<int> plain(512, 8192, 8192);
    GridIndex<int, 2> inlined(512, 8192, 8192);
    for (int i = 0; i < 60; ++i) {
        const float x = float((i * 977) % 8192);
        const float y = float((i * 2713) % 8192);
        const float size = float(64 + (i % 7) * 700);
        if (i % 5 == 0) {
            plain.insert(i, GridIndex<int>::Circle{x, y, size / 2});
            inlined.insert(i, GridIndex<int, 2>::Circle{x, y, size / 2});
        } else {
            plain.insert(i, GridIndex<int>::Box{x, y, x + size, y + size});
            inlined.insert(i, GridIndex<int, 2>::Box{x, y, x + size, y + size});
        }
    }
    for (int q = 0; q < 40; ++q) {
        const float x = float((q * 1531) % 8192);
        const float y = float((q * 613) % 8192);
        const float size = float(10 + (q % 4) * 1500);
        std::vector<int> expected;
        plain.query({x, y, x + size, y + size}, [&](const int& key, const GridIndex<int>::Box&) {
            expected.push_back(key);
            return false;
        });
        std::vector<int> found;
        inlined.query({x, y, x + size, y + size}, [&](const int& key, const GridIndex<int, 2>::Box&) {
            found.push_back(key);
            return false;
        });
        EXPECT_EQ(found, expected) << q;
        EXPECT_EQ(inlined.hitTest(GridIndex<int, 2>::Box{x, y, x + size, y + size}),
                  plain.hitTest(GridIndex<int>::Box{x, y, x + size, y + size}))
            << q;
    }
}
