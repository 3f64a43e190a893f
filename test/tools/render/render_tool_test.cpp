#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"
#include "support/vector_tile_writer.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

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
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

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
    arguments.append(output);
    const auto run = render(arguments);
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    return QImage(output).convertToFormat(QImage::Format_RGBA8888);
}

struct Difference {
    // Pixels whose every channel lies within the tolerance, as a share of all.
    double shareWithin = 0;
    int largest = 0;
};

Difference compareImages(const QImage& a, const QImage& b, int tolerance) {
    Difference difference;
    qsizetype within = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = a.constScanLine(y);
        const auto* rowB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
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

const DemoView demoViews[] = {
    {"world-z1.png", 0, 0, 1, {1024, 768}},
    {"europe-z3.png", 48, 10, 3, {1024, 768}},
};

} // namespace

TEST(RenderTool, RefusesWhatItCannotUse) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.png"));
    struct Case {
        QStringList arguments;
        int code;
        const char* message;
    };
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
        EXPECT_EQ(run.code, c.code) << c.message;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }
}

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
    pinched[1] = pinched[100001] = vlr::GeometryCoordinate(4096, 4096);
    vlr::test::LayerFields layer;
    layer.version = 1;
    layer.features.push_back({std::nullopt, {}, 3, vlr::test::polygonCommands({pinched})});
    const auto tile = vlr::test::tile({layer});
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile"));
        db.setDatabaseName(dir.filePath(QStringLiteral("hostile.mbtiles")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE metadata (name TEXT, value TEXT)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO metadata VALUES ('format', 'pbf')")));
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                           "tile_data BLOB)")));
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

    const auto started = std::chrono::steady_clock::now();
    const auto run = render({QStringLiteral("--style"), style, QStringLiteral("--zoom"), QStringLiteral("0"),
                             QStringLiteral("--timeout"), QStringLiteral("2"), output});
    const auto took = std::chrono::steady_clock::now() - started;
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
    const auto run = render({QStringLiteral("--size"), QStringLiteral("300x200"), QStringLiteral("--ratio"),
                             QStringLiteral("2"), QStringLiteral("--zoom"), QStringLiteral("1"), output});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    const QImage image(output);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 400));
}

TEST(RenderTool, FindsArchivesAndSpritesBesideTheStyle) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/style.json"),
                            dir.filePath(QStringLiteral("style.json"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/data/natural-earth.mbtiles"),
                            dir.filePath(QStringLiteral("data/natural-earth.mbtiles"))));
    QDir(dir.path()).mkpath(QStringLiteral("sprite"));
    for (const char* file : {"demo.json", "demo.png", "demo@2x.json", "demo@2x.png"}) {
        const QString name = QStringLiteral("sprite/") + QString::fromLatin1(file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/") + name, dir.filePath(name))) << file;
    }
    const QString output = dir.filePath(QStringLiteral("copy.png"));
    const auto run = render({QStringLiteral("--style"), dir.filePath(QStringLiteral("style.json")),
                             QStringLiteral("--size"), QStringLiteral("64x64"), output});
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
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
        const QImage image = renderImage(dir, QString::fromUtf8(view.reference), view.arguments());
        ASSERT_EQ(image.size(), reference.size());
        const auto difference = compareImages(image, reference, 4);
        EXPECT_GE(difference.shareWithin, 0.995);
        EXPECT_LE(difference.largest, 32);
    }
}

// GDAL burns the same archive's countries with the style's colours: away from the borders and
// the places' circles, the references show the same fill, so they are checked independently.
TEST(RenderTool, DemoReferencesAgreeWithGdal) {
    // Half the world's width in EPSG:3857 metres.
    constexpr double half = 20037508.342789244;
    const std::string colours = R"({"Africa": "#e9c46a", "Asia": "#f4a261", "Europe": "#90be6d",
        "North America": "#e76f51", "South America": "#c77dff", "Oceania": "#43aa8b",
        "Antarctica": "#f1f1f1"})";
    QTemporaryDir dir;
    for (const auto& view : demoViews) {
        SCOPED_TRACE(view.reference);
        // Metres per pixel of 512-pixel tiles, and the view's centre.
        const double resolution = 2 * half / (512 * std::exp2(view.zoom));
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
        ASSERT_EQ(vlr::test::runGdalReference(arguments), "");
        const QImage reference = view.referenceImage();
        const QImage gdal = QImage(QString::fromStdString(image)).convertToFormat(QImage::Format_RGBA8888);
        const QImage uncertain =
            QImage(QString::fromStdString(mask)).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(gdal.size(), reference.size());
        ASSERT_EQ(uncertain.size(), reference.size());
        qsizetype compared = 0;
        qsizetype differing = 0;
        QString first;
        for (int row = 0; row < reference.height(); ++row) {
            const auto* a = reference.constScanLine(row);
            const auto* b = gdal.constScanLine(row);
            const auto* m = uncertain.constScanLine(row);
            for (int column = 0; column < reference.width(); ++column) {
                if (m[column] != 0) {
                    continue;
                }
                ++compared;
                for (int c = 0; c < 4; ++c) {
                    if (std::abs(a[4 * column + c] - b[4 * column + c]) > 2) {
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
    }
}

// The PMTiles copy holds the same tiles, so the same view is drawn pixel for pixel alike.
TEST(RenderTool, PMTilesCopyDrawsWhatTheMBTilesArchiveDraws) {
    QTemporaryDir dir;
    const std::string pmtiles = vlr::test::writeDemoPMTiles(dir.path().toStdString());
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray style = file.readAll();
    const QByteArray archive = "mbtiles://data/natural-earth.mbtiles";
    ASSERT_TRUE(style.contains(archive));
    style.replace(archive, "pmtiles://file://" + QByteArray::fromStdString(pmtiles));
    style.replace("file://sprite/", "file://" VELLORA_DEMO_DIR "/sprite/");
    const QString copy = writeFile(dir, QStringLiteral("pmtiles.json"), style);

    const QStringList view{QStringLiteral("--center"), QStringLiteral("48,10"),  QStringLiteral("--zoom"),
                           QStringLiteral("3.5"),      QStringLiteral("--size"), QStringLiteral("512x384")};
    const QImage fromMBTiles = renderImage(dir, QStringLiteral("mbtiles.png"), view);
    const QImage fromPMTiles =
        renderImage(dir, QStringLiteral("pmtiles.png"), QStringList{QStringLiteral("--style"), copy} + view);
    ASSERT_FALSE(fromMBTiles.isNull());
    EXPECT_TRUE(fromPMTiles == fromMBTiles);
}
