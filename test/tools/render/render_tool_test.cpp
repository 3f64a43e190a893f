/*
 * Starts the render program with various arguments and checks its exit code, its error output and
 * the PNG it leaves. The first tests cover refused input, a missing archive and a time-out; the
 * later ones compare pictures with stored references, with a GDAL rasterisation and with the same
 * tiles from a PMTiles file. Pictures come from renderImage, built on render, and are read as RGBA
 * bytes whose sizes must be checked before any row is walked. Label pixels get a check of their
 * own: labelColours gathers the colours labels may use, and mixDistance tells whether a pixel can
 * be a mix of them with the map below.
 */
#include "support/demo_data.hpp"
#include "support/demo_style.hpp"
#include "support/pixel_map.hpp"
#include "support/vector_tile_writer.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A code of -1 stands for a program that did not exit normally, so a crash matches none of the
// codes 0 to 4 the tests expect.
struct Run {
    int code = -1;
    QString errors;
};

Run render(const QStringList& arguments) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The program's own leaks (the GL driver's) are not what these tests check.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELLORA_RENDER_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(180000));
    // QProcess gives a meaningful exit code only after a normal exit, hence the check of the
    // status first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// The file is closed and flushed when it goes out of scope, so its content is complete before the
// returned path reaches the program. An existing file of the name is overwritten.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Renders into `name` in the directory and reads the PNG back as 8-bit RGBA (null on failure).
QImage renderImage(const QTemporaryDir& dir, const QString& name, QStringList arguments) {
    const QString output = dir.filePath(name);
    // The list is taken by value, so the caller's arguments stay as they were and can be used for
    // another render.
    arguments.append(output);
    const auto run = render(arguments);
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    // RGBA8888 fixes the byte order on every platform, which lets the comparisons index channel c
    // of column x as 4 * x + c.
    return QImage(output).convertToFormat(QImage::Format_RGBA8888);
}

struct Difference {
    // Pixels whose every channel lies within the tolerance, as a share of all.
    double shareWithin = 0;
    // Taken over all pixels, those outside the tolerance too, so it shows how bad the worst one
    // is.
    int largest = 0;
};

// The rows of `b` are read by the size of `a`, and both are taken to have four bytes a pixel:
// callers make sure of equal, non-zero sizes first, since an empty image would divide zero by
// zero.
Difference compareImages(const QImage& a, const QImage& b, int tolerance) {
    Difference difference;
    qsizetype within = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = a.constScanLine(y);
        const auto* rowB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            // A pixel counts by its worst channel: with differences 1, 0, 5, 0 and a tolerance of
            // 4 it falls outside, and it would be within at exactly 4.
            int pixel = 0;
            for (int c = 0; c < 4; ++c) {
                pixel = std::max(pixel, std::abs(rowA[4 * x + c] - rowB[4 * x + c]));
            }
            difference.largest = std::max(difference.largest, pixel);
            within += pixel <= tolerance ? 1 : 0;
        }
    }
    difference.shareWithin = static_cast<double>(within) / (static_cast<double>(a.width()) * a.height());
    return difference;
}

// A view of the demo and the reference image made of it.
struct DemoView {
    const char* reference;
    double latitude;
    double longitude;
    int zoom;
    QSize size;

