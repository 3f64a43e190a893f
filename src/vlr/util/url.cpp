/*
 * Splits URLs into segments, fills templates from them, and escapes, unescapes or strips parts of
 * text. Segments are offset and length pairs, so nothing is copied, but they must be read with the
 * string they were cut from. UrlParts finds the pieces of a whole URL; expandUrlTemplate cuts its
 * path further with UrlPathParts, feeds both to replaceTokens and then carries the query over.
 */
#include <vlr/util/url.hpp>

#include <algorithm>

namespace vlr::util {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Last position of `c` in [begin, end), or npos.
std::size_t lastOf(std::string_view text, char c, std::size_t begin, std::size_t end) {
    // i stands one past the position tested, so the unsigned counter can stop at begin = 0 without
    // wrapping.
    for (std::size_t i = end; i > begin; --i) {
        if (text[i - 1] == c) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string urlEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            // char may be signed; without the cast, a byte such as 0xC3 could give a negative
            // index instead of the digits "c3".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
    }
    return out;
}

std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" the test is 2 < 3, while "%4" is copied
        // literally.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hexValue(text[i + 1]) : -1;
        const int low = escape ? hexValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>((high << 4) | low);
            // The loop's own increment passes the third character. Decoded output is not read
            // again, so "%2541" becomes "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

UrlParts::UrlParts(std::string_view url) noexcept {
    const std::size_t hash = url.find('#');
    const std::size_t question = url.find('?');
    // A "?" behind the "#" belongs to the fragment and starts no query.
    if (question != std::string_view::npos && (hash == std::string_view::npos || hash > question)) {
        const std::size_t end = hash == std::string_view::npos ? url.size() : hash;
        query = {question, end - question};
    } else {
        // Even an empty query needs its offset, as that is where the path ends.
        query = {hash == std::string_view::npos ? url.size() : hash, 0};
    }
    const std::size_t scope = query.first;

    scheme = {0, 0};
    if (scope > 0 && isAlpha(url[0])) {
        std::size_t i = 1;
        while (i < scope &&
               (isAlpha(url[i]) || isDigit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
            ++i;
        }
        // Without the colon the leading letters are no scheme, and the domain search starts at
        // offset 0.
        if (i < scope && url[i] == ':') {
            scheme = {0, i};
        }
    }

    // In a data URL the domain is the media type and the path is the content behind the comma:
    // "data:image/png,AB" gives "image/png" and "AB".
    const bool isData = segmentOf(url, scheme) == "data";
    std::size_t start = scheme.second;
    while (start < scope && (url[start] == ':' || url[start] == '/')) {
        ++start;
    }
    std::size_t end = start;
    const char stop = isData ? ',' : '/';
    while (end < scope && url[end] != stop) {
        ++end;
    }
    domain = {start, end - start};

    const std::size_t pathStart = isData ? end + 1 : end;
    // Happens for a data URL without a comma, where end + 1 would lie past the scope.
    if (pathStart > scope) {
        path = {scope, 0};
    } else {
        path = {pathStart, scope - pathStart};
    }
}

UrlPathParts::UrlPathParts(std::string_view url, std::size_t offset, std::size_t length) noexcept {
    const std::size_t end = std::min(offset + length, url.size());
    const std::size_t slash = lastOf(url, '/', offset, end);
    const std::size_t directoryEnd = slash == std::string_view::npos ? offset : slash + 1;
    directory = {offset, directoryEnd - offset};

    std::size_t dot = lastOf(url, '.', 0, end);
    if (dot != std::string_view::npos && dot >= 3 && url.substr(dot - 3, 3) == "@2x") {
        dot -= 3;
    }
    // A dot before the last slash belongs to a directory: "v1.2/tile" has an empty extension,
    // placed at the end so that the filename runs up to it.
    if (dot == std::string_view::npos || dot < directoryEnd) {
        extension = {end, 0};
    } else {
        extension = {dot, end - dot};
    }
    filename = {directoryEnd, extension.first - directoryEnd};
}

void replaceTokens(std::string_view tmpl, std::string& out,
                   const std::function<bool(std::string_view token, std::string& out)>& replace) {
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t open = tmpl.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(tmpl.substr(pos));
            return;
        }
        out.append(tmpl.substr(pos, open - pos));
        const std::size_t next = tmpl.find_first_of("{}", open + 1);
        if (next == std::string_view::npos) {
            out.append(tmpl.substr(open));
            return;
        }
        // A second "{" before any "}" makes the first one plain text: "{a{b}" copies "{a" and then
        // offers "b".
        if (tmpl[next] == '{') {
            out.append(tmpl.substr(open, next - open));
            pos = next;
            continue;
        }
        const std::string_view token = tmpl.substr(open + 1, next - open - 1);
        // A callback that returns false should have appended nothing, or its text would precede
        // the kept token.
        if (!replace(token, out)) {
            out.append(tmpl.substr(open, next - open + 1));
        }
        // Scanning goes on in the template, not in the output, so braces inside a replaced value
        // are not expanded.
        pos = next + 1;
    }
}

