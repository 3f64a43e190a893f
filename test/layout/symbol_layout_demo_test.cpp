/*
 * Lays out the real vector tiles of the demo archive with the demo font and compares the results
 * with values worked out separately. demoTiles() reads and unpacks the tiles, useDemoFont()
 * prepares a run, and layOut() takes one source layer through construction, glyph loading, shaping
 * and the bucket. That order matters, since the constructor collects the glyphs that are then
 * loaded for shaping. The tests cover label counts, shared against unshared features, polygon
 * poles, the reading direction of line labels and the characters the font holds. Counters at the
 * end of the tests keep a loop that found nothing from passing.
 */
#include "layout/symbol_layout_fixture.hpp"
#include "support/test_support.hpp"

#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/polylabel.hpp>
#include <vlr/layout/symbol_projection.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/text/glyph_range.hpp>
#include <vlr/text/glyph_range_format.hpp>
#include <vlr/tile/geometry_tile_shared_layer.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>
#include <vlr/util/utf.hpp>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace vlr;
using namespace vlr::test;

namespace {

// The bytes are already decompressed. They are shared because a test may open the same tile
// several times, once for its own expectation and again inside layOut().
struct DemoTile {
    CanonicalTileID id;
    std::shared_ptr<const std::string> bytes;
};

// The vector tiles of the demo archive up to the zoom, with their XYZ ids.
std::vector<DemoTile> demoTiles(int maxZoom) {
    std::vector<DemoTile> tiles;
    {
        // A connection under its own name, so that the default connection of the process is left
        // alone.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "symbol-layout-demo");
        db.setDatabaseName(QString::fromStdString(fixturePath("../../demo/data/natural-earth.mbtiles")));
        // Has to be set before open() to take effect. Read-only, so that a test run cannot change
        // the archive.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        QSqlQuery query("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles ORDER BY zoom_level",
                        db);
        EXPECT_TRUE(query.exec());
        while (query.next()) {
            const int z = query.value(0).toInt();
            if (z > maxZoom) {
                continue;
            }
            const auto x = query.value(1).toUInt();
            // MBTiles counts its rows from the south and the XYZ scheme from the north. At zoom 2,
            // row 0 becomes 4 - 1 - 0 = 3.
            const auto y = (1u << z) - 1 - query.value(2).toUInt();
            const QByteArray blob = query.value(3).toByteArray();
            tiles.push_back({CanonicalTileID(static_cast<std::uint8_t>(z), x, y),
                             std::make_shared<const std::string>(
                                 util::decompress(std::string(blob.data(), blob.size()), 47))});
        }
    }
    // Qt wants the database handle and the queries on it gone before their connection is removed,
    // which is why both live in the inner block above.
    QSqlDatabase::removeDatabase("symbol-layout-demo");
    return tiles;
}

// Every glyph of the demo font's ranges that the texts need, placed side by side.
void loadDemoGlyphs(GlyphFixture& fixture, const GlyphDependencies& needed) {
    // A set, because many glyphs fall into one range and its file should be read once.
    std::set<std::uint16_t> ranges;
    for (const auto& [stack, ids] : needed.glyphs) {
        for (const GlyphID id : ids) {
            ranges.insert(GlyphRange::of(id).first);
        }
    }
    for (const std::uint16_t first : ranges) {
        // A range covers 256 code units: a first of 256 gives a last of 511 and the file
        // "256-511.pbf".
        const auto last = static_cast<std::uint16_t>(first | 0xFF);
        std::ifstream file(fixturePath("../../demo/fonts/DejaVu Sans/" + std::to_string(first) + "-" +
                                       std::to_string(last) + ".pbf"),
                           std::ios::binary);
        // A range without a file is passed over here without a failure.
        // TheDemoFontHoldsEveryCharacterOfTheNames looks for characters that are missing.
        if (!file) {
            continue;
        }
        std::stringstream data;
        data << file.rdbuf();
        for (const Glyph& glyph : parseGlyphRange({first, last, 0}, data.str())) {
            fixture.add(glyph.id, glyph.metrics);
        }
    }
}

