#include <vlr/text/collision_index.hpp>

#include <vlr/renderer/buckets/bucket_symbol.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vlr;

namespace {

using Kind = ProjectedCollisionShape::Kind;

struct LabelBox {
    Point<float> anchor;
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    float signedDistanceFromAnchor = 0;
};

struct LabelGeometry {
    std::vector<LabelBox> boxes;
    IndexedSubfeature indexedFeature{0, "places", "labels", 0};
    bool alongLine = false;
};

TransformState viewport(double pitch = 0) {
    TransformState state;
    state.setSize({1920, 1080});
    state.setPitch(pitch);
    return state;
}

// Tile units to clip space such that a tile point lands on the viewport pixel of the same
// coordinates, at the camera distance of the map centre (so that nothing is scaled by
// perspective).
mat4 pixelMatrix(const TransformState& state) {
    const double distance = state.getSize().height / 2.0 / std::tan(state.getFieldOfView() / 2);
    mat4 m;
    matrix::identity(m);
    matrix::translate(m, m, -1, 1, 0);
    matrix::scale(m, m, 2.0 / state.getSize().width, -2.0 / state.getSize().height, 1);
    for (double& v : m) {
        v *= distance;
    }
    return m;
}

mat4 identity() {
    mat4 m;
    matrix::identity(m);
    return m;
}

// A box of the given size around a point of the viewport.
LabelGeometry pointLabel(float x, float y, float halfWidth, float halfHeight) {
    LabelGeometry g;
    g.boxes.push_back({{x, y}, -halfWidth, -halfHeight, halfWidth, halfHeight});
    return g;
}

// A horizontal line label at y = 500 anchored at x = 500, circles of radius 10 every 10 pixels
// from -100 to 100, and glyphs from -50 to 50: the circles within 50 of the anchor are used.
struct LineLabel {
    LabelGeometry geometry;
    BucketSymbol symbol;
};

LineLabel lineLabel(float anchorX = 500, float y = 500) {
    LineLabel label;
    label.geometry.alongLine = true;
    for (int d = -100; d <= 100; d += 10) {
        label.geometry.boxes.push_back({{anchorX + d, y}, -10, -10, 10, 10, float(d)});
    }
    label.symbol.anchorPoint = {anchorX, y};
    label.symbol.line = {{0, static_cast<std::int16_t>(y)}, {1000, static_cast<std::int16_t>(y)}};
    label.symbol.tileDistances = {anchorX, 1000 - anchorX};
    label.symbol.glyphOffsets = {-50, 0, 50};
    return label;
}

struct Placer {
    TransformState state = viewport();
    CollisionIndex index{state, MapMode::Continuous};
    mat4 matrix = pixelMatrix(state);
    std::vector<ProjectedCollisionShape> shapes;

    std::pair<bool, bool> place(const LabelGeometry& g, bool allowOverlap = false,
                                std::optional<CollisionBoundaries> edges = std::nullopt,
                                const CollisionGroupPredicate& predicate = {}, float shiftX = 0,
                                float shiftY = 0, float pixelRatio = 1) {
        shapes.clear();
        return index.placeCollisionGeometry(g, matrix, identity(), BucketSymbol{}, allowOverlap, false, false,
                                            shiftX, shiftY, pixelRatio, 1, 24, edges, predicate, shapes);
    }
    std::pair<bool, bool> place(const LineLabel& l, bool allowOverlap = false, bool debug = false,
                                std::optional<CollisionBoundaries> edges = std::nullopt,
                                float fontSize = 24) {
        shapes.clear();
        return index.placeCollisionGeometry(l.geometry, matrix, identity(), l.symbol, allowOverlap, false,
                                            debug, 0, 0, 1, 1, fontSize, edges, {}, shapes);
    }
    template <class Label>
    bool placeAndInsert(const Label& label, std::uint16_t group = 0, bool ignore = false) {
        const bool placed = place(label).first;
        if (placed) {
            const LabelGeometry& g = geometryOf(label);
            index.insertCollisionGeometry(g, shapes, ignore, 1, group);
        }
        return placed;
    }
    static const LabelGeometry& geometryOf(const LabelGeometry& g) { return g; }
    static const LabelGeometry& geometryOf(const LineLabel& l) { return l.geometry; }
    std::vector<int> usedCircles() const {
        std::vector<int> out;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            if (shapes[i].kind == Kind::Circle) {
                out.push_back(int(i) * 10 - 100);
            }
        }
        return out;
    }
};

} // namespace

