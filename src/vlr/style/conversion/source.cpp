/*
 * Builds a source object from its description in a style. The converter at the end checks for an
 * object with a string `type` and hands it to the function for that type. The tiled kinds first go
 * through `convertURLOrTileset` and then check their numbers, while GeoJSON and image sources are
 * constructed first and given their data or URL afterwards. A failed conversion returns an empty
 * optional. Callers must judge by that optional and not by the message in `error`, since a refused
 * raster-DEM encoding leaves a message although the source is built.
 */
#include <vlr/style/conversion/source.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/geojson_options.hpp>
#include <vlr/style/conversion/tileset.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/raster_dem_source.hpp>
#include <vlr/style/sources/raster_source.hpp>
#include <vlr/style/sources/vector_source.hpp>

#include <array>
#include <cmath>

namespace vlr::style::conversion {

namespace {

// A present member that is a number in [0, upper]; false when it is something else.
bool readBounded(const GenericValue& object, const char* name, float upper, std::optional<float>& number) {
    // An absent member succeeds and leaves `number` as it was, so callers tell "not given" from
    // "bad" by the return value and then by whether the optional is filled.
    const auto member = presentMember(object, name);
    if (!member) {
        return true;
    }
    number = toNumber(*member);
    // NaN is refused too, as it fails both comparisons. After a refusal `number` may still hold
    // the value that was out of range, so use it only when this returns true.
    return number && *number >= 0.0f && *number <= upper;
}

std::optional<std::uint16_t> convertTileSize(const GenericValue& value, ConversionError& error) {
    std::optional<float> size;
    if (!readBounded(value, "tileSize", 65535.0f, size)) {
        error.message = "invalid tileSize";
        return std::nullopt;
    }
    // The limit of 65535 is the largest 16-bit value, which keeps the cast defined. Fractions are
    // cut off, so 256.9 gives 256, and an absent size gives 512.
    return size ? static_cast<std::uint16_t>(std::trunc(*size)) : std::uint16_t(512);
}

// The URL or tile set is read before the tile size, so when both are bad the message is about the
// former.
std::optional<std::unique_ptr<Source>> convertRasterSource(const std::string& id, const GenericValue& value,
                                                           ConversionError& error) {
    auto urlOrTileset = convertURLOrTileset(value, error);
    if (!urlOrTileset) {
        return std::nullopt;
    }
    const auto tileSize = convertTileSize(value, error);
    if (!tileSize) {
        return std::nullopt;
    }
    return std::make_unique<RasterSource>(id, std::move(*urlOrTileset), *tileSize);
}

std::optional<std::unique_ptr<Source>>
convertRasterDEMSource(const std::string& id, const GenericValue& value, ConversionError& error) {
    auto urlOrTileset = convertURLOrTileset(value, error);
    if (!urlOrTileset) {
        return std::nullopt;
    }
    // Shares the raster rules: an absent size is 512, a bad one refuses the source.
    const auto tileSize = convertTileSize(value, error);
    if (!tileSize) {
        return std::nullopt;
    }
    // A refused encoding leaves the tile set's own; the source is still built.
    return std::make_unique<RasterDEMSource>(id, std::move(*urlOrTileset), *tileSize,
                                             convertRasterDEMEncoding(value, error));
}

std::optional<std::unique_ptr<Source>> convertGeoJSONSource(const std::string& id, const GenericValue& value,
                                                            ConversionError& error) {
    const auto data = presentMember(value, "data");
    if (!data) {
        error.message = "GeoJSON source must have a data value";
        return std::nullopt;
    }
    // Options that do not convert give way to the defaults, all of them.
    std::shared_ptr<const GeoJSONOptions> options = GeoJSONOptions::defaultOptions();
    // The options are read from the source object itself, beside `data`, and must be settled
    // before the source is constructed with them.
    if (auto converted = convert<GeoJSONOptions>(value, error)) {
        options = std::make_shared<const GeoJSONOptions>(std::move(*converted));
    }
    auto source = std::make_unique<GeoJSONSource>(id, std::move(options));
    // The form of `data` decides its meaning: an object is inline GeoJSON, a string is a URL to
    // load from, and anything else is refused.
    if (isObject(*data)) {
        const std::optional<GeoJSON> geojson = toGeoJSON(*data, error);
        if (!geojson) {
            // Returning here also destroys the source built above, so a caller never gets one
            // without its data.
            return std::nullopt;
        }
        source->setGeoJSON(*geojson);
    } else if (const std::optional<std::string> url = toString(*data)) {
        source->setURL(*url);
    } else {
        error.message = "GeoJSON data must be a URL or an object";
        return std::nullopt;
    }
    // The pointer is kept as the derived type while the source is set up, then ownership moves
    // into a base pointer for the caller.
    return std::unique_ptr<Source>(std::move(source));
}

std::optional<std::unique_ptr<Source>> convertImageSource(const std::string& id, const GenericValue& value,
                                                          ConversionError& error) {
    const auto urlValue = presentMember(value, "url");
    if (!urlValue) {
        error.message = "Image source must have a url value";
        return std::nullopt;
    }
    const std::optional<std::string> url = toString(*urlValue);
    if (!url) {
        error.message = "Image url must be a URL string";
        return std::nullopt;
    }
    const auto coordinates = presentMember(value, "coordinates");
    if (!coordinates) {
        error.message = "Image source must have a coordinates values";
        return std::nullopt;
    }
    // The array test has to precede the length. The count must be exactly four because `corners`
    // has a fixed size and the loop below fills every slot.
    if (!isArray(*coordinates) || arrayLength(*coordinates) != 4) {
        error.message = "Image coordinates must be an array of four longitude latitude pairs";
        return std::nullopt;
    }
    std::array<LatLng, 4> corners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // One corner that does not convert refuses the whole source. `error` is handed down to the
        // corner's converter, and nothing is added to it here.
        const auto corner = convert<LatLng>(arrayMember(*coordinates, i), error);
        if (!corner) {
            return std::nullopt;
        }
        // Corners keep the order in which the style lists them; they are not sorted or normalized.
        corners[i] = *corner;
    }
    auto source = std::make_unique<ImageSource>(id, corners);
    source->setURL(*url);
    return std::unique_ptr<Source>(std::move(source));
}

} // namespace