// A layout of the demo tile's layer with the demo font, run as the tile worker runs it.
// With `shared`, the layer is read through a shared source layer, as the worker reads a layer
// that several layouts read: its features come boxed, their rings shared.
std::shared_ptr<SymbolBucket> layOut(SymbolLayoutRun& run, const DemoTile& tile,
                                     const std::string& sourceLayer, bool shared = false) {
    VectorTileData data(tile.bytes);
    // Null when the tile has no such layer, which the callers take for "nothing to lay out".
    std::unique_ptr<GeometryTileLayer> layer = data.getLayer(sourceLayer);
    if (!layer) {
        return nullptr;
    }
    if (shared) {
        layer = std::make_unique<SharedGeometryTileLayer>(std::move(layer));
    }
    const OverscaledTileID id(tile.id.z, 0, tile.id);
    const BucketParameters parameters{id, run.mode, 1.0f, &style::symbolLayerTypeInfo};
    const LayerFactory::LayerGroup group{evaluated<EvaluatedSymbolLayer>(run.layer, tile.id.z)};
    // The null pointer stands where the font faces go, so no text is left to a face for shaping.
    const LayoutParameters layoutParameters{parameters, run.imageDependencies, run.available,
                                            &run.glyphDependencies, nullptr};
    // The constructor fills run.glyphDependencies, which the next call reads. The layout is kept
    // in the run so that it outlives this function.
    run.layout = std::make_unique<SymbolLayout>(parameters, group, std::move(layer), layoutParameters);
    loadDemoGlyphs(run.glyphs, run.glyphDependencies);
    run.layout->shapeFeatures(run.glyphs.glyphs, run.glyphs.positions, run.images, run.imagePositions);
    FeatureIndex index(nullptr);
    // Emptied first, so that the search below cannot find the bucket of an earlier layout of the
    // same run.
    run.renderData.clear();
    run.layout->createBucket({}, index, run.renderData, true, false, tile.id);
    // "labels" is the id that SymbolLayoutRun gives its layer. Without an entry under it the
    // layout made no bucket, and the result is null.
    const auto found = run.renderData.find("labels");
    return found == run.renderData.end() ? nullptr
                                         : std::static_pointer_cast<SymbolBucket>(found->second.bucket);
}

// Sets the font on both sides, in the glyph fixture and in the layer's text-font, so that the
// glyphs are found under the stack the layout asks for. To be called before layOut(), which
// evaluates the layer and loads the glyphs. setJSON() gives back an error if there is one, hence
// EXPECT_FALSE.
void useDemoFont(SymbolLayoutRun& run, const std::string& placement) {
    run.glyphs.fontStack = {"DejaVu Sans"};
    EXPECT_FALSE(setJSON(run.layer, "text-font", R"(["DejaVu Sans"])"));
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "symbol-placement", "\"" + placement + "\""));
}

std::string tileName(const CanonicalTileID& id) {
    return std::to_string(id.z) + "/" + std::to_string(id.x) + "/" + std::to_string(id.y);
}

// The lower edges belong to the tile and the upper ones do not: a point at 8192 is the next tile's
// 0, and counting it here would label it twice.
bool insideTile(double x, double y) {
    return x >= 0 && x < 8192 && y >= 0 && y < 8192;
}

// A missing name and a name that is not a string both give the empty string, which the tests treat
// as unnamed.
std::string nameOf(const GeometryTileFeature& feature) {
    const auto name = feature.getValue("name");
    return name && name->getIf<std::string>() ? *name->getIf<std::string>() : std::string();
}

} // namespace