TEST(CollisionIndex, PadsTheViewportByModeAndPitch) {
    const struct {
        MapMode mode;
        double pitch;
        float padding;
        std::uint64_t columns;
        std::uint64_t rows;
    } rows[] = {
        {MapMode::Continuous, 0, 100, 85, 52},   {MapMode::Static, 0, 100, 85, 52},
        {MapMode::Continuous, 0.1, 200, 93, 60}, {MapMode::Tile, 0, 1024, 159, 126},
        {MapMode::Tile, 0.5, 1024, 159, 126},
    };
    for (const auto& r : rows) {
        const CollisionIndex index(viewport(r.pitch), r.mode);
        EXPECT_EQ(index.getViewportPadding(), r.padding);
        EXPECT_EQ(index.getCollisionGrid().width(), 1920 + 2 * r.padding);
        EXPECT_EQ(index.getCollisionGrid().height(), 1080 + 2 * r.padding);
        EXPECT_EQ(index.getCollisionGrid().columns(), r.columns);
        EXPECT_EQ(index.getCollisionGrid().rows(), r.rows);
        EXPECT_EQ(index.getIgnoredGrid().columns(), r.columns);
    }
}

TEST(CollisionIndex, PlacesPointBoxesAgainstTheViewportAndEachOther) {
    Placer p;
    ASSERT_TRUE(p.placeAndInsert(pointLabel(300, 300, 50, 10)));
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, Kind::Box);
    // Viewport pixels moved by the padding.
    EXPECT_EQ(p.shapes[0].values, (std::array<float, 4>{350, 390, 450, 410}));

    const struct {
        const char* name;
        LabelGeometry label;
        bool placed;
        bool offscreen;
    } rows[] = {
        {"touching the placed box", pointLabel(400, 320, 50, 10), false, false},
        {"a hair below it", pointLabel(400, 320.01f, 50, 10), true, false},
        {"above the viewport in the padding", pointLabel(500, -60, 20, 10), true, true},
        {"left of the viewport in the padding", pointLabel(-31, 500, 20, 10), true, true},
        {"reaching into the viewport", pointLabel(-19, 500, 20, 10), true, false},
        {"at the grid's right edge", pointLabel(2040, 500, 20, 10), false, false},
        {"just left of it", pointLabel(2039.99f, 500, 20, 10), true, true},
        {"below the grid", pointLabel(500, 1201, 20, 10), false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(p.place(r.label), std::make_pair(r.placed, r.offscreen)) << r.name;
    }

    // The shift moves the box in box units, scaled by the pixel ratio.
    EXPECT_TRUE(p.place(pointLabel(400, 320, 50, 10), false, std::nullopt, {}, 0, 0.01f).first);
    EXPECT_FALSE(p.place(pointLabel(400, 320, 5, 1), false, std::nullopt, {}, 0, -0.01f, 10).first);
    // Overlap allowed, or a predicate that refuses every placed feature: nothing collides.
    EXPECT_TRUE(p.place(pointLabel(300, 300, 50, 10), true).first);
    EXPECT_TRUE(p.place(pointLabel(300, 300, 50, 10), false, std::nullopt, [](const IndexedSubfeature&) {
                     return false;
                 }).first);
}

TEST(CollisionIndex, CollisionGroupsAndIgnoredPlacementsKeepApart) {
    Placer p;
    ASSERT_TRUE(p.placeAndInsert(pointLabel(300, 300, 50, 10), 1));
    ASSERT_TRUE(p.placeAndInsert(pointLabel(600, 300, 50, 10), 2, true));
    const auto group = [](std::uint16_t id) {
        return [id](const IndexedSubfeature& other) { return other.collisionGroupId == id; };
    };
    EXPECT_FALSE(p.place(pointLabel(300, 300, 5, 5), false, std::nullopt, group(1)).first);
    EXPECT_TRUE(p.place(pointLabel(300, 300, 5, 5), false, std::nullopt, group(2)).first);
    // What was placed ignoring placement blocks nothing.
    EXPECT_TRUE(p.place(pointLabel(600, 300, 5, 5)).first);
    EXPECT_TRUE(p.place(pointLabel(600, 300, 5, 5), false, std::nullopt, group(2)).first);
}

