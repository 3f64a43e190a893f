/*
 * Draws lines and circles with `renderPixels` and compares the image with positions worked out
 * separately from the tile geometry. The border and place tests decode the demo archive through
 * `DemoLayer` and render the same archive by its URL, so the decoded points say where colour must
 * appear. The straight-line test writes its own tile instead, which gives widths, caps and dashes
 * exact answers in pixels. Its style has no background layer, because the helpers that measure the
 * line read coverage from alpha. Each render must report no errors before its image is measured.
 */
#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"
#include "support/tile_archive.hpp"
#include "support/vector_tile_writer.hpp"

#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

// At zoom 0 around (0, 0) the 512 × 512 view is tile 0/0/0, 16 tile units a pixel.
constexpr double unitsPerPixel = 8192.0 / 512.0;
const test::PixelCamera worldCamera{{0, 0}, 0, 0};

// A position in the image, x to the right and y down. It stays fractional so that distances
// between places and pixel centres are not rounded.
struct Pixel {
    double x;
    double y;
};

// The result is relative to the point's own tile: (4096, 4096) gives (256, 256), the tile's
// middle. That is already the view's position for tile 0/0/0; for other tiles the caller adds the
// tile's offset. Points in the buffer give values below 0 or above 512.
Pixel pixelOf(const GeometryCoordinate& point) {
    return {point.x / unitsPerPixel, point.y / unitsPerPixel};
}

// The features of one layer of a tile of the demo archive, decoded by the engine's reader.
class DemoLayer {
public:
    // A database that does not open, a missing row or an unknown layer name leaves `features()`
    // empty instead of failing here, so the tests assert that it is not empty before they rely on
    // it.
    DemoLayer(const std::string& name, const CanonicalTileID& id = {0, 0, 0}) {
        std::string bytes;
        {
            // The inner scope destroys the query and the database handle before `removeDatabase`
            // runs; Qt warns about a connection still in use if either is alive then. The fixed
            // connection name can be used again by the next `DemoLayer` for the same reason.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "line-pixels-demo");
            db.setDatabaseName(QString::fromStdString(test::demoMBTilesPath()));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                // The archive counts rows from the south.
                QSqlQuery query(db);
                query.prepare("SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND "
                              "tile_row = ?");
                query.addBindValue(id.z);
                query.addBindValue(id.x);
                // Flips the row: at zoom 2, y = 1 becomes 4 - 1 - 1 = 2. At zoom 0 the one row
                // stays 0.
                query.addBindValue((1u << id.z) - 1 - id.y);
                if (query.exec() && query.next()) {
                    const QByteArray blob = query.value(0).toByteArray();
                    bytes = std::string(blob.data(), blob.size());
                }
            }
        }
        QSqlDatabase::removeDatabase("line-pixels-demo");
        if (bytes.empty()) {
            return;
        }
        data_ = std::make_unique<VectorTileData>(std::make_shared<const std::string>(
            util::isCompressed(bytes) ? util::decompress(bytes, 47) : bytes));
        layer_ = data_->getLayer(name);
        // `layer_` is tested before `featureCount()` is called, so a null layer ends the loop at
        // once.
        for (std::size_t i = 0; layer_ && i < layer_->featureCount(); ++i) {
            features_.push_back(layer_->getFeature(i));
        }
    }

    const std::vector<std::unique_ptr<GeometryTileFeature>>& features() const { return features_; }

private:
    // Members are destroyed in reverse order: the features first, then the layer, then the data
    // they were read from. Keep this order when adding members.
    std::unique_ptr<VectorTileData> data_;
    std::unique_ptr<GeometryTileLayer> layer_;
    std::vector<std::unique_ptr<GeometryTileFeature>> features_;
};

// Both strings are pasted in as they are: `layers` is a comma-separated list of layer objects
// without brackets, and `url` must need no JSON escaping. Layers refer to the source by the id
// "s".
std::string styleOver(const std::string& url, const std::string& layers) {
    return R"json({"version": 8, "sources": {"s": {"type": "vector", "url": ")json" + url +
           R"json("}}, "layers": [)json" + layers + "]}";
}

void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// The tolerance holds for each channel by itself and is inclusive: with 8, the pixel 247,8,8,255
// still passes for opaque red, and 246,8,8,255 does not.
bool near(const std::array<std::uint8_t, 4>& actual, const std::array<std::uint8_t, 4>& expected,
          int tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
            return false;
        }
    }
    return true;
}