    // The centre is given latitude first, the reverse of GeoJSON's order: the second view becomes
    // "48,10".
    QStringList arguments() const {
        return {QStringLiteral("--center"), QStringLiteral("%1,%2").arg(latitude).arg(longitude),
                QStringLiteral("--zoom"),   QString::number(zoom),
                QStringLiteral("--size"),   QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    }
    QImage referenceImage() const {
        return QImage(QStringLiteral(VELLORA_DEMO_DIR "/") + QString::fromUtf8(reference))
            .convertToFormat(QImage::Format_RGBA8888);
    }
};

// The GDAL comparison derives its circle margin from the zoom with a formula stated for zooms 1
// and 3, so a view at another zoom needs that formula checked against the style.
const DemoView demoViews[] = {
    {"world-z1.png", 0, 0, 1, {1024, 768}},
    {"europe-z3.png", 48, 10, 3, {1024, 768}},
};

// The colours a label of the demo style is drawn with: each symbol layer's text and halo, and
// the opaque pixels of its icon in the sprite.
std::vector<std::array<int, 3>> labelColours() {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QFile index(QStringLiteral(VELLORA_DEMO_DIR "/sprite/demo.json"));
    EXPECT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonObject icons = QJsonDocument::fromJson(index.readAll()).object();
    const QImage sheet =
        QImage(QStringLiteral(VELLORA_DEMO_DIR "/sprite/demo.png")).convertToFormat(QImage::Format_ARGB32);
    std::vector<std::array<int, 3>> colours;
    // Duplicates are dropped because the caller tries each pair of colours for a pixel: 10 colours
    // make 55 pairs, counting each with itself.
    const auto add = [&](const QColor& colour) {
        const std::array<int, 3> rgb{colour.red(), colour.green(), colour.blue()};
        if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) {
            colours.push_back(rgb);
        }
    };
    for (const auto& value :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("layers")).toArray()) {
        const QJsonObject layer = value.toObject();
        if (layer.value(QStringLiteral("type")).toString() != QStringLiteral("symbol")) {
            continue;
        }
        const QJsonObject paint = layer.value(QStringLiteral("paint")).toObject();
        // Both paints must be plain colour strings. An expression or an absent key reads as an
        // empty string, which is no valid QColor and fails the expectation.
        for (const char* key : {"text-color", "text-halo-color"}) {
            const QColor colour(paint.value(QLatin1String(key)).toString());
            EXPECT_TRUE(colour.isValid()) << key;
            add(colour);
        }
        const QJsonValue image =
            layer.value(QStringLiteral("layout")).toObject().value(QStringLiteral("icon-image"));
        // An icon chosen by an expression is not a string and adds no colours here.
        if (image.isString()) {
            const QJsonObject icon = icons.value(image.toString()).toObject();
            EXPECT_FALSE(icon.isEmpty()) << image.toString().toStdString();
            const QRect rect(icon.value(QStringLiteral("x")).toInt(), icon.value(QStringLiteral("y")).toInt(),
                             icon.value(QStringLiteral("width")).toInt(),
                             icon.value(QStringLiteral("height")).toInt());
            // QRect's bottom() and right() are the last row and column inside it, so <= is right:
            // y = 10 and height 16 run from 10 to 25.
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    // Partly transparent pixels are left out, as they show up in the picture as
                    // mixes of an opaque colour with the map, which mixDistance allows for anyway.
                    if (sheet.pixelColor(x, y).alpha() == 255) {
                        add(sheet.pixelColor(x, y));
                    }
                }
            }
        }
    }
    return colours;
}

// How far `drawn` lies from every mix of `under` with two of the colours (amounts a, b >= 0,
// a + b <= 1), in the largest channel: labels are drawn over the map with straight colours, a
// glyph's edge mixing its text into its halo.
double mixDistance(const std::array<int, 3>& under, const std::array<int, 3>& drawn,
                   const std::array<int, 3>& k1, const std::array<int, 3>& k2) {
    // With everything taken relative to `under`, a mix becomes a * e1 + b * e2, so the question is
    // how far `d` lies from the triangle with corners 0, e1 and e2. In one channel, under 100,
    // colour 200 and drawn 150 give d = 50 and e1 = 100: a = 0.5 fits exactly.
    std::array<double, 3> d{};
    std::array<double, 3> e1{};
    std::array<double, 3> e2{};
    for (int c = 0; c < 3; ++c) {
        d[c] = drawn[c] - under[c];
        e1[c] = k1[c] - under[c];
        e2[c] = k2[c] - under[c];
    }
    const auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    // The candidates are found by least squares but measured by their largest channel, so the
    // result can be a little above the true minimum, never below it.
    const auto distance = [&](double a, double b) {
        double largest = 0;
        for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::abs(d[c] - a * e1[c] - b * e2[c]));
        }
        return largest;
    };
    // The nearest point of the segment from p to q (as amounts of e1 and e2).
    const auto segment = [&](std::array<double, 2> p, std::array<double, 2> q) {
        std::array<double, 3> from{};
        std::array<double, 3> along{};
        for (int c = 0; c < 3; ++c) {
            from[c] = p[0] * e1[c] + p[1] * e2[c];
            along[c] = (q[0] - p[0]) * e1[c] + (q[1] - p[1]) * e2[c];
        }
        const double length = dot(along, along);
        std::array<double, 3> rest{d[0] - from[0], d[1] - from[1], d[2] - from[2]};
        // `length` is the squared length. It is zero when both ends are the same colour, as for a
        // pair of equal colours, and t = 0 then avoids dividing by zero. Clamping keeps the point
        // between the ends.
        const double t = length > 0 ? std::clamp(dot(rest, along) / length, 0.0, 1.0) : 0.0;
        return distance(p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]));
    };
    // The three sides of the triangle: the first colour over the map, the second over the map, and
    // the two colours mixed with no map showing through.
    double best = std::min({segment({0, 0}, {1, 0}), segment({0, 0}, {0, 1}), segment({1, 0}, {0, 1})});
    const double a11 = dot(e1, e1);
    const double a12 = dot(e1, e2);
    const double a22 = dot(e2, e2);
    // Zero when e1 and e2 are parallel. The triangle then collapses onto its sides, which are
    // already measured, so the solution below can be left out.
    const double determinant = a11 * a22 - a12 * a12;
    if (std::abs(determinant) > 1e-6) {
        // Cramer's rule for the nearest point in the plane of e1 and e2. Over black, with colours
        // (100, 0, 0) and (0, 100, 0), a drawn (50, 25, 0) gives a = 0.5 and b = 0.25, at distance
        // 0.
        const double a = (dot(d, e1) * a22 - dot(d, e2) * a12) / determinant;
        const double b = (dot(d, e2) * a11 - dot(d, e1) * a12) / determinant;
        // Outside these bounds the point is no possible mix, and the nearest side found above
        // stands.
        if (a >= 0 && b >= 0 && a + b <= 1) {
            best = std::min(best, distance(a, b));
        }
    }
    return best;
}

} // namespace

