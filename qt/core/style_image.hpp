#pragma once

#include <vlr/style/image.hpp>

#include <QImage>
#include <QString>

#include <memory>

namespace QVellora {

// A style image of the id from a non-null image: premultiplied RGBA at pixel ratio 1, not a
// signed-distance field, with no stretch zones, content box or text fit.
std::unique_ptr<vlr::style::Image> toStyleImage(const QString& id, const QImage& image);

} // namespace QVellora
