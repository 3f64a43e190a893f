/*
 * Gives a source its tile set, either from one handed over inline or from TileJSON fetched from a
 * URL. An inline set is published within startLoading; a URL is first expanded with the file
 * source's server options, then requested, and the answer is parsed, its tile URLs rewritten and
 * the subclass's overrides applied. Each result replaces the immutable state before the observer
 * hears of it. A failure is reported to the observer and leaves the earlier tile set as it was.
 */
#include <vlr/style/sources/tile_source.hpp>

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/provider_url.hpp>
#include <vlr/style/conversion/tileset.hpp>
#include <vlr/style/source_observer.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/string.hpp>

#include <rapidjson/document.h>

#include <stdexcept>

namespace vlr::style {

TileSource::TileSource(Immutable<Impl> impl, std::variant<std::string, Tileset> urlOrTileset)
    : Source(std::move(impl))
    , urlOrTileset_(std::move(urlOrTileset)) {}

TileSource::~TileSource() = default;

const TileSource::Impl& TileSource::impl() const {
    return static_cast<const Impl&>(*baseImpl);
}

// Nothing for a source built from an inline tile set.
std::optional<std::string> TileSource::getURL() const {
    if (const auto* url = std::get_if<std::string>(&urlOrTileset_)) {
        return *url;
    }
    return std::nullopt;
}

std::uint16_t TileSource::getTileSize() const {
    return impl().tileSize;
}

std::optional<std::string> TileSource::Impl::attribution() const {
    if (!tileset) {
        return std::nullopt;
    }
    return tileset->attribution;
}

void TileSource::adjustTileset(Tileset&) const {}

void TileSource::startLoading(FileSource& fileSource) {
    if (const auto* tileset = std::get_if<Tileset>(&urlOrTileset_)) {
        // Taken as given, without adjustTileset. The observer is called before startLoading
        // returns, so it must be set and ready by then.
        baseImpl = makeImmutable<Impl>(impl(), *tileset);
        loaded = true;
        observer->onSourceLoaded(*this);
        return;
    }
    // The request is kept after its answer, so further calls do nothing. When the URL could not be
    // expanded there is no request, and a later call tries again.
    if (request_) {
        return;
    }
    const TileServerOptions options = fileSource.getResourceOptions().tileServerOptions();
    std::string error;
    const std::optional<std::string> url =
        util::expandProviderSourceURL(options, std::get<std::string>(urlOrTileset_), error);
    if (!url) {
        observer->onSourceError(*this, std::make_exception_ptr(std::runtime_error(error)));
        return;
    }
    // The request is owned here and destroying it cancels it, so the answer never outlives the
    // source; the file source outlives the style's sources.
    request_ =
        fileSource.request(Resource::source(*url), [this, url = *url, &fileSource](const Response& response) {
            onResponse(response, url, fileSource);
        });
}

void TileSource::onResponse(const Response& response, const std::string& url, FileSource& fileSource) {
    const std::string* data = loadedData(response, "unexpectedly empty TileJSON");
    if (!data) {
        return;
    }
    std::string error;
    std::optional<Tileset> tileset = parseTileJSON(*data, error);
    if (!tileset) {
        observer->onSourceError(*this, std::make_exception_ptr(util::StyleParseException(error)));
        return;
    }
    // Whether the tile URLs name the configured provider is decided from the URL the TileJSON
    // came from, whatever the provider is called, so that no key query stays in them.
    util::canonicalizeTileURLs(fileSource.getResourceOptions().tileServerOptions(), tileset->tiles, url,
                               static_cast<std::uint8_t>(impl().type), impl().tileSize);
    // Must come before the comparison, since the stored set was adjusted too. With a maximum zoom
    // of 10 set by the style and 14 in the TileJSON, the stored 10 would otherwise differ from 14
    // on every repeated answer.
    adjustTileset(*tileset);
    // Worked out before the new state replaces the one it is compared with.
    const bool changed = !impl().tileset || !(*impl().tileset == *tileset);
    baseImpl = makeImmutable<Impl>(impl(), std::move(*tileset));
    loaded = true;
    observer->onSourceLoaded(*this);
    if (changed) {
        observer->onSourceChanged(*this);
    }
}

std::optional<Tileset> TileSource::parseTileJSON(const std::string& json, std::string& error) {
    // The null lets the document make its own allocator; 1024 is the starting capacity of its
    // parse stack in bytes, which grows when needed.
    rapidjson::Document document(nullptr, 1024);
    // Iterative, so that deeply nested text cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (document.HasParseError()) {
        error = util::formatJSONParseError(document);
        return std::nullopt;
    }
    conversion::ConversionError conversionError;
    std::optional<Tileset> result =
        conversion::convert<Tileset>(conversion::GenericValue(document), conversionError);
    if (!result) {
        error = conversionError.message;
    }
    return result;
}

} // namespace vlr::style
