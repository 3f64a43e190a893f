#include <vlr/text/local_glyph_rasterizer.hpp>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <cstring>

namespace vlr {
namespace {

constexpr int bitmapWidth = 24;
constexpr int pixelSize = 24;
constexpr int baseline = 20;

QChar characterOf(GlyphID glyphID) {
    return QChar(static_cast<char16_t>(glyphID & 0xFFFF));
}

bool isDrawnLocally(char16_t c) {
    return (c >= 0x3040 && c <= 0x309F)     // Hiragana
           || (c >= 0x30A0 && c <= 0x30FF)  // Katakana
           || (c >= 0x4E00 && c <= 0x9FFF)  // CJK unified ideographs
           || (c >= 0xAC00 && c <= 0xD7AF); // Hangul syllables
}

// Qt answers for a family that is not installed with a substitute, and its character check
// consults the fallback fonts as well; a glyph drawn by either would not be in the family asked for.
bool isInstalled(const QFont& font) {
    const QString family = font.family();
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive) ||
           QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

} // namespace

class LocalGlyphRasterizer::Impl {
public:
    explicit Impl(const std::optional<std::string>& fontFamily_)
        : fontFamily(fontFamily_) {
        if (fontFamily) {
            font.emplace();
            font->setFamily(QString::fromStdString(*fontFamily));
            font->setPixelSize(pixelSize);
            metrics.emplace(*font);
            if (isInstalled(*font)) {
                // The font Qt draws the family with, without its fallbacks.
                rawFont = QRawFont::fromFont(*font);
            }
        }
    }

    std::optional<std::string> fontFamily;
    // Made only with a family, so that a manager without one needs no font database.
    std::optional<QFont> font;
    std::optional<QFontMetrics> metrics;
    QRawFont rawFont;
};

LocalGlyphRasterizer::LocalGlyphRasterizer(const std::optional<std::string>& fontFamily)
    : impl_(std::make_unique<Impl>(fontFamily)) {}

LocalGlyphRasterizer::~LocalGlyphRasterizer() = default;

bool LocalGlyphRasterizer::canRasterizeGlyph(const FontStack&, GlyphID glyphID) {
    if (!impl_->metrics || !isDrawnLocally(static_cast<char16_t>(glyphID & 0xFFFF))) {
        return false;
    }
    const QChar character = characterOf(glyphID);
    return impl_->metrics->inFont(character) && impl_->rawFont.isValid() &&
           impl_->rawFont.supportsCharacter(character);
}

Glyph LocalGlyphRasterizer::rasterizeGlyph(const FontStack&, GlyphID glyphID) {
    Glyph glyph;
    glyph.id = glyphID;
    if (!impl_->metrics) {
        return glyph;
    }

    const QChar character = characterOf(glyphID);
    const int advance = impl_->metrics->horizontalAdvance(character);
    const int height = impl_->metrics->height();
    glyph.metrics.width = static_cast<std::uint32_t>(std::max(advance, 0));
    glyph.metrics.height = static_cast<std::uint32_t>(std::max(height, 0));
    glyph.metrics.left = 3;
    glyph.metrics.top = -8;
    glyph.metrics.advance = static_cast<std::uint32_t>(std::max(advance, 0));
    if (height <= 0) {
        return glyph;
    }

    QImage image(bitmapWidth, height, QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setFont(*impl_->font);
        painter.setRenderHints(QPainter::TextAntialiasing);
        painter.drawText(QPointF(0, baseline), QString(character));
    }

    const Size size{static_cast<std::uint32_t>(bitmapWidth), static_cast<std::uint32_t>(height)};
    glyph.bitmap = AlphaImage(size);
    // Rows of the image may be padded; the bitmap's are not.
    for (int y = 0; y < height; ++y) {
        std::memcpy(glyph.bitmap.data.get() + static_cast<std::size_t>(y) * bitmapWidth,
                    image.constScanLine(y), bitmapWidth);
    }
    return glyph;
}

} // namespace vlr
