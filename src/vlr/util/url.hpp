#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlr::util {

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string urlEncode(std::string_view text);
// Decodes "%hh" escapes; a "%" without two hexadecimal digits is kept as is.
std::string urlDecode(std::string_view text);

// (offset, length) into the string the segment was computed from; only valid
// for that string.
using UrlSegment = std::pair<std::size_t, std::size_t>;

struct UrlParts {
    explicit UrlParts(std::string_view url) noexcept;

    UrlSegment query;
    UrlSegment scheme;
    UrlSegment domain;
    UrlSegment path;
};

struct UrlPathParts {
    UrlPathParts(std::string_view url, std::size_t offset, std::size_t length) noexcept;

    UrlSegment directory;
    UrlSegment extension;
    UrlSegment filename;
};

inline std::string_view segmentOf(std::string_view text, const UrlSegment& segment) {
    return text.substr(segment.first, segment.second);
}

// Walks a "{token}" template: text outside braces is copied, each token is
// offered to `replace`, which appends its value and returns true, or returns
// false to keep the token with its braces. An unclosed "{" is copied as is.
void replaceTokens(std::string_view tmpl, std::string& out,
                   const std::function<bool(std::string_view token, std::string& out)>& replace);

std::string expandUrlTemplate(std::string_view tmpl, std::string_view url, const UrlParts& parts);

// Takes every "name=value" query parameter with one of the names (ASCII case ignored) out of the
// URLs that stand anywhere in the text, with its separator; a value ends at "&", "#", white space
// or a quote.
std::string removeQueryParameters(std::string_view text, const std::vector<std::string>& names);

} // namespace vlr::util
