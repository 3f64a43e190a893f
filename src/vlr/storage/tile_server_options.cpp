/*
 * Stores the description of one tile service and supplies three ready-made ones. Values live in an
 * Impl owned by each object; a macro generates most getters and setters, and the group setters
 * write a template, domain and version together. The presets start from an empty object and fill
 * it through one chain of setters. Templates are stored with their tokens in braces intact, since
 * no expansion happens here.
 */
#include <vlr/storage/tile_server_options.hpp>

namespace vlr {

// Each field must carry the same name as its getter, because the macro below uses one name for
// both.
class TileServerOptions::Impl {
public:
    std::string baseUrl;
    // An empty optional means that no prefix was set, which callers can tell apart from a prefix
    // that is an empty string. None of the three presets sets it.
    std::optional<std::string> apiVersionPrefix;
    std::string schemeAlias;
    // Sources, styles, sprites, glyphs and tiles each have the same three fields: a path template,
    // a domain and an optional version.
    std::string sourceUrlTemplate;
    std::string sourceDomain;
    std::optional<std::string> sourceVersion;
    std::string styleUrlTemplate;
    std::string styleDomain;
    std::optional<std::string> styleVersion;
    std::string spriteUrlTemplate;
    std::string spriteDomain;
    std::optional<std::string> spriteVersion;
    std::string glyphUrlTemplate;
    std::string glyphDomain;
    std::optional<std::string> glyphVersion;
    std::string tileUrlTemplate;
    std::string tileDomain;
    std::optional<std::string> tileVersion;
    std::string apiKeyParameter;
    bool apiKeyRequired = false;
    std::vector<DefaultStyle> defaultStyles;
    // Refers to an entry of defaultStyles by its name, not by its URL or index. Nothing checks
    // that such an entry exists.
    std::string defaultStyleName;
};

TileServerOptions::TileServerOptions()
    : impl_(std::make_unique<Impl>()) {}
TileServerOptions::TileServerOptions(const TileServerOptions& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
// The source keeps its own Impl, emptied or not, so its getters never meet a null pointer. The
// allocation can throw, so this is not noexcept.
TileServerOptions::TileServerOptions(TileServerOptions&& other)
    : impl_(std::make_unique<Impl>(std::move(*other.impl_))) {}
TileServerOptions& TileServerOptions::operator=(const TileServerOptions& other) {
    if (this != &other) {
        // The new Impl is fully built before it replaces the old one, so an exception leaves the
        // object as it was. References handed out by getters before this point become invalid.
        impl_ = std::make_unique<Impl>(*other.impl_);
    }
    return *this;
}
// Reuses the existing Impl and therefore allocates no new one. The self test matters because
// moving a string or vector onto itself leaves its value unspecified.
TileServerOptions& TileServerOptions::operator=(TileServerOptions&& other) {
    if (this != &other) {
        *impl_ = std::move(*other.impl_);
    }
    return *this;
}
// Impl is only declared in the header, so the destructor has to be generated here, where its size
// and members are known.
TileServerOptions::~TileServerOptions() = default;

// Defines one getter and one setter. With baseUrl and setBaseUrl, the getter returns
// impl_->baseUrl by reference and the setter moves its argument into that field. A Type containing
// a top-level comma, such as a map, would be split into two macro arguments and needs an alias
// first.
#define VLR_TILE_SERVER_FIELD(Type, getter, setter)                                                          \
    const Type& TileServerOptions::getter() const {                                                          \
        return impl_->getter;                                                                                \
    }                                                                                                        \
    TileServerOptions& TileServerOptions::setter(Type value) {                                               \
        impl_->getter = std::move(value);                                                                    \
        return *this;                                                                                        \
    }

// A new field needs a member in Impl, a line here and both declarations in the header. Types
// nested in the class must be qualified, because the getter's return type is read before the class
// scope is entered.
VLR_TILE_SERVER_FIELD(std::string, baseUrl, setBaseUrl)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, apiVersionPrefix, setApiVersionPrefix)
VLR_TILE_SERVER_FIELD(std::string, schemeAlias, setSchemeAlias)
VLR_TILE_SERVER_FIELD(std::string, sourceUrlTemplate, setSourceUrlTemplate)
VLR_TILE_SERVER_FIELD(std::string, sourceDomain, setSourceDomain)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, sourceVersion, setSourceVersion)
VLR_TILE_SERVER_FIELD(std::string, styleUrlTemplate, setStyleUrlTemplate)
VLR_TILE_SERVER_FIELD(std::string, styleDomain, setStyleDomain)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, styleVersion, setStyleVersion)
VLR_TILE_SERVER_FIELD(std::string, spriteUrlTemplate, setSpriteUrlTemplate)
VLR_TILE_SERVER_FIELD(std::string, spriteDomain, setSpriteDomain)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, spriteVersion, setSpriteVersion)
VLR_TILE_SERVER_FIELD(std::string, glyphUrlTemplate, setGlyphUrlTemplate)
VLR_TILE_SERVER_FIELD(std::string, glyphDomain, setGlyphDomain)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, glyphVersion, setGlyphVersion)
VLR_TILE_SERVER_FIELD(std::string, tileUrlTemplate, setTileUrlTemplate)
VLR_TILE_SERVER_FIELD(std::string, tileDomain, setTileDomain)
VLR_TILE_SERVER_FIELD(std::optional<std::string>, tileVersion, setTileVersion)
VLR_TILE_SERVER_FIELD(std::string, apiKeyParameter, setApiKeyParameter)
VLR_TILE_SERVER_FIELD(std::vector<TileServerOptions::DefaultStyle>, defaultStyles, setDefaultStyles)
VLR_TILE_SERVER_FIELD(std::string, defaultStyleName, setDefaultStyleName)