TEST(CollisionIndex, TileEdgesLimitWhereSymbolsGo) {
    Placer p;
    const CollisionBoundaries tile = p.index.projectTileCorners(p.matrix);
    EXPECT_EQ(tile.x1, 100);
    EXPECT_EQ(tile.y1, 100);
    EXPECT_EQ(tile.x2, 8292);
    EXPECT_EQ(tile.y2, 8292);

    const CollisionBoundaries edges{200, 200, 712, 712};
    EXPECT_TRUE(p.place(pointLabel(150, 150, 50, 50), false, edges).first);
    EXPECT_FALSE(p.place(pointLabel(150, 150, 50.5f, 50), false, edges).first);
    // The far edges belong to the next tile.
    EXPECT_FALSE(p.place(pointLabel(562, 400, 50, 50), false, edges).first);
    EXPECT_TRUE(p.place(pointLabel(561.9f, 400, 50, 50), false, edges).first);

    const struct {
        const char* name;
        LabelBox box;
        std::uint32_t flags;
        std::int32_t section;
    } rows[] = {
        {"inside", {{300, 300}, -10, -10, 10, 10}, 0, 0},
        {"left edge by 7.9 on the short side",
         {{100, 300}, -7.9f, -10, 50, 10},
         EdgeCrossing::leftOrRight,
         7},
        {"right edge", {{600, 300}, -10, -10, 30, 10}, EdgeCrossing::leftOrRight, 18},
        {"only the top edge", {{300, 100}, -10, -10, 10, 20}, EdgeCrossing::topOrBottom, 0},
        {"the bottom and the left edge",
         {{100, 600}, -7.9f, -20, 50, 20},
         EdgeCrossing::leftOrRight | EdgeCrossing::topOrBottom,
         7},
        {"the top edge on its shorter side", {{100, 100}, -30, -5.5f, 50, 20}, 3, 5},
        {"no number", {{NAN, 300}, -10, -10, 10, 10}, 0, 0},
        {"beyond 32 bits", {{100, 300}, -1e30f, -10, 1e30f, 10}, EdgeCrossing::leftOrRight, 2147483520},
    };
    for (const auto& r : rows) {
        const EdgeCrossing crossing = p.index.crossesTileEdges(r.box, p.matrix, edges, 0, 0, 1);
        EXPECT_EQ(crossing.flags, r.flags) << r.name;
        EXPECT_EQ(crossing.shortestSection, r.section) << r.name;
    }
    // The shift moves the box first.
    EXPECT_EQ(
        p.index.crossesTileEdges(LabelBox{{150, 300}, -10, -10, 10, 10}, p.matrix, edges, -45, 0, 1).flags,
        EdgeCrossing::leftOrRight);
}

TEST(CollisionIndex, PlacesTheUsedCirclesOfLineLabels) {
    Placer p;
    const LineLabel label = lineLabel();
    EXPECT_EQ(p.place(label), std::make_pair(true, false));
    // Of three used circles within radius times the square root of 2 of each other, the middle
    // one is dropped while the third is inside the used stretch, so the last two stay.
    EXPECT_EQ(p.usedCircles(), (std::vector<int>{-50, -30, -10, 10, 30, 40, 50}));
    for (const auto& shape : p.shapes) {
        if (shape.kind == Kind::Circle) {
            EXPECT_EQ(shape.values[1], 600);
            EXPECT_EQ(shape.values[2], 10);
        }
    }
    EXPECT_EQ(p.shapes[5].values[0], 550);

    // The label's offset along the line, in glyph units, moves the stretch as the drawn label
    // moves: one em at size 24 is 24 pixels.
    LineLabel offset = lineLabel();
    offset.symbol.lineOffset = {24, 0};
    p.place(offset);
    EXPECT_EQ(p.usedCircles(), (std::vector<int>{-20, 0, 20, 40, 60, 70}));
    // Twice the size, twice the stretch and the offset.
    p.place(offset, false, false, std::nullopt, 48);
    EXPECT_EQ(p.usedCircles().front(), -50);
    EXPECT_EQ(p.usedCircles().back(), 100);

    // Glyphs beyond the line's end: no circle is used.
    LineLabel tooLong = lineLabel(980);
    EXPECT_EQ(p.place(tooLong), std::make_pair(false, true));
    EXPECT_TRUE(p.usedCircles().empty());
    EXPECT_EQ(p.shapes.size(), tooLong.geometry.boxes.size());
    LineLabel none = lineLabel();
    none.geometry.boxes.clear();
    EXPECT_EQ(p.place(none), std::make_pair(false, true));
}

