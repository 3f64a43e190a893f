#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

TEST(RenderTool, FindsArchivesBesideTheStyle) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/style.json"),
                            dir.filePath(QStringLiteral("style.json"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELLORA_DEMO_DIR "/data/natural-earth.mbtiles"),
                            dir.filePath(QStringLiteral("data/natural-earth.mbtiles"))));
    const QString output = dir.filePath(QStringLiteral("copy.png"));
    const auto run = render({QStringLiteral("--style"), dir.filePath(QStringLiteral("style.json")),
                             QStringLiteral("--size"), QStringLiteral("64x64"), output});
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("ERROR"))) << run.errors.toStdString();
}

// The references were made once by this program (demo/README.md says how) and looked at beside
// GDAL's rasterisation of the archive.
TEST(RenderTool, MatchesTheDemoReferences) {
    struct Case {
        const char* reference;
        QStringList arguments;
    };
    const Case cases[] = {
        {"world-z1.png",
         {QStringLiteral("--center"), QStringLiteral("0,0"), QStringLiteral("--zoom"), QStringLiteral("1"),
          QStringLiteral("--size"), QStringLiteral("1024x768")}},
        {"europe-z3.png",
         {QStringLiteral("--center"), QStringLiteral("48,10"), QStringLiteral("--zoom"), QStringLiteral("3"),
          QStringLiteral("--size"), QStringLiteral("1024x768")}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const QImage reference = QImage(QStringLiteral(VELLORA_DEMO_DIR "/") + QString::fromUtf8(c.reference))
                                     .convertToFormat(QImage::Format_RGBA8888);
        ASSERT_FALSE(reference.isNull());
        const QImage image = renderImage(dir, QString::fromUtf8(c.reference), c.arguments);
        ASSERT_EQ(image.size(), reference.size());
        const auto difference = compareImages(image, reference, 4);
        EXPECT_GE(difference.shareWithin, 0.995);
        EXPECT_LE(difference.largest, 32);
    }
}
