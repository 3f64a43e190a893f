/*
 * Changes the case of UTF-8 text through QString, whose Unicode mapping ignores the locale and may
 * change the length.
 */
#include <vlr/platform/string.hpp>

#include <QString>

namespace vlr::platform {

std::string uppercase(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string lowercase(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

} // namespace vlr::platform
