/*
 * Checks a grid index keyed by strings: which entries a box query reports and in what order, and
 * which shapes the hit test finds. Queries go through one helper that gathers the reported keys
 * into a list, so order and repeats are compared along with membership. Each test builds its own
 * grids and inserts before it asks. The cases centre on what cells do to the answer: clamping at
 * the border, entries listed in several cells, and grids whose sides or cell size are degenerate.
 */
#include <vlr/geometry/grid_index.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

using namespace vlr;

namespace {

using Grid = GridIndex<std::string>;

// Collects keys in the order the query calls back. The callback returns true to end the query, and
// the count is compared after the push, so a stopAfter of 1 yields one key. The default of 1000 is
// far above the number of entries used here, so it never cuts a result short.
std::vector<std::string> hits(const Grid& grid, Grid::Box box, std::size_t stopAfter = 1000) {
    std::vector<std::string> out;
    grid.query(box, [&](const std::string& key, const Grid::Box&) {
        out.push_back(key);
        return out.size() >= stopAfter;
    });
    return out;
}

} // namespace

// The grid has 16 by 16 cells of 512. "outside" lies left of and above the origin and is clamped
// into cell 0, next to "wide" and "edge", while "circle" spans 550 to 650 and falls in cell 1 on
// both axes.
TEST(GridIndex, ReportsTouchingEntriesOnceInCellOrder) {
    Grid grid(512, 8192, 8192);
    grid.insert("outside", Grid::Box{-100, -100, -1, -1});
    grid.insert("wide", Grid::Box{0, 0, 2000, 2000});
    grid.insert("edge", Grid::Box{0, 0, 10, 10});
    grid.insert("far", Grid::Box{7000, 7000, 7100, 7100});
    grid.insert("circle", Grid::Circle{600, 600, 50});

    // A query that covers the whole grid reports "outside" too, although that box ends at -1 and
    // does not touch a query starting at 0. Narrower queries test each entry they meet. "wide" is
    // listed in cells 0 to 3 on each axis (2000 / 512 = 3.9), so the spanning row fails if an
    // entry is reported once for each cell.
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
    // Stopping early has to work both for a query over the whole grid and for one that walks
    // cells. The first gives the first entry inserted, the second the first one that touches.
    EXPECT_EQ(hits(grid, {0, 0, 8192, 8192}, 1), std::vector<std::string>{"outside"});
    EXPECT_EQ(hits(grid, {0, 0, 10, 10}, 1), std::vector<std::string>{"wide"});
}

// The distance runs from the centre to the nearest point of the box. For the box {0, 14, 20, 20}
// that point is (10, 14), 4 away and within the radius of 5. For {16, 0, 20, 20} it is (16, 10), 6
// away. A centre inside the box has distance 0.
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

// Touching counts between two boxes and between a circle and a box, but not between two circles.
// Centres 20 apart with radii 10 and 10 miss, while a circle at x = 210 with radius 10 hits the
// box edge at 200. The corner row measures from (200, 150) to (208, 158), about 11.3, which is
// more than 10.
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
        // The visit passes the concrete Box or Circle on, so each row reaches the hitTest for its
        // own shape.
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
    // The circle does overlap the entry at (500, 500), so false here comes from the predicate and
    // not from the geometry.
    EXPECT_FALSE(grid.hitTest(Grid::Circle{500, 500, 3}, [](const std::string&) { return false; }));
}

// Coordinates such as 1e30 divided by the cell size do not fit an integer cell number, so they
// have to be clamped before they become one. The two queries look at the first and the last column
// of the 8 by 4 cells, and "huge" must be listed in both. NaN compares false with everything, so
// the NaN box is stored but not reported.
TEST(GridIndex, FarAndNonFiniteEntriesStayInTheBorderCells) {
    Grid grid(25, 200, 100);
    grid.insert("huge", Grid::Box{-1e30f, -1e30f, 1e30f, 1e30f});
    grid.insert("nan", Grid::Box{NAN, NAN, NAN, NAN});
    grid.insert("infinite circle", Grid::Circle{INFINITY, 50, 1});
    EXPECT_EQ(hits(grid, {10, 10, 20, 20}), std::vector<std::string>{"huge"});
    EXPECT_EQ(hits(grid, {190, 40, 199, 60}), std::vector<std::string>{"huge"});
}

TEST(GridIndex, GridsOfNoAreaOrNoCellSizeKeepTheirEntriesInACell) {
    // Sides that leave no cell to clamp into (a view not yet sized, a bad size) and a zero cell
    // size: entries go to a cell that exists, and a query reaching them finds them.
    struct Case {
        std::uint32_t cellSize;
        float width, height;
        std::vector<std::string> found;
    };
    const std::vector<std::string> both{"box", "circle"};
    // A width of 1e30 with cells of 16 would ask for about 6e28 columns, and a cell size of 0
    // would divide by zero. Both still give a usable grid. A negative width is the one case where
    // nothing is found.
    const Case cases[] = {
        {16, 0, 0, both},    {16, 0, 100, both},     {16, NAN, 100, both}, {16, INFINITY, 100, both},
        {0, 100, 100, both}, {16, 1e30f, 100, both}, {16, -5, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellSize << " " << c.width << " x " << c.height);
        Grid grid(c.cellSize, c.width, c.height);
        grid.insert("box", Grid::Box{0, 0, 4, 4});
        grid.insert("circle", Grid::Circle{2, 2, 1});
        // The query reaches past both entries on each side, so what it finds depends on the grid
        // and not on the shapes.
        EXPECT_EQ(hits(grid, {-1, -1, 5, 5}), c.found);
        EXPECT_EQ(grid.hitTest(Grid::Circle{0, 0, 2}), !c.found.empty());
    }
}