std::optional<std::variant<std::string, Tileset>> convertURLOrTileset(const GenericValue& value,
                                                                      ConversionError& error) {
    // A present `url` wins over inline tiles, which are then not read. A `url` that is not a
    // string is an error rather than a reason to fall back: {"url": 5, "tiles": [...]} is refused.
    if (const auto urlValue = presentMember(value, "url")) {
        std::optional<std::string> url = toString(*urlValue);
        if (!url) {
            error.message = "source url must be a string";
            return std::nullopt;
        }
        // `*url` is not itself a local variable, so without the move the string would be copied
        // into the result.
        return std::move(*url);
    }
    auto tileset = convert<Tileset>(value, error);
    if (!tileset) {
        return std::nullopt;
    }
    return std::move(*tileset);
}

std::optional<std::unique_ptr<Source>> convertVectorSource(const std::string& id, const GenericValue& value,
                                                           ConversionError& error) {
    auto urlOrTileset = convertURLOrTileset(value, error);
    if (!urlOrTileset) {
        return std::nullopt;
    }
    // Both zooms stay optional up to the constructor, so a zoom that was not given remains
    // distinct from zoom 0. Unlike the zooms of an inline tile set, they keep their fraction: 5.5
    // is passed on as 5.5.
    std::optional<float> maxzoom;
    if (!readBounded(value, "maxzoom", 255.0f, maxzoom)) {
        error.message = "invalid maxzoom";
        return std::nullopt;
    }
    std::optional<float> minzoom;
    if (!readBounded(value, "minzoom", 255.0f, minzoom)) {
        error.message = "invalid minzoom";
        return std::nullopt;
    }
    // The constructor takes `maxzoom` before `minzoom`. Both have the same type, so the compiler
    // would not notice a swap.
    return std::make_unique<VectorSource>(id, std::move(*urlOrTileset), maxzoom, minzoom);
}

std::optional<std::unique_ptr<Source>>
Converter<std::unique_ptr<Source>>::operator()(const GenericValue& value, ConversionError& error,
                                               const std::string& id) const {
    // Members are looked up only after this check, and the functions for each type rely on it
    // without repeating it.
    if (!isObject(value)) {
        error.message = "source must be an object";
        return std::nullopt;
    }
    const auto typeValue = presentMember(value, "type");
    if (!typeValue) {
        error.message = "source must have a type";
        return std::nullopt;
    }
    const std::optional<std::string> type = toString(*typeValue);
    if (!type) {
        error.message = "source type must be a string";
        return std::nullopt;
    }
    // Names are compared exactly, case included, so "Vector" falls through to the error at the
    // end. A new source type needs a branch here.
    if (*type == "vector") {
        return convertVectorSource(id, value, error);
    }
    if (*type == "raster") {
        return convertRasterSource(id, value, error);
    }
    if (*type == "raster-dem") {
        return convertRasterDEMSource(id, value, error);
    }
    if (*type == "geojson") {
        return convertGeoJSONSource(id, value, error);
    }
    if (*type == "image") {
        return convertImageSource(id, value, error);
    }
    error.message = "invalid source type";
    return std::nullopt;
}

} // namespace vlr::style::conversion
