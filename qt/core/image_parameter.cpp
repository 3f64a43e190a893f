/*
 * Keeps an image's source and emits sourceUpdated() after storing a different value; setting an
 * equal one does nothing.
 */
#include <QVellora/image_parameter.hpp>

namespace QVellora {

ImageParameter::ImageParameter(QObject* parent)
    : StyleParameter(parent) {}

ImageParameter::~ImageParameter() = default;

QString ImageParameter::source() const {
    return source_;
}

void ImageParameter::setSource(const QString& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    emit sourceUpdated();
}

} // namespace QVellora
