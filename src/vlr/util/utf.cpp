#include <vlr/util/utf.hpp>

#include <QString>

namespace vlr::util {
namespace {

std::u16string decodedByQt(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(decoded.utf16()),
                          static_cast<std::size_t>(decoded.size()));
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Code points whose handling by Qt's decoder is not the plain one: a byte-order mark it may strip,
// and the noncharacters.
bool decodedSpecially(char32_t codePoint) {
    return codePoint == 0xFEFF || (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) ||
           (codePoint & 0xFFFE) == 0xFFFE;
}

} // namespace

std::u16string convertUTF8ToUTF16(const std::string& text) {
    // Labels are short and nearly always well formed: they are decoded here without the detour
    // through a QString. Anything the decoder would have to repair or treat specially goes to Qt
    // whole, so that the result is Qt's in every case.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // A code unit never takes fewer bytes than one.
    std::u16string result(size, u'\0');
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            result[out++] = lead;
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        std::size_t length = 0;
        // The bounds on the second byte rule out overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return decodedByQt(text);
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return decodedByQt(text);
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) {
                return decodedByQt(text);
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        if (decodedSpecially(codePoint)) {
            return decodedByQt(text);
        }
        if (codePoint >= 0x10000) {
            const char32_t offset = codePoint - 0x10000;
            result[out++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            result[out++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            result[out++] = static_cast<char16_t>(codePoint);
        }
        i += length;
    }
    result.resize(out);
    return result;
}

} // namespace vlr::util
