/*
 * Feeds hand-built vector tile messages to the decoder and checks layers, geometry, identifiers
 * and properties, down to the text of its errors. Many tests fill a LayerFields and let tile()
 * encode it; others write fields or raw bytes themselves where order or damage matters. Geometry
 * is read both into a caller's buffer and through the feature's own cached rings, and properties
 * as a list, as a map and by single lookup, and these forms must agree. Buffers are reused and
 * often start dirty, so that leftovers of an earlier feature would show up in a comparison.
 */
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include <gtest/gtest.h>

#include <protozero/pbf_writer.hpp>

#include "support/vector_tile_writer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::test;

namespace {

// Turns the outcome of a call into a string to compare, with "no error" for a normal return.
// Anything the call returns is dropped, and an exception not derived from std::exception passes
// through.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Hands the layer to the caller so that it lives as long as the feature is in use. The
// VectorTileData itself is a temporary that is gone after the lookup, so the layer must not depend
// on it. The tile has to contain a layer named "layer", since the pointer is not checked.
std::unique_ptr<GeometryTileFeature> onlyFeature(const std::shared_ptr<const std::string>& bytes,
                                                 std::unique_ptr<GeometryTileLayer>& layer) {
    layer = VectorTileData(bytes).getLayer("layer");
    return layer->getFeature(0);
}

// A buffer that a previous feature left full, with more rings than any case here.
GeometryCollection usedBuffer() {
    return GeometryCollection(5, GeometryCoordinates(7, GeometryCoordinate(-1, -1)));
}

// Keeps the points as given and does not close the ring; a closed ring repeats its first point in
// the list. Values must fit sixteen signed bits, because the casts would otherwise change them
// silently.
GeometryCoordinates ring(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

} // namespace

TEST(VectorTileData, FindsLayersOnceAndRefusesIncompleteOnes) {
    LayerFields nameless;
    nameless.name.reset();
    // The complete layer stands first, yet asking for it fails too: a nameless layer anywhere
    // spoils the lookup for the whole tile.
    const auto broken = tile({LayerFields{}, nameless});
    VectorTileData data(broken);
    // The second attempt shows that a failed first lookup does not leave a partly built table
    // behind that would then answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(messageOf([&] { data.getLayer("layer"); }), "Layer missing name");
    }

    LayerFields first;
    // Only the first of the two layers named "layer" has a feature, so a count of 1 tells which of
    // them was found.
    first.features.push_back({});
    const auto twice = tile({first, LayerFields{}});
    EXPECT_EQ(VectorTileData(twice).getLayer("layer")->featureCount(), 1u);
    EXPECT_EQ(VectorTileData(twice).getLayer("other"), nullptr);

