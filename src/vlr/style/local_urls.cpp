/*
 * Tells whether a style came over the network and finds the first URL in a style document that
 * points to local files. The search parses the document, looks at the sprite and glyphs, then goes
 * through the sources, passing each candidate member to localIn.
 */
#include <vlr/style/local_urls.hpp>

#include <rapidjson/document.h>

#include <string_view>

namespace vlr::style {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool isLocal(std::string_view url) {
    return startsWith(url, "file://") || startsWith(url, "mbtiles://") ||
           startsWith(url, "pmtiles://file://");
}

// A string member, or each string of an array member, or each "url" of an array of objects.
std::optional<std::string> localIn(const rapidjson::Value& value) {
    if (value.IsString()) {
        const std::string_view url(value.GetString(), value.GetStringLength());
        return isLocal(url) ? std::optional<std::string>(url) : std::nullopt;
    }
    // The first local URL ends the search. An object that is not inside an array, such as inline
    // GeoJSON under "data", falls through and yields nothing.
    if (value.IsArray()) {
        for (const auto& element : value.GetArray()) {
            const rapidjson::Value* item = &element;
            if (element.IsObject()) {
                const auto url = element.FindMember("url");
                if (url == element.MemberEnd()) {
                    // An object without "url" is skipped, and the elements after it are still
                    // searched.
                    continue;
                }
                item = &url->value;
            }
            if (auto found = localIn(*item)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool isNetworkURL(const std::string& url) {
    return startsWith(url, "http://") || startsWith(url, "https://");
}

std::optional<std::string> findLocalURL(const std::string& styleJSON) {
    rapidjson::Document parsed;
    // The iterative parser keeps its state on the heap, so deep nesting does not use up the call
    // stack while parsing.
    parsed.Parse<rapidjson::kParseIterativeFlag>(styleJSON.data(), styleJSON.size());
    // Looking up members requires an object, so any other root has to leave here.
    if (parsed.HasParseError() || !parsed.IsObject()) {
        return std::nullopt;
    }
    // Read-only: the const iterators compare without ambiguity in C++20.
    const rapidjson::Value& document = parsed;
    // First means first in this search order, not in the text: a local sprite is returned before a
    // local source written above it.
    for (const char* member : {"sprite", "glyphs"}) {
        const auto found = document.FindMember(member);
        if (found != document.MemberEnd()) {
            if (auto url = localIn(found->value)) {
                return url;
            }
        }
    }
    const auto sources = document.FindMember("sources");
    if (sources == document.MemberEnd() || !sources->value.IsObject()) {
        return std::nullopt;
    }
    for (const auto& source : sources->value.GetObject()) {
        if (!source.value.IsObject()) {
            continue;
        }
        // All four members are tried, so a source with network tiles but local "data" is still
        // found.
        for (const char* member : {"url", "tiles", "data", "urls"}) {
            const auto found = source.value.FindMember(member);
            if (found != source.value.MemberEnd()) {
                if (auto url = localIn(found->value)) {
                    return url;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace vlr::style
