#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

const char* const paint = R"("fill-color": "#ff8000")";
const char* const linePaint = R"("line-color": "#ffffff", "line-width": 2)";

std::string archiveStyle() {
    return R"({"version": 8, "sources": {"ne": {"type": "vector", "url": ")" + test::demoArchiveURL() +
           R"("}}, "layers": [
      {"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}},
      {"id": "fill", "type": "fill", "source": "ne", "source-layer": "countries", "paint": {)" +
           paint + R"(}},
      {"id": "line", "type": "line", "source": "ne", "source-layer": "countries", "paint": {)" +
           linePaint + "}}]}";
}

std::string geojsonStyle(const std::string& path) {
    return R"({"version": 8, "sources": {"file": {"type": "geojson", "data": "file://)" + path +
           R"("}}, "layers": [
      {"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}},
      {"id": "fill", "type": "fill", "source": "file", "filter": ["==", ["get", "kind"], "polygon"],
       "paint": {)" +
           paint + R"(}},
      {"id": "line", "type": "line", "source": "file", "filter": ["==", ["get", "kind"], "line"],
       "paint": {)" +
           linePaint + "}}]}";
}

// The view's pixel column or row of a world pixel coordinate at the zoom.
double worldPixelsX(double lon, double zoom) {
    return (lon + 180) / 360 * 512 * std::exp2(zoom);
}
double worldPixelsY(double lat, double zoom) {
    const double phi = lat * std::numbers::pi / 180;
    return (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * 512 * std::exp2(zoom);
}

} // namespace

TEST(GeoJSONArchivePixels, CountriesFromAFileDrawLikeTheArchivesTiles) {
    // The countries and their borders read from the archive's zoom-2 tiles by GDAL, joined across
    // the tiles' cuts, and written as polygons and lines in longitude and latitude.
    QTemporaryDir dir;
    const std::string geojson = dir.filePath("countries.geojson").toStdString();
    const std::string h = "20037508.342789244";
    ASSERT_EQ(test::runGdalReference({test::demoMBTilesPath(), "--zoom", "2", "--layer", "countries",
                                      "--bounds", "-" + h, "-" + h, h, h, "--size", "16", "16", "--output",
                                      dir.filePath("unused.png").toStdString(), "--dissolve", "name",
                                      "--geojson", geojson}),
              "");

    const double zoom = 2;
    const double lon = 20;
    const double lat = 10;
    const PixelRender archive = renderPixels(archiveStyle(), {{lat, lon}, zoom});
    ASSERT_TRUE(archive.errors.empty()) << archive.errors.front();
    const PixelRender file = renderPixels(geojsonStyle(geojson), {{lat, lon}, zoom});
    ASSERT_TRUE(file.errors.empty()) << file.errors.front();
    dump(archive.image, "countries-archive");
    dump(file.image, "countries-geojson");
    ASSERT_EQ(archive.image.size, file.image.size);

    // The archive's tiles meet on every 512th world pixel; their cuts may show there.
    const double left = worldPixelsX(lon, zoom) - 256;
    const double top = worldPixelsY(lat, zoom) - 256;
    const auto nearSeam = [](double world) {
        const double offset = std::fmod(world, 512.0);
        return offset < 4 || offset > 508;
    };
    std::size_t compared = 0;
    std::size_t differing = 0;
    std::size_t opposite = 0;
    std::size_t fillPixels = 0;
    std::size_t linePixels = 0;
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            if (nearSeam(left + x + 0.5) || nearSeam(top + y + 0.5)) {
                continue;
            }
            ++compared;
            const auto a = archive.image.at(x, y);
            const auto g = file.image.at(x, y);
            int worst = 0;
            for (std::size_t c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(int(a[c]) - int(g[c])));
            }
            differing += worst > 48 ? 1 : 0;
            opposite += worst > 160 ? 1 : 0;
            fillPixels += (a[0] == 255 && a[1] == 128 && a[2] == 0) ? 1 : 0;
            linePixels += (a[0] > 200 && a[1] > 200 && a[2] > 200) ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 500u * 500u * 9 / 10);
    // Both the fill and the borders are in view.
    EXPECT_GT(fillPixels, compared / 10);
    EXPECT_GT(linePixels, 2000u);
    // The two tilings round the same vertices to their own grids and simplify them each its own
    // way: an antialiased edge may move by a fraction of a pixel, seldom by a whole one.
    EXPECT_LT(differing, compared / 200) << differing << " of " << compared << " pixels differ";
    EXPECT_LT(opposite, compared / 1000) << opposite << " of " << compared << " pixels differ wholly";
}