    // The initializers give name, extent and version. Each missing field adds its name and a space
    // to the message, which accounts for the double space between "version" and "extent" and for
    // the trailing one. An extent of 0 has its own error, as coordinates are scaled by 8192 /
    // extent.
    const struct {
        const char* name;
        LayerFields input;
        std::string message;
    } rows[] = {
        {"name only", {"layer", std::nullopt, std::nullopt}, "missing required field: version  extent "},
        {"no version", {"layer", 4096, std::nullopt}, "missing required field: version "},
        {"extent 0", {"layer", 0, 2}, "layer extent must not be 0"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(messageOf([&] { VectorTileData(tile({r.input})).getLayer("layer"); }), r.message) << r.name;
    }
    // A layer with none of the three is found by the table only through its view.
    std::string bare;
    protozero::pbf_writer(bare).add_message(3, std::string());
    EXPECT_EQ(messageOf([&] { VectorTileData(std::make_shared<const std::string>(bare)).getLayer(""); }),
              "Layer missing name");
}

TEST(VectorTileData, ScalesGeometryToTheEngineExtent) {
    // Coordinates are multiplied by 8192 / extent and must then fit sixteen signed bits. Extent
    // 4096 doubles them: 16383 gives 32766, 16384 gives 32768 and fails, while -16384 gives -32768
    // and just fits.
    const struct {
        std::uint32_t extent;
        // Extent 16384 halves the values, and halves round away from zero: 3 becomes 1.5 and then
        // 2, and -3 becomes -2. At the edge 65533 gives 32766.5 and rounds to 32767, whereas 65535
        // gives 32767.5 and rounds out of range.
        std::int32_t x, y;
        std::optional<GeometryCoordinate> expected; // nothing: out of range
    } rows[] = {
        {4096, 10, -7, GeometryCoordinate(20, -14)},
        {8192, 10, -7, GeometryCoordinate(10, -7)},
        {512, 3, 2, GeometryCoordinate(48, 32)},
        {4096, 16384, 0, std::nullopt},
        {4096, -16384, 0, GeometryCoordinate(-32768, 0)},
        // 8192 / 3 in single precision: 1 * 2730.67 rounds to 2731.
        {3, 1, 0, GeometryCoordinate(2731, 0)},
        // The edges of the range, scaled by whole factors and by a half.
        {4096, 16383, -16384, GeometryCoordinate(32766, -32768)},
        {4096, -16385, 0, std::nullopt},
        {8192, 32767, 0, GeometryCoordinate(32767, 0)},
        {8192, 0, 32768, std::nullopt},
        {1, 3, -4, GeometryCoordinate(24576, -32768)},
        {1, 4, 0, std::nullopt},
        {16384, 3, -3, GeometryCoordinate(2, -2)},
        {16384, 65533, -65536, GeometryCoordinate(32767, -32768)},
        {16384, 65535, 0, std::nullopt},
    };
    for (const auto& r : rows) {
        LayerFields input;
        input.extent = r.extent;
        // A single move-to with one point. Its deltas count from the origin, so they are the
        // coordinates themselves.
        input.features.push_back({std::nullopt, {}, 1, {command(1, 1), zz(r.x), zz(r.y)}});
        std::unique_ptr<GeometryTileLayer> layer;
        const auto feature = onlyFeature(tile({input}), layer);
        GeometryCollection buffer = usedBuffer();
        if (r.expected) {
            EXPECT_EQ(feature->readGeometries(buffer), GeometryCollection({{*r.expected}}))
                << r.extent << " " << r.x;
            EXPECT_EQ(feature->getGeometries(), GeometryCollection({{*r.expected}}))
                << r.extent << " " << r.x;
        } else {
            // The range check has to hold on both reading paths, whether the rings go to a
            // caller's buffer or into the feature.
            EXPECT_EQ(messageOf([&] { feature->readGeometries(buffer); }),
                      "paths outside valid range of coordinate_type");
            EXPECT_EQ(messageOf([&] { feature->getGeometries(); }),
                      "paths outside valid range of coordinate_type");
        }
    }
}

TEST(VectorTileData, DecodesCommandStreams) {
    const struct {
        const char* name;
        // 1 is a point, 2 a line and 3 a polygon. A move-to starts a new ring for each of its
        // points whatever the type, so the three-point move-to gives three one-point rings for a
        // line as well.
        std::uint32_t type;
        // Commands 1, 2 and 7 are move-to, line-to and close-path, each with a repeat count.
        // Deltas add up across parts: in the line with two parts the pen is at (5, 0) after the
        // first, so a move of (0, 5) starts the second at (5, 5), and (-5, 0) ends it at (0, 5).
        std::vector<std::uint32_t> geometry;
        // Without geometry the result is one empty ring, not an empty collection. Close-path adds
        // the first point once however high its count, and adds nothing while there is no ring to
        // close.
        std::optional<GeometryCollection> expected;
        // Read only where no geometry is expected. Data that runs out between two points just ends
        // the ring, even if the count promised more; data that runs out between dx and dy is an
        // error.
        std::string error;
    } rows[] = {
        {"no geometry", 2, {}, GeometryCollection(1), ""},
        {"three-point move-to, point",
         1,
         {command(1, 3), zz(1), zz(1), zz(1), zz(1), zz(1), zz(1)},
         GeometryCollection({ring({{1, 1}}), ring({{2, 2}}), ring({{3, 3}})}),
         ""},
        {"three-point move-to, line",
         2,
         {command(1, 3), zz(1), zz(1), zz(1), zz(1), zz(1), zz(1)},
         GeometryCollection({ring({{1, 1}}), ring({{2, 2}}), ring({{3, 3}})}),
         ""},
        {"line with two parts",
         2,
         {command(1, 1), zz(0), zz(0), command(2, 1), zz(5), zz(0), command(1, 1), zz(0), zz(5),
          command(2, 1), zz(-5), zz(0)},
         GeometryCollection({ring({{0, 0}, {5, 0}}), ring({{5, 5}, {0, 5}})}),
         ""},
        {"close-path closes once",
         3,
         {command(1, 1), zz(0), zz(0), command(2, 2), zz(4), zz(0), zz(0), zz(4), command(7, 3)},
         GeometryCollection({ring({{0, 0}, {4, 0}, {4, 4}, {0, 0}})}),
         ""},
        {"close-path on an empty ring",
         3,
         {command(7, 1), command(1, 1), zz(2), zz(2)},
         GeometryCollection({ring({{2, 2}})}),
         ""},
        {"polygon of two rings, each closed",
         3,
         {command(1, 1), zz(0), zz(0), command(2, 2), zz(4), zz(0), zz(0), zz(4), command(7, 1),
          command(1, 1), zz(1), zz(-3), command(2, 2), zz(1), zz(0), zz(0), zz(1), command(7, 1)},
         GeometryCollection({ring({{0, 0}, {4, 0}, {4, 4}, {0, 0}}), ring({{5, 1}, {6, 1}, {6, 2}, {5, 1}})}),
         ""},
        {"line-to of count 0 after a move-to",
         2,
         {command(1, 1), zz(1), zz(1), command(2, 0), command(2, 1), zz(1), zz(0)},
         GeometryCollection({ring({{1, 1}, {2, 1}})}),
         ""},
        {"line-to with no points left after a move-to",
         2,
         {command(1, 1), zz(1), zz(1), command(2, 2)},
         GeometryCollection({ring({{1, 1}})}),
         ""},
        {"move-to after a move-to",
         3,
         {command(1, 1), zz(1), zz(1), command(1, 1), zz(1), zz(1), command(2, 1), zz(1), zz(0),
          command(7, 1)},
         GeometryCollection({ring({{1, 1}}), ring({{2, 2}, {3, 2}, {2, 2}})}),
         ""},
        {"move-to of count 0 passed over",
         1,
         {command(1, 0), command(1, 1), zz(3), zz(4)},
         GeometryCollection({ring({{3, 4}})}),
         ""},
        {"count beyond the points",
         2,
         {command(1, 1), zz(1), zz(1), command(2, 5), zz(1), zz(0)},
         GeometryCollection({ring({{1, 1}, {2, 1}})}),
         ""},
        {"line-to of wide deltas",
         2,
         {command(1, 1), zz(0), zz(0), command(2, 3), zz(300), zz(-200), zz(-100), zz(1000), zz(1), zz(1)},
         GeometryCollection({ring({{0, 0}, {300, -200}, {200, 800}, {201, 801}})}),
         ""},
        {"line-to cut after dx",
         2,
         {command(1, 1), zz(1), zz(1), command(2, 2), zz(1), zz(1), zz(1)},
         std::nullopt,
         "end of buffer exception"},
        {"command 3", 2, {command(3, 1), zz(1), zz(1)}, std::nullopt, "unknown command"},
        {"cut after dx", 1, {command(1, 1), zz(1)}, std::nullopt, "end of buffer exception"},
    };
    for (const auto& r : rows) {
        LayerFields input;
        input.features.push_back({std::nullopt, {}, r.type, r.geometry});
        std::unique_ptr<GeometryTileLayer> layer;
        const auto feature = onlyFeature(tile({input}), layer);
        // Read into a fresh buffer, one a previous feature left full, and the feature's own.
        GeometryCollection fresh;
        GeometryCollection used = usedBuffer();
        if (r.expected) {
            EXPECT_EQ(feature->readGeometries(fresh), *r.expected) << r.name;
            EXPECT_EQ(feature->readGeometries(used), *r.expected) << r.name;
            // Has to come before the first getGeometries: as long as the feature holds no rings of
            // its own, the caller's buffer is what is filled and returned.
            EXPECT_EQ(&feature->readGeometries(used), &used) << r.name;
            EXPECT_EQ(feature->getGeometries(), *r.expected) << r.name;
            // Once the feature holds its rings it answers them.
            EXPECT_EQ(&feature->readGeometries(used), &feature->getGeometries()) << r.name;
        } else {
            EXPECT_EQ(messageOf([&] { feature->readGeometries(used); }), r.error) << r.name;
            EXPECT_EQ(messageOf([&] { feature->getGeometries(); }), r.error) << r.name;
            // A failed decode leaves nothing cached; it fails the same way again.
            EXPECT_EQ(messageOf([&] { feature->getGeometries(); }), r.error) << r.name;
        }
    }
}

TEST(VectorTileData, ReadsTypesIdentifiersAndProperties) {
    std::string lastWins;
    {
        // Holds two fields of different types in one value message; the later one, 7, must replace
        // the text.
        protozero::pbf_writer w(lastWins);
        w.add_string(1, "text");
        w.add_uint64(5, 7);
    }
    std::string boolTwo;
    {
        protozero::pbf_writer w(boolTwo);
        // Writes 2 into the bool field to check that a nonzero number other than 1 also reads as
        // true.
        w.add_uint32(7, 2);
    }
    std::string signedZigzag;
    protozero::pbf_writer(signedZigzag).add_sint64(6, -3);
    std::string single;
    // 1.5 is exact in single and in double precision, so the widened value can be compared for
    // equality.
    protozero::pbf_writer(single).add_float(2, 1.5f);

    LayerFields input;
    input.keys = {"a", "b", "a", "empty", "flag", "neg", "f"};
    input.values = {stringValue("first"), lastWins, std::string(), boolTwo, signedZigzag, single};
    // Key 2 repeats the text "a": the first pair of a key wins.
    input.features.push_back({42, {0, 0, 1, 1, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5}, 4, {}});
    // The last tag is a key without a value. Type 257 is 256 + 1 and is expected to read as a
    // point, so what lies above the low byte has no effect.
    input.features.push_back({std::nullopt, {0, 0, 1}, 257, {}});
    // Refers to value 9 where the layer has six.
    input.features.push_back({std::nullopt, {0, 9}, 1, {}});
    std::unique_ptr<GeometryTileLayer> layer = VectorTileData(tile({input})).getLayer("layer");

    const auto feature = layer->getFeature(0);
    EXPECT_EQ(feature->getType(), FeatureType::Unknown);
    EXPECT_EQ(feature->getID(), FeatureIdentifier(std::uint64_t{42}));
    EXPECT_EQ(feature->getValue("a"), Value(std::string("first")));
    EXPECT_EQ(feature->getValue("b"), Value(std::uint64_t{7}));
    // The lookup answers a null value just as it answers a missing key, while the map below keeps
    // the key with a NullValue. Only the map can tell the two apart.
    EXPECT_EQ(feature->getValue("empty"), std::nullopt);
    EXPECT_EQ(feature->getValue("flag"), Value(true));
    EXPECT_EQ(feature->getValue("neg"), Value(std::int64_t{-3}));
    EXPECT_EQ(feature->getValue("f"), Value(1.5));
    EXPECT_EQ(feature->getValue("missing"), std::nullopt);
    const PropertyMap& properties = feature->getProperties();
    EXPECT_EQ(properties.size(), 6u);
    EXPECT_EQ(properties.at("a"), Value(std::string("first")));
    EXPECT_TRUE(properties.at("empty").is<NullValue>());
    // The map decodes each value as the lookup does, a later field replacing an earlier one.
    for (const char* key : {"a", "b", "flag", "neg", "f"}) {
        EXPECT_EQ(properties.at(key), feature->getValue(key)) << key;
    }

    const auto odd = layer->getFeature(1);
    EXPECT_EQ(odd->getType(), FeatureType::Point);
    EXPECT_EQ(odd->getID(), FeatureIdentifier(NullValue{}));
    // The lookup stops at the first match, so "a" is found before the dangling tag is reached. "b"
    // is not found on the way, runs into that tag and fails, as reading all properties does.
    EXPECT_EQ(odd->getValue("a"), Value(std::string("first")));
    EXPECT_EQ(messageOf([&] { odd->getValue("b"); }), "uneven number of feature tag ids");
    EXPECT_EQ(messageOf([&] { odd->getProperties(); }), "uneven number of feature tag ids");

    const auto outOfRange = layer->getFeature(2);
    EXPECT_EQ(messageOf([&] { outOfRange->getValue("a"); }), "feature referenced out of range value");
    EXPECT_THROW(outOfRange->getProperties(), std::out_of_range);
    EXPECT_THROW(layer->getFeature(3), std::out_of_range);
}

TEST(VectorTileData, RepairsPolygonsOfVersionOneLayersOnly) {
    // A bowtie: its two lobes come back as two closed outer rings under version 1.
    const std::vector<std::uint32_t> bowtie = {command(1, 1), zz(0),   zz(0),        command(2, 3),
                                               zz(100),       zz(100), zz(0),        zz(-100),
                                               zz(-100),      zz(100), command(7, 1)};
    // The bowtie runs (0, 0), (100, 100), (100, 0), (0, 100) and back, crossing itself at (50,
    // 50). Version 2 must return it point for point; version 1 must split it.
    for (const std::uint32_t version : {1u, 2u}) {
        LayerFields input;
        input.version = version;
        input.features.push_back({std::nullopt, {}, 3, bowtie});
        std::unique_ptr<GeometryTileLayer> layer;
        const auto feature = onlyFeature(tile({input}), layer);
        GeometryCollection buffer = usedBuffer();
        // Takes a copy, so that the comparison is between two separate results of the two reading
        // paths.
        const GeometryCollection read = feature->readGeometries(buffer);
        const GeometryCollection& rings = feature->getGeometries();
        EXPECT_EQ(read, rings);
        if (version == 2) {
            EXPECT_EQ(rings, GeometryCollection({ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}, {0, 0}})}));
        } else {
            ASSERT_EQ(rings.size(), 2u);
            for (const auto& r : rings) {
                EXPECT_EQ(r.front(), r.back());
                // The lobes of the input wind in opposite directions. A positive area for both
                // shows that the repair has turned them into two outer rings and not an outer ring
                // with a hole.
                EXPECT_GT(ringSignedArea(r), 0);
            }
        }
    }
}