TEST(SymbolLayoutDemo, PlacesAndCountriesAtZoomsZeroToFive) {
    std::size_t checkedTiles = 0;
    for (const DemoTile& tile : demoTiles(5)) {
        VectorTileData data(tile.bytes);
        for (const std::string sourceLayer : {"places", "countries"}) {
            auto layer = data.getLayer(sourceLayer);
            if (!layer) {
                continue;
            }
            // What the layout keeps: a named point inside the tile per point, a named polygon's pole
            // per polygon when it lies inside the tile.
            std::size_t expected = 0;
            for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                const auto feature = layer->getFeature(i);
                // A feature without a name gives an empty text and so no label to expect.
                if (nameOf(*feature).empty()) {
                    continue;
                }
                if (feature->getType() == FeatureType::Point) {
                    for (const auto& points : feature->getGeometries()) {
                        for (const auto& p : points) {
                            // Counted point by point, since a multi-point feature gets a label at
                            // each of its points.
                            expected += insideTile(p.x, p.y) ? 1 : 0;
                        }
                    }
                } else if (feature->getType() == FeatureType::Polygon) {
                    for (const auto& polygon : groupRingsIntoPolygons(feature->getGeometries())) {
                        // The precision of 16 has to be the layout's own, as another one could
                        // find a pole on the other side of the tile's edge.
                        const Point<double> pole = poleOfInaccessibility(polygon, 16);
                        // Narrowed to float before the comparison, because anchors are floats: a
                        // pole at 8191.9999 rounds to 8192 and so lies outside the tile.
                        expected +=
                            insideTile(static_cast<float>(pole.x), static_cast<float>(pole.y)) ? 1 : 0;
                    }
                }
            }
            SymbolLayoutRun run;
            useDemoFont(run, "point");
            const auto bucket = layOut(run, tile, sourceLayer);
            // No bucket counts as no instances, so a layer with nothing to label passes with an
            // expectation of 0.
            const std::size_t instances = bucket ? bucket->instances.size() : 0;
            EXPECT_EQ(instances, expected) << sourceLayer << " " << tileName(tile.id);
            if (bucket) {
                EXPECT_TRUE(bucket->checkIntegrity(VLR_SOURCE_LOCATION)) << tileName(tile.id);
                for (const SymbolInstance& instance : bucket->instances) {
                    EXPECT_TRUE(instance.hasText());
                    // Each placed index of the instance has to lie inside the buffer it points
                    // into, so the sizes of all three buffers are handed over.
                    EXPECT_TRUE(instance.checkIndexes(
                        bucket->text.placedSymbols.size(), bucket->icon.placedSymbols.size(),
                        bucket->sdfIcon.placedSymbols.size(), VLR_SOURCE_LOCATION));
                }
            }
        }
        ++checkedTiles;
    }
    // Without this an archive that could not be read would pass, as the loop would have nothing to
    // compare.
    EXPECT_GT(checkedTiles, 100u);
}

