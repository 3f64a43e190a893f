#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlr::http {

// The codings the HTTP client offers in Accept-Encoding and can undo.
enum class ContentCoding { Identity, Gzip, Deflate };

// The coding a Content-Encoding header names; nothing for one never offered.
std::optional<ContentCoding> parseContentCoding(std::string_view header);

// Undoes the coding of a whole body. Every member of a multi-member gzip body
// is read. Throws std::runtime_error when the stream is damaged or cut short,
// and when the decoded bytes would exceed `limit`.
std::string decodeContent(ContentCoding coding, std::string_view body, std::size_t limit);

} // namespace vlr::http