namespace {

// Twice the signed area of the triangle o, a, b: positive for one direction of turn, negative for
// the other and zero when the points lie on a line. Differences of sixteen-bit coordinates reach
// 65,535 and their product exceeds 32 bits, hence the 64-bit factors.
std::int64_t cross(GeometryCoordinate o, GeometryCoordinate a, GeometryCoordinate b) {
    return std::int64_t{a.x - o.x} * (b.y - o.y) - std::int64_t{a.y - o.y} * (b.x - o.x);
}

// Whether the ring goes once round the point, turning the same way at every
// step, and has no three corners in a row on one line: then it is simple.
bool simpleAround(const GeometryCoordinates& ring, GeometryCoordinate centre) {
    double turned = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        // The first test rejects an edge that runs backwards as seen from the centre or in line
        // with it. The second rejects three neighbouring corners on one line. The indices wrap
        // round, so the edge from the last corner to the first is tested too.
        if (cross(centre, a, b) <= 0 || cross(a, b, ring[(i + 2) % ring.size()]) == 0) {
            return false;
        }
        const double ax = a.x - centre.x, ay = a.y - centre.y, bx = b.x - centre.x, by = b.y - centre.y;
        // Adds the signed angle between the directions to a and b, taken from their cross and dot
        // products. Each step lies between 0 and pi, because the test above has let only positive
        // turns through.
        turned += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    // A ring that goes round twice would add up to about 4 pi and fail. The tolerance takes up the
    // rounding of a sum that can have 200,000 terms.
    return std::abs(turned - 2 * std::numbers::pi) < 1e-6;
}

// Encodes the rings as a version 1 polygon and returns what the decoder makes of them. The layer's
// default extent leaves coordinates unscaled, so results can be compared with the input directly.
// The rings are copied into the return value before the feature and its layer are destroyed.
GeometryCollection repairedInTile(const GeometryCollection& rings) {
    LayerFields input;
    input.version = 1;
    input.features.push_back({std::nullopt, {}, 3, polygonCommands(rings)});
    std::unique_ptr<GeometryTileLayer> layer;
    return onlyFeature(tile({input}), layer)->getGeometries();
}

// Whether a closed ring runs through the open one's points in its order, from
// any start.
bool sameCycle(const GeometryCoordinates& closed, const GeometryCoordinates& open) {
    // A closed ring has one point more than the open one and ends where it starts. Testing the
    // length first also means that front() is never called on an empty closed ring.
    if (closed.size() != open.size() + 1 || closed.front() != closed.back()) {
        return false;
    }
    // Tries only the first place where the starting point occurs, so the open ring must not
    // contain that point twice.
    const auto start = std::find(open.begin(), open.end(), closed.front());
    if (start == open.end()) {
        return false;
    }
    // Rotates the open ring to begin at the closed one's first point: A B C against B C A B
    // becomes B C A. A ring in the opposite direction does not match.
    GeometryCoordinates rotated(start, open.end());
    rotated.insert(rotated.end(), open.begin(), start);
    return std::equal(rotated.begin(), rotated.end(), closed.begin());
}

} // namespace

// Rings that need no repair come back as they are, however long and spiky:
// through the clipper alone, a star of 1,600 corners took minutes, one of
// 200,000 gigabytes.
TEST(VectorTileData, KeepsSpikyRingsOfVersionOneLayersAsTheyAre) {
    const struct {
        int corners;
        GeometryCoordinate centre;
        double outer;
        double inner;
    } stars[] = {{1600, {4096, 4096}, 4000, 1000}, {200000, {0, 0}, 30000, 22000}};
    for (const auto& s : stars) {
        const GeometryCoordinates ring = star(s.corners, s.centre, s.outer, s.inner);
        ASSERT_EQ(ring.size(), std::size_t(s.corners));
        // Checks the input first: the expectation that a ring comes back unchanged only makes
        // sense for a ring that does not touch or cross itself.
        ASSERT_TRUE(simpleAround(ring, s.centre)) << s.corners;
        const GeometryCollection rings = repairedInTile({ring});
        ASSERT_EQ(rings.size(), 1u) << s.corners;
        EXPECT_TRUE(sameCycle(rings[0], ring)) << s.corners;
    }
    // The clipper's strictly simple mode moved a corner of this one.
    const auto kite = ring({{0, 4}, {5, 1}, {6, 9}, {3, 8}, {4, 10}});
    // The corner (3, 8) is very close to the edge from (4, 10) to (0, 4), which passes x = 2.67 at
    // y = 8, but does not touch it. Rounding to whole coordinates is therefore enough to disturb
    // this ring, though it needs no repair.
    const GeometryCollection rings = repairedInTile({kite});
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_TRUE(sameCycle(rings[0], kite));
}