// The codes tell the causes apart: 1 for a style that cannot be read or parsed, 2 for arguments
// that are missing or out of range.
TEST(RenderTool, RefusesWhatItCannotUse) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.png"));
    struct Case {
        QStringList arguments;
        int code;
        const char* message;
    };
    // The JSON stops after a comma, so it can be opened but not parsed.
    const QString broken = writeFile(dir, QStringLiteral("broken.json"), "{\"version\": 8,");
    const Case cases[] = {
        {{QStringLiteral("--style"), dir.filePath(QStringLiteral("missing.json")), output},
         1,
         "cannot read the style"},
        {{QStringLiteral("--style"), broken, output}, 1, "broken style"},
        {{QStringLiteral("--size"), QStringLiteral("0x256"), output}, 2, "invalid size \"0x256\""},
        {{QStringLiteral("--size"), QStringLiteral("256"), output}, 2, "invalid size"},
        {{QStringLiteral("--center"), QStringLiteral("91,0"), output}, 2, "invalid centre"},
        {{}, 2, "one OUTPUT.png is needed"},
        {{QStringLiteral("--timeout"), QStringLiteral("0"), output}, 2, "invalid time-out \"0\""},
    };
    for (const auto& c : cases) {
        const auto run = render(c.arguments);
        // Expectations, not assertions, so that one failing case does not hide the rest. All cases
        // share one output path, which works because none may create it.
        EXPECT_EQ(run.code, c.code) << c.message;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }
}

// The style is valid here and only its source is missing, so the failure belongs to the rendering
// and has code 3 instead of the 1 of a bad style.
TEST(RenderTool, MissingArchiveEndsTheRender) {
    QTemporaryDir dir;
    const QString style = writeFile(dir, QStringLiteral("style.json"), R"({"version": 8,
        "sources": {"land": {"type": "vector", "url": "mbtiles://data/missing.mbtiles"}},
        "layers": [{"id": "land", "type": "fill", "source": "land", "source-layer": "countries"}]})");
    const QString output = dir.filePath(QStringLiteral("out.png"));
    const auto run = render({QStringLiteral("--style"), style, output});
    EXPECT_EQ(run.code, 3);
    // Made absolute against the style's directory.
    EXPECT_TRUE(run.errors.contains(QStringLiteral("rendering failed: path not found: ") +
                                    QDir(dir.path()).filePath(QStringLiteral("data/missing.mbtiles"))))
        << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

