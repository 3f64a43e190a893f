#pragma once

#include <string>

namespace vlr::platform {

// Locale-free string comparison with optional case and diacritic folding. Immutable; shared by the
// expression values that hold it and usable from any thread.
class Collator {
public:
    Collator(bool caseSensitive, bool diacriticSensitive);

    // Negative, zero or positive.
    int compare(const std::string& lhs, const std::string& rhs) const;

    bool isCaseSensitive() const { return caseSensitive_; }
    bool isDiacriticSensitive() const { return diacriticSensitive_; }

private:
    bool caseSensitive_;
    bool diacriticSensitive_;
};

// The text with the accents of each character removed; characters without accents keep their bytes.
std::string unaccent(const std::string& text);

} // namespace vlr::platform
