/*
 * Converts between provider URLs and tile server URLs in both directions, and strips API keys from
 * URLs and free text. On the way out, a Kind is picked for the resource, scheme and domain are
 * checked, and base URL, version, template and key query are joined before expandUrlTemplate fills
 * in the tokens. On the way back, a URL is tested against the template turned into a regular
 * expression, and the values found in its path rebuild the provider form. Tile URLs skip the
 * template and are taken apart by path and query. A URL that does not belong to the server comes
 * back unchanged. Between calls, just the constant token patterns and the per-thread pattern
 * caches persist.
 */
#include <vlr/storage/provider_url.hpp>

#include <cctype>

#include <vlr/util/logging.hpp>
#include <vlr/util/url.hpp>

#include <boost/regex.hpp>

#include <optional>
// libstdc++ 12's regex automaton trips a false -Wmaybe-uninitialized under
// sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <stdexcept>

namespace vlr::util {

namespace {

// Patterns are built from the server options; the URLs they run over come
// from styles and servers. The standard library's matcher recurses once per
// character of the subject and overflows a small worker stack on a long URL;
// Boost's keeps its backtracking state on the heap and gives up with an
// exception on runaway work. Patterns still compile through the standard
// library first, so the same patterns stay valid (Boost alone would also take
// a stray brace as a literal). Each caller keeps its last pattern per thread:
// one template runs over many URLs.
class PatternCache {
public:
    // The pointer refers to the cached pattern, so the next call with another text invalidates it.
    // Null means the text is not a valid pattern.
    const boost::regex* get(const std::string& text) {
        if (!compiled_ || text != text_) {
            text_ = text;
            // Set before compiling, so that an invalid text is remembered too and not compiled
            // again on each call.
            compiled_ = true;
            pattern_.reset();
            try {
                const std::regex check(text);
                pattern_.emplace(text, boost::regex::ECMAScript);
            } catch (const std::exception&) {
                // No valid pattern: it matches nothing.
            }
        }
        return pattern_ ? &*pattern_ : nullptr;
    }

private:
    std::string text_;
    std::optional<boost::regex> pattern_;
    // Tells a fresh cache from one that holds the empty text; comparing text_ alone could not.
    bool compiled_ = false;
};

// What differs between the resource types, so that normalize and canonicalize can serve them all.
// It mostly holds references, so it must not outlive the options it was built from.
struct Kind {
    const std::string& tmpl;
    const std::string& domain;
    const std::optional<std::string>& version;
    const char* invalidMessage;
};

Kind sourceKind(const TileServerOptions& o) {
    return {o.sourceUrlTemplate(), o.sourceDomain(), o.sourceVersion(), "Invalid source URL"};
}
Kind styleKind(const TileServerOptions& o) {
    return {o.styleUrlTemplate(), o.styleDomain(), o.styleVersion(), "Invalid style URL"};
}
Kind spriteKind(const TileServerOptions& o) {
    return {o.spriteUrlTemplate(), o.spriteDomain(), o.spriteVersion(), "Invalid sprite URL"};
}
Kind glyphKind(const TileServerOptions& o) {
    return {o.glyphUrlTemplate(), o.glyphDomain(), o.glyphVersion(), "Invalid glyph URL"};
}
Kind tileKind(const TileServerOptions& o) {
    return {o.tileUrlTemplate(), o.tileDomain(), o.tileVersion(), "Invalid tile URL"};
}

// With isSource set, a missing but required key throws, and an empty configured domain accepts any
// domain in the URL. For the other types a missing key just leaves the query out, and the domain
// must equal the configured one even when that is empty.
std::string normalize(const TileServerOptions& options, const Kind& kind, const std::string& url,
                      const std::string& apiKey, bool isSource) {
    if (!isProviderURL(options, url)) {
        return url;
    }
    if (isSource && options.apiKeyRequired() && apiKey.empty()) {
        throw std::runtime_error("You must provide API key for tile sources");
    }
    const UrlParts parts(url);
    // A foreign domain is logged and the provider URL is returned as it came, so the caller gets
    // no exception here.
    if ((!isSource || !kind.domain.empty()) && segmentOf(url, parts.domain) != kind.domain) {
        Log::record(EventSeverity::Error, Event::ParseStyle, kind.invalidMessage);
        return url;
    }
    std::string tmpl =
        options.baseUrl() + kind.version.value_or("") + kind.tmpl + apiKeyQuery(options, apiKey);
    if (isSource && options.schemeAlias() == "caskel") {
        tmpl += "&secure";
    }
    return expandUrlTemplate(tmpl, url, parts);
}

// The result is built from the scheme alias, configured values and path tokens, so the query, and
// with it a key, is left behind. A URL outside the template is returned whole, query included.
std::string canonicalize(const TileServerOptions& options, const Kind& kind, const std::string& url) {
    if (url.empty() || !matchesServerTemplate(options, kind.tmpl, url)) {
        return url;
    }
    const auto tokens = extractTemplateTokens(kind.tmpl, url);
    std::string result = options.schemeAlias() + "://";
    // A token present in the template wins over the configured domain, even if its value was found
    // empty.
    if (const auto domain = tokens.find("domain"); domain != tokens.end()) {
        result += domain->second;
    } else {
        result += kind.domain;
    }
    result += kind.version.value_or("");
    if (const auto path = tokens.find("path"); path != tokens.end()) {
        result += path->second;
    } else {
        // Without a path token, the pieces are joined in this fixed order, whatever their order in
        // the template.
        for (const char* name : {"directory", "filename", "extension"}) {
            if (const auto token = tokens.find(name); token != tokens.end()) {
                result += token->second;
            }
        }
    }
    return result;
}

} // namespace

// With no alias or base URL configured, nothing counts as a provider URL; an empty alias would
// otherwise make "://" the prefix. The comparison is case-sensitive, and a URL shorter than the
// prefix simply compares unequal.
bool isProviderURL(const TileServerOptions& options, const std::string& url) {
    if (options.schemeAlias().empty() || options.baseUrl().empty()) {
        return false;
    }
    const std::string prefix = options.schemeAlias() + "://";
    return url.compare(0, prefix.size(), prefix) == 0;
}

// A key that is set but not required is not sent. With parameter "key" and key "a&b" the result is
// "?key=a%26b". It starts with '?', so it has to follow a URL part without a query.
std::string apiKeyQuery(const TileServerOptions& options, const std::string& apiKey) {
    if (!options.apiKeyRequired() || options.apiKeyParameter().empty() || apiKey.empty()) {
        return {};
    }
    return "?" + options.apiKeyParameter() + "=" + urlEncode(apiKey);
}

std::string normalizeSourceURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey) {
    return normalize(options, sourceKind(options), url, apiKey, true);
}

