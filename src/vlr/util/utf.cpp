#include <vlr/util/utf.hpp>

#include <QString>

namespace vlr::util {

std::u16string convertUTF8ToUTF16(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(decoded.utf16()),
                          static_cast<std::size_t>(decoded.size()));
}

} // namespace vlr::util