// A star pinched at its centre needs the clipper: it comes back as its two
// lobes, each through the centre once.
TEST(VectorTileData, CutsASpikyRingWhereItTouchesItself) {
    GeometryCoordinates pinched = star(1600, {4096, 4096}, 4000, 1000);
    // Corners 1 and 801 are half the ring apart, and moving both to the centre makes the ring meet
    // itself in that one point.
    pinched[1] = pinched[801] = GeometryCoordinate(4096, 4096);
    // The first lobe is corners 1 to 800. The second is corners 801 to 1599 followed by corner 0,
    // which the push below adds. Each has 800 points and contains the centre once, as sameCycle
    // needs.
    const GeometryCoordinates first(pinched.begin() + 1, pinched.begin() + 801);
    GeometryCoordinates second(pinched.begin() + 801, pinched.end());
    second.push_back(pinched[0]);
    const GeometryCollection rings = repairedInTile({pinched});
    ASSERT_EQ(rings.size(), 2u);
    // The order in which the two lobes come back is not part of the contract, so they are matched
    // either way round.
    const bool inOrder = sameCycle(rings[0], first);
    EXPECT_TRUE(sameCycle(rings[inOrder ? 0 : 1], first));
    EXPECT_TRUE(sameCycle(rings[inOrder ? 1 : 0], second));
}

TEST(VectorTileData, ClonesReadTheSameBytes) {
    LayerFields input;
    input.features.push_back({1, {}, 1, {command(1, 1), zz(5), zz(6)}});
    const auto bytes = tile({input});
    VectorTileData data(bytes);
    const auto clone = data.clone();
    // The three owners are the local variable, the data and its clone, which shows that cloning
    // shares the bytes and does not copy them.
    EXPECT_EQ(bytes.use_count(), 3);
    EXPECT_EQ(clone->getLayer("layer")->getFeature(0)->getGeometries(), GeometryCollection({ring({{5, 6}})}));
}

TEST(VectorTileData, ReadsPropertiesIntoAReusedBufferAsTheMapHoldsThem) {
    std::string lastWins;
    {
        protozero::pbf_writer w(lastWins);
        w.add_string(1, "text");
        w.add_double(3, 2.5);
    }
    // A string field whose length runs past the message.
    const std::string cut = std::string("\x0a\x05") + "ab";
    const std::string longer = "a longer text than fits inline";
    LayerFields input;
    // Indices 0 and 2 both stand for "a", and 1 and 4 for "b". Duplicates must therefore be found
    // by text and not by index.
    input.keys = {"a", "b", "a", "c", "b"};
    // By index: 0 is "first", 1 is 2.5 after its last field, 2 is null, 3 is the long text and 4
    // is the broken one.
    input.values = {stringValue("first"), lastWins, std::string(), stringValue(longer), cut};
    using Pairs = std::vector<std::pair<std::string, Value>>;
    const struct {
        const char* name;
        // Pairs of key index and value index. For {2, 1, 0, 0, 4, 3, 1, 0} the first pair gives a
        // = 2.5, the second is "a" again and is dropped, the third gives b = the long text, and
        // the fourth is "b" again and is dropped.
        std::vector<std::uint32_t> tags;
        std::optional<Pairs> expected; // nothing: fails as the map does
    } rows[] = {
        {"no tags", {}, Pairs{}},
        {"in tag order",
         {3, 3, 0, 0, 1, 1},
         Pairs{{"c", Value(longer)}, {"a", Value(std::string("first"))}, {"b", Value(2.5)}}},
        {"a key index twice", {1, 1, 1, 0}, Pairs{{"b", Value(2.5)}}},
        // Keys 0 and 2 share a text, as do 1 and 4: the first pair of a text wins.
        {"a text under two key indices",
         {2, 1, 0, 0, 4, 3, 1, 0},
         Pairs{{"a", Value(2.5)}, {"b", Value(longer)}}},
        {"a null value is a property", {3, 2}, Pairs{{"c", Value()}}},
        {"two keys share a value", {0, 3, 1, 3}, Pairs{{"a", Value(longer)}, {"b", Value(longer)}}},
        {"uneven", {0, 0, 1}, std::nullopt},
        {"key out of range", {0, 0, 5, 0}, std::nullopt},
        {"value out of range", {0, 0, 1, 5}, std::nullopt},
        {"a broken value", {0, 0, 1, 4}, std::nullopt},
        // The map decodes only the first pair of a text, so a broken value behind it is never read.
        {"a broken value of a repeated text", {0, 0, 2, 4}, Pairs{{"a", Value(std::string("first"))}}},
    };
    for (const auto& r : rows) {
        // Adds the features in row order, so a row's number is also its feature's index.
        input.features.push_back({std::nullopt, r.tags, 1, {}});
    }
    // One layer for every row, so that its key table carries over from feature to feature.
    const auto layer = VectorTileData(tile({input})).getVectorTileLayer("layer");
    ASSERT_NE(layer, nullptr);
    // Starts with two entries no row expects, so a read that appends, or that leaves the old
    // length standing, is noticed even for the row without tags.
    std::vector<VectorTileProperty> buffer = {{"stale", true}, {"stale", false}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const VectorTileFeature fast = layer->featureAt(i);
        const auto feature = layer->getFeature(i);
        if (!r.expected) {
            // The map's error serves as the reference, so the two readers are held to the same
            // message without fixing its text here.
            const std::string error = messageOf([&] { feature->getProperties(); });
            EXPECT_NE(error, "no error") << r.name;
            EXPECT_EQ(messageOf([&] { fast.readProperties(buffer); }), error) << r.name;
            // A failure leaves no partial list behind: the uneven row has read "a" before it meets
            // the dangling tag, and even that entry must be gone.
            EXPECT_TRUE(buffer.empty()) << r.name;
            // Nothing was kept: it fails the same way again.
            EXPECT_EQ(messageOf([&] { fast.readProperties(buffer); }), error) << r.name;
            continue;
        }
        const std::vector<VectorTileProperty>& read = fast.readProperties(buffer);
        EXPECT_EQ(&read, &buffer) << r.name;
        Pairs pairs;
        PropertyMap gathered;
        for (const VectorTileProperty& property : read) {
            pairs.emplace_back(std::string(property.key), toValue(property.value));
            // emplace keeps the first entry of a key and would hide a duplicate in the list. The
            // comparison of the pairs, which keeps duplicates and order, covers that.
            gathered.emplace(std::string(property.key), toValue(property.value));
        }
        EXPECT_EQ(pairs, *r.expected) << r.name;
        EXPECT_EQ(gathered, feature->getProperties()) << r.name;
    }
    // A text is a view into the tile, and a value's last field wins.
    EXPECT_EQ(layer->value(3), VectorTileValue(std::string_view(longer)));
    EXPECT_EQ(layer->value(1), VectorTileValue(2.5));
    EXPECT_EQ(layer->value(2), VectorTileValue());
    EXPECT_EQ(layer->key(2), "a");
    // Opening the layer and reading its other values worked although value 4 is broken; the fault
    // appears when that value is asked for. Index 5 is past the end and is a different error.
    EXPECT_EQ(messageOf([&] { layer->value(4); }), "end of buffer exception");
    EXPECT_THROW(layer->value(5), std::out_of_range);
    EXPECT_THROW(layer->key(5), std::out_of_range);
    EXPECT_THROW(layer->featureAt(std::size(rows)), std::out_of_range);
}

