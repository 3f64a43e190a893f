/*
 * Reads a tile set out of a style source or TileJSON object. `tiles` is required; the other
 * members are optional, and an absent one leaves the default that `Tileset` starts with. Members
 * fill `result` one after another, and the first refusal returns empty with a message, so a
 * half-read tile set never gets out. Strictness varies: an unknown scheme or encoding is passed
 * over, while a bad zoom, attribution or bounds refuses everything.
 */
#include <vlr/style/conversion/tileset.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace vlr::style::conversion {

namespace {

// A zoom of 0 to 255, truncated; false when present and not one.
bool readZoom(const GenericValue& value, const char* name, std::uint8_t& zoom) {
    // Absence leaves `zoom` untouched, which is how the default already in the caller's range
    // survives.
    const auto member = presentMember(value, name);
    if (!member) {
        return true;
    }
    const std::optional<float> number = toNumber(*member);
    // The range test is negated as a whole so that NaN, which fails every comparison, is refused.
    // Written as "below 0 or above 255" it would let NaN through to the cast below, which is
    // undefined for it.
    if (!number || !(*number >= 0.0f && *number <= 255.0f)) {
        return false;
    }
    zoom = static_cast<std::uint8_t>(std::trunc(*number));
    return true;
}

} // namespace

std::optional<std::optional<Tileset::DEMEncoding>> convertRasterDEMEncoding(const GenericValue& value,
                                                                            ConversionError& error) {
    const auto encoding = presentMember(value, "encoding");
    if (!encoding) {
        // The outer optional is filled and only the inner one is empty. Returning `std::nullopt`
        // here would report an absent encoding as a refused one.
        return std::optional<Tileset::DEMEncoding>();
    }
    const std::optional<std::string> name = toString(*encoding);
    // An encoding that is not a string leaves `name` empty, which equals neither known name and so
    // ends in the same refusal.
    if (name == std::optional<std::string>("caskel")) {
        return Tileset::DEMEncoding::Caskel;
    }
    if (name == std::optional<std::string>("terrarium")) {
        return Tileset::DEMEncoding::Terrarium;
    }
    error.message = "invalid raster-dem encoding type - valid types are 'caskel' and 'terrarium'";
    return std::nullopt;
}

std::optional<Tileset> Converter<Tileset>::operator()(const GenericValue& value,
                                                      ConversionError& error) const {
    Tileset result;
    const auto tiles = presentMember(value, "tiles");
    if (!tiles) {
        error.message = "source must have tiles";
        return std::nullopt;
    }
    if (!isArray(*tiles)) {
        error.message = "source tiles must be an array";
        return std::nullopt;
    }
    // Templates keep their order, and one member that is not a string refuses the whole list. An
    // empty array passes.
    for (std::size_t i = 0; i < arrayLength(*tiles); ++i) {
        std::optional<std::string> tile = toString(arrayMember(*tiles, i));
        if (!tile) {
            error.message = "source tiles member must be a string";
            return std::nullopt;
        }
        result.tiles.push_back(std::move(*tile));
    }

    if (const auto scheme = presentMember(value, "scheme")) {
        // Only "tms" has an effect; any other value, string or not, keeps the default scheme.
        if (toString(*scheme) == std::optional<std::string>("tms")) {
            result.scheme = Tileset::Scheme::TMS;
        }
    }

    // An encoding that names neither does not fail the tile set.
    if (const auto encoding = convertRasterDEMEncoding(value, error); encoding && *encoding) {
        // The first dereference opens the result of the reading, the second the encoding itself;
        // the condition above has checked both.
        result.encoding = **encoding;
    }

    if (!readZoom(value, "minzoom", result.zoomRange.first)) {
        error.message = "invalid minzoom";
        return std::nullopt;
    }
    if (!readZoom(value, "maxzoom", result.zoomRange.second)) {
        error.message = "invalid maxzoom";
        return std::nullopt;
    }

    if (const auto attribution = presentMember(value, "attribution")) {
        std::optional<std::string> text = toString(*attribution);
        if (!text) {
            error.message = "source attribution must be a string";
            return std::nullopt;
        }
        result.attribution = std::move(*text);
    }

    if (const auto bounds = presentMember(value, "bounds")) {
        if (!isArray(*bounds) || arrayLength(*bounds) != 4) {
            error.message = "bounds must be an array with left, bottom, top, and right values";
            return std::nullopt;
        }
        double corners[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const std::optional<double> number = toDouble(arrayMember(*bounds, i));
            // NaN has to be stopped here, because the comparisons below are false for it and would
            // let it pass.
            if (!number || std::isnan(*number)) {
                error.message = "bounds array must contain numeric longitude and latitude values";
                return std::nullopt;
            }
            corners[i] = *number;
        }
        // The array is read as left, bottom, right, top, so the right edge is index 2 and the top
        // index 3.
        const double left = corners[0];
        const double right = corners[2];
        // Latitudes are clamped before they are compared, so -100 to 95 becomes -90 to 90.
        // Longitudes are compared as given and limited only when the box is built: -200 to 200
        // becomes -180 to 180.
        const double bottom = std::clamp(corners[1], -90.0, 90.0);
        const double top = std::clamp(corners[3], -90.0, 90.0);
        if (bottom > top) {
            error.message = "bounds bottom latitude must be less than or equal to top latitude";
            return std::nullopt;
        }
        if (left > right) {
            error.message = "bounds left longitude must be less than or equal to right longitude";
            return std::nullopt;
        }
        // An exception from building the box is turned into an ordinary refusal, so callers need
        // only look at the optional and the message.
        try {
            LatLngBounds box = LatLngBounds::hull(LatLng(bottom, std::max(left, -180.0)),
                                                  LatLng(top, std::min(right, 180.0)));
            result.bounds = box;
        } catch (const std::exception&) {
            error.message = "bounds array must contain numeric longitude and latitude values";
            return std::nullopt;
        }
    }
    return result;
}

} // namespace vlr::style::conversion