TEST(CollisionIndex, LineLabelsCollideCircleByCircle) {
    Placer p;
    ASSERT_TRUE(p.placeAndInsert(lineLabel()));
    // Circles that only touch do not collide: radius 10 each, centres 20 apart.
    EXPECT_TRUE(p.placeAndInsert(lineLabel(500, 520)));
    EXPECT_FALSE(p.place(lineLabel(500, 539)).first);
    // A box touching a circle does.
    EXPECT_FALSE(p.place(pointLabel(490, 485, 5, 5)).first);
    EXPECT_TRUE(p.place(pointLabel(490, 485, 5, 4.99f)).first);

    // A collision ends the test at once, unless collision debugging wants every circle.
    const LineLabel crossing = lineLabel(540, 500);
    EXPECT_EQ(p.place(crossing), std::make_pair(false, false));
    EXPECT_EQ(p.usedCircles(), (std::vector<int>{-50}));
    EXPECT_EQ(p.place(crossing, false, true), std::make_pair(false, false));
    EXPECT_EQ(p.usedCircles(), (std::vector<int>{-50, -30, -10, 10, 30, 40, 50}));

    // With overlap allowed and no tile edges, a label whose end glyphs fit is placed with one
    // circle in the grid, whatever lies under it.
    EXPECT_EQ(p.place(crossing, true), std::make_pair(true, false));
    LineLabel mostlyOut = lineLabel(540, 1100);
    EXPECT_EQ(p.place(mostlyOut, true), std::make_pair(true, true));
    // Tile edges still hold with overlap allowed.
    EXPECT_FALSE(p.place(crossing, true, false, CollisionBoundaries{0, 0, 700, 2000}).first);
    EXPECT_TRUE(p.place(crossing, true, false, CollisionBoundaries{0, 0, 700.5f, 2000}).first);
}

TEST(CollisionIndex, ShapesOfNoNumberOrFarOutStayDefined) {
    Placer p;
    // A pixel ratio of no number, and one that makes the box span more than the grid.
    EXPECT_EQ(p.place(pointLabel(300, 300, 50, 10), false, std::nullopt, {}, 0, 0, NAN),
              std::make_pair(false, false));
    EXPECT_TRUE(p.placeAndInsert(pointLabel(300, 300, 1e30f, 1e30f)));
    EXPECT_FALSE(p.place(pointLabel(1900, 1000, 1, 1)).first);
    LineLabel nan = lineLabel();
    nan.geometry.boxes[10].anchor.x = NAN;
    EXPECT_NO_THROW(p.place(nan, false, true));
    Placer q;
    q.index.insertCollisionGeometry(pointLabel(0, 0, 1, 1),
                                    {ProjectedCollisionShape::box(NAN, NAN, NAN, NAN)}, false, 1, 0);
    EXPECT_TRUE(q.place(pointLabel(300, 300, 5, 5)).first);
}

TEST(CollisionIndex, LabelsNotPitchedWithTheMapStretchAlongLinesAwayFromTheCamera) {
    // A vertical line label on a pitched map: its end glyphs, 50 pixels from the anchor, reach
    // 50 / cos(pitch) tile units along the line when the label stands up to the viewer.
    const TransformState state = viewport(0.5);
    LineLabel label;
    label.geometry.alongLine = true;
    for (float d : {-58.0f, -55.0f, 55.0f, 58.0f}) {
        label.geometry.boxes.push_back({{500, 500 + d}, -10, -10, 10, 10, d});
    }
    label.symbol.anchorPoint = {500, 500};
    label.symbol.line = {{500, 0}, {500, 1000}};
    label.symbol.tileDistances = {500, 500};
    label.symbol.glyphOffsets = {-50, 50};
    for (bool pitchWithMap : {false, true}) {
        CollisionIndex index(state, MapMode::Continuous);
        std::vector<ProjectedCollisionShape> shapes;
        // Pitched with the map, no circle is within the label: it is not placed.
        EXPECT_EQ(index
                      .placeCollisionGeometry(label.geometry, pixelMatrix(state), identity(), label.symbol,
                                              false, pitchWithMap, false, 0, 0, 1, 1, 24, std::nullopt, {},
                                              shapes)
                      .first,
                  !pitchWithMap);
        ASSERT_EQ(shapes.size(), 4u);
        EXPECT_EQ(shapes[0].kind, Kind::None);
        EXPECT_EQ(shapes[1].kind, pitchWithMap ? Kind::None : Kind::Circle) << pitchWithMap;
        EXPECT_EQ(shapes[2].kind, pitchWithMap ? Kind::None : Kind::Circle) << pitchWithMap;
        EXPECT_EQ(shapes[3].kind, Kind::None);
    }
}
