/*
 * Checks the tile covers computed from a camera view, from latitude and longitude bounds and from
 * geometries, along with the matching tile counts. View covers are tested for order and by
 * sampling screen points, bounds covers against a brute-force search, and geometry covers against
 * lists written out by hand. Helpers bring tiles of different zooms and world copies into one
 * coordinate system, measured in tiles of a chosen zoom. asSet() forgets the order of a cover
 * while tilesOf() keeps it, so the helper a test uses decides whether order is part of the check.
 */
#include <vlr/util/tile_cover.hpp>

#include <vlr/util/projection.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace vlr;
using vlr::util::TileCover;
using vlr::util::TileCoverParameters;

namespace {

constexpr double pi = std::numbers::pi;

// Takes angles in degrees and hands them to the state in radians. The maximum pitch is raised to
// 85 degrees before the pitch is set, which leaves room for the steepest view used here, 65
// degrees.
TileCoverParameters view(Size size, LatLng centre, double zoom, double bearingDegrees = 0,
                         double pitchDegrees = 0) {
    TileCoverParameters parameters;
    TransformState& state = parameters.transformState;
    state.setSize(size);
    state.setMaxPitch(85 * pi / 180);
    state.setLatLngZoom(centre, zoom);
    state.setBearing(bearingDegrees * pi / 180);
    state.setPitch(pitchDegrees * pi / 180);
    return parameters;
}

// Middle of a tile in tiles of zoom z.
std::pair<double, double> middle(const OverscaledTileID& id, uint8_t z) {
    // k is the width of the tile measured in tiles of zoom z, and n is the number of columns in
    // one world copy at the tile's own zoom. A tile of zoom 14 with x = 3 and wrap 0 has k = 4 at
    // zoom 16, so its middle lies at 3.5 * 4 = 14.
    const double k = std::ldexp(1.0, z - id.canonical.z);
    const double n = std::ldexp(1.0, id.canonical.z);
    return {(id.wrap * n + id.canonical.x + 0.5) * k, (id.canonical.y + 0.5) * k};
}

bool isAncestor(const OverscaledTileID& a, const OverscaledTileID& b) {
    // Equal zooms give false, so a tile is not its own ancestor. The pairwise loop in the pitched
    // test relies on this when i equals j.
    if (a.wrap != b.wrap || a.canonical.z >= b.canonical.z) {
        return false;
    }
    // Dropping one bit of x and y moves up one zoom. Column 13 at zoom 4 has the ancestor column
    // 13 >> 2 = 3 at zoom 2.
    const int shift = b.canonical.z - a.canonical.z;
    return (b.canonical.x >> shift) == a.canonical.x && (b.canonical.y >> shift) == a.canonical.y;
}

// Every ground point seen lies in exactly one tile of the cover.
void expectCoversScreen(const TileCoverParameters& parameters, uint8_t z,
                        const std::vector<OverscaledTileID>& cover) {
    const TransformState& state = parameters.transformState;
    const Size size = state.getSize();
    const double n = std::ldexp(1.0, z);
    // Samples run from 0.02 to 0.98 of the screen, 17 along each axis, and stay off the very edge,
    // where rounding could put a point just outside the cover.
    for (double fx = 0.02; fx < 1; fx += 0.06) {
        for (double fy = 0.02; fy < 1; fy += 0.06) {
            const TileCoordinate ground =
                state.screenCoordinateToTileCoordinate({fx * size.width, fy * size.height}, z);
            // Only y is tested, since the world repeats to the east and west and a column beyond
            // it is expressed by the wrap.
            if (ground.y < 0 || ground.y >= n) {
                continue; // beyond the Mercator square
            }
            int found = 0;
            for (const OverscaledTileID& id : cover) {
                const double k = std::ldexp(1.0, z - id.canonical.z);
                const double x0 = (id.wrap * std::ldexp(1.0, id.canonical.z) + id.canonical.x) * k;
                const double y0 = id.canonical.y * k;
                // The square is half open: a point on a shared border belongs to the tile east or
                // south of it, so neighbours cannot both count it.
                if (ground.x >= x0 && ground.x < x0 + k && ground.y >= y0 && ground.y < y0 + k) {
                    ++found;
                }
            }
            // A count of 0 means a gap, and 2 or more means overlapping tiles, such as a tile
            // together with its ancestor.
            EXPECT_EQ(found, 1) << "screen " << fx << ", " << fy << " ground " << ground.x << ", "
                                << ground.y;
        }
    }
}

} // namespace