// A layer's fields in any order: its features, keys and values keep their indices.
TEST(VectorTileData, ReadsALayerWhoseFieldsAreMixed) {
    // Places each feature at (id, 0), so the geometry shows which feature an index led to.
    const auto feature = [](std::uint64_t id, std::vector<std::uint32_t> tags) {
        return encode({id, std::move(tags), 1, {command(1, 1), zz(static_cast<std::int32_t>(id)), zz(0)}});
    };
    std::string layer;
    {
        protozero::pbf_writer w(layer);
        w.add_uint32(15, 2);
        w.add_string(3, "k0");
        // Refers to key 1 and value 1, which are written further down. Indices can therefore be
        // resolved only once the whole layer has been walked.
        w.add_message(2, feature(1, {1, 1}));
        w.add_message(4, stringValue("v0"));
        w.add_string(1, "mixed");
        w.add_message(2, feature(2, {0, 0, 1, 2}));
        w.add_string(3, "k1");
        w.add_message(4, stringValue("v1"));
        w.add_uint32(5, 8192);
        w.add_message(4, stringValue("v2"));
    }
    LayerFields after;
    after.name = "after";
    after.keys = {"z"};
    after.values = {stringValue("last")};
    after.features.push_back({9, {0, 0}, 1, {command(1, 1), zz(9), zz(9)}});
    std::string bytes;
    {
        protozero::pbf_writer w(bytes);
        w.add_message(3, layer);
    }
    // Appending one encoded tile to another gives a valid tile with the layers of both, because
    // repeated fields of concatenated protobuf messages add up.
    bytes += *tile({after});
    const VectorTileData data(std::make_shared<const std::string>(bytes));
    const auto mixed = data.getLayer("mixed");
    ASSERT_EQ(mixed->featureCount(), 2u);
    EXPECT_EQ(mixed->getFeature(0)->getProperties(), PropertyMap({{"k1", Value(std::string("v1"))}}));
    EXPECT_EQ(mixed->getFeature(1)->getProperties(),
              PropertyMap({{"k0", Value(std::string("v0"))}, {"k1", Value(std::string("v2"))}}));
    EXPECT_EQ(mixed->getFeature(1)->getGeometries(), GeometryCollection({ring({{2, 0}})}));
    // Index 0 must mean this layer's own key "z" and value "last", not those of the layer before
    // it.
    const auto last = data.getLayer("after");
    ASSERT_EQ(last->featureCount(), 1u);
    EXPECT_EQ(last->getFeature(0)->getValue("z"), Value(std::string("last")));
    EXPECT_EQ(last->getFeature(0)->getGeometries(), GeometryCollection({ring({{9, 9}})}));
}

// The table walks every layer once; what one layer lacks fails that layer alone.
TEST(VectorTileData, RefusesAnIncompleteLayerWithoutItsNeighbours) {
    LayerFields good;
    good.name = "good";
    good.keys = {"k"};
    good.values = {stringValue("v")};
    good.features.push_back({3, {0, 0}, 1, {command(1, 1), zz(2), zz(3)}});
    LayerFields noExtent;
    noExtent.name = "bad";
    noExtent.extent.reset();
    // Puts the incomplete layer in front, so the good one is reached only if the walk goes on past
    // it.
    const VectorTileData data(tile({noExtent, good}));
    // The second round repeats both lookups after a failure and a success, neither of which may
    // change the answers.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(messageOf([&] { data.getLayer("bad"); }), "missing required field: extent ");
        const auto layer = data.getLayer("good");
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getName(), "good");
        const auto feature = layer->getFeature(0);
        EXPECT_EQ(feature->getID(), FeatureIdentifier(std::uint64_t{3}));
        EXPECT_EQ(feature->getValue("k"), Value(std::string("v")));
        EXPECT_EQ(feature->getGeometries(), GeometryCollection({ring({{2, 3}})}));
    }
    EXPECT_EQ(data.getLayer("missing"), nullptr);
}

// Value messages as encoders write them (one field) and otherwise; each reads as its last field.
TEST(VectorTileData, DecodesEveryKindOfValue) {
    const auto message = [](const std::function<void(protozero::pbf_writer&)>& write) {
        std::string out;
        protozero::pbf_writer w(out);
        write(w);
        return out;
    };
    // 127 is the longest length that fits one varint byte and 128 the shortest that takes two, so
    // these texts lie on both sides of that boundary.
    const std::string fits(127, 'x');
    const std::string longer(128, 'y');
    const struct {
        const char* name;
        // Raw inputs state their length, since a literal with a zero byte would otherwise be cut
        // there. The text "ab" stands in a literal of its own because a and b are hexadecimal
        // digits and would be taken into the escape before them.
        std::string input;
        std::optional<Value> expected; // nothing: the error below
        std::string error;
    } rows[] = {
        {"empty", "", Value(), ""},
        {"a text", message([](auto& w) { w.add_string(1, "abc"); }), Value(std::string("abc")), ""},
        {"an empty text", message([](auto& w) { w.add_string(1, ""); }), Value(std::string()), ""},
        {"127 bytes", message([&](auto& w) { w.add_string(1, fits); }), Value(fits), ""},
        {"128 bytes", message([&](auto& w) { w.add_string(1, longer); }), Value(longer), ""},
        {"a float", message([](auto& w) { w.add_float(2, -0.25f); }), Value(-0.25), ""},
        {"a double", message([](auto& w) { w.add_double(3, 1e300); }), Value(1e300), ""},
        {"int64", message([](auto& w) { w.add_int64(4, -5); }), Value(std::int64_t{-5}), ""},
        {"uint64", message([](auto& w) { w.add_uint64(5, ~std::uint64_t{0}); }), Value(~std::uint64_t{0}),
         ""},
        {"sint64", message([](auto& w) { w.add_sint64(6, -300); }), Value(std::int64_t{-300}), ""},
        {"bool", message([](auto& w) { w.add_bool(7, true); }), Value(true), ""},
        {"bool false", message([](auto& w) { w.add_bool(7, false); }), Value(false), ""},
        // True where the first byte is not zero, whatever the rest.
        {"bool of two bytes", std::string("\x38\x80\x00", 3), Value(true), ""},
        {"a text, then a number", message([](auto& w) {
             w.add_string(1, "abc");
             w.add_uint64(5, 9);
         }),
         Value(std::uint64_t{9}), ""},
        {"a number, then a text", message([](auto& w) {
             w.add_sint64(6, 1);
             w.add_string(1, "z");
         }),
         Value(std::string("z")), ""},
        {"an unknown field after a text", message([](auto& w) {
             w.add_string(1, "abc");
             w.add_uint32(9, 1);
         }),
         Value(std::string("abc")), ""},
        {"an unknown field alone", message([](auto& w) { w.add_uint32(8, 1); }), Value(), ""},
        {"a float of the wrong type", std::string("\x15\x01", 2), std::nullopt, "end of buffer exception"},
        {"a text running past its message",
         std::string("\x0a\x05"
                     "ab",
                     4),
         std::nullopt, "end of buffer exception"},
        {"a varint cut short", std::string("\x28\x80", 2), std::nullopt, "end of buffer exception"},
        {"a varint of eleven bytes", std::string("\x28") + std::string(10, '\x80') + std::string("\x01"),
         std::nullopt, "varint too long exception"},
    };
    LayerFields input;
    input.keys = {"k"};
    for (const auto& r : rows) {
        input.values.push_back(r.input);
    }
    for (std::uint32_t i = 0; i < std::size(rows); ++i) {
        // Every feature pairs the single key with the value of its own row, so the row number
        // serves as feature index and value index alike.
        input.features.push_back({std::nullopt, {0, i}, 1, {}});
    }
    // Must succeed although the layer holds several broken values, because a value is judged when
    // it is read.
    const auto layer = VectorTileData(tile({input})).getVectorTileLayer("layer");
    std::vector<VectorTileProperty> buffer;
    for (std::uint32_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const VectorTileFeature feature = layer->featureAt(i);
        if (!r.expected) {
            // The four ways to reach a value, by index, list, lookup and map, must fail with the
            // same text.
            EXPECT_EQ(messageOf([&] { layer->value(i); }), r.error) << r.name;
            EXPECT_EQ(messageOf([&] { feature.readProperties(buffer); }), r.error) << r.name;
            EXPECT_EQ(messageOf([&] { feature.getValue("k"); }), r.error) << r.name;
            EXPECT_EQ(messageOf([&] { feature.getProperties(); }), r.error) << r.name;
            continue;
        }
        EXPECT_EQ(toValue(layer->value(i)), *r.expected) << r.name;
        // Holds for null values as well, which still count as a property, and it stops the test
        // before buffer[0] is read from an empty list.
        ASSERT_EQ(feature.readProperties(buffer).size(), 1u) << r.name;
        EXPECT_EQ(toValue(buffer[0].value), *r.expected) << r.name;
        EXPECT_EQ(feature.getProperties().at("k"), *r.expected) << r.name;
        // The lookup is the one form that reports a null value as nothing.
        EXPECT_EQ(feature.getValue("k"), r.expected->is<NullValue>() ? std::nullopt : r.expected) << r.name;
    }
}

