// Writes the glyph ranges of one font stack from a font file: every character of the font from
// the first code point to the last is drawn by Qt at 24 pixels, turned into a distance field by
// the engine's own transform and written in the glyph range format, one file per range of 256
// code points that holds a glyph ("0-255.pbf", "256-511.pbf", ...).
//
//   vellora-make-glyphs FONT_FILE FONT_STACK OUTPUT_DIR [FIRST LAST]
#include <vlr/util/distance_transform.hpp>
#include <vlr/util/image.hpp>

#include <protozero/pbf_writer.hpp>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The em of the glyph range format, in pixels.
constexpr double pixelSize = 24;
// The margin every glyph bitmap of the format carries around the glyph.
constexpr int border = 3;
// The distance field of the engine's local glyphs.
constexpr double radius = 8;
constexpr double cutoff = 0.25;
// The format puts the baseline this far below the top it measures glyphs from.
constexpr int ascent = 24;

struct RangeGlyph {
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t advance = 0;
    vlr::AlphaImage bitmap;
};

RangeGlyph drawGlyph(const QRawFont& font, char32_t codePoint) {
    RangeGlyph glyph;
    glyph.id = codePoint;
    const QList<quint32> indexes =
        font.glyphIndexesForString(QString(QChar(static_cast<char16_t>(codePoint))));
    const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
    glyph.advance = static_cast<std::uint32_t>(std::max(0.0, std::round(advances.value(0).x())));
    const QPainterPath path = font.pathForGlyph(indexes.value(0));
    if (path.isEmpty()) {
        glyph.top = -ascent;
        return glyph;
    }

    // The ink box in whole pixels, y down from the baseline.
    const QRectF box = path.boundingRect();
    const int x0 = static_cast<int>(std::floor(box.left()));
    const int y0 = static_cast<int>(std::floor(box.top()));
    const int x1 = static_cast<int>(std::ceil(box.right()));
    const int y1 = static_cast<int>(std::ceil(box.bottom()));
    glyph.width = static_cast<std::uint32_t>(x1 - x0);
    glyph.height = static_cast<std::uint32_t>(y1 - y0);
    glyph.left = x0;
    glyph.top = -y0 - ascent;

    const int w = x1 - x0 + 2 * border;
    const int h = y1 - y0 + 2 * border;
    QImage coverage(w, h, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(border - x0, border - y0);
        painter.fillPath(path, Qt::black);
    }
    vlr::AlphaImage alpha({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    for (int y = 0; y < h; ++y) {
        std::memcpy(alpha.data.get() + static_cast<std::size_t>(y) * w, coverage.constScanLine(y),
                    static_cast<std::size_t>(w));
    }
    glyph.bitmap = vlr::util::glyphDistanceTransform(alpha, radius, cutoff);
    return glyph;
}

std::string encodeRange(const std::string& fontStack, std::uint32_t first,
                        const std::vector<RangeGlyph>& glyphs) {
    std::string data;
    protozero::pbf_writer file(data);
    {
        protozero::pbf_writer stack(file, 1);
        stack.add_string(1, fontStack);
        stack.add_string(2, std::to_string(first) + "-" + std::to_string(first + 255));
        for (const auto& g : glyphs) {
            protozero::pbf_writer glyph(stack, 3);
            glyph.add_uint32(1, g.id);
            if (g.bitmap.valid()) {
                glyph.add_bytes(2, reinterpret_cast<const char*>(g.bitmap.data.get()), g.bitmap.bytes());
            }
            glyph.add_uint32(3, g.width);
            glyph.add_uint32(4, g.height);
            glyph.add_sint32(5, g.left);
            glyph.add_sint32(6, g.top);
            glyph.add_uint32(7, g.advance);
        }
    }
    return data;
}

int fail(const char* message) {
    std::fprintf(stderr, "vellora-make-glyphs: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc != 4 && argc != 6) {
        return fail("usage: vellora-make-glyphs FONT_FILE FONT_STACK OUTPUT_DIR [FIRST LAST]");
    }
    const std::string fontStack = argv[2];
    const QDir output(QString::fromLocal8Bit(argv[3]));
    const auto first = static_cast<char32_t>(argc == 6 ? std::stoul(argv[4], nullptr, 0) : 0);
    const auto last = static_cast<char32_t>(argc == 6 ? std::stoul(argv[5], nullptr, 0) : 0x2FFF);
    if (last > 0xFFFF || first > last) {
        return fail("the code points must lie in the Basic Multilingual Plane, the first not after the last");
    }
    // Unhinted outlines: the same glyphs on every machine with this font file.
    const QRawFont font(QString::fromLocal8Bit(argv[1]), pixelSize, QFont::PreferNoHinting);
    if (!font.isValid()) {
        return fail("the font file cannot be read");
    }
    if (!output.mkpath(QStringLiteral("."))) {
        return fail("the output directory cannot be made");
    }

    std::size_t files = 0;
    std::size_t total = 0;
    for (char32_t block = first & 0xFF00; block <= last; block += 256) {
        std::vector<RangeGlyph> glyphs;
        for (char32_t c = std::max(block, first); c <= std::min<char32_t>(block + 255, last); ++c) {
            // Surrogates and control characters name no glyph of their own.
            if ((c >= 0xD800 && c <= 0xDFFF) || c < 0x20 || (c >= 0x7F && c < 0xA0) ||
                !font.supportsCharacter(c)) {
                continue;
            }
            glyphs.push_back(drawGlyph(font, c));
        }
        if (glyphs.empty()) {
            continue;
        }
        const std::string data = encodeRange(fontStack, block, glyphs);
        const QString name = QStringLiteral("%1-%2.pbf").arg(block).arg(block + 255);
        QFile file(output.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
            return fail("a range file cannot be written");
        }
        ++files;
        total += data.size();
        std::printf("%s: %zu glyphs, %zu bytes\n", qPrintable(name), glyphs.size(), data.size());
    }
    std::printf("%zu files, %zu bytes\n", files, total);
    return 0;
}
