/*
 * Compares drawn raster layers, pixel by pixel, with references worked out apart from the
 * renderer: GDAL's reading of the same archive, blends calculated from it, or plain colours. Three
 * tests hand a style to renderPixels and look at the finished image. The one on parent and child
 * tiles drives the frontend frame by frame, with a file source that holds each request until it is
 * told to answer. Screen positions come from world pixels at zoom 2, where the world is 2048
 * pixels wide, less the view's top left corner.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/util/projection.hpp>

#include "style/model/layers/layer_test_util.hpp"
#include "support/demo_data.hpp"
#include "support/gl_backend.hpp"
#include "support/pixel_map.hpp"
#include "support/png_bytes.hpp"
#include "support/test_renderer_frontend.hpp"
#include "support/test_support.hpp"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::renderPixels;

namespace {

void dump(const PixelImage& image, const std::string& name) {
    // Without the variable nothing is written. Files are named by `name` alone, so two dumps under
    // one name would overwrite each other.
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

std::string rasterArchiveURL() {
    return "mbtiles://" + test::demoDataPath("natural-earth-raster.mbtiles");
}

// A point of the world at zoom z given in world pixels of 512 << z.
LatLng pointAt(double x, double y, double z) {
    // The inverse of the Web Mercator projection, with y growing southwards. At z = 2 the size is
    // 2048: x = 768 gives 768 / 2048 * 360 - 180 = -45 degrees, and y = 1024 gives sinh(0), the
    // equator.
    const double size = 512 * std::exp2(z);
    const double lon = x / size * 360 - 180;
    const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / size))) * 180 / std::numbers::pi;
    return {lat, lon};
}

// GDAL's reading of the raster archive at a zoom level: the window of `size` pixels from (x, y)
// of the whole world at that level.
PixelImage gdalWindow(int zoom, int x, int y, Size size, std::string& error) {
    // Deleted with its contents on return; the image is loaded by then, as the return value is
    // made before locals are destroyed.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("window.png"));
    QProcess process;
    process.start(QStringLiteral("gdal_translate"),
                  {QStringLiteral("-q"), QStringLiteral("-oo"), QStringLiteral("ZOOM_LEVEL=%1").arg(zoom),
                   QStringLiteral("-srcwin"), QString::number(x), QString::number(y),
                   QString::number(size.width), QString::number(size.height), QStringLiteral("-of"),
                   QStringLiteral("PNG"),
                   QString::fromStdString(test::demoDataPath("natural-earth-raster.mbtiles")), out});
    // waitForFinished is also false when the program could not be started, so a machine without
    // gdal_translate ends here too. The fixed prefix keeps `error` from being empty even if the
    // process printed nothing; callers test `error`, not the image.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        error = "gdal_translate failed: " + process.readAllStandardError().toStdString();
        return {};
    }
    return PixelImage::load(out.toStdString());
}

// Pixels farther than the tolerance in any channel; the first one described.
std::size_t countDifferent(const PixelImage& a, const PixelImage& b, int tolerance, std::string& first) {
    // Both images must have the same size, since the loops run over the size of `a` and read `b`
    // at the same places. `first` is left as it was when nothing differs.
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < a.size.height; ++y) {
        for (std::uint32_t x = 0; x < a.size.width; ++x) {
            const auto p = a.at(x, y);
            const auto q = b.at(x, y);
            for (std::size_t c = 0; c < 4; ++c) {
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    if (count++ == 0) {
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                std::to_string(c) + ": " + std::to_string(p[c]) + " instead of " +
                                std::to_string(q[c]);
                    }
                    // One channel is enough: the pixel is counted once however many of its
                    // channels differ.
                    break;
                }
            }
        }
    }
    return count;
}

} // namespace

TEST(RasterPixels, TheArchiveAtZoomTwoIsItsOwnTilePixels) {
    // At zoom 2 the 256-pixel tiles of zoom 3 are drawn one to one. The view's corner sits on a
    // pixel corner of that level, so each screen pixel is one texel.
    const int left = 1024 + 300 - 256;
    // The view's centre is world pixel (1324, 700). Less half of 512 by 384 that gives the corner
    // (1068, 508), and the window ends at (1580, 892), inside the 2048-pixel world.
    const int top = 700 - 192;
    const std::string style = R"json({"version": 8, "sources": {"imagery": {"type": "raster", "url": ")json" +
                              rasterArchiveURL() + R"json(", "tileSize": 256}},
        "layers": [{"id": "imagery", "type": "raster", "source": "imagery"}]})json";
    PixelMapOptions options;
    options.size = {512, 384};
    const auto render = renderPixels(style, {pointAt(left + 256, top + 192, 2), 2}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "raster-z2");

    std::string error;
    // Zoom 3 has 8 tiles of 256 pixels across, 2048 in all, the same as 512 * 4 at map zoom 2. The
    // window can therefore use the view's corner unscaled.
    const PixelImage reference = gdalWindow(3, left, top, options.size, error);
    ASSERT_TRUE(error.empty()) << error;
    // countDifferent reads both images by the same coordinates, so a difference in size has to
    // stop the test first.
    ASSERT_EQ(reference.size, render.image.size);
    dump(reference, "raster-z2-gdal");
    std::string first;
    EXPECT_EQ(countDifferent(render.image, reference, 2, first), 0u) << first;
}

TEST(RasterPixels, RasterUnderATranslucentFillBlendsInLayerOrder) {
    const std::string style = R"json({"version": 8, "sources": {
        "imagery": {"type": "raster", "url": ")json" +
                              rasterArchiveURL() + R"json(", "tileSize": 256},
        "ne": {"type": "vector", "url": ")json" +
                              test::demoArchiveURL() + R"json("}},
        "layers": [{"id": "imagery", "type": "raster", "source": "imagery"},
                   {"id": "veil", "type": "fill", "source": "ne", "source-layer": "countries",
                    "paint": {"fill-color": "#00ff00", "fill-opacity": 0.5, "fill-antialias": false}}]})json";
    // The view is centred on world pixel (1024, 1024), which is latitude 0, longitude 0, and its
    // corner is (768, 768).
    const int left = 1024 - 256;
    const int top = 1024 - 256;
    PixelMapOptions options;
    options.size = {512, 512};
    const auto render = renderPixels(style, {pointAt(left + 256, top + 256, 2), 2}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "raster-under-fill");
    std::string error;
    const PixelImage imagery = gdalWindow(3, left, top, options.size, error);
    ASSERT_TRUE(error.empty()) << error;

    // Well inside Africa (the fill over the imagery) and in the Atlantic (the imagery alone).
    const struct {
        LatLng point;
        bool veiled;
    } samples[] = {
        {{5, 20}, true}, {{-10, 25}, true}, {{20, 10}, true}, {{0, -20}, false}, {{-30, -10}, false}};
    for (const auto& sample : samples) {
        // Longitude is linear in x: for longitude 20, 200 / 360 * 2048 = 1137.8, less 768 is
        // column 369. Latitude is not linear, so y goes through the projection, whose second
        // argument is the scale 4 = 2^2, not the zoom.
        const double size = 512 * 4;
        const double x = (sample.point.longitude() + 180) / 360 * size - left;
        const double y = Projection::project(sample.point, 4).y - top;
        const auto pixel = render.image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        const auto under = imagery.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        for (std::size_t c = 0; c < 3; ++c) {
            // The fill is pure green at half opacity. Imagery of 100 in every channel would become
            // 50 in red and blue and 100 * 0.5 + 127.5 = 177.5 in green.
            const double fill = c == 1 ? 255.0 : 0.0;
            const double expected = sample.veiled ? under[c] * 0.5 + fill * 0.5 : under[c];
            EXPECT_NEAR(pixel[c], expected, 2.5)
                << sample.point.latitude() << ", " << sample.point.longitude() << " channel " << c;
        }
        EXPECT_EQ(pixel[3], 255);
    }
}

namespace {

// Tiles of one colour per zoom, answered when the test says so.
class HeldTileSource final : public FileSource {
public:
    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        // Nothing is answered here; the callback waits in `held` until answer() picks it by URL,
        // so the test decides which tiles arrive between two frames.
        held.push_back({resource, std::move(callback)});
        return std::make_unique<AsyncRequest>();
    }
    bool canRequest(const Resource&) const override { return true; }
    void setResourceOptions(ResourceOptions) override {}
    ResourceOptions getResourceOptions() override { return {}; }
    void setClientOptions(ClientOptions) override {}
    ClientOptions getClientOptions() override { return {}; }

    // Answers the held requests whose URL passes, with a tile of the zoom's colour.
    void answer(const std::function<bool(const std::string&)>& which) {
        // The requests are parted and `held` replaced before any callback runs. A callback that
        // asks for another tile then adds to the new `held` and cannot disturb the loop.
        std::vector<Held> rest;
        std::vector<Held> now;
        for (auto& request : held) {
            (which(request.resource.url) ? now : rest).push_back(std::move(request));
        }
        held = std::move(rest);
        for (auto& request : now) {
            const int zoom = request.resource.url[7] - '0';
            const std::array<std::uint8_t, 4> colour = colours.at(zoom);
            std::vector<std::uint8_t> pixels;
            // A small image will do: with one colour throughout, stretching it over the tile gives
            // the same colour everywhere.
            for (int i = 0; i < 16 * 16; ++i) {
                pixels.insert(pixels.end(), colour.begin(), colour.end());
            }
            Response response;
            response.data = std::make_shared<const std::string>(test::encodePNG({16, 16}, pixels));
            request.callback(response);
        }
    }

    struct Held {
        Resource resource;
        Callback callback;
    };
    std::vector<Held> held;
    std::map<int, std::array<std::uint8_t, 4>> colours{{2, {255, 0, 0, 255}}, {3, {0, 255, 0, 255}}};
};

} // namespace

TEST(RasterPixels, WhileChildrenLoadTheParentIsDrawnUnderItsMaskAndThenReplaced) {
    test::GLBackend backend({512, 512});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    test::TestRendererFrontend frontend(backend);
    auto source = std::make_shared<HeldTileSource>();

    auto rasterImpl = std::make_shared<style::TileSource::Impl>(style::SourceType::Raster, "tiles", 256);
    rasterImpl->tileset = Tileset({"test://{z}/{x}/{y}.png"}, {0, 5});
    style::RasterLayer raster("raster", "tiles");
    // Half opaque: a place drawn by both parent and child would show both.
    ASSERT_EQ(test::setJSON(raster, "raster-opacity", "0.5"), std::nullopt);
    style::BackgroundLayer background("background");
    // Over black, half of 255 comes out as 128. Where a child lay over an unmasked parent, red
    // would be 64 and green 128, which matches neither expected colour.
    background.setBackgroundColor(Color(0, 0, 0, 1));

    // The centre of tile 2/1/1: at zoom 2 the view is that tile, its children 3/2..3/2..3.
    TransformState state;
    state.setSize({512, 512});
    // At zoom 2 tile 2/1/1 covers world pixels 512 to 1024 both ways, so its centre is 768 and a
    // 512-pixel view holds exactly that tile.
    const LatLng centre = pointAt(1.5 * 512, 1.5 * 512, 2);
    const auto frame = [&](double zoom) {
        state.setLatLngZoom(centre, zoom);
        // Each call hands over a fresh set of parameters with the current time and zoom, then
        // draws once. The values are positional and must keep the order UpdateParameters expects;
        // the background stands before the raster layer so that it lies beneath.
        frontend.update(std::make_shared<UpdateParameters>(UpdateParameters{
            true,
            MapMode::Continuous,
            1.0f,
            0,
            TimePoint(
                std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch())),
            state,
            "",
            nullptr,
            true,
            style::TransitionOptions(),
            std::make_shared<const style::Light::Impl>(),
            std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(),
            std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(
                std::vector<Immutable<style::Source::Impl>>{rasterImpl}),
            std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(
                std::vector<Immutable<style::Layer::Impl>>{background.baseImpl, raster.baseImpl}),
            {},
            source,
            0,
            false,
            true,
            3.0,
            1.0,
            std::numbers::pi / 3,
            0.0}));
        EXPECT_TRUE(frontend.render());
        return PixelImage{backend.getSize(), backend.readPixels()};
    };
    // The quarters of the view, each by its centre.
    const auto quarters = [](const PixelImage& image) {
        std::array<std::array<std::uint8_t, 4>, 4> result;
        // Top left, top right, bottom left, bottom right, the order in which the expected colours
        // below are listed.
        const std::uint32_t at[4][2] = {{128, 128}, {384, 128}, {128, 384}, {384, 384}};
        for (std::size_t i = 0; i < 4; ++i) {
            result[i] = image.at(at[i][0], at[i][1]);
        }
        return result;
    };
    using Quarters = std::array<std::array<std::uint8_t, 4>, 4>;
    const std::array<std::uint8_t, 4> parent{128, 0, 0, 255};
    const std::array<std::uint8_t, 4> child{0, 128, 0, 255};
    const auto near = [](const Quarters& a, const Quarters& b) {
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                // Two steps of tolerance absorb the rounding of 127.5 and are far too few to
                // confuse parent with child.
                if (std::abs(int(a[i][c]) - int(b[i][c])) > 2) {
                    return false;
                }
            }
        }
        return true;
    };

    // Zoom 1 loads the parents of zoom 2.
    frame(1);
    // answer() reaches just the requests already held, so the frame before it is needed to make
    // them. With 256-pixel tiles, map zoom 1 asks for tiles of zoom 2.
    source->answer([](const std::string& url) { return url.rfind("test://2/", 0) == 0; });
    // A tile may not show in the first frame after its answer, so frames are drawn until the
    // colours match or waitFor gives up.
    ASSERT_TRUE(test::waitFor([&] {
        return near(quarters(frame(1)), Quarters{parent, parent, parent, parent});
    }));

    // Zoom 2 asks for the children; until one comes, the parent stands in whole.
    Quarters seen = quarters(frame(2));
    EXPECT_TRUE(near(seen, Quarters{parent, parent, parent, parent}));
    // Tile 3/2/2 starts at world pixel 2 * 256 = 512 both ways, which is the view's corner, so it
    // fills the top left quarter.
    source->answer([](const std::string& url) { return url == "test://3/2/2.png"; });
    ASSERT_TRUE(test::waitFor([&] {
        seen = quarters(frame(2));
        // This holds only if the parent is left out beneath the child and still drawn in the other
        // three quarters.
        return near(seen, Quarters{child, parent, parent, parent});
    })) << int(seen[0][0])
        << "," << int(seen[0][1]) << " " << int(seen[1][0]) << "," << int(seen[1][1]);
    const PixelImage partly = frame(2);
    dump(partly, "raster-masked-parent");
    // Along the child's edge the two meet without overlap or gap.
    for (std::uint32_t i = 0; i < 256; i += 15) {
        EXPECT_EQ(partly.at(255, i), child) << i;
        EXPECT_EQ(partly.at(256, i), parent) << i;
        EXPECT_EQ(partly.at(i, 255), child) << i;
        EXPECT_EQ(partly.at(i, 256), parent) << i;
    }

    // The prefix takes in the three remaining children and whatever else of zoom 3 is still held;
    // 3/2/2 left `held` when it was answered.
    source->answer([](const std::string& url) { return url.rfind("test://3/", 0) == 0; });
    ASSERT_TRUE(test::waitFor([&] {
        return near(quarters(frame(2)), Quarters{child, child, child, child});
    }));
    // Lets the pool finish its work before the source, the frontend and the backend are destroyed
    // at the end of the scope.
    backend.getThreadPool().waitUntilDrained();
}

TEST(RasterPixels, AnImageSourcesCornersLandOnTheirProjectedPoints) {
    // Four quarters of four colours, so that a turned or mirrored image shows.
    const std::array<std::array<std::uint8_t, 4>, 4> colours{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}};
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The indices run clockwise from the top left, as `corners` does, so colours[i] is the
            // quarter that touches corners[i].
            const auto& colour = colours[y < 32 ? (x < 32 ? 0 : 1) : (x < 32 ? 3 : 2)];
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("quarters.png")).toStdString();
    {
        // The inner scope closes the file, and so flushes it, before the renderer reads it. `dir`
        // stays outside because its destructor deletes the picture.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string png = test::encodePNG({64, 64}, pixels);
        file.write(png.data(), static_cast<qint64>(png.size()));
    }
    // Top left, top right, bottom right, bottom left.
    const std::array<LatLng, 4> corners{LatLng(30, -40), LatLng(30, 35), LatLng(-15, 35), LatLng(-15, -40)};
    std::string coordinates;
    for (const LatLng& corner : corners) {
        // The style wants longitude before latitude, the reverse of LatLng's constructor. The
        // first pass gives "[-40.000000, 30.000000]", later ones put a comma in front, and the
        // style text adds the outer brackets.
        coordinates += (coordinates.empty() ? "[" : ", [") + std::to_string(corner.longitude()) + ", " +
                       std::to_string(corner.latitude()) + "]";
    }
    const std::string style = R"json({"version": 8, "sources": {"picture": {"type": "image",
        "url": "file://)json" +
                              path + R"json(", "coordinates": [)json" + coordinates + R"json(]}},
        "layers": [{"id": "background", "type": "background", "paint": {"background-color": "#000000"}},
                   {"id": "picture", "type": "raster", "source": "picture"}]})json";
    PixelMapOptions options;
    options.size = {512, 512};
    const auto render = renderPixels(style, {{0, 0}, 2}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "image-source");

    // Where the camera puts each corner: world pixels of zoom 2 less the view's corner.
    const auto screen = [](const LatLng& point) {
        // For the corner at latitude 30, longitude -40 the world pixel is about (796.4, 845.0),
        // which lands on the screen at (28.4, 77.0).
        const Point<double> world = Projection::project(point, 4);
        return Point<double>(world.x - (1024 - 256), world.y - (1024 - 256));
    };
    // The direction from each corner into the picture, in the order of `corners` and with y
    // pointing down.
    const double inside[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    for (std::size_t i = 0; i < 4; ++i) {
        const Point<double> corner = screen(corners[i]);
        // A positive distance goes into the picture, a negative one out of it. From (28.4, 77.0),
        // 2.5 reads pixel (30, 79) and -2.5 reads (25, 74). The four corners lie well inside the
        // view, so no coordinate turns negative before the cast.
        const auto at = [&](double d) {
            return render.image.at(static_cast<std::uint32_t>(corner.x + inside[i][0] * d),
                                   static_cast<std::uint32_t>(corner.y + inside[i][1] * d));
        };
        // Staying 2.5 pixels off the corner keeps clear of edge pixels that could be blended, so
        // the colours can be compared exactly.
        EXPECT_EQ(at(2.5), colours[i])
            << "just inside corner " << i << " at " << corner.x << ", " << corner.y;
        EXPECT_EQ(at(-2.5), black) << "just outside corner " << i;
    }
}
