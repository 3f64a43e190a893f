#pragma once

#include <vlr/storage/tile_server_options.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlr::util {

// Provider URLs ("<scheme alias>://...") name resources of the configured tile
// server; normalising turns them into server URLs carrying the API key, and
// canonicalising turns server URLs back into key-free provider URLs.

bool isProviderURL(const TileServerOptions& options, const std::string& url);

// "?<parameter>=<key>" when the server wants a key, else empty. The key is
// percent-encoded so that it cannot add parameters of its own.
std::string apiKeyQuery(const TileServerOptions& options, const std::string& apiKey);

// Throws std::runtime_error when the server requires a key and none is set.
std::string normalizeSourceURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey);
std::string normalizeStyleURL(const TileServerOptions& options, const std::string& url,
                              const std::string& apiKey);
std::string normalizeSpriteURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey);
std::string normalizeGlyphsURL(const TileServerOptions& options, const std::string& url,
                               const std::string& apiKey);
std::string normalizeTileURL(const TileServerOptions& options, const std::string& url,
                             const std::string& apiKey);

// The tile-server URL of a provider source URL, without any API key, so that it may be stored
// with what it names; any other URL unchanged. Never throws: nothing, with the reason in error,
// when the URL cannot be expanded.
std::optional<std::string> expandProviderSourceURL(const TileServerOptions& options, const std::string& url,
                                                   std::string& error) noexcept;

// The text with every query parameter of that name removed from the URLs in it, value and all, so
// that error texts quoting a URL carry no API key.
std::string removeURLParameter(const std::string& text, const std::string& name);

bool matchesServerTemplate(const TileServerOptions& options, const std::string& tmpl, const std::string& url);
std::map<std::string, std::string> extractTemplateTokens(const std::string& tmpl, const std::string& url);

std::string canonicalizeSourceURL(const TileServerOptions& options, const std::string& url);
std::string canonicalizeSpriteURL(const TileServerOptions& options, const std::string& url);
std::string canonicalizeGlyphsURL(const TileServerOptions& options, const std::string& url);

// `sourceType` is the style's source type value: vector 0, raster 1,
// raster-dem 2, ...
std::string canonicalizeTileURL(const TileServerOptions& options, const std::string& url,
                                std::uint8_t sourceType, std::uint16_t tileSize);
void canonicalizeTileURLs(const TileServerOptions& options, std::vector<std::string>& tiles,
                          const std::string& sourceURL, std::uint8_t sourceType, std::uint16_t tileSize);

} // namespace vlr::util
