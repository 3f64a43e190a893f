/*
 * Runs the render program as a child process on styles with inline GeoJSON and judges the PNG it
 * writes by single pixels. One test projects longitudes and latitudes to pixels itself and
 * compares the colours found there with the expected ones. The other builds the same clustered
 * source in-process, counts the clusters its tiles hold, and expects as many separate black
 * circles in the picture. Both go through renderStyle, which reports failures without stopping, so
 * they check the returned image before reading pixels.
 */
#include <vlr/actor/scheduler.hpp>
#include <vlr/style/sources/geojson_data.hpp>
#include <vlr/style/sources/geojson_options.hpp>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The output path goes last, after the view's options. The image is loaded into memory, so it
// stays valid after the directory is removed.
QImage renderStyle(const QTemporaryDir& dir, const QByteArray& style, const QStringList& view) {
    const QString stylePath = dir.filePath(QStringLiteral("style.json"));
    QFile file(stylePath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(style);
    // Closing flushes the buffered bytes; the child could otherwise open a style that is still
    // incomplete.
    file.close();
    const QString output = dir.filePath(QStringLiteral("out.png"));
    QProcess process;
    // setProcessEnvironment replaces the whole environment, so the variable is added to a copy of
    // the system's; alone it would leave the child without its paths and display settings.
    auto environment = QProcessEnvironment::systemEnvironment();
    // The program's own leaks (the GL driver's) are not what these tests check.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELLORA_RENDER_PROGRAM),
                  QStringList{QStringLiteral("--style"), stylePath} + view + QStringList{output});
    // Milliseconds, so three minutes. A program that fails to start also gives false here.
    EXPECT_TRUE(process.waitForFinished(180000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // A PNG that is missing or unreadable gives a null image, which the conversion keeps null.
    // RGB32 makes pixel() return opaque values that compare equal to qRgb().
    return QImage(output).convertToFormat(QImage::Format_RGB32);
}

// Web Mercator pixel of a longitude and latitude in a world of the given width, centred on 0, 0.
QPointF project(double lon, double lat, double world, QSize size) {
    // In a world of 1024 pixels longitude -20 lies at -56.9, which is x = 199.1 in an image 512
    // wide.
    const double x = lon / 360 * world;
    // Dividing by 360 instead of 180 halves the angle while turning it into radians. Latitude 10
    // gives ln(tan 50°) = 0.1754, over 2 pi 0.0279, times 1024 about 28.6 pixels north of the
    // equator. The value grows without bound towards the poles.
    const double y = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)) /
                     (2 * std::numbers::pi) * world;
    // Rows count downwards and north is positive, hence the minus for y.
    return {size.width() / 2.0 + x, size.height() / 2.0 - y};
}

// Floor, not a bare cast: a cast would turn -0.5 into 0 and read an edge pixel for a point outside
// the image. The point must lie within the image.
QRgb at(const QImage& image, QPointF p) {
    return image.pixel(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// Connected groups of pixels of the colour (4-neighbourhood).
int countBlobs(const QImage& image, QRgb colour) {
    // One flag for each pixel, row by row. The flood fill keeps its own stack, so a large blob
    // cannot exhaust the call stack.
    std::vector<bool> seen(static_cast<std::size_t>(image.width() * image.height()));
    int blobs = 0;
    std::vector<QPoint> stack;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (seen[std::size_t(y * image.width() + x)] || image.pixel(x, y) != colour) {
                continue;
            }
            ++blobs;
            stack.push_back({x, y});
            // Marked when pushed rather than when popped, so that a pixel reached from several
            // neighbours enters the stack once.
            seen[std::size_t(y * image.width() + x)] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    // Checked before the index is formed: at width 10 the point (-1, 5) would give
                    // 49, the last pixel of row 4.
                    if (q.x() < 0 || q.y() < 0 || q.x() >= image.width() || q.y() >= image.height()) {
                        continue;
                    }
                    const auto index = std::size_t(q.y() * image.width() + q.x());
                    if (!seen[index] && image.pixel(q) == colour) {
                        seen[index] = true;
                        stack.push_back(q);
                    }
                }
            }
        }
    }
    return blobs;
}

} // namespace

