/*
 * Holds the type of a style source: setType keeps the first non-empty value and ignores whatever
 * comes after it.
 */
#include <QVellora/source_parameter.hpp>

namespace QVellora {

SourceParameter::SourceParameter(QObject* parent)
    : StyleParameter(parent) {}

SourceParameter::~SourceParameter() = default;

QString SourceParameter::type() const {
    return type_;
}

void SourceParameter::setType(const QString& type) {
    if (type_.isEmpty()) {
        type_ = type;
    }
}

} // namespace QVellora