// Many keys, some texts under several indices, in a layer read by many features.
TEST(VectorTileData, ReadsTheFirstPairOfEachTextAmongManyKeys) {
    LayerFields input;
    for (int i = 0; i < 40; ++i) {
        // Keys 5, 25 and 39 share a text, as do 0 and 30.
        input.keys.push_back(i == 25 || i == 39 ? "k5" : i == 30 ? "k0" : "k" + std::to_string(i));
        input.values.push_back(stringValue("v" + std::to_string(i)));
    }
    // Read pair by pair: 39 gives k5 = v1, 30 gives k0 = v2, then 5, 0 and 25 repeat those texts
    // and are dropped, and 12 gives k12 = v6.
    input.features.push_back({std::nullopt, {39, 1, 30, 2, 5, 3, 0, 4, 25, 5, 12, 6}, 1, {}});
    // Uses the same texts as the feature before. Whatever the layer notes about texts already seen
    // must not carry over, or k0 and k5 would be missing here.
    input.features.push_back({std::nullopt, {0, 7, 5, 8, 39, 9}, 1, {}});
    const auto layer = VectorTileData(tile({input})).getVectorTileLayer("layer");
    std::vector<VectorTileProperty> buffer;
    const std::vector<std::vector<std::pair<std::string, std::string>>> expected = {
        {{"k5", "v1"}, {"k0", "v2"}, {"k12", "v6"}}, {{"k0", "v7"}, {"k5", "v8"}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const VectorTileFeature feature = layer->featureAt(i);
        std::vector<std::pair<std::string, std::string>> read;
        PropertyMap gathered;
        for (const VectorTileProperty& property : feature.readProperties(buffer)) {
            // std::get throws if the value is not a text, so the kind is checked along with the
            // content.
            read.emplace_back(property.key, std::get<std::string_view>(property.value));
            gathered.emplace(property.key, toValue(property.value));
        }
        EXPECT_EQ(read, expected[i]) << i;
        EXPECT_EQ(gathered, feature.getProperties()) << i;
        // "k5" is the first expected pair of feature 0 and the second of feature 1.
        EXPECT_EQ(feature.getValue("k5"), Value(std::string(expected[i][i == 0 ? 0 : 1].second))) << i;
    }
}

// A broken value that no feature refers to changes nothing: the features of a layer that holds one
// read what they read without it, through every form, and the lookups find the first pair of a
// text among few keys and among many.
TEST(VectorTileData, ReadsTheSameBesideABrokenValueNoFeatureRefersTo) {
    const std::string cut = std::string("\x0a\x05") + "ab";
    std::string number;
    protozero::pbf_writer(number).add_sint64(6, -9);
    // Builds the same four features with few or many keys and with or without the broken value, so
    // one table of expectations serves all four combinations.
    const auto layerOf = [&](std::size_t keyCount, bool broken) {
        LayerFields input;
        // Keys 0 and 3 share a text; "k1" and "k2" have the same length as "k0".
        input.keys = {"k0", "k1", "k2", "k0"};
        for (std::size_t i = input.keys.size(); i < keyCount; ++i) {
            input.keys.push_back("x" + std::to_string(i));
        }
        input.values = {stringValue("v0"), number, std::string(), stringValue("v3")};
        if (broken) {
            // Inserting at index 2 moves the null value from 2 to 3 and "v3" from 3 to 4. The
            // shift below corrects the tags, so no feature refers to the broken value.
            input.values.insert(input.values.begin() + 2, cut);
        }
        const std::uint32_t shift = broken ? 1 : 0;
        const std::uint32_t empty = 2 + shift;
        const std::uint32_t last = 3 + shift;
        // Key 3 has the text "k0", so this gives k0 = v3 and k1 = -9, and the closing pair for key
        // 0 is a repeat.
        input.features.push_back({1, {3, last, 1, 1, 0, 0}, 1, {}});
        // Gives k0 = -9 and k2 = null; key 3 then repeats "k0" and is dropped.
        input.features.push_back({2, {0, 1, 2, empty, 3, 0}, 1, {}});
        input.features.push_back({3, {}, 1, {}});
        // Names the same key index twice; the first pair gives k1 = v0.
        input.features.push_back({4, {1, 0, 1, last}, 1, {}});
        return tile({input});
    };
    using Pairs = std::vector<std::pair<std::string, Value>>;
    const Pairs expected[] = {
        {{"k0", Value(std::string("v3"))}, {"k1", Value(std::int64_t{-9})}},
        {{"k0", Value(std::int64_t{-9})}, {"k2", Value()}},
        {},
        {{"k1", Value(std::string("v0"))}},
    };
    // Runs with 4 and with 40 keys, as a lookup may work differently in small and large key
    // tables.
    for (const std::size_t keyCount : {4u, 40u}) {
        for (const bool broken : {false, true}) {
            const auto bytes = layerOf(keyCount, broken);
            const auto layer = VectorTileData(bytes).getVectorTileLayer("layer");
            std::vector<VectorTileProperty> buffer;
            for (std::size_t i = 0; i < std::size(expected); ++i) {
                const VectorTileFeature feature = layer->featureAt(i);
                EXPECT_EQ(feature.getID(), FeatureIdentifier(std::uint64_t{i + 1}));
                Pairs pairs;
                for (const VectorTileProperty& property : feature.readProperties(buffer)) {
                    pairs.emplace_back(std::string(property.key), toValue(property.value));
                }
                EXPECT_EQ(pairs, expected[i]) << keyCount << broken << i;
                PropertyMap map(expected[i].begin(), expected[i].end());
                EXPECT_EQ(feature.getProperties(), map) << keyCount << broken << i;
                // Some keys twice in a row: a repeated lookup answers as the first.
                for (const char* key : {"k0", "k0", "k1", "k2", "k2", "k3", "x5", "x39", "", ""}) {
                    // Derives the expected lookup from the map: a key that is absent or null must
                    // answer nothing. "x39" exists only in the layer of 40 keys and no feature
                    // refers to it, so the answer is nothing in both layers.
                    const auto found = map.find(key);
                    const auto value = found == map.end() || found->second.is<NullValue>()
                                           ? std::nullopt
                                           : std::optional<Value>(found->second);
                    EXPECT_EQ(feature.getValue(key), value) << keyCount << broken << i << key;
                }
            }
        }
    }
}

// Where a feature refers to a broken value, it fails as the value does, in tag order with the
// other faults of its pairs, and the features beside it still read theirs.
TEST(VectorTileData, FailsAtTheFirstFaultOfAFeatureAmongReadableValues) {
    const std::string cut = std::string("\x0a\x05") + "ab";
    LayerFields input;
    input.keys = {"a", "b"};
    input.values = {stringValue("v"), cut};
    const struct {
        const char* name;
        // The pairs are read in order and the first fault decides. With {0, 7, 1, 1} even a lookup
        // of "b" fails on value 7 of the pair for "a", because it passes that pair before it
        // reaches its own.
        std::vector<std::uint32_t> tags;
        std::string properties; // readProperties and getProperties
        std::string lookup;     // getValue("b")
    } rows[] = {
        {"the broken value", {0, 0, 1, 1}, "end of buffer exception", "end of buffer exception"},
        {"broken, then out of range", {1, 1, 0, 7}, "end of buffer exception", "end of buffer exception"},
        {"out of range, then broken",
         {0, 7, 1, 1},
         "feature referenced out of range value",
         "feature referenced out of range value"},
        {"broken, then uneven", {1, 1, 0}, "end of buffer exception", "end of buffer exception"},
        {"readable", {1, 0, 0, 0}, "no error", "no error"},
    };
    for (const auto& r : rows) {
        input.features.push_back({std::nullopt, r.tags, 1, {}});
    }
    const auto layer = VectorTileData(tile({input})).getVectorTileLayer("layer");
    std::vector<VectorTileProperty> buffer;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const VectorTileFeature feature = layer->featureAt(i);
        EXPECT_EQ(messageOf([&] { feature.readProperties(buffer); }), r.properties) << r.name;
        EXPECT_EQ(messageOf([&] { feature.getProperties(); }), r.properties) << r.name;
        EXPECT_EQ(messageOf([&] { feature.getValue("b"); }), r.lookup) << r.name;
    }
    // Row 4 is the readable one, whose first pair gives "b" the value 0; its neighbours' faults do
    // not affect it.
    EXPECT_EQ(layer->featureAt(4).getValue("b"), Value(std::string("v")));
}

