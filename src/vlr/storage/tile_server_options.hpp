/*
 * Declares a value that describes a tile service. Code starts from a preset or an empty object,
 * adjusts it through setters that can be chained, and reads it back through getters. For each
 * resource kind there are single setters and one that replaces template, domain and version
 * together.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// One tile service: its server, the scheme alias of its provider URLs and the
// server path template of each resource kind. A value type.
class TileServerOptions {
public:
    // One entry of the style list. The presets write url with the service's own scheme alias
    // rather than as a web address.
    struct DefaultStyle {
        std::string url;
        std::string name;
        std::int32_t version = 0;
    };

    // Starts with empty strings and lists, no versions and no key required; it names no server
    // until setBaseUrl is called.
    TileServerOptions();
    TileServerOptions(const TileServerOptions& other);
    // Not noexcept, because it allocates. A growing std::vector of these objects therefore copies
    // them instead of moving them.
    TileServerOptions(TileServerOptions&& other);
    TileServerOptions& operator=(const TileServerOptions& other);
    TileServerOptions& operator=(TileServerOptions&& other);
    ~TileServerOptions();

    // Each call builds a new object, so changing the result does not affect later callers.
    static TileServerOptions velloraDefaults();
    static TileServerOptions caskelDefaults();
    static TileServerOptions mapTilerDefaults();

    // The reference points into this object: a later setter changes what it shows, and copy
    // assignment or destruction leaves it dangling.
    const std::string& baseUrl() const;
    TileServerOptions& setBaseUrl(std::string value);
    const std::optional<std::string>& apiVersionPrefix() const;
    TileServerOptions& setApiVersionPrefix(std::optional<std::string> value);
    const std::string& schemeAlias() const;
    TileServerOptions& setSchemeAlias(std::string value);

    const std::string& sourceUrlTemplate() const;
    const std::string& sourceDomain() const;
    const std::optional<std::string>& sourceVersion() const;
    TileServerOptions& setSourceUrlTemplate(std::string value);
    TileServerOptions& setSourceDomain(std::string value);
    // Pass nullopt to remove the version; an empty string would count as a version that is set.
    TileServerOptions& setSourceVersion(std::optional<std::string> value);
    // Equals calling the three single setters in turn. Use those to change one part and keep the
    // others.
    TileServerOptions& setSourceTemplate(std::string tmpl, std::string domain,
                                         std::optional<std::string> version);

    const std::string& styleUrlTemplate() const;
    const std::string& styleDomain() const;
    const std::optional<std::string>& styleVersion() const;
    TileServerOptions& setStyleUrlTemplate(std::string value);
    TileServerOptions& setStyleDomain(std::string value);
    TileServerOptions& setStyleVersion(std::optional<std::string> value);
    TileServerOptions& setStyleTemplate(std::string tmpl, std::string domain,
                                        std::optional<std::string> version);

    const std::string& spriteUrlTemplate() const;
    const std::string& spriteDomain() const;
    const std::optional<std::string>& spriteVersion() const;
    TileServerOptions& setSpriteUrlTemplate(std::string value);
    TileServerOptions& setSpriteDomain(std::string value);
    TileServerOptions& setSpriteVersion(std::optional<std::string> value);
    TileServerOptions& setSpriteTemplate(std::string tmpl, std::string domain,
                                         std::optional<std::string> version);

    const std::string& glyphUrlTemplate() const;
    const std::string& glyphDomain() const;
    const std::optional<std::string>& glyphVersion() const;
    TileServerOptions& setGlyphUrlTemplate(std::string value);
    TileServerOptions& setGlyphDomain(std::string value);
    TileServerOptions& setGlyphVersion(std::optional<std::string> value);
    TileServerOptions& setGlyphTemplate(std::string tmpl, std::string domain,
                                        std::optional<std::string> version);

    const std::string& tileUrlTemplate() const;
    const std::string& tileDomain() const;
    const std::optional<std::string>& tileVersion() const;
    TileServerOptions& setTileUrlTemplate(std::string value);
    TileServerOptions& setTileDomain(std::string value);
    TileServerOptions& setTileVersion(std::optional<std::string> value);
    TileServerOptions& setTileTemplate(std::string tmpl, std::string domain,
                                       std::optional<std::string> version);

    const std::string& apiKeyParameter() const;
    TileServerOptions& setApiKeyParameter(std::string value);
    // Independent of apiKeyParameter: setting one does not change or check the other.
    bool apiKeyRequired() const;
    TileServerOptions& setApiKeyRequired(bool value);

    const std::vector<DefaultStyle>& defaultStyles() const;
    TileServerOptions& setDefaultStyles(std::vector<DefaultStyle> value);
    // Meant to equal the name of an entry in defaultStyles. Replacing the list leaves this name as
    // it was, so set both together.
    const std::string& defaultStyleName() const;
    TileServerOptions& setDefaultStyleName(std::string value);

    // Only declared here, so fields can be added to it without changing the size of this class.
    class Impl;

private:
    // Never null: each constructor allocates one, and moving transfers the contents but not the
    // pointer.
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