// When its time runs out the program ends with its code at once, though a pool thread is still
// busy with the one tile: a version-1 star of 200,000 corners that touches itself at its centre,
// which the clipper's sweep repairs in a minute or more.
TEST(RenderTool, EndsAtOnceWhenTheTimeRunsOut) {
    QTemporaryDir dir;
    vlr::GeometryCoordinates pinched = vlr::test::star(200000, {4096, 4096}, 28500, 24000);
    // Two corners 100,000 apart in the ring are moved onto the same point, which makes the outline
    // pass through the centre twice.
    pinched[1] = pinched[100001] = vlr::GeometryCoordinate(4096, 4096);
    vlr::test::LayerFields layer;
    layer.version = 1;
    // 3 is the polygon type of the vector tile format.
    layer.features.push_back({std::nullopt, {}, 3, vlr::test::polygonCommands({pinched})});
    const auto tile = vlr::test::tile({layer});
    {
        // The connection and its query live in this block because Qt wants no copy of either left
        // when removeDatabase is called. The name keeps it apart from the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile"));
        db.setDatabaseName(dir.filePath(QStringLiteral("hostile.mbtiles")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE metadata (name TEXT, value TEXT)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO metadata VALUES ('format', 'pbf')")));
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                           "tile_data BLOB)")));
        // At zoom 0 one tile covers the world, so the direction in which MBTiles counts its rows
        // makes no difference. The tile is bound as a value since its bytes cannot stand in the
        // SQL text.
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO tiles VALUES (0, 0, 0, ?)")));
        query.addBindValue(QByteArray(tile->data(), static_cast<qsizetype>(tile->size())));
        ASSERT_TRUE(query.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hostile"));
    const QString style = writeFile(dir, QStringLiteral("style.json"), R"({"version": 8,
        "sources": {"star": {"type": "vector", "url": "mbtiles://hostile.mbtiles"}},
        "layers": [{"id": "star", "type": "fill", "source": "star", "source-layer": "layer"}]})");
    const QString output = dir.filePath(QStringLiteral("out.png"));

    // A steady clock is not moved by changes to the system time. The span includes starting and
    // ending the process, so the limit below is well above the 2 s given to the program.
    const auto started = std::chrono::steady_clock::now();
    const auto run = render({QStringLiteral("--style"), style, QStringLiteral("--zoom"), QStringLiteral("0"),
                             QStringLiteral("--timeout"), QStringLiteral("2"), output});
    const auto took = std::chrono::steady_clock::now() - started;
    // Code 4 is the time-out's own, distinct from the 3 of a failed render.
    EXPECT_EQ(run.code, 4) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("the render did not finish within 2 s")))
        << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(output));
    // The repair alone takes far longer than this, even on an idle machine.
    EXPECT_LT(took, std::chrono::seconds(40));
}

TEST(RenderTool, RendersTheDemoIntoAPngOfTheSize) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("world.png"));
    // No style is named, so the program falls back on the demo. The ratio multiplies the pixels
    // and not the view: 300x200 at ratio 2 gives a PNG of 600x400.
    const auto run = render({QStringLiteral("--size"), QStringLiteral("300x200"), QStringLiteral("--ratio"),
                             QStringLiteral("2"), QStringLiteral("--zoom"), QStringLiteral("1"), output});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    const QImage image(output);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 400));
}

TEST(RenderTool, FindsArchivesAndSpritesBesideTheStyle) {
    QTemporaryDir dir;
    // QFile::copy creates no directories, so each one is made before its files are copied.
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    // The style is copied unchanged: its relative paths must now lead to the copies beside it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/style.json"),
                            dir.filePath(QStringLiteral("style.json"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/data/natural-earth.mbtiles"),
                            dir.filePath(QStringLiteral("data/natural-earth.mbtiles"))));
    QDir(dir.path()).mkpath(QStringLiteral("sprite"));
    for (const char* file : {"demo.json", "demo.png", "demo@2x.json", "demo@2x.png"}) {
        const QString name = QStringLiteral("sprite/") + QString::fromLatin1(file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/") + name, dir.filePath(name))) << file;
    }
    const QString fonts = QStringLiteral("fonts/DejaVu Sans");
    QDir(dir.path()).mkpath(fonts);
    const QDir ranges(QStringLiteral(VELLORA_DEMO_DIR "/") + fonts);
    // An empty list would skip the loop below without a sign, and the render would run without the
    // glyphs it is meant to find.
    ASSERT_FALSE(ranges.entryList(QDir::Files).isEmpty());
    for (const QString& range : ranges.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(ranges.filePath(range), dir.filePath(fonts + QLatin1Char('/') + range)))
            << range.toStdString();
    }
    const QString output = dir.filePath(QStringLiteral("copy.png"));
    const auto run = render({QStringLiteral("--style"), dir.filePath(QStringLiteral("style.json")),
                             QStringLiteral("--size"), QStringLiteral("64x64"), output});
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    // An exit code of 0 is not taken as enough; the output must hold no error message either.
    EXPECT_FALSE(run.errors.contains(QStringLiteral("ERROR"))) << run.errors.toStdString();
}