TEST(ViewTileCover, WholeWorldAtZoomZeroComesMainWorldFirst) {
    const auto parameters = view({2048, 512}, {0, 0}, 0);
    const auto cover = util::tileCover(parameters, 0);
    ASSERT_FALSE(cover.empty());
    EXPECT_EQ(cover.front(), OverscaledTileID(0, 0, 0, 0, 0));
    std::set<int> wraps;
    for (size_t i = 0; i < cover.size(); ++i) {
        wraps.insert(cover[i].wrap);
        EXPECT_EQ(cover[i].canonical, CanonicalTileID(0, 0, 0));
        if (i > 0) {
            // Equal distances are allowed because wraps -1 and 1 lie equally far from the centre,
            // and their mutual order is left open.
            EXPECT_LE(std::abs(cover[i - 1].wrap), std::abs(cover[i].wrap));
        }
    }
    // One world is 512 pixels wide at zoom 0, so 2048 pixels show four. Centred on the middle of
    // world 0, the view spans 0.5 - 2 = -1.5 to 0.5 + 2 = 2.5 worlds, which touches copies -2 to
    // 2.
    EXPECT_EQ(wraps, (std::set<int>{-2, -1, 0, 1, 2}));
}

TEST(ViewTileCover, FlatViewIsNearestFirstAndCoversTheScreen) {
    struct Case {
        LatLng centre;
        double zoom, bearing, pitch;
        uint8_t z;
    };
    const Case cases[] = {
        {{0, 0}, 3, 0, 0, 3},
        {{52.52, 13.4}, 12.3, 0, 0, 12},
        {{-33.86, 151.2}, 16, 45, 30, 16},
        {{64.1, -21.9}, 9.7, -100, 55, 9},
        {{0.001, 179.999}, 10, 0, 0, 10}, // across the antimeridian
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pitch " << c.pitch);
        const auto parameters = view({1024, 768}, c.centre, c.zoom, c.bearing, c.pitch);
        const auto cover = util::tileCover(parameters, c.z);
        ASSERT_FALSE(cover.empty());

        const TransformState& state = parameters.transformState;
        // Half of 1024 x 768, the ground point under the middle of the screen, from which the
        // expected order is measured.
        const TileCoordinate centre = state.screenCoordinateToTileCoordinate({512, 384}, c.z);
        // Starts below zero so that the first tile passes even when its distance is 0.
        double previous = -1;
        for (const auto& id : cover) {
            EXPECT_EQ(id.canonical.z, c.z); // at or below the pitch threshold
            EXPECT_EQ(id.overscaledZ, c.z);
            const auto [mx, my] = middle(id, c.z);
            // The squared distance sorts the same way as the distance itself, so no root is
            // needed.
            const double distance = (mx - centre.x) * (mx - centre.x) + (my - centre.y) * (my - centre.y);
            EXPECT_GE(distance, previous);
            previous = distance;
        }
        const int64_t n = int64_t(1) << c.z;
        const auto first = cover.front().toUnwrapped();
        // The tile whose middle is nearest to the centre is the one containing it. absoluteX()
        // includes the wrap, as centre.x does. For longitude 179.999 at zoom 10 the centre is at x
        // = 1023.997, so the first tile is column 1023 and its eastern neighbour belongs to the
        // next world copy.
        EXPECT_EQ(first.absoluteX(), int64_t(std::floor(centre.x)));
        EXPECT_EQ(int64_t(first.canonical.y), std::clamp(int64_t(std::floor(centre.y)), int64_t(0), n - 1));
        expectCoversScreen(parameters, c.z, cover);
    }
}

