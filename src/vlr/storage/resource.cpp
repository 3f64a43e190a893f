/*
 * Turns a URL or URL template plus parameters into a Resource value, with every factory ending in
 * the one constructor. The sprite factories share a helper that splices the scale suffix and
 * extension in front of the query. The glyph and tile factories expand tokens through a callback
 * that appends text and answers true, or answers false for a token it does not know. The tile
 * factory also keeps the unexpanded template and the final coordinates beside the URL.
 */
#include <vlr/storage/resource.hpp>

#include <vlr/util/string.hpp>
#include <vlr/util/url.hpp>

#include <algorithm>
#include <cmath>

namespace vlr {

namespace util {

// Integer division drops the fraction: 12,999,999 microseconds become 12 seconds. Two calls within
// the same second therefore compare equal.
Timestamp now() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return Timestamp(std::chrono::seconds(micros.count() / 1000000));
}

} // namespace util

namespace {

std::string spriteURL(const std::string& base, float pixelRatio, const char* extension) {
    const util::UrlParts parts(base);
    // The stem ends where the query (or, without one, the fragment) begins.
    std::string url = base.substr(0, parts.query.first);
    // There is a single high-density variant: 1.5 and 3 both select @2x, while 1 or less adds
    // nothing.
    if (pixelRatio > 1.0f) {
        url += "@2x";
    }
    url += extension;
    // The query returns after the extension; appending the extension to the whole base would have
    // made it part of the query.
    url.append(util::segmentOf(base, parts.query));
    return url;
}

// Bounds of a Web-Mercator tile in metres: minX, minY, maxX, maxY.
std::string tileBounds(std::int32_t x, std::int32_t row, std::uint8_t z) {
    // Tiles along one axis, 2^z. As a double it cannot overflow for any 8-bit zoom.
    const double size = std::ldexp(1.0, z);
    // Metres per pixel for tiles 256 pixels wide. At zoom 0 one tile spans about 40,075,016.69 m,
    // twice the absolute value of origin.
    const double resolution = 156543.03392804097 / size;
    const double origin = -20037508.342789244;
    const double minX = x * 256.0 * resolution + origin;
    const double maxX = (x * 256.0 + 256.0) * resolution + origin;
    // Rows count down from the north edge while metres grow upwards, hence size - row. At zoom 1,
    // row 0 runs from minY 0 to maxY 20037508.34.
    const double maxY = (size - row) * 256.0 * resolution + origin;
    const double minY = ((size - row) * 256.0 - 256.0) * resolution + origin;
    return util::toString(minX, false) + "," + util::toString(minY, false) + "," +
           util::toString(maxX, false) + "," + util::toString(maxY, false);
}

} // namespace

Resource::Resource(Kind kind_, std::string url_, std::optional<TileData> tileData_,
                   LoadingMethod loadingMethod_)
    : kind(kind_)
    , loadingMethod(loadingMethod_)
    , url(std::move(url_))
    , tileData(std::move(tileData_)) {}

// Style, source and image requests keep the URL as given, leave tileData empty and allow both
// stores through the constructor's defaults.
Resource Resource::style(const std::string& url) {
    return Resource(Kind::Style, url);
}

Resource Resource::source(const std::string& url) {
    return Resource(Kind::Source, url);
}

Resource Resource::image(const std::string& url) {
    return Resource(Kind::Image, url);
}

// Called with the same base and ratio, this and spriteJSON give URLs that differ only in the
// extension, which keeps the picture and its index a pair.
Resource Resource::spriteImage(const std::string& base, float pixelRatio) {
    return Resource(Kind::SpriteImage, spriteURL(base, pixelRatio, ".png"));
}

Resource Resource::spriteJSON(const std::string& base, float pixelRatio) {
    return Resource(Kind::SpriteJSON, spriteURL(base, pixelRatio, ".json"));
}