TEST(GeoJSONRender, FillLineAndCircleLandWhereTheProjectionPutsThem) {
    QTemporaryDir dir;
    const QByteArray style = R"({"version": 8, "sources": {"shapes": {"type": "geojson", "data": {
      "type": "FeatureCollection", "features": [
      {"type": "Feature", "properties": {"kind": "area"}, "geometry": {"type": "Polygon",
        "coordinates": [[[-20, -10], [20, -10], [20, 10], [-20, 10], [-20, -10]]]}},
      {"type": "Feature", "properties": {"kind": "road"}, "geometry": {"type": "LineString",
        "coordinates": [[-40, 30], [40, 30]]}},
      {"type": "Feature", "properties": {"kind": "place"}, "geometry": {"type": "Point", "coordinates": [0, -40]}}]}}},
     "layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
      {"id": "area", "type": "fill", "source": "shapes", "filter": ["==", ["get", "kind"], "area"],
       "paint": {"fill-color": "#ff0000", "fill-antialias": false}},
      {"id": "road", "type": "line", "source": "shapes", "filter": ["==", ["get", "kind"], "road"],
       "paint": {"line-color": "#0000ff", "line-width": 6}},
      {"id": "place", "type": "circle", "source": "shapes", "filter": ["==", ["get", "kind"], "place"],
       "paint": {"circle-color": "#00ff00", "circle-radius": 10}}]})";
    const QSize size(512, 512);
    const QImage image =
        renderStyle(dir, style,
                    {QStringLiteral("--center"), QStringLiteral("0,0"), QStringLiteral("--zoom"),
                     QStringLiteral("1"), QStringLiteral("--size"), QStringLiteral("512x512")});
    // Stops here on a null or wrongly sized image, as the probes below read pixels without a
    // check.
    ASSERT_EQ(image.size(), size);
    // Zoom 1 doubles the 512 pixels of the world at zoom 0.
    const double world = 1024;
    const QRgb white = qRgb(255, 255, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb green = qRgb(0, 255, 0);
    // The offset is in pixels with y downwards, added after the projection. Latitude 10 falls on y
    // = 227.4, so {0, 2} reads row 229 inside the area and {0, -2} row 225 above it. The line
    // reaches 3 pixels to each side, so 5 is beyond it.
    struct Probe {
        double lon, lat;
        QPointF offset;
        QRgb colour;
    };
    // Two pixels inside and outside each edge, away from the antialiased rim.
    const std::vector<Probe> probes{
        {0, 0, {}, red},         {-20, 0, {2, 0}, red},     {-20, 0, {-2, 0}, white},
        {20, 0, {-2, 0}, red},   {20, 0, {2, 0}, white},    {0, 10, {0, 2}, red},
        {0, 10, {0, -2}, white}, {0, -10, {0, -2}, red},    {0, -10, {0, 2}, white},
        {0, 30, {}, blue},       {-39, 30, {}, blue},       {0, 30, {0, 5}, white},
        {0, 30, {0, -5}, white}, {-40, 30, {-5, 0}, white}, {0, -40, {}, green},
        {0, -40, {7, 0}, green}, {0, -40, {12, 0}, white},  {0, -40, {0, -12}, white},
    };
    for (const Probe& probe : probes) {
        const QPointF p = project(probe.lon, probe.lat, world, size) + probe.offset;
        EXPECT_EQ(at(image, p), probe.colour)
            << probe.lon << "," << probe.lat << " + " << probe.offset.x() << "," << probe.offset.y();
    }
}

TEST(GeoJSONRender, ClusteredPointsDrawOneCircleForEachClusterOfTheZoom) {
    // Places spread over the world, close enough at zoom 2 for many to merge.
    vlr::FeatureCollection places;
    QByteArray features;
    // A fixed seed gives the same places in each run, so the cluster count is repeatable.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps by definition. Dropping the low 8 bits leaves 24, and the
        // division by 2^24 gives a value from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < 400; ++i) {
        const double lon = -170 + 340 * next();
        const double lat = -60 + 120 * next();
        places.push_back({vlr::Point<double>{lon, lat}, {}, {}});
        // 17 significant digits carry a double through text unchanged, so the program clusters the
        // very points held in `places`.
        features +=
            (i ? "," : "") +
            QByteArray(
                R"({"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [)") +
            QByteArray::number(lon, 'g', 17) + "," + QByteArray::number(lat, 'g', 17) + "]}}";
    }
    // The style below sets only `cluster` too; any other clustering option must be changed in both
    // places for the counts to agree.
    auto options = std::make_shared<vlr::style::GeoJSONOptions>();
    options->cluster = true;
    auto data = vlr::style::GeoJSONData::create(places, vlr::Scheduler::getSequenced(), options);
    // What the clusterer gives at zoom 2, each point counted in the one tile it lies in.
    std::size_t expected = 0;
    for (std::uint32_t x = 0; x < 4; ++x) {
        for (std::uint32_t y = 0; y < 4; ++y) {
            data->getTile({2, x, y}, [&](vlr::TileFeatures tile) {
                for (const auto& feature : tile) {
                    const auto& p = feature.geometry.get<vlr::Point<std::int16_t>>();
                    // Half-open bounds: a point on a shared border has x = 8192 in one tile and 0
                    // in the next, and is counted once.
                    expected += p.x >= 0 && p.x < 8192 && p.y >= 0 && p.y < 8192 ? 1 : 0;
                }
            });
        }
    }
    ASSERT_GT(expected, 20u);
    ASSERT_LT(expected, places.size()) << "the zoom merges points";

    QTemporaryDir dir;
    const QByteArray style = R"({"version": 8, "sources": {"places": {"type": "geojson", "cluster": true,
      "data": {"type": "FeatureCollection", "features": [)" +
                             features + R"(]}}},
     "layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
      {"id": "places", "type": "circle", "source": "places",
       "paint": {"circle-color": "#000000", "circle-radius": 3}}]})";
    // At zoom 2 the world is 512 * 4 = 2048 pixels wide, so the picture holds all 16 tiles counted
    // above.
    const QImage image =
        renderStyle(dir, style,
                    {QStringLiteral("--center"), QStringLiteral("0,0"), QStringLiteral("--zoom"),
                     QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("2048x2048")});
    ASSERT_FALSE(image.isNull());
    // Antialiased rims are grey; the centres are black.
    EXPECT_EQ(std::size_t(countBlobs(image, qRgb(0, 0, 0))), expected);
}