// A layer's keys are set against the first of their texts among its own keys alone, wherever the
// layer lies in the tile and however many keys it and its neighbours have.
TEST(VectorTileData, ReadsTheFirstPairOfEachTextOfEveryLayerOfATile) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    for (const std::size_t count : {5u, 40u, 100u}) {
        const auto layerOf = [count](const std::string& name, const std::string& prefix, std::size_t unused) {
            LayerFields input;
            input.name = name;
            for (std::size_t i = 0; i < count; ++i) {
                // Key count - 1 shares the text of key 1, the one before it that of key 0.
                const std::size_t text = i == count - 1 ? 1 : i == count - 2 ? 0 : i;
                // With a count of 5 and the prefix "k" the keys are k0, k1, k2, k0, k1.
                input.keys.push_back(prefix + std::to_string(text));
            }
            // Keys no feature refers to, which set the layers' tables apart.
            for (std::size_t i = 0; i < unused; ++i) {
                input.keys.push_back(prefix + "x" + std::to_string(i));
            }
            for (int i = 0; i < 7; ++i) {
                input.values.push_back(stringValue(prefix + "v" + std::to_string(i)));
            }
            const auto last = static_cast<std::uint32_t>(count - 1);
            // With a count of 5 this is {4, 0, 1, 1, 3, 2, 0, 3, 2, 4}: k1 = kv0, a repeat of k1,
            // k0 = kv2, a repeat of k0, and k2 = kv4. The later index of each repeated text comes
            // first, so the name must come from the text and not from the order of the keys.
            input.features.push_back({std::nullopt, {last, 0, 1, 1, last - 1, 2, 0, 3, 2, 4}, 1, {}});
            input.features.push_back({std::nullopt, {1, 5, 0, 6}, 1, {}});
            return input;
        };
        // A small layer between two larger ones, with its repeated text at the very start.
        // Positions carried over from a neighbour would give wrong names here.
        LayerFields few;
        few.name = "few";
        few.keys = {"f0", "f0", "f1"};
        few.values = {stringValue("fv")};
        few.features.push_back({std::nullopt, {1, 0, 2, 0}, 1, {}});
        // The layers have different numbers of keys and lie in another order than the rows below
        // ask for them.
        const auto bytes = tile({layerOf("before", "b", 3), few, layerOf("layer", "k", 0)});
        const VectorTileData data(bytes);
        const struct {
            const char* layer;
            std::vector<Pairs> features;
        } rows[] = {
            {"layer", {{{"k1", "kv0"}, {"k0", "kv2"}, {"k2", "kv4"}}, {{"k1", "kv5"}, {"k0", "kv6"}}}},
            {"before", {{{"b1", "bv0"}, {"b0", "bv2"}, {"b2", "bv4"}}, {{"b1", "bv5"}, {"b0", "bv6"}}}},
            {"few", {{{"f0", "fv"}, {"f1", "fv"}}}},
        };
        std::vector<VectorTileProperty> buffer;
        for (const auto& r : rows) {
            const auto layer = data.getVectorTileLayer(r.layer);
            ASSERT_EQ(layer->featureCount(), r.features.size()) << count << r.layer;
            for (std::size_t i = 0; i < r.features.size(); ++i) {
                const VectorTileFeature feature = layer->featureAt(i);
                Pairs read;
                for (const VectorTileProperty& property : feature.readProperties(buffer)) {
                    read.emplace_back(property.key, std::get<std::string_view>(property.value));
                }
                EXPECT_EQ(read, r.features[i]) << count << r.layer << i;
                PropertyMap map;
                for (const auto& [key, value] : r.features[i]) {
                    map.emplace(key, Value(value));
                    EXPECT_EQ(feature.getValue(key), Value(value)) << count << r.layer << i << key;
                }
                EXPECT_EQ(feature.getProperties(), map) << count << r.layer << i;
                // For "before" this asks for "b3", which exists in the larger layers but is used
                // by neither feature. For the other two it asks for "l3" and "f3", which no key
                // has.
                EXPECT_EQ(feature.getValue(std::string(1, r.layer[0]) + "3"), std::nullopt);
            }
        }
    }
}