TEST(ViewTileCover, PitchedViewUsesLowerZoomsFarAway) {
    // The two views differ only in pitch, 60 against 65 degrees, so a change in tile zooms between
    // them comes from crossing the pitch threshold.
    const auto flatter = view({1920, 1080}, {48.85, 2.35}, 16, 30, 60);
    const auto steep = view({1920, 1080}, {48.85, 2.35}, 16, 30, 65);

    // At the threshold every tile is of zoom z.
    for (const auto& id : util::tileCover(flatter, 16)) {
        EXPECT_EQ(id.canonical.z, 16);
    }

    const auto cover = util::tileCover(steep, 16);
    const TileCoordinate centre = steep.transformState.screenCoordinateToTileCoordinate({960, 540}, 16);
    bool lower = false;
    double previous = -1;
    // Keeps this huge value if no lower zoom turns up, and the radius check further down would
    // then pass without testing anything. The check that lower is true rules that out.
    double nearestLower = std::numeric_limits<double>::max();
    double farthestFull = 0;
    for (const auto& id : cover) {
        const auto [mx, my] = middle(id, 16);
        const double distance = std::hypot(mx - centre.x, my - centre.y);
        EXPECT_GE(distance, previous);
        previous = distance;
        if (id.canonical.z < 16) {
            lower = true;
            // No overscaled zoom was passed, so a coarser tile reports its own zoom here and not
            // the requested 16.
            EXPECT_EQ(id.overscaledZ, id.canonical.z);
            nearestLower = std::min(nearestLower, distance);
        } else {
            farthestFull = std::max(farthestFull, distance);
        }
    }
    EXPECT_TRUE(lower);
    ASSERT_FALSE(cover.empty());
    EXPECT_EQ(cover.front().canonical.z, 16);
    // Tiles near the centre keep the full zoom.
    EXPECT_GT(nearestLower, steep.tileLodMinRadius);
    // Compares the tiles in both directions, because an ancestor may come before or after its
    // descendant in a list sorted by distance.
    for (size_t i = 0; i < cover.size(); ++i) {
        for (size_t j = 0; j < cover.size(); ++j) {
            EXPECT_FALSE(isAncestor(cover[i], cover[j])) << i << " " << j;
        }
    }
    expectCoversScreen(steep, 16, cover);

    // A lower threshold brings the lower zooms into the flatter view.
    auto lowered = flatter;
    // pi / 4 is 45 degrees, which the 60 degree pitch of this view exceeds. The view is otherwise
    // the one that gave nothing but zoom 16 above.
    lowered.tileLodPitchThreshold = pi / 4;
    const auto loweredCover = util::tileCover(lowered, 16);
    EXPECT_TRUE(std::any_of(loweredCover.begin(), loweredCover.end(),
                            [](const OverscaledTileID& id) { return id.canonical.z < 16; }));
    expectCoversScreen(lowered, 16, loweredCover);
}

TEST(ViewTileCover, OverscaledZoomOption) {
    const auto parameters = view({800, 600}, {10, 10}, 14.2);
    struct Case {
        std::optional<uint8_t> overscaled;
        uint8_t expected;
    };
    // The requested overscaled zoom counts only when it is above the tile zoom: 18 is kept, while
    // 10 is raised to 14. The canonical zoom stays 14 either way.
    const Case cases[] = {{std::nullopt, 14}, {18, 18}, {10, 14}, {14, 14}};
    for (const auto& c : cases) {
        const auto cover = util::tileCover(parameters, 14, c.overscaled);
        ASSERT_FALSE(cover.empty());
        for (const auto& id : cover) {
            EXPECT_EQ(id.overscaledZ, c.expected);
            EXPECT_EQ(id.canonical.z, 14);
        }
    }
}

TEST(ViewTileCover, NoViewportSeesNothingAndSingularStatesThrow) {
    TileCoverParameters empty;
    EXPECT_TRUE(util::tileCover(empty, 5).empty());

    TileCoverParameters singular;
    // The size is set so that this state does not fall under the case above, where a view without
    // a viewport gives an empty cover. What remains is the scale of 0, which must throw.
    singular.transformState.setSize({512, 512});
    singular.transformState.setProperties({.scale = 0.0});
    EXPECT_THROW(util::tileCover(singular, 5), std::runtime_error);
}