// The references were made once by this program (demo/README.md says how) and looked at beside
// GDAL's rasterisation of the archive.
TEST(RenderTool, MatchesTheDemoReferences) {
    QTemporaryDir dir;
    for (const auto& view : demoViews) {
        SCOPED_TRACE(view.reference);
        const QImage reference = view.referenceImage();
        ASSERT_FALSE(reference.isNull());
        // The picture takes the reference's name but lands in the temporary directory, so the
        // reference itself is not overwritten.
        const QImage image = renderImage(dir, QString::fromUtf8(view.reference), view.arguments());
        ASSERT_EQ(image.size(), reference.size());
        // Of the 786,432 pixels of a 1024x768 view at most 3,932 may differ by more than 4 steps
        // in a channel, and none by more than 32.
        const auto difference = compareImages(image, reference, 4);
        EXPECT_GE(difference.shareWithin, 0.995);
        EXPECT_LE(difference.largest, 32);
    }
}

// GDAL burns the same archive's countries with the style's colours and draws no labels: away
// from the borders and the places' circles, the demo drawn without its symbol layers shows the same
// fill. The references are that picture with labels: where they differ from it, they show it
// mixed with the labels' own colours.
TEST(RenderTool, DemoReferencesAgreeWithGdal) {
    // Half the world's width in EPSG:3857 metres.
    constexpr double half = 20037508.342789244;
    // These must follow the country fills of the demo style; a colour changed there alone makes
    // this test fail.
    const std::string colours = R"({"Africa": "#e9c46a", "Asia": "#f4a261", "Europe": "#90be6d",
        "North America": "#e76f51", "South America": "#c77dff", "Oceania": "#43aa8b",
        "Antarctica": "#f1f1f1"})";
    QTemporaryDir dir;
    const QString unlabelledStyle =
        writeFile(dir, QStringLiteral("unlabelled.json"), vlr::test::demoStyleWithoutLabels().toUtf8());
    const auto labelPaint = labelColours();
    for (const auto& view : demoViews) {
        SCOPED_TRACE(view.reference);
        // Metres per pixel of 512-pixel tiles, and the view's centre.
        const double resolution = 2 * half / (512 * std::exp2(view.zoom));
        // For the view at zoom 3 the world is 512 * 8 = 4096 pixels wide, so a pixel is about
        // 9,784 m. Longitude 10 lies near 1,113,195 m, and the 512 columns on each side of it span
        // about 5,009,377 m.
        const double x = view.longitude / 180 * half;
        const double y = std::log(std::tan(std::numbers::pi / 4 + view.latitude * std::numbers::pi / 360)) *
                         half / std::numbers::pi;
        const double halfWidth = view.size.width() / 2.0 * resolution;
        const double halfHeight = view.size.height() / 2.0 * resolution;
        // The borders are lines up to 1.1 pixels wide whose miter joins reach twice their half
        // width beyond a sharp corner, antialiased by a pixel: 1.5 pixels from a border leaves the
        // tips of a few such joins; 2 leaves none. Circles have a radius of 2 (zoom 1) or 3 (zoom 3)
        // and a stroke of 1, and their edge.
        const double circle = 1.5 + 0.5 * view.zoom + 1 + 1.5;
        const std::string image = dir.filePath(QStringLiteral("gdal.png")).toStdString();
        const std::string mask = dir.filePath(QStringLiteral("mask.png")).toStdString();
        // Grouped so that options stay beside their values, then flattened into one list. The
        // bounds go smallest x, smallest y, largest x, largest y. The circle radius comes to 2 + 1
        // + 1.5 = 4.5 pixels at zoom 1 and 3 + 1 + 1.5 = 5.5 at zoom 3.
        const std::vector<std::vector<std::string>> groups{
            {vlr::test::demoMBTilesPath(), "--zoom", std::to_string(view.zoom), "--layer", "countries"},
            {"--bounds", std::to_string(x - halfWidth), std::to_string(y - halfHeight),
             std::to_string(x + halfWidth), std::to_string(y + halfHeight)},
            {"--size", std::to_string(view.size.width()), std::to_string(view.size.height())},
            {"--output", image, "--background", "#a9cce3", "--color", "#cccccc"},
            {"--attribute", "continent", "--colors", colours, "--dissolve", "name"},
            {"--mask", mask, "--margin", "2", "--points-layer", "places", "--points-radius",
             std::to_string(circle)},
        };
        std::vector<std::string> arguments;
        for (const auto& group : groups) {
            arguments.insert(arguments.end(), group.begin(), group.end());
        }
        // An empty string means success; anything else is shown as the failure, and the two images
        // read below would not be there to compare.
        ASSERT_EQ(vlr::test::runGdalReference(arguments), "");
        const QImage reference = view.referenceImage();
        const QImage unlabelled =
            renderImage(dir, QStringLiteral("unlabelled.png"),
                        QStringList{QStringLiteral("--style"), unlabelledStyle} + view.arguments());
        const QImage gdal = QImage(QString::fromStdString(image)).convertToFormat(QImage::Format_RGBA8888);
        // The mask has one byte for each pixel, so it is indexed by column alone, without the
        // factor 4 of the RGBA rows. A value other than 0 marks a pixel too near a border or
        // circle to compare.
        const QImage uncertain =
            QImage(QString::fromStdString(mask)).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(unlabelled.size(), reference.size());
        ASSERT_EQ(gdal.size(), reference.size());
        ASSERT_EQ(uncertain.size(), reference.size());
        // Counted as well as the differences, because a mask that covered everything would leave
        // none to find and the test would pass for nothing.
        qsizetype compared = 0;
        qsizetype differing = 0;
        QString first;
        for (int row = 0; row < reference.height(); ++row) {
            const auto* a = unlabelled.constScanLine(row);
            const auto* b = gdal.constScanLine(row);
            const auto* m = uncertain.constScanLine(row);
            for (int column = 0; column < reference.width(); ++column) {
                if (m[column] != 0) {
                    continue;
                }
                ++compared;
                for (int c = 0; c < 4; ++c) {
                    if (std::abs(a[4 * column + c] - b[4 * column + c]) > 2) {
                        // The increment sits in the condition so that only the first difference is
                        // described; the break below then counts a pixel once, however many
                        // channels differ.
                        if (differing++ == 0) {
                            first = QStringLiteral("(%1, %2) channel %3: %4 instead of %5")
                                        .arg(column)
                                        .arg(row)
                                        .arg(c)
                                        .arg(a[4 * column + c])
                                        .arg(b[4 * column + c]);
                        }
                        break;
                    }
                }
            }
        }
        // Most of the view is compared.
        EXPECT_GT(compared, reference.width() * reference.height() / 2);
        EXPECT_EQ(differing, 0) << first.toStdString();

        // Where the labels are drawn the picture is the unlabelled one mixed with their colours,
        // and they are drawn only there.
        qsizetype labelled = 0;
        qsizetype foreign = 0;
        QString firstForeign;
        for (int row = 0; row < reference.height(); ++row) {
            const auto* a = reference.constScanLine(row);
            const auto* b = unlabelled.constScanLine(row);
            for (int column = 0; column < reference.width(); ++column) {
                const std::array<int, 3> drawn{a[4 * column], a[4 * column + 1], a[4 * column + 2]};
                const std::array<int, 3> under{b[4 * column], b[4 * column + 1], b[4 * column + 2]};
                int largest = 0;
                for (int c = 0; c < 3; ++c) {
                    largest = std::max(largest, std::abs(drawn[c] - under[c]));
                }
                // Up to 4 steps is the noise allowed between renders, so such a pixel is taken as
                // map without a label.
                if (largest <= 4) {
                    continue;
                }
                ++labelled;
                double nearest = 255;
                // Both loops stop once a mix within 6 steps is found, which spares most pairs.
                // Starting j at i skips mirrored pairs, since the order of the two colours does
                // not matter, and keeps the single colour paired with itself.
                for (std::size_t i = 0; i < labelPaint.size() && nearest > 6; ++i) {
                    for (std::size_t j = i; j < labelPaint.size() && nearest > 6; ++j) {
                        nearest = std::min(nearest, mixDistance(under, drawn, labelPaint[i], labelPaint[j]));
                    }
                }
                // The count goes up only when no mix fits, as && evaluates its right side only
                // then; the text is built for the first such pixel.
                if (nearest > 6 && foreign++ == 0) {
                    firstForeign = QStringLiteral("(%1, %2): %3 %4 %5 over %6 %7 %8")
                                       .arg(column)
                                       .arg(row)
                                       .arg(drawn[0])
                                       .arg(drawn[1])
                                       .arg(drawn[2])
                                       .arg(under[0])
                                       .arg(under[1])
                                       .arg(under[2]);
                }
            }
        }
        const qsizetype all = qsizetype{reference.width()} * reference.height();
        // Labels must cover between 1 and 20 percent of the view, 7,864 to 157,286 pixels at
        // 1024x768. Too few would mean labels are missing, too many that the map itself has
        // changed.
        EXPECT_GT(labelled, all / 100);
        EXPECT_LT(labelled, all / 5);
        EXPECT_EQ(foreign, 0) << "of " << labelled << " pixels of labels; the first at "
                              << firstForeign.toStdString();
    }
}