// A feature reads the same whatever the form of its message, and one that cannot be read fails
// when asked for, with the protocol's own message, beside features that read.
TEST(VectorTileData, ReadsFeatureMessagesOfEveryForm) {
    const auto message = [](const std::function<void(protozero::pbf_writer&)>& write) {
        std::string out;
        protozero::pbf_writer writer(out);
        write(writer);
        return out;
    };
    const std::vector<std::uint32_t> tags = {0, 0};
    // The layer's extent is 4096, so (3, -4) is expected as (6, -8), and the other point (-5, 6)
    // as (-10, 12).
    const std::vector<std::uint32_t> point = {command(1, 1), zz(3), zz(-4)};
    const std::vector<std::uint32_t> other = {command(1, 1), zz(-5), zz(6)};
    const struct {
        const char* name;
        std::string message;
        FeatureIdentifier id;
        FeatureType type;
        // Whether the property k = "v" is expected, which also covers tags that are present but
        // cannot be read as such.
        bool tagged;
        GeometryCollection geometry;
        std::string error;
    } rows[] = {
        {"plain",
         message([&](auto& w) {
             w.add_uint64(1, 7);
             w.add_packed_uint32(2, tags.begin(), tags.end());
             w.add_uint32(3, 1);
             w.add_packed_uint32(4, point.begin(), point.end());
         }),
         std::uint64_t{7},
         FeatureType::Point,
         true,
         {ring({{6, -8}})},
         "no error"},
        {"a long identifier, no type",
         message([&](auto& w) {
             // A value of 41 bits needs a varint of six bytes, so the identifier has to be read
             // beyond its first byte and beyond 32 bits.
             w.add_uint64(1, std::uint64_t{1} << 40);
             w.add_packed_uint32(4, point.begin(), point.end());
         }),
         std::uint64_t{1} << 40,
         FeatureType::Unknown,
         false,
         {ring({{6, -8}})},
         "no error"},
        {"an identifier of ten bytes",
         message([&](auto& w) { w.add_uint64(1, (std::uint64_t{1} << 63) + 1); }),
         (std::uint64_t{1} << 63) + 1,
         FeatureType::Unknown,
         false,
         {GeometryCoordinates()},
         "no error"},
        {"unknown fields and another order",
         message([&](auto& w) {
             // Writes the geometry first and the tags last, with two unknown fields between them
             // that must be stepped over by their own lengths.
             w.add_packed_uint32(4, point.begin(), point.end());
             w.add_uint32(9, 5);
             w.add_string(10, "x");
             w.add_uint32(3, 2);
             w.add_packed_uint32(2, tags.begin(), tags.end());
         }),
         NullValue{},
         FeatureType::LineString,
         true,
         {ring({{6, -8}})},
         "no error"},
        {"tags of another wire type, fields twice",
         message([&](auto& w) {
             // Writes the tags field as a plain number and not as a packed list, so it is passed
             // over and the feature has no properties. Identifier and geometry come twice; the
             // later ones count, and the second geometry replaces the first instead of adding a
             // ring.
             w.add_uint32(2, 3);
             w.add_uint64(1, 1);
             w.add_packed_uint32(4, point.begin(), point.end());
             w.add_uint64(1, 2);
             w.add_packed_uint32(4, other.begin(), other.end());
             w.add_uint32(3, 1);
         }),
         std::uint64_t{2},
         FeatureType::Point,
         false,
         {ring({{-10, 12}})},
         "no error"},
        {"a cut field",
         std::string("\x08\x07\x22\x05\x09", 5),
         NullValue{},
         {},
         false,
         {},
         "end of buffer exception"},
        {"a cut identifier",
         std::string("\x08\x80", 2),
         NullValue{},
         {},
         false,
         {},
         "end of buffer exception"},
        {"a field of no type",
         std::string("\x08\x07\x0b", 3),
         NullValue{},
         {},
         false,
         {},
         "unknown pbf field type exception"},
    };
    // The layer is written by hand, because the rows are finished feature messages, some of them
    // broken, that have to go in unchanged.
    std::string layer;
    {
        protozero::pbf_writer fields(layer);
        fields.add_string(1, "layer");
        for (const auto& r : rows) {
            fields.add_message(2, r.message);
        }
        fields.add_string(3, "k");
        fields.add_message(4, stringValue("v"));
        fields.add_uint32(5, 4096);
        fields.add_uint32(15, 2);
    }
    std::string bytes;
    protozero::pbf_writer(bytes).add_message(3, layer);
    const auto data = std::make_shared<const std::string>(bytes);
    const auto fast = VectorTileData(data).getVectorTileLayer("layer");
    const auto general = VectorTileData(data).getLayer("layer");
    // The unreadable features are counted too, so the indices of those after them do not move.
    ASSERT_EQ(fast->featureCount(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        // Features fail one by one when asked for: the layer itself opened without error, and both
        // ways of getting a feature must report the same text.
        EXPECT_EQ(messageOf([&] { fast->featureAt(i); }), r.error) << r.name;
        EXPECT_EQ(messageOf([&] { general->getFeature(i); }), r.error) << r.name;
        if (r.error != "no error") {
            continue;
        }
        const VectorTileFeature feature = fast->featureAt(i);
        const auto object = general->getFeature(i);
        const PropertyMap properties = r.tagged ? PropertyMap{{"k", Value(std::string("v"))}} : PropertyMap{};
        // Reads the value type and the heap object through their common base, so that both answer
        // the same calls.
        for (const GeometryTileFeature* f :
             std::initializer_list<const GeometryTileFeature*>{&feature, object.get()}) {
            EXPECT_EQ(f->getID(), r.id) << r.name;
            EXPECT_EQ(f->getType(), r.type) << r.name;
            EXPECT_EQ(f->getProperties(), properties) << r.name;
            EXPECT_EQ(f->getGeometries(), r.geometry) << r.name;
        }
    }
}

// A layer reads the same whatever the form of its fields, and one that cannot be read fails the
// tile with the protocol's own message.
TEST(VectorTileData, ReadsLayerMessagesOfEveryForm) {
    const std::vector<std::uint32_t> tags = {0, 0};
    std::string feature;
    protozero::pbf_writer(feature).add_packed_uint32(2, tags.begin(), tags.end());
    const struct {
        const char* name;
        // Called three times per layer, after the name, the feature and the key, so the extra
        // fields interrupt the layer at several points.
        std::function<void(protozero::pbf_writer&)> between;
        // Raw bytes put after the last complete field, so the damage is met only when everything
        // before it has been read.
        std::string tail;
        std::string error;
    } rows[] = {
        {"plain", [](auto&) {}, "", "no error"},
        {"unknown fields between",
         [](auto& w) {
             w.add_uint32(9, 5);
             w.add_string(10, "x");
             w.add_fixed32(11, 1);
         },
         "", "no error"},
        {"a key and a feature of another wire type",
         [](auto& w) {
             // These carry the field numbers of keys and features in another wire type. They must
             // not be counted, or the feature's tags {0, 0} would point at the wrong key and the
             // count of one feature would not hold.
             w.add_uint32(3, 5);
             w.add_fixed64(2, 1);
         },
         "", "no error"},
        {"a cut value", [](auto&) {},
         std::string("\x22\x05"
                     "ab",
                     4),
         "end of buffer exception"},
        {"a field of no type", [](auto&) {}, std::string("\x0b", 1), "unknown pbf field type exception"},
        {"a field of tag zero", [](auto&) {}, std::string("\x02\x00", 2), "invalid tag exception"},
    };
    for (const auto& r : rows) {
        std::string layer;
        {
            // The writer works on the string by reference; the scope ends its use before the tail
            // is appended.
            protozero::pbf_writer fields(layer);
            fields.add_string(1, "layer");
            r.between(fields);
            fields.add_message(2, feature);
            r.between(fields);
            fields.add_string(3, "k");
            r.between(fields);
            fields.add_message(4, stringValue("v"));
            fields.add_uint32(5, 4096);
            fields.add_uint32(15, 2);
        }
        layer += r.tail;
        std::string bytes;
        protozero::pbf_writer(bytes).add_message(3, layer);
        const VectorTileData data(std::make_shared<const std::string>(bytes));
        std::unique_ptr<VectorTileLayer> read;
        EXPECT_EQ(messageOf([&] { read = data.getVectorTileLayer("layer"); }), r.error) << r.name;
        // An expected failure leaves the pointer null, as the assignment never took place, and
        // there is nothing more to check for that row.
        if (!read) {
            continue;
        }
        ASSERT_EQ(read->featureCount(), 1u) << r.name;
        EXPECT_EQ(read->featureAt(0).getProperties(), PropertyMap({{"k", Value(std::string("v"))}}))
            << r.name;
    }
}