namespace {

// The tiles whose squares share area with the bounds' projected rectangle.
std::set<std::tuple<int, int, int>> bruteForce(const LatLngBounds& bounds, uint8_t z) {
    const double n = std::ldexp(1.0, z);
    const auto projected = [&](double lat, double lon) {
        // The projected world is 512 * scale units wide, so a scale of n / 512 yields coordinates
        // counted in tiles of zoom z.
        return Projection::project(LatLng(lat, lon), n / 512);
    };
    // Latitudes are cut to the Mercator limit, where the square of tiles ends. The north-west
    // corner has the smaller y because rows grow southwards.
    const auto nw = projected(std::min(bounds.north(), util::LATITUDE_MAX), bounds.west());
    const auto se = projected(std::max(bounds.south(), -util::LATITUDE_MAX), bounds.east());
    std::set<std::tuple<int, int, int>> tiles;
    // One spare column on either side does no harm, since the overlap test below makes the
    // decision. Rows need no such margin because they never leave 0 to n - 1.
    for (int x = int(std::floor(nw.x)) - 1; x <= int(std::ceil(se.x)) + 1; ++x) {
        for (int y = 0; y < int(n); ++y) {
            // Strict comparisons leave out tiles that merely touch an edge. With no width,
            // longitude 45 at zoom 3 is x = 5 exactly and matches no column, while longitude 50 is
            // x = 5.11 and matches column 5.
            if (x < se.x && x + 1 > nw.x && y < se.y && y + 1 > nw.y) {
                // Rounding down matters west of the main world: at zoom 5, x = -1 gives wrap -1
                // and column -1 + 32 = 31.
                const int wrap = int(std::floor(x / n));
                tiles.insert({wrap, x - wrap * int(n), y});
            }
        }
    }
    return tiles;
}

// Order is lost and repeated tiles merge, so callers that care about duplicates compare the set's
// size with the cover's as well.
std::set<std::tuple<int, int, int>> asSet(const std::vector<UnwrappedTileID>& ids) {
    std::set<std::tuple<int, int, int>> tiles;
    for (const auto& id : ids) {
        tiles.insert({id.wrap, int(id.canonical.x), int(id.canonical.y)});
    }
    return tiles;
}

// Uses the cover up through its iterator interface: while hasNext() is true, next() must deliver a
// tile, and once the cover is exhausted next() must come back empty.
std::vector<UnwrappedTileID> drain(TileCover cover) {
    std::vector<UnwrappedTileID> ids;
    while (cover.hasNext()) {
        const auto id = cover.next();
        EXPECT_TRUE(id);
        if (id) {
            ids.push_back(*id);
        }
    }
    EXPECT_FALSE(cover.next());
    return ids;
}

} // namespace