#undef VLR_TILE_SERVER_FIELD

bool TileServerOptions::apiKeyRequired() const {
    // Written by hand because a bool is returned by value, while the macro returns a reference.
    return impl_->apiKeyRequired;
}

TileServerOptions& TileServerOptions::setApiKeyRequired(bool value) {
    impl_->apiKeyRequired = value;
    return *this;
}

// Replaces all three source fields at once, so a template is never left with the domain or version
// of an earlier one. Passing nullopt clears a version that was set before. The style, sprite,
// glyph and tile variants below follow the same rule.
TileServerOptions& TileServerOptions::setSourceTemplate(std::string tmpl, std::string domain,
                                                        std::optional<std::string> version) {
    impl_->sourceUrlTemplate = std::move(tmpl);
    impl_->sourceDomain = std::move(domain);
    impl_->sourceVersion = std::move(version);
    return *this;
}

TileServerOptions& TileServerOptions::setStyleTemplate(std::string tmpl, std::string domain,
                                                       std::optional<std::string> version) {
    impl_->styleUrlTemplate = std::move(tmpl);
    impl_->styleDomain = std::move(domain);
    impl_->styleVersion = std::move(version);
    return *this;
}

TileServerOptions& TileServerOptions::setSpriteTemplate(std::string tmpl, std::string domain,
                                                        std::optional<std::string> version) {
    impl_->spriteUrlTemplate = std::move(tmpl);
    impl_->spriteDomain = std::move(domain);
    impl_->spriteVersion = std::move(version);
    return *this;
}

TileServerOptions& TileServerOptions::setGlyphTemplate(std::string tmpl, std::string domain,
                                                       std::optional<std::string> version) {
    impl_->glyphUrlTemplate = std::move(tmpl);
    impl_->glyphDomain = std::move(domain);
    impl_->glyphVersion = std::move(version);
    return *this;
}

TileServerOptions& TileServerOptions::setTileTemplate(std::string tmpl, std::string domain,
                                                      std::optional<std::string> version) {
    impl_->tileUrlTemplate = std::move(tmpl);
    impl_->tileDomain = std::move(domain);
    impl_->tileVersion = std::move(version);
    return *this;
}

