#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// This build installed into a prefix of its own, and an application (test/install_consumer)
// built against it with find_package(Vellora), as its users build theirs.

namespace {

struct Run {
    int code = -1;
    std::string output;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
        int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    const bool exited = process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::Timedout;
    return {exited ? process.exitCode() : -1, process.readAll().toStdString()};
}

} // namespace

TEST(InstalledPackage, AnApplicationBuildsAgainstItAndRenders) {
    // In the build tree, and the same on every run, so that the compiler cache serves the
    // application's build.
    QDir work(QStringLiteral(VELLORA_INSTALL_TEST_DIR));
    ASSERT_TRUE(work.removeRecursively());
    ASSERT_TRUE(QDir().mkpath(work.path()));
    const QString prefix = work.filePath(QStringLiteral("prefix"));
    const QString build = work.filePath(QStringLiteral("consumer"));
    const auto environment = QProcessEnvironment::systemEnvironment();
    const QString cmake = QStringLiteral(VELLORA_CMAKE);

    const auto installed = run(
        cmake,
        {QStringLiteral("--install"), QStringLiteral(VELLORA_BUILD_DIR), QStringLiteral("--prefix"), prefix},
        environment, 30000);
    ASSERT_EQ(installed.code, 0) << installed.output;

    // Public headers only: none of the private ones beside the sources of the libraries and of
    // the QML module.
    const QDir headers(QDir(prefix).filePath(QStringLiteral("include/QVellora")));
    EXPECT_TRUE(headers.exists(QStringLiteral("Map")));
    EXPECT_TRUE(headers.exists(QStringLiteral("TextureNodeOpenGL")));
    EXPECT_TRUE(headers.exists(QStringLiteral("export_core.hpp")));
    const QStringList privateHeaders =
        QDir(QStringLiteral(VELLORA_QT_DIR "/core")).entryList({QStringLiteral("*.hpp")}, QDir::Files) +
        QDir(QStringLiteral(VELLORA_QT_DIR "/qml/quick")).entryList({QStringLiteral("*.hpp")}, QDir::Files);
    ASSERT_TRUE(privateHeaders.contains(QStringLiteral("map_p.hpp")));
    for (const QString& name : privateHeaders) {
        EXPECT_FALSE(headers.exists(name)) << name.toStdString() << " is published";
    }
    const QDir qmlModule(QDir(prefix).filePath(QStringLiteral(VELLORA_INSTALL_QMLDIR "/Vellora")));
    EXPECT_TRUE(qmlModule.exists(QStringLiteral("qmldir")));

    QStringList configure = {QStringLiteral("-S"),
                             QStringLiteral(VELLORA_CONSUMER_SOURCE),
                             QStringLiteral("-B"),
                             build,
                             QStringLiteral("-G"),
                             QStringLiteral("Ninja"),
                             QStringLiteral("-DCMAKE_MAKE_PROGRAM=" VELLORA_MAKE_PROGRAM),
                             QStringLiteral("-DCMAKE_CXX_COMPILER=" VELLORA_CXX_COMPILER),
                             QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix};
    if (!QStringLiteral(VELLORA_COMPILER_LAUNCHER).isEmpty()) {
        configure.append(QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=" VELLORA_COMPILER_LAUNCHER));
    }
    const auto configured = run(cmake, configure, environment, 60000);
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto built = run(cmake, {QStringLiteral("--build"), build}, environment, 120000);
    ASSERT_EQ(built.code, 0) << built.output;

    // The installed QML module is found from the prefix's QML directory, as an application that
    // installs beside Qt finds it in Qt's.
    auto consumerEnvironment = environment;
    consumerEnvironment.insert(QStringLiteral("QML_IMPORT_PATH"),
                               QDir(prefix).filePath(QStringLiteral(VELLORA_INSTALL_QMLDIR)));
    // The program's own leaks (the GL driver's) are not what this test checks.
    consumerEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString image = work.filePath(QStringLiteral("world.png"));
    const auto rendered =
        run(QDir(build).filePath(QStringLiteral("vellora-consumer")),
            {QStringLiteral(VELLORA_DEMO_DIR "/style.json"), image}, consumerEnvironment, 120000);
    ASSERT_EQ(rendered.code, 0) << rendered.output;

    const QImage world = QImage(image).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(world.size(), QSize(1024, 768));
    const QRgb first = world.pixel(0, 0);
    bool flat = true;
    for (int y = 0; y < world.height() && flat; ++y) {
        for (int x = 0; x < world.width() && flat; ++x) {
            flat = world.pixel(x, y) == first;
        }
    }
    EXPECT_FALSE(flat);
    // The same view as the demo's reference image, made with vellora-render in the build tree.
    const QImage reference =
        QImage(QStringLiteral(VELLORA_DEMO_DIR "/world-z1.png")).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(reference.size(), world.size());
    qsizetype within = 0;
    for (int y = 0; y < world.height(); ++y) {
        const auto* row = world.constScanLine(y);
        const auto* referenceRow = reference.constScanLine(y);
        for (int x = 0; x < 4 * world.width(); x += 4) {
            int difference = 0;
            for (int c = 0; c < 4; ++c) {
                difference = std::max(difference, std::abs(row[x + c] - referenceRow[x + c]));
            }
            within += difference <= 4 ? 1 : 0;
        }
    }
    EXPECT_GE(static_cast<double>(within) / (1024.0 * 768.0), 0.995);
}