// Follows the source rules of normalize, but a missing key is no failure and a foreign domain is
// reported through error. On success error is left untouched.
std::optional<std::string> expandProviderSourceURL(const TileServerOptions& options, const std::string& url,
                                                   std::string& error) noexcept {
    try {
        if (!isProviderURL(options, url)) {
            return url;
        }
        const Kind kind = sourceKind(options);
        const UrlParts parts(url);
        if (!kind.domain.empty() && segmentOf(url, parts.domain) != kind.domain) {
            error = kind.invalidMessage;
            return std::nullopt;
        }
        return expandUrlTemplate(options.baseUrl() + kind.version.value_or("") + kind.tmpl, url, parts);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Invalid source URL";
    }
    return std::nullopt;
}

// Unlike the source variant, this does not throw for a missing key; the same holds for sprites,
// glyphs and tiles below.
std::string normalizeStyleURL(const TileServerOptions& options, const std::string& url,
                              const std::string& apiKey) {
    return normalize(options, styleKind(options), url, apiKey, false);
}

std::string normalizeSpriteURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey) {
    return normalize(options, spriteKind(options), url, apiKey, false);
}

std::string normalizeGlyphsURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey) {
    return normalize(options, glyphKind(options), url, apiKey, false);
}

std::string normalizeTileURL(const TileServerOptions& options, const std::string& url,
                             const std::string& apiKey) {
    return normalize(options, tileKind(options), url, apiKey, false);
}