// A layer's features held in the layout itself and the same features boxed with shared rings give
// the same bucket: points, polygons and merged line labels alike.
TEST(SymbolLayoutDemo, FeaturesHeldInPlaceAndSharedFeaturesLayOutAlike) {
    std::size_t compared = 0;
    for (const DemoTile& tile : demoTiles(3)) {
        // The countries are laid out twice: as points they are labelled at the poles of their
        // polygons, as lines along their borders, where the layout merges lines and writes to
        // rings.
        for (const auto& [sourceLayer, placement] :
             {std::pair{"places", "point"}, std::pair{"countries", "point"},
              std::pair{"countries", "line"}}) {
            // Two separate runs, so that neither layout can draw on glyphs, dependencies or render
            // data of the other.
            SymbolLayoutRun inPlace;
            SymbolLayoutRun boxed;
            useDemoFont(inPlace, placement);
            useDemoFont(boxed, placement);
            const auto held = layOut(inPlace, tile, sourceLayer);
            const auto shared = layOut(boxed, tile, sourceLayer, true);
            const std::string where = tileName(tile.id) + " " + sourceLayer + " " + placement;
            // Either both ways give a bucket or neither does. After this, testing one of them for
            // null is enough.
            ASSERT_EQ(held == nullptr, shared == nullptr) << where;
            if (!held) {
                continue;
            }
            ASSERT_EQ(held->instances.size(), shared->instances.size()) << where;
            for (std::size_t i = 0; i < held->instances.size(); ++i) {
                const SymbolInstance& a = held->instances[i];
                const SymbolInstance& b = shared->instances[i];
                EXPECT_EQ(a.key, b.key) << where << " " << i;
                EXPECT_EQ(a.anchor.point, b.anchor.point) << where << " " << i;
                EXPECT_EQ(a.sourceFeatureIndex, b.sourceFeatureIndex) << where << " " << i;
            }
            const auto& va = held->text.vertices.vector();
            const auto& vb = shared->text.vertices.vector();
            // Has to stop the test on a difference, since the memcmp below reads va.size()
            // vertices from both buffers.
            ASSERT_EQ(va.size(), vb.size()) << where;
            EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(SymbolLayoutVertex)), 0) << where;
            ASSERT_EQ(held->text.placedSymbols.size(), shared->text.placedSymbols.size()) << where;
            for (std::size_t i = 0; i < held->text.placedSymbols.size(); ++i) {
                // The lines come from the features' rings, so this is where a shared ring that was
                // read wrongly or changed would show.
                EXPECT_EQ(held->text.placedSymbols[i].line, shared->text.placedSymbols[i].line)
                    << where << " " << i;
                EXPECT_EQ(held->text.placedSymbols[i].tileDistances,
                          shared->text.placedSymbols[i].tileDistances)
                    << where << " " << i;
            }
            ++compared;
        }
    }
    // Tiles without a bucket are skipped above, so this makes sure that at least one pair was
    // compared.
    EXPECT_GT(compared, 0u);
}

TEST(SymbolLayoutDemo, ThePoleOfEveryCountryAgreesWithABruteForceSearch) {
    const std::vector<DemoTile> tiles = demoTiles(1);
    std::size_t polygons = 0;
    for (const DemoTile& tile : tiles) {
        // demoTiles(1) returns zoom 0 as well, which is left out here.
        if (tile.id.z != 1) {
            continue;
        }
        VectorTileData data(tile.bytes);
        auto layer = data.getLayer("countries");
        ASSERT_TRUE(layer);
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            const auto feature = layer->getFeature(i);
            for (const auto& polygon : groupRingsIntoPolygons(feature->getGeometries())) {
                // Start values beyond any 16-bit tile coordinate, so that the first point replaces
                // all four.
                double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
                // The first ring is the outer one and the holes lie inside it, so it alone gives
                // the bounds.
                for (const auto& p : polygon.front()) {
                    minX = std::min(minX, double(p.x));
                    minY = std::min(minY, double(p.y));
                    maxX = std::max(maxX, double(p.x));
                    maxY = std::max(maxY, double(p.y));
                }
                // The longer side is cut into 96 steps of at least 2 units. A polygon 960 units
                // wide is searched in steps of 10, one 100 units wide in steps of 2 instead of
                // about 1.04.
                const double step = std::max(std::max(maxX - minX, maxY - minY) / 96, 2.0);
                // Distances are positive inside the polygon and negative outside. For a sliver
                // that no grid point falls into, the best stays 0.
                double best = 0;
                for (double x = minX; x <= maxX; x += step) {
                    for (double y = minY; y <= maxY; y += step) {
                        best = std::max(best, signedDistanceToPolygon({x, y}, polygon));
                    }
                }
                const double found = signedDistanceToPolygon(poleOfInaccessibility(polygon, 16), polygon);
                // The grid's best is at most half a diagonal step below the true pole's distance.
                EXPECT_GE(found, best - 16) << nameOf(*feature);
                // The distance changes by no more than the way moved, so the grid point nearest to
                // the true pole is at most half a cell's diagonal worse. For a step of 10 that
                // allows 7.07 above the grid's best; 1e-9 takes up rounding.
                EXPECT_LE(found, best + step * std::sqrt(0.5) + 1e-9) << nameOf(*feature);
                ++polygons;
            }
        }
    }
    EXPECT_GT(polygons, 150u);
}