TEST(BoundsTileCover, AgreesWithTileCountAndTheTilesItTouches) {
    struct Case {
        LatLngBounds bounds;
        uint8_t z;
    };
    // Bounds are written as the south-west corner and then the north-east one, latitude first.
    // Longitudes may run past 180: at zoom 5, 170 to 190 spans x = 31.1 to 32.9, which is column
    // 31 of the main world and column 0 of wrap 1.
    const Case cases[] = {
        {{{-90, -180}, {90, 180}}, 1},
        {{{-90, -180}, {90, 180}}, 3},
        {{{37.7, -122.5}, {37.8, -122.4}}, 14},
        {{{-10, -10}, {10, 10}}, 4},
        {{{0, 0}, {66.51326044311186, 90}}, 2},  // exactly one tile's edges
        {{{0, -90}, {85.0511287798066, 90}}, 2}, // edges on tile borders
        {{{-85.0511287798066, 0}, {0, 180}}, 1}, // the south-east quarter
        {{{-40, 170}, {-30, 190}}, 5},           // beyond the antimeridian
        {{{-40, -190}, {-30, -175}}, 5},
        {{{60, 5}, {89, 25}}, 6},  // beyond the north limit
        {{{10, 45}, {20, 45}}, 3}, // no width, on a column border
        {{{10, 50}, {20, 50}}, 3}, // no width, inside a column
        {{{10, 45}, {10, 60}}, 3}, // no height, inside a row
        {{{0, 45}, {0, 60}}, 3},   // no height, on a row border
        {{{86, 0}, {89, 10}}, 4},  // wholly north of the limit
        {{{-89, 0}, {-86, 10}}, 4},
        {{{85.0511287798066, 10}, {86, 20}}, 4},
        // East edges on a column border, reached along the diagonal of the cover.
        {{{-22.05, -109.86}, {66.51326044311186, 135}}, 4},
        {{{-70.61261423801926, -159.37}, {37.45, 146.25}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.south() << "," << c.bounds.west() << " "
                                        << c.bounds.north() << "," << c.bounds.east() << " z" << int(c.z));
        const auto cover = util::tileCover(c.bounds, c.z);
        const auto tiles = asSet(cover);
        EXPECT_EQ(tiles.size(), cover.size()) << "duplicates";
        EXPECT_EQ(tiles, bruteForce(c.bounds, c.z));
        EXPECT_EQ(util::tileCount(c.bounds, c.z), cover.size());
        // The iterator is held to the same set of tiles only. Its order is not compared with that
        // of tileCover(), which is checked below.
        EXPECT_EQ(asSet(drain(TileCover(c.bounds, c.z))), tiles);

        // Nearest to the bounds' centre first.
        const double n = std::ldexp(1.0, c.z);
        // The centre is the mean of the clamped latitudes and is projected afterwards. Averaging
        // projected rows instead would give another point, as Mercator stretches towards the
        // poles, and thus another order.
        const auto p = Projection::project(LatLng((std::max(c.bounds.south(), -util::LATITUDE_MAX) +
                                                   std::min(c.bounds.north(), util::LATITUDE_MAX)) /
                                                      2,
                                                  (c.bounds.west() + c.bounds.east()) / 2),
                                           n / 512);
        double previous = -1;
        for (const auto& id : cover) {
            const double dx = id.absoluteX() + 0.5 - p.x;
            const double dy = id.canonical.y + 0.5 - p.y;
            // The small tolerance lets tiles at equal distance follow one another even if rounding
            // makes the later one slightly nearer.
            EXPECT_GE(dx * dx + dy * dy, previous - 1e-9);
            previous = dx * dx + dy * dy;
        }
    }
}

TEST(BoundsTileCover, WorldAtZoomOne) {
    const auto cover = util::tileCover(LatLngBounds(LatLng(-90, -180), LatLng(90, 180)), 1);
    EXPECT_EQ(asSet(cover),
              (std::set<std::tuple<int, int, int>>{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}));
    // The set above would hide a repeated tile, so the count is checked separately. Longitude 180
    // falls on x = 2, and that border must not add a column of the next world copy.
    EXPECT_EQ(cover.size(), 4u);
}

TEST(BoundsTileCover, RejectsInvertedAndOffWorldBounds) {
    // The Mercator limit is about 85.0511 degrees, so 85.06 lies just beyond it and the last two
    // bounds have no part inside the square.
    const LatLngBounds cases[] = {
        {{10, 10}, {0, 20}},      // south above north
        {{0, 20}, {10, 10}},      // west east of east
        {{85.06, 0}, {89, 10}},   // north of the limit
        {{-89, 0}, {-85.06, 10}}, // south of the limit
    };
    for (const auto& bounds : cases) {
        EXPECT_TRUE(util::tileCover(bounds, 4).empty());
    }
}

TEST(BoundsTileCount, ClosedForm) {
    struct Case {
        LatLngBounds bounds;
        uint8_t z;
        uint64_t count;
    };
    // The whole world holds 4^z tiles, which is 2^44 at zoom 22 and needs the 64-bit count.
    // Inverted latitudes count 0 at zoom 4 but still 1 at zoom 0. With west 170 and east -170, the
    // columns at zoom 2 are 3 and 0 and the rows 1 and 2, giving 4.
    const Case cases[] = {
        {{{-90, -180}, {90, 180}}, 0, 1},
        {{{10, 10}, {0, 20}}, 0, 1},
        {{{-90, -180}, {90, 180}}, 10, uint64_t(1) << 20},
        {{{-90, -180}, {90, 180}}, 22, uint64_t(1) << 44},
        // West of the antimeridian to east of it: two columns at zoom 2.
        {{{-10, 170}, {10, -170}}, 2, 2 * 2},
        // South above north counts nothing rather than wrapping around.
        {{{10, 10}, {0, 20}}, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::tileCount(c.bounds, c.z), c.count) << int(c.z);
    }
}

namespace {

using Tiles = std::vector<std::tuple<int, int, int>>; // wrap, x, y in order

// Without project the coordinates are already in tiles of zoom z; with it they are longitude and
// latitude, in that order. The result keeps the cover's order, so comparing two lists also catches
// misplaced or repeated tiles.
Tiles tilesOf(const Geometry& geometry, uint8_t z, bool project = false) {
    Tiles tiles;
    for (const auto& id : drain(TileCover(geometry, z, project))) {
        tiles.emplace_back(id.wrap, id.canonical.x, id.canonical.y);
    }
    return tiles;
}

// Since y grows southwards, the ring runs clockwise on the screen unless reversed. The first point
// is repeated at the end to close it.
LinearRing<double> square(double x0, double y0, double x1, double y1, bool reversed = false) {
    LinearRing<double> ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    if (reversed) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

} // namespace

TEST(GeometryTileCover, CoversShapesRowByRow) {
    struct Case {
        const char* name;
        Geometry geometry;
        uint8_t z;
        Tiles tiles;
    };
    // Tiles are expected by row and then by column. The diagonal line enters row 1 at x = 1.3 and
    // row 2 at x = 2.3, so row 0 has columns 0 and 1, row 1 has 1 and 2, and row 2 has 2. The
    // slanted side of the triangle is x + y = 4: at the top of row 1 it reaches x = 3 exactly,
    // which leaves column 3 out. West of the main world, x = -3.5 at zoom 2 rounds down to -4,
    // which is column 0 of wrap -1.
    const Case cases[] = {
        {"square over 2 x 2 tiles",
         Polygon<double>{square(1.5, 1.5, 2.5, 2.5)},
         3,
         {{0, 1, 1}, {0, 2, 1}, {0, 1, 2}, {0, 2, 2}}},
        {"square on tile borders", Polygon<double>{square(1, 1, 3, 2)}, 3, {{0, 1, 1}, {0, 2, 1}}},
        {"ring not closed",
         Polygon<double>{LinearRing<double>{{1.5, 1.5}, {2.5, 1.5}, {2.5, 2.5}, {1.5, 2.5}}},
         3,
         {{0, 1, 1}, {0, 2, 1}, {0, 1, 2}, {0, 2, 2}}},
        {"triangle",
         Polygon<double>{LinearRing<double>{{0.5, 0.5}, {3.5, 0.5}, {0.5, 3.5}, {0.5, 0.5}}},
         2,
         {{0, 0, 0},
          {0, 1, 0},
          {0, 2, 0},
          {0, 3, 0},
          {0, 0, 1},
          {0, 1, 1},
          {0, 2, 1},
          {0, 0, 2},
          {0, 1, 2},
          {0, 0, 3}}},
        {"diagonal line",
         LineString<double>{{0.5, 0.2}, {2.5, 2.2}},
         2,
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 2, 1}, {0, 2, 2}}},
        {"line across the antimeridian",
         LineString<double>{{3.5, 1.5}, {4.5, 1.5}},
         2,
         {{0, 3, 1}, {1, 0, 1}}},
        {"square west of the main world",
         Polygon<double>{square(-3.5, 1.5, -2.5, 2.5)},
         2,
         {{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 2}, {-1, 1, 2}}},
        {"line west of the main world",
         LineString<double>{{-3.5, 1.5}, {-2.6, 1.6}},
         2,
         {{-1, 0, 1}, {-1, 1, 1}}},
        {"point", Point<double>{2.5, 1.5}, 2, {{0, 2, 1}}},
        {"points", MultiPoint<double>{{0.5, 3.5}, {2.5, 0.5}}, 2, {{0, 2, 0}, {0, 0, 3}}},
        // Edge cases on tile borders take the tile to the east or south.
        {"point on a column border", Point<double>{2, 1.5}, 2, {{0, 2, 1}}},
        {"point on a row border", Point<double>{1.5, 2}, 2, {{0, 1, 2}}},
        {"point on a corner", Point<double>{1, 1}, 2, {{0, 1, 1}}},
        {"point on the south edge", Point<double>{1.5, 4}, 2, {{0, 1, 3}}},
        {"line along a column border",
         LineString<double>{{2, 0.5}, {2, 2.5}},
         2,
         {{0, 2, 0}, {0, 2, 1}, {0, 2, 2}}},
        {"line along a row border",
         LineString<double>{{0.5, 2}, {2.5, 2}},
         2,
         {{0, 0, 2}, {0, 1, 2}, {0, 2, 2}}},
        // A short piece inside the range of a long one adds nothing.
        {"range inside a range",
         MultiLineString<double>{{{0.5, 1.1}, {5.5, 1.9}}, {{2.2, 1.4}, {2.8, 1.5}}},
         3,
         {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}},
        {"empty", Geometry{}, 3, {}},
        {"collection", GeometryGroup{Geometry{Point<double>{1.5, 1.5}}}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty geometry and a collection both expect no tiles, although the collection holds a
        // point that would give one by itself.
        EXPECT_EQ(tilesOf(c.geometry, c.z), c.tiles);
    }
}

TEST(GeometryTileCover, HolesAgainstTheOuterRingAreLeftOut) {
    // The outer ring from 0.5 to 5.5 touches columns and rows 0 to 5, 36 tiles in all. Taking out
    // the 2 x 2 block inside the hole leaves 32.
    Tiles outer;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            outer.emplace_back(0, x, y);
        }
    }
    Tiles holed;
    for (const auto& tile : outer) {
        const auto [w, x, y] = tile;
        // The hole 1.5..4.5 frees only the tiles wholly inside it.
        if (!(x >= 2 && x <= 3 && y >= 2 && y <= 3)) {
            holed.push_back(tile);
        }
    }
    const auto ring = square(0.5, 0.5, 5.5, 5.5);
    EXPECT_EQ(tilesOf(Polygon<double>{ring, square(1.5, 1.5, 4.5, 4.5, true)}, 3), holed);
    // An inner ring running the same way as the outer one cuts nothing out. As the next check
    // shows, only the direction of the rings relative to each other matters, not which of them is
    // clockwise.
    EXPECT_EQ(tilesOf(Polygon<double>{ring, square(1.5, 1.5, 4.5, 4.5, false)}, 3), outer);
    EXPECT_EQ(
        tilesOf(Polygon<double>{square(0.5, 0.5, 5.5, 5.5, true), square(1.5, 1.5, 4.5, 4.5, false)}, 3),
        holed);
}