Resource Resource::glyphs(const std::string& urlTemplate, const std::vector<std::string>& fontStack,
                          const std::pair<std::uint16_t, std::uint16_t>& range) {
    std::string url;
    util::replaceTokens(urlTemplate, url, [&](std::string_view token, std::string& out) {
        if (token == "fontstack") {
            // The names are joined before encoding, so the separating commas pass through
            // urlEncode as well.
            out += util::urlEncode(util::join(fontStack, ","));
        } else if (token == "range") {
            // Both ends are written in decimal: the pair (0, 255) gives 0-255.
            out += util::toString(static_cast<std::uint32_t>(range.first)) + "-" +
                   util::toString(static_cast<std::uint32_t>(range.second));
        } else {
            return false;
        }
        return true;
    });
    return Resource(Kind::Glyphs, std::move(url));
}

// Shares its kind with glyphs(), but the URL is already complete and no token in it is replaced.
Resource Resource::glyphFont(const std::string& url) {
    return Resource(Kind::Glyphs, url);
}

Resource Resource::tile(const std::string& urlTemplate, float pixelRatio, std::int32_t x, std::int32_t y,
                        std::uint8_t z, TileScheme scheme, LoadingMethod loadingMethod) {
    // Modular arithmetic keeps absurd zoom levels from overflowing.
    const std::uint64_t size = z < 64 ? std::uint64_t(1) << z : 0;
    // TMS counts rows from the south, so the row is mirrored: at zoom 3, y 2 becomes 8 - 1 - 2 =
    // 5. Widening y to 64 bits first keeps its sign, so y -1 becomes 8.
    const std::int32_t row =
        scheme == TileScheme::TMS
            ? static_cast<std::int32_t>(size - 1 - static_cast<std::uint64_t>(std::int64_t(y)))
            : y;
    std::string url;
    util::replaceTokens(urlTemplate, url, [&](std::string_view token, std::string& out) {
        if (token == "x") {
            out += util::toString(x);
        } else if (token == "y") {
            out += util::toString(row);
        } else if (token == "z") {
            out += util::toString(static_cast<std::uint32_t>(z));
        } else if (token == "ratio") {
            // At ratio 1 or less the token is replaced by nothing but still counts as known.
            if (pixelRatio > 1.0f) {
                out += "@2x";
            }
        } else if (token == "prefix") {
            // One hex digit from the low four bits of x, then one from the row: x 26 and row 3
            // give a3.
            static constexpr char digits[] = "0123456789abcdef";
            // Unsigned modulo keeps negative coordinates inside the digit table.
            out += digits[static_cast<std::uint32_t>(x) % 16];
            out += digits[static_cast<std::uint32_t>(row) % 16];
        } else if (token == "quadkey") {
            // One base-4 digit per zoom level, highest bit first. With z 3, x 3 (011) and row 5
            // (101) the digits are 213; zoom 0 gives no digits.
            for (int i = z - 1; i >= 0; --i) {
                // Shifting a 64-bit value by 64 or more is undefined, so deeper levels reuse bit
                // 63, which is 0 for coordinates that are not negative.
                const int shift = std::min(i, 63);
                const auto rowBit = (static_cast<std::int64_t>(row) >> shift) & 1;
                const auto xBit = (static_cast<std::int64_t>(x) >> shift) & 1;
                out += static_cast<char>('0' + 2 * rowBit + xBit);
            }
        } else if (token == "bbox-epsg-3857") {
            out += tileBounds(x, row, z);
        } else {
            return false;
        }
        return true;
    });
    // Without the ratio token the URL is the same at every density, so the data records 1 and
    // equal tiles stay equal across displays.
    const bool hasRatio = urlTemplate.find("{ratio}") != std::string::npos;
    // The y stored here is the mirrored row, the same number the URL received, not the caller's y.
    TileData data{urlTemplate, static_cast<std::uint8_t>(hasRatio && pixelRatio > 1.0f ? 2 : 1), x, row, z};
    return Resource(Kind::Tile, std::move(url), std::move(data), loadingMethod);
}

} // namespace vlr