// The parts must have been computed from this same url, as their offsets are applied to it.
// Unknown tokens stay in the result with their braces.
std::string expandUrlTemplate(std::string_view tmpl, std::string_view url, const UrlParts& parts) {
    std::string out;
    const UrlPathParts pathParts(url, parts.path.first, parts.path.second);
    replaceTokens(tmpl, out, [&](std::string_view token, std::string& result) {
        const UrlSegment* segment = nullptr;
        if (token == "scheme") {
            segment = &parts.scheme;
        } else if (token == "domain") {
            segment = &parts.domain;
        } else if (token == "path") {
            segment = &parts.path;
        } else if (token == "directory") {
            segment = &pathParts.directory;
        } else if (token == "filename") {
            segment = &pathParts.filename;
        } else if (token == "extension") {
            segment = &pathParts.extension;
        } else {
            return false;
        }
        result.append(segmentOf(url, *segment));
        return true;
    });
    // A length of 1 is a lone "?", which adds nothing. With "?a=b", an output already holding
    // "?k=1" ends in "?k=1&a=b"; otherwise "?a=b" is appended.
    if (parts.query.second > 1) {
        const bool hadQuery = out.find('?') != std::string::npos;
        const std::string_view query = segmentOf(url, parts.query);
        out += hadQuery ? '&' : '?';
        out.append(query.substr(1));
    }
    return out;
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool endsValue(char c) {
    return c == '&' || c == '#' || c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Names are compared as written, without percent-decoding. After a removal the position stays put,
// so the separator that moved there is examined next.
std::string removeQueryParameters(std::string_view text, const std::vector<std::string>& names) {
    std::string out(text);
    std::size_t at = 0;
    while ((at = out.find_first_of("?&", at)) != std::string::npos) {
        const std::size_t nameStart = at + 1;
        // For a parameter without a value this finds a later "=": in "?a&key=1" the name first
        // reads "a&key" and does not match, then the search moves to "&" and finds "key".
        const std::size_t equals = out.find('=', nameStart);
        bool matched = false;
        if (equals != std::string::npos) {
            const std::string_view name = std::string_view(out).substr(nameStart, equals - nameStart);
            for (const std::string& secret : names) {
                matched = matched || equalsIgnoringCase(name, secret);
            }
        }
        if (!matched) {
            ++at;
            continue;
        }
        std::size_t end = equals + 1;
        while (end < out.size() && !endsValue(out[end])) {
            ++end;
        }
        if (out[at] == '?' && end < out.size() && out[end] == '&') {
            // "?key=v&next" keeps its "?" for the next parameter.
            out.erase(nameStart, end + 1 - nameStart);
        } else {
            // Here the separator goes too: "?a=2&key=1#f" becomes "?a=2#f", and a sole "?key=1"
            // vanishes entirely.
            out.erase(at, end - at);
        }
    }
    return out;
}

} // namespace vlr::util