TEST(GeometryTileCover, RowsWithoutTilesDoNotEndTheCover) {
    struct Case {
        const char* name;
        Geometry geometry;
        Tiles tiles;
    };
    // In the first case rows 0 and 1 are both empty and the cover must go on to row 2. In the
    // second, row 1 holds just the sliver and row 2 nothing, between tiles in rows 0 and 3. Unlike
    // a line on a column border, a polygon without width takes no tile there.
    const Case cases[] = {
        // A sliver of no width on a column border yields no tile; the square below still does.
        {"sliver above a square",
         MultiPolygon<double>{Polygon<double>{square(2, 0.2, 2, 1.8)},
                              Polygon<double>{square(0.5, 2.5, 1.5, 3.5)}},
         {{0, 0, 2}, {0, 1, 2}, {0, 0, 3}, {0, 1, 3}}},
        {"sliver between squares",
         MultiPolygon<double>{Polygon<double>{square(0.5, 0.2, 0.7, 0.8)},
                              Polygon<double>{square(3, 1.2, 3, 1.8)},
                              Polygon<double>{square(1.5, 3.5, 1.7, 3.8)}},
         {{0, 0, 0}, {0, 1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tilesOf(c.geometry, 3), c.tiles);
    }
}

TEST(GeometryTileCover, ProjectsCoordinatesAndCountsTiles) {
    // Longitude 0 and latitude 0 meet on the corner of four tiles at zoom 1.
    EXPECT_EQ(tilesOf(Point<double>{0, 0}, 1, true), (Tiles{{0, 1, 1}}));
    EXPECT_EQ(tilesOf(Point<double>{-179.9, 85}, 4, true), (Tiles{{0, 0, 0}}));
    // Longitude 190 at zoom 1 is x = 370 / 360 * 2 = 2.06, hence column 0 of the next world copy.
    EXPECT_EQ(tilesOf(Point<double>{190, 0}, 1, true), (Tiles{{1, 0, 1}}));

    const Geometry shapes[] = {
        Polygon<double>{LinearRing<double>{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}}},
        LineString<double>{{-122.4, 37.8}, {-73.9, 40.7}},
        MultiPoint<double>{{0.1, 0.1}, {0.2, 0.2}, {100, 50}},
    };
    for (const auto& shape : shapes) {
        for (uint8_t z : {0, 3, 9}) {
            // tileCount() reads longitude and latitude, so it is compared with a cover made with
            // projection turned on.
            EXPECT_EQ(util::tileCount(shape, z), tilesOf(shape, z, true).size());
        }
    }
    // A square of bounds covers what the bounds cover.
    const LatLngBounds bounds(LatLng(-10, -10), LatLng(10, 10));
    // Mercator keeps meridians and parallels straight, so the projected polygon is the same
    // rectangle as the projected bounds.
    EXPECT_EQ(util::tileCount(shapes[0], 6), util::tileCount(bounds, 6));

    // One bad point is enough to throw, even after a valid one: latitude 91 lies outside the range
    // of latitudes. The NaN below must be refused in the same way by tileCount().
    EXPECT_THROW(tilesOf(LineString<double>{{0, 0}, {10, 91}}, 3, true), std::domain_error);
    EXPECT_THROW(util::tileCount(Point<double>{std::nan(""), 0}, 3), std::domain_error);
}