bool matchesServerTemplate(const TileServerOptions& options, const std::string& tmpl,
                           const std::string& url) {
    if (options.baseUrl().empty() || tmpl.empty()) {
        return false;
    }
    // The match is greedy: everything from the first '{' to the last '}' becomes one group,
    // including literal text between two tokens.
    static const std::regex tokens(R"(\{.+\})");
    thread_local PatternCache cache;
    // The trailing group lets a query follow the template. A template "/{path}.json" becomes
    // "/(.+).json(.*)" after the base URL, and the whole URL has to match.
    const boost::regex* pattern =
        cache.get(options.baseUrl() + std::regex_replace(tmpl, tokens, "(.+)") + "(.*)");
    try {
        return pattern && boost::regex_match(url, *pattern);
    } catch (const std::runtime_error&) {
        // Too much work for one URL: it is not taken for a server URL.
        return false;
    }
}

std::map<std::string, std::string> extractTemplateTokens(const std::string& tmpl, const std::string& url) {
    static const std::regex tokenPattern(R"(\{(domain|path|directory|filename|extension)\})");
    // A vector, not a map, because values are assigned by position: the order of the names in the
    // template must be kept.
    std::vector<std::pair<std::string, std::string>> tokens;
    for (auto it = std::sregex_iterator(tmpl.begin(), tmpl.end(), tokenPattern); it != std::sregex_iterator();
         ++it) {
        tokens.emplace_back((*it)[1].str(), std::string());
    }
    // Separate from the cache in matchesServerTemplate: canonicalize calls both in turn with
    // different patterns, and a shared cache would recompile each time.
    thread_local PatternCache cache;
    if (const boost::regex* pattern = cache.get(std::regex_replace(tmpl, tokenPattern, "(.+)"))) {
        const UrlParts parts(url);
        // The iterators below point into this copy, so it has to outlive the loop.
        const std::string path(segmentOf(url, parts.path));
        try {
            std::size_t next = 0;
            // The n-th match gives its first group to the n-th name. For the template "/v1/{path}"
            // and the URL path "/v1/a/b", path becomes "a/b". Names without a match stay in the
            // result with an empty value.
            for (auto it = boost::sregex_iterator(path.begin(), path.end(), *pattern);
                 it != boost::sregex_iterator() && next < tokens.size(); ++it, ++next) {
                if (it->size() > 1 && (*it)[1].length() > 0) {
                    tokens[next].second = (*it)[1].str();
                }
            }
        } catch (const std::runtime_error&) {
            // Too much work for one URL: the names keep what they have.
        }
    }
    std::map<std::string, std::string> result;
    for (auto& [name, value] : tokens) {
        // emplace does not overwrite, so a name that occurs twice in the template keeps its first
        // value.
        result.emplace(std::move(name), std::move(value));
    }
    return result;
}

std::string canonicalizeSourceURL(const TileServerOptions& options, const std::string& url) {
    return canonicalize(options, sourceKind(options), url);
}

std::string canonicalizeSpriteURL(const TileServerOptions& options, const std::string& url) {
    return canonicalize(options, spriteKind(options), url);
}

std::string canonicalizeGlyphsURL(const TileServerOptions& options, const std::string& url) {
    return canonicalize(options, glyphKind(options), url);
}

