#include "style_image.hpp"

#include <cstring>

namespace QVellora {

std::unique_ptr<vlr::style::Image> toStyleImage(const QString& id, const QImage& image) {
    // The byte-ordered format is R, G, B, A in memory on every machine.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    vlr::PremultipliedImage pixels(
        {static_cast<std::uint32_t>(rgba.width()), static_cast<std::uint32_t>(rgba.height())});
    const std::size_t rowBytes = pixels.stride();
    for (int y = 0; y < rgba.height(); ++y) {
        std::memcpy(pixels.data.get() + static_cast<std::size_t>(y) * rowBytes, rgba.constScanLine(y),
                    rowBytes);
    }
    return std::make_unique<vlr::style::Image>(id.toStdString(), std::move(pixels), 1.0f);
}

} // namespace QVellora
