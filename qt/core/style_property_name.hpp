#pragma once

#include <QString>

namespace QVellora {

// A Qt property name or JSON key in camel case as a style names it: lineWidth is line-width;
// an upper-case letter after another gets no hyphen (XMLColor is xmlcolor). Only ASCII names
// pass unchanged.
QString formatPropertyName(const QString& name);

} // namespace QVellora