// A service that needs no key and sets no version for any resource kind. The single default style
// uses the scheme alias set here and the style domain maps in its URL, so changing either means
// changing that URL too.
TileServerOptions TileServerOptions::velloraDefaults() {
    TileServerOptions options;
    options.setBaseUrl("https://demotiles.vellora.org")
        .setSchemeAlias("vellora")
        .setApiKeyParameter("")
        .setApiKeyRequired(false)
        .setSourceTemplate("/tiles/{domain}.json", "", std::nullopt)
        .setStyleTemplate("{path}.json", "maps", std::nullopt)
        .setSpriteTemplate("/{path}/sprite{scale}.{format}", "", std::nullopt)
        .setGlyphTemplate("/font/{fontstack}/{start}-{end}.pbf", "fonts", std::nullopt)
        .setTileTemplate("/{path}", "tiles", std::nullopt)
        .setDefaultStyles({{"vellora://maps/style", "Basic", 1}})
        .setDefaultStyleName("Basic");
    // Returning the local by name lets it be moved or built in place. Returning the chain directly
    // would copy every field, since the setters yield a reference.
    return options;
}

// A service that requires a key, sent under the parameter access_token. Sources and tiles carry
// /v4 as a separate version, while styles, sprites and glyphs have /v1 written into their
// templates, so the two are changed in different places. The version of each default style repeats
// the number at the end of its URL: streets-v11 has 11, light-v10 has 10. Raising one means
// editing both.
TileServerOptions TileServerOptions::caskelDefaults() {
    TileServerOptions options;
    options.setBaseUrl("https://api.caskel.com")
        .setSchemeAlias("caskel")
        .setApiKeyParameter("access_token")
        .setApiKeyRequired(true)
        .setSourceTemplate("/{domain}.json", "", "/v4")
        .setStyleTemplate("/styles/v1{path}", "styles", std::nullopt)
        .setSpriteTemplate("/styles/v1{directory}{filename}/sprite{extension}", "sprites", std::nullopt)
        .setGlyphTemplate("/fonts/v1{path}", "fonts", std::nullopt)
        .setTileTemplate("{path}", "tiles", "/v4")
        .setDefaultStyles({
            {"caskel://styles/caskel/streets-v11", "Streets", 11},
            {"caskel://styles/caskel/outdoors-v11", "Outdoors", 11},
            {"caskel://styles/caskel/light-v10", "Light", 10},
            {"caskel://styles/caskel/dark-v10", "Dark", 10},
            {"caskel://styles/caskel/satellite-v9", "Satellite", 9},
            {"caskel://styles/caskel/satellite-streets-v11", "Satellite Streets", 11},
        })
        .setDefaultStyleName("Streets");
    return options;
}

// This one also requires a key, under the parameter key, but sets no separate version for any
// kind. Its style URLs carry no version suffix either, and every entry is listed as version 1. The
// default name Streets must keep matching the name of the first entry if that is renamed.
TileServerOptions TileServerOptions::mapTilerDefaults() {
    TileServerOptions options;
    options.setBaseUrl("https://api.maptiler.com")
        .setSchemeAlias("maptiler")
        .setApiKeyParameter("key")
        .setApiKeyRequired(true)
        .setSourceTemplate("/tiles{path}/tiles.json", "sources", std::nullopt)
        .setStyleTemplate("/maps{path}/style.json", "maps", std::nullopt)
        .setSpriteTemplate("/maps{path}", "sprites", std::nullopt)
        .setGlyphTemplate("/fonts{path}", "fonts", std::nullopt)
        .setTileTemplate("{path}", "tiles", std::nullopt)
        .setDefaultStyles({
            {"maptiler://maps/streets", "Streets", 1},
            {"maptiler://maps/outdoor", "Outdoor", 1},
            {"maptiler://maps/basic", "Basic", 1},
            {"maptiler://maps/bright", "Bright", 1},
            {"maptiler://maps/pastel", "Pastel", 1},
            {"maptiler://maps/hybrid", "Satellite Hybrid", 1},
            {"maptiler://maps/topo", "Satellite Topo", 1},
        })
        .setDefaultStyleName("Streets");
    return options;
}

} // namespace vlr
