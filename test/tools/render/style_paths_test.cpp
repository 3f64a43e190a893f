/*
 * Checks that relative glyph paths in a style become absolute file URLs under a given directory,
 * and that the demo style then leads to a glyph file on disk. Both tests rewrite the style bytes
 * through one helper and read the parsed JSON back, so layout of the text does not matter.
 */
#include "style_paths.hpp"

#include <vlr/storage/resource.hpp>
#include <vlr/util/url.hpp>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// ASSERT macros need a void function, so a failed rewrite is recorded here and the caller still
// runs on.
QJsonObject absolute(const QByteArray& style, const QString& directory) {
    QByteArray result;
    QString error;
    EXPECT_TRUE(absoluteArchivePaths(style, directory, result, error)) << error.toStdString();
    return QJsonDocument::fromJson(result).object();
}

TEST(StylePaths, RelativeGlyphFilesAreFoundBesideTheStyle) {
    struct Case {
        QByteArray glyphs;
        QString directory;
        QString expected;
    };
    // Three slashes mark a path that is already absolute, so the directory is left out there. A
    // space turns into %20 and a percent sign into %25, which makes %1 come out as %251.
    const Case cases[] = {
        {"file://fonts/{fontstack}/{range}.pbf", QStringLiteral("/srv/maps"),
         QStringLiteral("file:///srv/maps/fonts/{fontstack}/{range}.pbf")},
        // The local file source decodes its paths.
        {"file://fonts/{fontstack}/{range}.pbf", QStringLiteral("/srv/my maps%1"),
         QStringLiteral("file:///srv/my%20maps%251/fonts/{fontstack}/{range}.pbf")},
        {"file:///fonts/{fontstack}/{range}.pbf", QStringLiteral("/srv/maps"),
         QStringLiteral("file:///fonts/{fontstack}/{range}.pbf")},
        {"https://glyphs.test/{fontstack}/{range}.pbf", QStringLiteral("/srv/maps"),
         QStringLiteral("https://glyphs.test/{fontstack}/{range}.pbf")},
    };
    for (const auto& c : cases) {
        const auto style =
            absolute(R"({"version": 8, "glyphs": ")" + c.glyphs + R"(", "layers": []})", c.directory);
        EXPECT_EQ(style.value(QStringLiteral("glyphs")).toString(), c.expected) << c.glyphs.toStdString();
    }
}

TEST(StylePaths, TheDemoStyleNamesItsGlyphRanges) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto style = absolute(file.readAll(), QStringLiteral(VELLORA_DEMO_DIR));
    const std::string url =
        vlr::Resource::glyphs(style.value(QStringLiteral("glyphs")).toString().toStdString(), {"DejaVu Sans"},
                              {1024, 1279})
            .url;
    const std::string prefix = "file://";
    // Stops on a mismatch: with a URL shorter than the prefix, the substr below would throw.
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    const std::string path = vlr::util::urlDecode(url.substr(prefix.size()));
    EXPECT_EQ(path, VELLORA_DEMO_DIR "/fonts/DejaVu Sans/1024-1279.pbf");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

} // namespace