std::string describe(const std::array<std::uint8_t, 4>& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

// The straight line of the hand-made tile: from pixel x 128 to 384 through the middle of row 256.
constexpr std::int32_t lineStartX = 128;
// The end is exclusive in whole pixels: the line covers columns 128 to 383, 256 of them, which
// makes room for exactly sixteen dash periods of 16 pixels.
constexpr std::int32_t lineEndX = 384;
constexpr std::uint32_t lineRow = 256;

std::string straightLineTile() {
    const auto units = [](double pixels) { return static_cast<std::int32_t>(pixels * unitsPerPixel); };
    const std::int32_t x0 = units(lineStartX);
    const std::int32_t y = units(lineRow + 0.5);
    test::LayerFields layer;
    layer.name = "lines";
    // Geometry is written as zigzag-coded steps from a cursor that starts at (0, 0). The move
    // therefore takes the start point itself, (2048, 4104), and the line takes the difference to
    // the end, (4096, 0).
    layer.features.push_back({std::nullopt,
                              {},
                              2,
                              {test::command(1, 1), test::zz(x0), test::zz(y), test::command(2, 1),
                               test::zz(units(lineEndX) - x0), test::zz(0)}});
    return *test::tile({layer});
}

// The runs of row `y` whose alpha is at least half, as [start, end) pairs.
std::vector<std::array<std::int32_t, 2>> runsOfRow(const PixelImage& image, std::uint32_t y) {
    std::vector<std::array<std::int32_t, 2>> runs;
    bool inside = false;
    // Runs one column past the image, where `covered` is false, so that a run touching the right
    // edge is closed too. The width check comes first in the condition and keeps `at` within the
    // image.
    for (std::uint32_t x = 0; x <= image.size.width; ++x) {
        const bool covered = x < image.size.width && image.at(x, y)[3] >= 128;
        if (covered && !inside) {
            // The 0 is a placeholder; the first uncovered column after the run replaces it.
            runs.push_back({static_cast<std::int32_t>(x), 0});
        } else if (!covered && inside) {
            runs.back()[1] = static_cast<std::int32_t>(x);
        }
        inside = covered;
    }
    return runs;
}

// How many pixels of column x the line covers, its alpha summed over the column.
double coveredHeight(const PixelImage& image, std::uint32_t x) {
    double sum = 0;
    for (std::uint32_t y = 0; y < image.size.height; ++y) {
        sum += image.at(x, y)[3] / 255.0;
    }
    return sum;
}

// `layout` and `paint` are complete JSON objects; "{}" leaves the layer its defaults.
PixelRender renderStraightLine(const test::TileArchive& archive, const std::string& layout,
                               const std::string& paint) {
    return renderPixels(styleOver(archive.url(), R"json({"id": "line", "type": "line", "source": "s",
        "source-layer": "lines", "layout": )json" + layout +
                                                     R"json(, "paint": )json" + paint + "}"),
                        worldCamera);
}

} // namespace