TEST(SymbolLayoutDemo, BorderLabelsReadLeftToRightWhateverTheBearing) {
    std::size_t placed = 0;
    std::size_t compared = 0;
    for (const DemoTile& tile : demoTiles(3)) {
        if (tile.id.z != 3) {
            continue;
        }
        SymbolLayoutRun run;
        useDemoFont(run, "line");
        const CanonicalTileID& id = tile.id;
        const std::shared_ptr<SymbolBucket> bucket = layOut(run, tile, "countries");
        if (!bucket) {
            continue;
        }
        ASSERT_TRUE(bucket->checkIntegrity(VLR_SOURCE_LOCATION));
        const std::vector<BucketSymbol>& symbols = bucket->text.placedSymbols;

        // Tiles along one side of the world, 8 at zoom 3. The centre of column 4 is then at (4.5 /
        // 8) * 360 - 180 = 22.5 degrees.
        const double n = std::exp2(id.z);
        const double lng = (id.x + 0.5) / n * 360 - 180;
        // The inverse of the Web Mercator projection, for the latitude of the tile's centre.
        // Looking at the centre keeps the tile in view at both bearings.
        const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (id.y + 0.5) / n))) * 180 / M_PI;
        // Holds one entry per symbol for each bearing. Looking it up by a double works because the
        // same two constants are used for writing and for reading.
        std::map<double, std::vector<float>> directions;
        for (const double bearing : {0.0, M_PI}) {
            TransformState state;
            state.setSize({1024, 1024});
            state.setLatLngZoom({lat, lng}, id.z);
            state.setBearing(bearing);
            mat4 projection;
            state.getProjMatrix(projection);
            mat4 tileMatrix;
            // Tile units go through the tile's place in the world first and through the projection
            // second, so the projection is the left factor.
            matrix::multiply(tileMatrix, projection, state.matrixFor(UnwrappedTileID(id.z, id.x, id.y)));
            const mat4 glCoord =
                SymbolProjection::labelPlaneToClipMatrix(tileMatrix, true, true, state, 16.0f);

            // The bucket's own buffer, overwritten at the second bearing. What is needed of the
            // first has to be read out before the loop goes on.
            SymbolProjection::DynamicVertices& vertices = bucket->text.dynamicVertices;
            SymbolProjection::reprojectLabelsAlongLines(vertices, symbols, tileMatrix, true, true, true,
                                                        OverscaledTileID(id.z, 0, id),
                                                        *bucket->textSizeBinder, state);
            // The positions are read by the layout's vertex numbers, so there must be one dynamic
            // vertex for each layout vertex.
            ASSERT_EQ(vertices.elements(), bucket->text.vertices.elements());
            std::size_t start = 0;
            for (const BucketSymbol& symbol : symbols) {
                const std::size_t glyphs = symbol.glyphOffsets.size();
                const auto& first = vertices.at(start).a_projected_pos;
                // Four vertices per glyph, so the last of 3 glyphs begins at start + 8. The first
                // vertex stands for the whole glyph, since a glyph's position is the same at its
                // four corners.
                const auto& last = vertices.at(start + 4 * (glyphs - 1)).a_projected_pos;
                bool readable = false;
                // One glyph has no direction, and a label that is hidden at this bearing has a
                // position that is not finite.
                if (glyphs >= 2 && std::isfinite(first[0])) {
                    // Compared in clip space, where x grows to the right of the screen at whatever
                    // bearing.
                    const float firstX =
                        SymbolProjection::projectPoint({first[0], first[1]}, glCoord).point.x;
                    const float lastX = SymbolProjection::projectPoint({last[0], last[1]}, glCoord).point.x;
                    // A label running straight down the screen has no reading direction to keep.
                    readable = std::abs(lastX - firstX) > 1e-4f;
                    EXPECT_LE(firstX, lastX) << tileName(id) << " bearing " << bearing << " symbol at "
                                             << symbol.anchorPoint.x << "," << symbol.anchorPoint.y;
                    ++placed;
                }
                // Along or against the line at the anchor: against when the label was flipped.
                float along = NAN;
                // The segment names the line's point before the anchor. The check keeps segment +
                // 1 inside the line.
                if (readable && symbol.segment + 1 < symbol.line.size()) {
                    const auto& a = symbol.line[symbol.segment];
                    const auto& b = symbol.line[symbol.segment + 1];
                    // The dot product of the label's direction with that of the line: positive
                    // along it, negative against it. Its size means nothing here.
                    along = (last[0] - first[0]) * float(b.x - a.x) + (last[1] - first[1]) * float(b.y - a.y);
                }
                // Pushed for hidden labels too, because the comparison below relies on index i
                // being the same symbol at both bearings.
                directions[bearing].push_back(along);
                // Moves past the glyphs of this symbol, shown or not, as the hidden ones keep
                // their vertices in the buffer.
                start += 4 * glyphs;
            }
        }
        // Turned half around, every label shown both times was flipped in exactly one of them.
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const float a = directions[0.0][i];
            const float b = directions[M_PI][i];
            if (std::isfinite(a) && std::isfinite(b)) {
                // Opposite signs give a negative product: the label ran along the line at one
                // bearing and against it at the other.
                EXPECT_LT(a * b, 0) << tileName(id) << " " << i;
                ++compared;
            }
        }
    }
    EXPECT_GT(placed, 20u);
    // Labels may be skipped for several reasons above, so a minimum makes sure that enough of them
    // were really compared.
    EXPECT_GT(compared, 10u);
}