std::string canonicalizeTileURL(const TileServerOptions& options, const std::string& url,
                                std::uint8_t sourceType, std::uint16_t tileSize) {
    const UrlParts parts(url);
    const UrlPathParts pathParts(url, parts.path.first, parts.path.second);

    if (options.schemeAlias() == "caskel") {
        std::string domain(segmentOf(url, parts.domain));
        // Compares ".cn" hosts as if they were ".com". The search resumes 4 characters on, just
        // past the inserted ".com".
        for (std::size_t at = domain.find(".cn"); at != std::string::npos; at = domain.find(".cn", at + 4)) {
            domain.replace(at, 3, ".com");
        }
        const std::string& base = options.baseUrl();
        std::string baseDomain(segmentOf(base, UrlParts(base).domain));
        const std::size_t last = baseDomain.rfind('.');
        // Reduces the base domain to its last two labels: "api.tiles.com" has dots at 9 and 3 and
        // becomes "tiles.com", while "tiles.com" stays. Requiring last > 0 keeps last - 1 from
        // wrapping around.
        if (last != std::string::npos && last > 0) {
            const std::size_t secondLast = baseDomain.rfind('.', last - 1);
            if (secondLast != std::string::npos) {
                baseDomain = baseDomain.substr(secondLast + 1);
            }
        }
        if (!domain.ends_with(baseDomain)) {
            return url;
        }
    }
    // The second member is a length. The extension includes its dot, so a length of 1 would be a
    // dot alone.
    if (pathParts.filename.second == 0 || pathParts.extension.second <= 1) {
        return url;
    }

    std::string result = options.schemeAlias() + "://" + options.tileDomain();
    const std::string_view directory = segmentOf(url, pathParts.directory);
    // The version is cut off the directory by length, without comparing the text: with version
    // "/v4", "/v4/a/" becomes "/a/". The minimum below keeps substr from throwing when the
    // directory is shorter.
    const std::size_t versionLength = options.tileVersion() ? options.tileVersion()->size() : 0;
    result.append(directory.substr(std::min(versionLength, directory.size())));
    result.append(segmentOf(url, pathParts.filename));
    if (sourceType == 1 || sourceType == 2) {
        result += tileSize == 512 ? "@2x" : "{ratio}";
    }
    result.append(segmentOf(url, pathParts.extension));

    // Copies the query without the key: with parameter "key", "?key=K&a=1&b=2" becomes "?a=1&b=2".
    // The prefix includes '=', so "keys=1" is kept. If the key was the sole parameter, no '?' is
    // left either.
    if (parts.query.second > 1) {
        const std::string keyPrefix = options.apiKeyParameter() + "=";
        const std::string_view query = segmentOf(url, parts.query).substr(1);
        bool first = true;
        std::size_t start = 0;
        // start may equal the size once, after a trailing '&', which keeps the empty last
        // parameter. The final step sets start to size + 1 and ends the loop.
        while (start <= query.size()) {
            std::size_t end = query.find('&', start);
            if (end == std::string_view::npos) {
                end = query.size();
            }
            const std::string_view parameter = query.substr(start, end - start);
            if (!parameter.starts_with(keyPrefix)) {
                result += first ? '?' : '&';
                result.append(parameter);
                first = false;
            }
            start = end + 1;
        }
    }
    return result;
}

// Rewrites the list in place, but only when the source itself belongs to the tile server; tiles of
// other sources stay as they are.
void canonicalizeTileURLs(const TileServerOptions& options, std::vector<std::string>& tiles,
                          const std::string& sourceURL, std::uint8_t sourceType, std::uint16_t tileSize) {
    if (!isProviderURL(options, sourceURL) &&
        !matchesServerTemplate(options, options.sourceUrlTemplate(), sourceURL)) {
        return;
    }
    for (auto& tile : tiles) {
        tile = canonicalizeTileURL(options, tile, sourceType, tileSize);
    }
}

std::string removeURLParameter(const std::string& text, const std::string& name) {
    if (name.empty()) {
        return text;
    }
    // The URL may sit inside a sentence, quotes, markup or brackets, so these characters end a
    // value as well as '&' and '#'. The cast is needed because isspace is undefined for negative
    // char values.
    const auto endsValue = [](char c) {
        return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
               c == ']' || std::isspace(static_cast<unsigned char>(c));
    };
    std::string result = text;
    std::size_t from = 0;
    while (from < result.size()) {
        const std::size_t at = result.find(name + "=", from);
        if (at == std::string::npos) {
            break;
        }
        // Without a separator in front, this is the tail of a longer name, such as "key=" in
        // "monkey=", or plain text. The search goes on one character later.
        if (at == 0 || (result[at - 1] != '?' && result[at - 1] != '&')) {
            from = at + 1;
            continue;
        }
        std::size_t end = at + name.size() + 1;
        while (end < result.size() && !endsValue(result[end])) {
            ++end;
        }
        const std::size_t separator = at - 1;
        // "?key=K&a=1" must keep its '?', so the name, value and following '&' go, leaving "?a=1".
        // The search resumes at the same place because the next parameter, now there, may have the
        // same name.
        if (result[separator] == '?' && end < result.size() && result[end] == '&') {
            // The next parameter becomes the first.
            result.erase(at, end + 1 - at);
            from = at;
        } else {
            // Here the separator goes with the value: "?a=1&key=K#f" becomes "?a=1#f", and a lone
            // "?key=K" vanishes entirely. Resuming at the separator's position still finds a
            // repeated parameter right behind it.
            result.erase(separator, end - separator);
            from = separator;
        }
    }
    return result;
}

} // namespace vlr::util