// The PMTiles copy holds the same tiles, so the same view is drawn pixel for pixel alike. Two
// renders of labels, even from one archive, may differ by a few steps at a few pixels of their
// edges (their glyphs and icons are packed into the atlases in the order tiles arrive).
TEST(RenderTool, PMTilesCopyDrawsWhatTheMBTilesArchiveDraws) {
    QTemporaryDir dir;
    const std::string pmtiles = vlr::test::writeDemoPMTiles(dir.path().toStdString());
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray style = file.readAll();
    const QByteArray archive = "mbtiles://data/natural-earth.mbtiles";
    // replace() does nothing when the text is absent, and the test would then compare the MBTiles
    // archive with itself.
    ASSERT_TRUE(style.contains(archive));
    style.replace(archive, "pmtiles://file://" + QByteArray::fromStdString(pmtiles));
    // The changed style is written to the temporary directory, where relative sprite and font
    // paths would lead nowhere, so they are made absolute.
    style.replace("file://sprite/", "file://" VELLORA_DEMO_DIR "/sprite/");
    style.replace("file://fonts/", "file://" VELLORA_DEMO_DIR "/fonts/");
    QByteArray unlabelled = vlr::test::demoStyleWithoutLabels().toUtf8();
    // Written before the archive is replaced below: the same text first serves as the MBTiles
    // style and then becomes the PMTiles one.
    const QString unlabelledMBTiles = writeFile(dir, QStringLiteral("unlabelled-mbtiles.json"), unlabelled);
    const QByteArray absoluteArchive = "mbtiles://" VELLORA_DEMO_DIR "/data/natural-earth.mbtiles";
    ASSERT_TRUE(unlabelled.contains(absoluteArchive));
    unlabelled.replace(absoluteArchive, "pmtiles://file://" + QByteArray::fromStdString(pmtiles));

    struct Case {
        QStringList mbtiles;
        QString pmtiles;
        int tolerance;
    };
    // Without labels the pictures must be identical, hence tolerance 0. The labelled case passes
    // no style for MBTiles and so uses the program's own demo, and it allows 4 steps.
    const Case cases[] = {
        {{QStringLiteral("--style"), unlabelledMBTiles},
         writeFile(dir, QStringLiteral("unlabelled-pmtiles.json"), unlabelled),
         0},
        {{}, writeFile(dir, QStringLiteral("pmtiles.json"), style), 4},
    };
    const QStringList view{QStringLiteral("--center"), QStringLiteral("48,10"),  QStringLiteral("--zoom"),
                           QStringLiteral("3.5"),      QStringLiteral("--size"), QStringLiteral("512x384")};
    // Both renders of a case use the same view, at a zoom between two whole levels. The output
    // names repeat from case to case, which is harmless as each picture is in memory before the
    // next is written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pmtiles.toStdString());
        const QImage fromMBTiles = renderImage(dir, QStringLiteral("mbtiles.png"), c.mbtiles + view);
        const QImage fromPMTiles = renderImage(dir, QStringLiteral("pmtiles.png"),
                                               QStringList{QStringLiteral("--style"), c.pmtiles} + view);
        ASSERT_FALSE(fromMBTiles.isNull());
        ASSERT_EQ(fromPMTiles.size(), fromMBTiles.size());
        const auto difference = compareImages(fromPMTiles, fromMBTiles, c.tolerance);
        // Comparing with exactly 1.0 is sound: the share is a count divided by itself when all
        // pixels agree, and a single pixel outside the tolerance makes it smaller.
        EXPECT_EQ(difference.shareWithin, 1.0) << "largest difference " << difference.largest;
    }
}
