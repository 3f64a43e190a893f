#include <vlr/platform/collator.hpp>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace vlr::platform {
namespace {

// The root collation order, the same on every device. Tertiary strength tells case apart,
// secondary strength ignores it but still tells accents apart.
const icu::Collator* rootCollator(icu::Collator::ECollationStrength strength) {
    const auto make = [](icu::Collator::ECollationStrength s) -> std::unique_ptr<icu::Collator> {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !collator) {
            return nullptr;
        }
        collator->setStrength(s);
        return collator;
    };
    // Built once; comparing through a const collator is safe from any thread.
    static const std::unique_ptr<icu::Collator> tertiary = make(icu::Collator::TERTIARY);
    static const std::unique_ptr<icu::Collator> secondary = make(icu::Collator::SECONDARY);
    return strength == icu::Collator::TERTIARY ? tertiary.get() : secondary.get();
}

int collate(const std::string& lhs, const std::string& rhs, bool caseSensitive) {
    const icu::Collator* collator =
        rootCollator(caseSensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(lhs.data(), static_cast<int32_t>(lhs.size())),
                                  icu::StringPiece(rhs.data(), static_cast<int32_t>(rhs.size())), status);
        if (U_SUCCESS(status)) {
            return static_cast<int>(result);
        }
    }
    // Without collation data the byte order is the best stable answer.
    const int result = lhs.compare(rhs);
    return (result > 0) - (result < 0);
}

void appendUTF8(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Appends the character without its non-spacing marks; false when there are none to drop, so that
// the caller keeps the original bytes.
bool appendWithoutMarks(std::string& out, UChar32 c, const icu::Normalizer2& nfd) {
    if (c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    icu::UnicodeString decomposition;
    if (u_charType(c) != U_NON_SPACING_MARK && !nfd.getDecomposition(c, decomposition)) {
        return false;
    }
    if (decomposition.isEmpty()) {
        // A lone combining mark.
        decomposition.append(c);
    }
    std::string kept;
    bool dropped = false;
    for (int32_t i = 0; i < decomposition.length(); i = decomposition.moveIndex32(i, 1)) {
        const UChar32 part = decomposition.char32At(i);
        if (u_charType(part) == U_NON_SPACING_MARK) {
            dropped = true;
        } else {
            appendUTF8(kept, part);
        }
    }
    if (!dropped) {
        return false;
    }
    out += kept;
    return true;
}

} // namespace

Collator::Collator(bool caseSensitive, bool diacriticSensitive)
    : caseSensitive_(caseSensitive)
    , diacriticSensitive_(diacriticSensitive) {}

int Collator::compare(const std::string& lhs, const std::string& rhs) const {
    if (diacriticSensitive_) {
        return collate(lhs, rhs, caseSensitive_);
    }
    return collate(unaccent(lhs), unaccent(rhs), caseSensitive_);
}

std::string unaccent(const std::string& text) {
    // Fetched once under the static's guard: ICU builds the instance lazily, and that one-time set-up is
    // then ordered before every use on every thread.
    static const icu::Normalizer2* const nfd = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
        return U_FAILURE(status) ? nullptr : instance;
    }();
    if (!nfd) {
        return text;
    }

    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length;
        UChar32 c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else {
            length = 4;
            c = lead & 0x07;
        }
        if (length > size - i) {
            // A sequence cut short by the end of the text stays as it is.
            out.append(text, i, std::string::npos);
            break;
        }
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if (!appendWithoutMarks(out, c, *nfd)) {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace vlr::platform
