/*
 * Puts a hyphen between a lower-case letter or digit and the capital after it, then lower-cases:
 * fillOpacity becomes fill-opacity.
 */
#include "style_property_name.hpp"

#include <QRegularExpression>

namespace QVellora {

QString formatPropertyName(const QString& name) {
    static const QRegularExpression camelCase(QStringLiteral("([a-z0-9])([A-Z])"));
    QString hyphenated = name;
    hyphenated.replace(camelCase, QStringLiteral("\\1-\\2"));
    return QString::fromUtf8(hyphenated.toLower().toLatin1());
}

} // namespace QVellora