TEST(LinePixels, CountryBordersPassThroughEveryProjectedVertex) {
    const DemoLayer countries("countries");
    ASSERT_FALSE(countries.features().empty());
    const PixelRender render = renderPixels(
        styleOver(test::demoArchiveURL(),
                  R"json({"id": "paper", "type": "background", "paint": {"background-color": "#ffffff"}},
        {"id": "borders", "type": "line", "source": "s", "source-layer": "countries",
         "layout": {"line-join": "round"}, "paint": {"line-color": "#ff0000", "line-width": 3}})json"),
        worldCamera);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "borders");

    std::size_t vertices = 0;
    std::size_t wrong = 0;
    for (const auto& feature : countries.features()) {
        for (const GeometryCoordinates& ring : feature->getGeometries()) {
            for (const GeometryCoordinate& point : ring) {
                const Pixel p = pixelOf(point);
                // Rings run on past the tile's edge into its buffer, where nothing is drawn.
                if (p.x < 3 || p.y < 3 || p.x > 509 || p.y > 509) {
                    continue;
                }
                ++vertices;
                // The cast picks the pixel that holds the vertex. No point of that pixel is
                // further than √2 ≈ 1.41 from the vertex, and the line with its round joins
                // reaches 1.5 to each side, so the pixel should be fully red.
                const auto pixel =
                    render.image.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
                // Near a sharp turn the join's triangles spread the antialiasing a little inside.
                if (!near(pixel, {255, 0, 0, 255}, 8) && wrong++ < 5) {
                    ADD_FAILURE() << "vertex at (" << p.x << ", " << p.y << "): " << describe(pixel);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << vertices;
    // Guards against a pass in which nearly all vertices were skipped and little was compared.
    EXPECT_GT(vertices, 1000u);
}

TEST(LinePixels, StraightLineWidthsCapsAndDashes) {
    const test::TileArchive archive(std::map<CanonicalTileID, std::string>{{{0, 0, 0}, straightLineTile()}});
    ASSERT_EQ(archive.error(), "");

    // Widths: 1 and 4 pixels, summed over a column in the line's middle.
    const PixelRender thin = renderStraightLine(archive, "{}", R"json({"line-width": 1})json");
    ASSERT_TRUE(thin.errors.empty()) << thin.errors.front();
    const PixelRender wide = renderStraightLine(archive, "{}", R"json({"line-width": 4})json");
    ASSERT_TRUE(wide.errors.empty()) << wide.errors.front();
    dump(thin.image, "line-1px");
    dump(wide.image, "line-4px");
    const double thinHeight = coveredHeight(thin.image, 256);
    const double wideHeight = coveredHeight(wide.image, 256);
    // The three checks work together: the wide line must measure 3 to 5, and four times the thin
    // one must be within 1 of that, which holds the thin line between 0.5 and 1.5.
    EXPECT_NEAR(thinHeight, 1, 1);
    EXPECT_NEAR(wideHeight, 4 * thinHeight, 1);
    EXPECT_NEAR(wideHeight, 4, 1);

    // Caps on a line 8 wide: butt ends at its end points, round half the width beyond them.
    struct CapCase {
        const char* cap;
        std::int32_t beyond;
    };
    for (const CapCase& c : {CapCase{"butt", 0}, CapCase{"round", 4}}) {
        SCOPED_TRACE(c.cap);
        const PixelRender render =
            renderStraightLine(archive, std::string(R"json({"line-cap": ")json") + c.cap + "\"}",
                               R"json({"line-width": 8})json");
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        dump(render.image, std::string("cap-") + c.cap);
        // Row 256 holds the line's axis, where a round cap reaches furthest: the run is about 128
        // to 384 with butt ends and 124 to 388 with round ones.
        const auto runs = runsOfRow(render.image, lineRow);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NEAR(runs[0][0], lineStartX - c.beyond, 1);
        EXPECT_NEAR(runs[0][1], lineEndX + c.beyond, 1);
    }

    // [2, 2] on a line 4 wide: 8 pixels drawn, 8 left, from the line's start to its end.
    const PixelRender dashed =
        renderStraightLine(archive, "{}", R"json({"line-width": 4, "line-dasharray": [2, 2]})json");
    ASSERT_TRUE(dashed.errors.empty()) << dashed.errors.front();
    dump(dashed.image, "dashes");
    const auto runs = runsOfRow(dashed.image, lineRow);
    // Dash lengths are multiples of the line width, so a period is (2 + 2) · 4 = 16 pixels and 256
    // / 16 = 16 dashes fit. Run 3, for example, starts at 128 + 48 = 176 and ends at 184.
    ASSERT_EQ(runs.size(), 16u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(runs[i][0], lineStartX + 16 * static_cast<std::int32_t>(i), 1);
        EXPECT_NEAR(runs[i][1] - runs[i][0], 8, 1);
    }
}

TEST(CirclePixels, PlacesAreDiscsWithTheirStroke) {
    // At zoom 2 around (0, 0) the view's origin lies 768 pixels into the 2048-pixel world, where
    // four tiles meet in its centre.
    std::vector<Pixel> points;
    // Tiles 1 and 2 span world pixels 512 to 1536 each way, more than the view's 768 to 1280.
    // Places just outside the view are thus collected too and count as neighbours below.
    for (std::uint32_t x = 1; x <= 2; ++x) {
        for (std::uint32_t y = 1; y <= 2; ++y) {
            const DemoLayer places("places", {2, x, y});
            ASSERT_FALSE(places.features().empty());
            for (const auto& feature : places.features()) {
                for (const GeometryCoordinates& part : feature->getGeometries()) {
                    for (const GeometryCoordinate& point : part) {
                        // A place in a tile's buffer is also its neighbour's.
                        if (point.x < 0 || point.y < 0 || point.x >= 8192 || point.y >= 8192) {
                            // Taken twice, a place would lie at distance 0 from its own copy and
                            // neither would pass as alone. The range is half open, so a point at
                            // 8192 is left to the next tile, where it is 0.
                            continue;
                        }
                        const Pixel p = pixelOf(point);
                        // From tile to world to view: 300 pixels into tile column 1 is 512 + 300 -
                        // 768 = 44 in the image.
                        points.push_back({x * 512.0 + p.x - 768, y * 512.0 + p.y - 768});
                    }
                }
            }
        }
    }
    // The radius and stroke must match the numbers written out in the style below.
    constexpr double radius = 6;
    constexpr double stroke = 4;
    const PixelRender render = renderPixels(
        styleOver(test::demoArchiveURL(),
                  R"json({"id": "paper", "type": "background", "paint": {"background-color": "#ffffff"}},
        {"id": "places", "type": "circle", "source": "s", "source-layer": "places",
         "paint": {"circle-radius": 6, "circle-color": "#0000ff",
                   "circle-stroke-width": 4, "circle-stroke-color": "#ff0000"}})json"),
        {{0, 0}, 2, 0});
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "places");
    // Only places whose circle and the band around it no other circle reaches, clear of the
    // image's edge.
    const double reach = radius + stroke + 1;
    const double band = 4;
    std::size_t checked = 0;
    for (const Pixel& p : points) {
        // `reach` is 6 + 4 + 1 = 11, the last pixel being for antialiasing. Staying 22 from the
        // edges keeps the 15-pixel scan below inside the image.
        bool alone = p.x > 2 * reach && p.y > 2 * reach && p.x < 512 - 2 * reach && p.y < 512 - 2 * reach;
        for (const Pixel& q : points) {
            const double d = std::hypot(q.x - p.x, q.y - p.y);
            // More than 26 apart, a neighbour's own 11 pixels end outside this place's band, which
            // reaches to 15. Comparing addresses skips just the place itself, not another one at
            // the same position.
            alone = alone && (&q == &p || d > 2 * reach + band);
        }
        if (!alone) {
            continue;
        }
        ++checked;
        SCOPED_TRACE("place at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        const auto at = [&](double x, double y) {
            return render.image.at(static_cast<std::uint32_t>(std::floor(x)),
                                   static_cast<std::uint32_t>(std::floor(y)));
        };
        EXPECT_TRUE(near(at(p.x, p.y), {0, 0, 255, 255}, 2)) << describe(at(p.x, p.y));
        // The stroke lies outside the radius, from 6 to 10, so 8 is its middle, two pixels from
        // either edge.
        const double ring = radius + stroke / 2;
        for (const auto& [dx, dy] : {std::array<double, 2>{ring, 0}, {-ring, 0}, {0, ring}, {0, -ring}}) {
            EXPECT_TRUE(near(at(p.x + dx, p.y + dy), {255, 0, 0, 255}, 2))
                << "stroke at (" << dx << ", " << dy << "): " << describe(at(p.x + dx, p.y + dy));
        }
        std::size_t drawnBeyond = 0;
        for (int y = static_cast<int>(p.y - reach - band); y <= static_cast<int>(p.y + reach + band); ++y) {
            for (int x = static_cast<int>(p.x - reach - band); x <= static_cast<int>(p.x + reach + band);
                 ++x) {
                // Measured to the pixel's centre; what remains is the ring from 11 to 15, where
                // the white background must show.
                const double d = std::hypot(x + 0.5 - p.x, y + 0.5 - p.y);
                if (d <= reach || d > reach + band) {
                    continue;
                }
                const auto pixel =
                    render.image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                if (!near(pixel, {255, 255, 255, 255}, 1) && drawnBeyond++ == 0) {
                    ADD_FAILURE() << "drawn at (" << x << ", " << y << "): " << describe(pixel);
                }
            }
        }
        EXPECT_EQ(drawnBeyond, 0u);
    }
    EXPECT_GT(checked, 10u);
}