// The demo style labels places and countries with their names in the demo font: every code
// unit of every name has a glyph in the committed ranges.
TEST(SymbolLayoutDemo, TheDemoFontHoldsEveryCharacterOfTheNames) {
    std::set<char16_t> needed;
    std::size_t names = 0;
    for (const DemoTile& tile : demoTiles(5)) {
        VectorTileData data(tile.bytes);
        for (const std::string sourceLayer : {"places", "countries"}) {
            auto layer = data.getLayer(sourceLayer);
            // The layer is tested in the loop's condition, so a tile without it adds nothing.
            for (std::size_t i = 0; layer && i < layer->featureCount(); ++i) {
                const std::string name = nameOf(*layer->getFeature(i));
                names += name.empty() ? 0 : 1;
                // Code units and not code points: a character above U+FFFF would be looked for as
                // its two surrogates.
                for (const char16_t unit : util::convertUTF8ToUTF16(name)) {
                    needed.insert(unit);
                }
            }
        }
    }
    EXPECT_GT(names, 400u);
    std::map<std::uint16_t, std::set<char16_t>> held;
    for (const char16_t unit : needed) {
        // The first code unit of the range: U+0141 gives 0x0100, which is 256 and the file
        // "256-511.pbf".
        const auto first = static_cast<std::uint16_t>(unit & 0xFF00);
        // One file answers for all code units of its range, so it is read for the first of them.
        if (held.contains(first)) {
            continue;
        }
        const auto last = static_cast<std::uint16_t>(first | 0xFF);
        std::ifstream file(fixturePath("../../demo/fonts/DejaVu Sans/" + std::to_string(first) + "-" +
                                       std::to_string(last) + ".pbf"),
                           std::ios::binary);
        std::stringstream data;
        data << file.rdbuf();
        // The entry exists whether or not the file could be opened, so a missing file is not tried
        // again for the next character.
        auto& glyphs = held[first];
        for (const Glyph& glyph : parseGlyphRange({first, last, 0}, data.str())) {
            glyphs.insert(static_cast<char16_t>(glyph.id));
        }
    }
    for (const char16_t unit : needed) {
        // Tested one by one and named in hexadecimal, so that a failure tells which characters the
        // font lacks.
        EXPECT_TRUE(held[static_cast<std::uint16_t>(unit & 0xFF00)].contains(unit))
            << "U+" << std::hex << static_cast<int>(unit);
    }
}