// The queries stop short of multiples of 100, so each reads a single cell. Cell 1 receives a, c
// and d with b inserted in between, and has to give them back in that order.
TEST(GridIndex, CellsListTheirEntriesInInsertionOrderWhateverElseTheyHold) {
    // Entries met first in one cell, interleaved with entries of other cells.
    Grid grid(100, 400, 400);
    grid.insert("a: cells 0 and 1", Grid::Box{50, 10, 150, 20});
    grid.insert("b: cell 2", Grid::Box{250, 10, 260, 20});
    grid.insert("c: cell 1", Grid::Box{110, 10, 120, 20});
    grid.insert("d: cells 1 and 2", Grid::Box{190, 10, 210, 20});
    grid.insert("e: cell 0", Grid::Box{10, 10, 20, 20});
    EXPECT_EQ(hits(grid, {101, 0, 199, 30}),
              (std::vector<std::string>{"a: cells 0 and 1", "c: cell 1", "d: cells 1 and 2"}));
    EXPECT_EQ(hits(grid, {0, 0, 99, 30}), (std::vector<std::string>{"a: cells 0 and 1", "e: cell 0"}));
    EXPECT_EQ(hits(grid, {201, 0, 299, 30}), (std::vector<std::string>{"b: cell 2", "d: cells 1 and 2"}));
}

// A grid with boxes alone or circles alone leaves the store for the other kind empty, and an empty
// grid leaves both so. Each shape is asked against each of these. The near misses differ by
// little: a box starting at x = 59 is 9 from the centre at 50 and hits, one starting at 61 is 11
// away and misses.
TEST(GridIndex, GridsHoldingOneKindOrNothingAnswerEveryShape) {
    Grid empty(25, 200, 100);
    Grid boxes(25, 200, 100);
    boxes.insert("box", Grid::Box{40, 40, 60, 60});
    Grid circles(25, 200, 100);
    circles.insert("circle", Grid::Circle{50, 50, 10});

    const struct {
        const char* name;
        const Grid& grid;
        std::variant<Grid::Box, Grid::Circle> shape;
        bool hit;
    } rows[] = {
        {"empty, box", empty, Grid::Box{0, 0, 100, 100}, false},
        {"empty, circle", empty, Grid::Circle{50, 50, 10}, false},
        {"empty, whole grid", empty, Grid::Box{-1, -1, 300, 300}, false},
        {"boxes only, box", boxes, Grid::Box{55, 55, 70, 70}, true},
        {"boxes only, circle", boxes, Grid::Circle{70, 50, 10}, true},
        {"boxes only, circle apart", boxes, Grid::Circle{80, 50, 10}, false},
        {"circles only, box", circles, Grid::Box{59, 45, 70, 55}, true},
        {"circles only, circle", circles, Grid::Circle{65, 50, 6}, true},
        {"circles only, box apart", circles, Grid::Box{61, 45, 70, 55}, false},
    };
    for (const auto& r : rows) {
        std::visit([&](const auto& shape) { EXPECT_EQ(r.grid.hitTest(shape), r.hit) << r.name; }, r.shape);
    }
    // The query's corner (45, 45) is about 7.1 from the centre (50, 50), within the radius of 10.
    EXPECT_EQ(hits(circles, {0, 0, 45, 45}), std::vector<std::string>{"circle"});
    EXPECT_TRUE(hits(empty, {0, 0, 200, 100}).empty());
}

TEST(GridIndex, TellsWhetherAQueryWouldReportAnEntryItDoesNotHold) {
    // The values sit on both sides of a cell border (511, 512) and of the grid's far side (8191,
    // 8192, 8400), and reach well beyond it. The twelve values give 144 pairs and three boxes for
    // each pair, 432 queries against every entry.
    const std::vector<float> edges = {-9000, -200, -1, 0, 300, 511, 512, 4000, 8191, 8192, 8400, 20000};
    std::vector<Grid::Box> boxes;
    for (float x1 : edges) {
        for (float x2 : edges) {
            // Inverted boxes too, within a cell and across cells.
            boxes.push_back({x1, 300, x2, 4000});
            boxes.push_back({300, x1, 4000, x2});
            boxes.push_back({x1, x1, x2, x2});
        }
    }
    const std::vector<Grid::Box> entries = {{-128, -128, 8320, 8320}, {0, 0, 8192, 8192},
                                            {-5, 100, 8200, 200},     {300, 300, 4000, 4000},
                                            {8000, 0, 9000, 8192},    {-300, -300, 0, 0}};
    for (const Grid::Box& entry : entries) {
        // Each entry gets a grid to itself, so a result that is not empty can only mean this
        // entry.
        Grid grid(512, 8192, 8192);
        grid.insert("entry", entry);
        for (const Grid::Box& q : boxes) {
            // wouldReport has to agree with the real query even where that differs from plain
            // overlap, as with inverted boxes or a query over the whole grid.
            EXPECT_EQ(grid.wouldReport(q, entry), !hits(grid, q).empty())
                << entry.x1 << "," << entry.y1 << "," << entry.x2 << "," << entry.y2 << " by " << q.x1 << ","
                << q.y1 << "," << q.x2 << "," << q.y2;
        }
    }
}
