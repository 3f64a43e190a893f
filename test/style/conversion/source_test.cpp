/*
 * Feeds source JSON to the source converter and checks either the message of a refusal or the
 * object that comes out. The tests parse their text through convertText, which passes back the
 * converter's optional result and copies its error text into the caller's string. Accepted sources
 * are then downcast with the helper as, so that getters of the concrete class can be read. For
 * tiled sources given by URL, two tests pass a hand-made tile set to adjustTileset, to see which
 * values the style overrides and which it leaves alone.
 */
#include <vlr/style/conversion/source.hpp>

#include <vlr/style/conversion/tileset.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/raster_dem_source.hpp>
#include <vlr/style/sources/vector_source.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// An empty outer optional means the converter refused the text; otherwise the inner pointer owns
// the new source, whose id is fixed to "s" for the tests to compare. The parsed document is a
// local and is gone once this returns, so a converted source must not keep references into it.
std::optional<std::unique_ptr<Source>> convertText(const char* json, std::string& message) {
    const auto document = vlr::test::parseJSON(json);
    ConversionError error;
    auto result = convert<std::unique_ptr<Source>>(GenericValue(document), error, std::string("s"));
    message = error.message;
    return result;
}

// T may be the exact class or a base of it, such as TileSource for a raster source. The returned
// reference points into the object owned by the optional, so callers keep that optional in a named
// local for as long as they read from it.
template <class T> const T& as(const std::optional<std::unique_ptr<Source>>& source) {
    const auto* typed = dynamic_cast<const T*>(source->get());
    EXPECT_TRUE(typed);
    return *typed;
}

// Where a source has more than one mistake, the order of the converter's checks decides the
// message: with both zooms bad, maxzoom is reported and minzoom is not reached. Type names are
// matched by case, so "Vector" is as unknown as "video".
TEST(SourceConversion, Refusals) {
    struct Case {
        const char* json;
        // An empty string leaves the wording open: the loop then asks only that there is some
        // message. The GeoJSON point without coordinates uses this.
        const char* error;
    };
    // The numeric rows sit just outside the accepted ranges: 256 is one more than an 8-bit zoom
    // can hold, and 65536 is one more than a 16-bit tile size can hold. Numbers written as strings
    // are refused rather than parsed.
    const Case cases[] = {
        {R"([])", "source must be an object"},
        {R"({})", "source must have a type"},
        {R"({"type": 1})", "source type must be a string"},
        {R"({"type": "Vector"})", "invalid source type"},
        {R"({"type": "video"})", "invalid source type"},
        {R"({"type": "vector", "url": 5})", "source url must be a string"},
        {R"({"type": "vector"})", "source must have tiles"},
        {R"({"type": "vector", "tiles": [1]})", "source tiles member must be a string"},
        {R"({"type": "vector", "url": "u", "maxzoom": 256})", "invalid maxzoom"},
        {R"({"type": "vector", "url": "u", "maxzoom": "1"})", "invalid maxzoom"},
        {R"({"type": "vector", "url": "u", "minzoom": -1})", "invalid minzoom"},
        {R"({"type": "vector", "url": "u", "maxzoom": "x", "minzoom": -1})", "invalid maxzoom"},
        {R"({"type": "raster", "url": "u", "tileSize": 70000})", "invalid tileSize"},
        {R"({"type": "raster", "url": "u", "tileSize": -1})", "invalid tileSize"},
        {R"({"type": "raster", "url": "u", "tileSize": "256"})", "invalid tileSize"},
        {R"({"type": "raster"})", "source must have tiles"},
        {R"({"type": "raster-dem", "url": "u", "tileSize": 65536})", "invalid tileSize"},
        {R"({"type": "geojson"})", "GeoJSON source must have a data value"},
        {R"({"type": "geojson", "data": null})", "GeoJSON source must have a data value"},
        {R"({"type": "geojson", "data": 5})", "GeoJSON data must be a URL or an object"},
        {R"({"type": "geojson", "data": {"type": "Point"}})", ""},
        {R"({"type": "image", "coordinates": []})", "Image source must have a url value"},
        {R"({"type": "image", "url": 1})", "Image url must be a URL string"},
        {R"({"type": "image", "url": "u"})", "Image source must have a coordinates values"},
        {R"({"type": "image", "url": "u", "coordinates": [[0, 0], [1, 0], [1, 1]]})",
         "Image coordinates must be an array of four longitude latitude pairs"},
        {R"({"type": "image", "url": "u", "coordinates": {}})",
         "Image coordinates must be an array of four longitude latitude pairs"},
        {R"({"type": "image", "url": "u", "coordinates": [[0, 0], [1, 0], [1, "1"], [0, 1]]})",
         "coordinate array must contain numeric longitude and latitude values"},
        {R"({"type": "image", "url": "u", "coordinates": [[0, 0], [1, 0], [1, 91], [0, 1]]})",
         "coordinate latitude must be between -90 and 90"},
    };
    for (const auto& c : cases) {
        std::string message;
        // A failed EXPECT lets the loop go on, so one wrong row does not hide the others; the JSON
        // is printed to tell which row it was.
        EXPECT_FALSE(convertText(c.json, message)) << c.json;
        if (*c.error) {
            EXPECT_EQ(message, c.error) << c.json;
        } else {
            EXPECT_FALSE(message.empty()) << c.json;
        }
    }
}

TEST(SourceConversion, VectorZoomsReplaceTheTileJSONs) {
    std::string message;
    const auto source = convertText(R"({"type": "vector", "url": "u", "tiles": ["ignored"], "maxzoom": 14.5,
        "tileSize": 256})",
                                    message);
    ASSERT_TRUE(source) << message;
    const auto& vector = as<VectorSource>(source);
    EXPECT_EQ(vector.getID(), "s");
    EXPECT_EQ(vector.getType(), SourceType::Vector);
    // When both are present the URL wins, and the inline tiles list is not used.
    EXPECT_EQ(vector.getURL(), std::optional<std::string>("u"));
    // Vector sources stay at 512 whatever tileSize says; the 256 in the JSON is neither applied
    // nor refused.
    EXPECT_EQ(vector.getTileSize(), 512);
    // The style gives only a maxzoom, so only that end of the range changes: 14.5 is cut to 14 and
    // replaces 20, while the minimum of 3 from the tile set stays.
    Tileset tileset({"t"}, {3, 20});
    vector.adjustTileset(tileset);
    EXPECT_EQ(tileset.zoomRange, (std::pair<std::uint8_t, std::uint8_t>{3, 14}));
}

TEST(SourceConversion, InlineTilesetAndTileSizes) {
    struct Case {
        const char* json;
        std::uint16_t tileSize;
    };
    // Without a tileSize a raster source gets 512. Fractions are cut, not rounded, so 256.9 gives
    // 256, and both ends of the 16-bit range, 0 and 65535, are accepted.
    const Case cases[] = {
        {R"({"type": "raster", "tiles": ["a/{z}"], "scheme": "TMS"})", 512},
        {R"({"type": "raster", "url": "u", "tileSize": 256})", 256},
        {R"({"type": "raster", "url": "u", "tileSize": 256.9})", 256},
        {R"({"type": "raster", "url": "u", "tileSize": 0})", 0},
        {R"({"type": "raster", "url": "u", "tileSize": 65535})", 65535},
    };
    for (const auto& c : cases) {
        std::string message;
        const auto source = convertText(c.json, message);
        // This has to be an ASSERT, since the lines after it dereference the result.
        ASSERT_TRUE(source) << c.json << message;
        EXPECT_EQ((*source)->getType(), SourceType::Raster);
        EXPECT_EQ(as<TileSource>(source).getTileSize(), c.tileSize) << c.json;
    }
    std::string message;
    const auto inline_ = convertText(R"({"type": "raster", "tiles": ["a/{z}"], "scheme": "TMS"})", message);
    // std::get throws if the source holds a URL instead, so this line also proves that inline
    // tiles are kept as a tile set.
    const auto& tileset = std::get<Tileset>(as<TileSource>(inline_).getURLOrTileset());
    EXPECT_EQ(tileset.tiles, std::vector<std::string>{"a/{z}"});
    // The scheme name is matched by case: "TMS" is not recognised and falls back to XYZ without an
    // error.
    EXPECT_EQ(tileset.scheme, Tileset::Scheme::XYZ);
}

// An encoding in the style replaces the one in the tile set, and a missing one leaves it alone. An
// invalid one, such as 5 or "png", does not fail the source either: it counts as missing, so the
// tile set's Caskel stays.
TEST(SourceConversion, RasterDEMEncoding) {
    struct Case {
        const char* json;
        Tileset::DEMEncoding encoding;
    };
    // The tile set the TileJSON would give says terrarium for the first case and caskel for the others.
    const Case cases[] = {
        {R"({"type": "raster-dem", "url": "u"})", Tileset::DEMEncoding::Terrarium},
        {R"({"type": "raster-dem", "url": "u", "encoding": "terrarium"})", Tileset::DEMEncoding::Terrarium},
        {R"({"type": "raster-dem", "url": "u", "encoding": 5})", Tileset::DEMEncoding::Caskel},
        {R"({"type": "raster-dem", "url": "u", "encoding": "png"})", Tileset::DEMEncoding::Caskel},
        {R"({"type": "raster-dem", "url": "u", "encoding": "caskel"})", Tileset::DEMEncoding::Caskel},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string message;
        const auto source = convertText(cases[i].json, message);
        ASSERT_TRUE(source) << cases[i].json << message;
        EXPECT_EQ((*source)->getType(), SourceType::RasterDEM);
        Tileset tileset({"t"});
        tileset.encoding = i == 0 ? Tileset::DEMEncoding::Terrarium : Tileset::DEMEncoding::Caskel;
        // The last case has to start from the opposite value. Started from Caskel, it would pass
        // even if the style's "caskel" were ignored.
        if (i == 4) {
            tileset.encoding = Tileset::DEMEncoding::Terrarium;
        }
        as<RasterDEMSource>(source).adjustTileset(tileset);
        EXPECT_EQ(tileset.encoding, cases[i].encoding) << cases[i].json;
    }
}

// The result has two layers: the outer optional is empty on an error, the inner one when no
// encoding was given. Called directly, the function refuses an unknown name with a message,
// although a whole source with the same mistake still converts.
TEST(SourceConversion, RasterDEMEncodingResults) {
    ConversionError error;
    const auto absent = convertRasterDEMEncoding(GenericValue(vlr::test::parseJSON("{}")), error);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_FALSE(convertRasterDEMEncoding(GenericValue(vlr::test::parseJSON(R"({"encoding": "x"})")), error));
    EXPECT_EQ(error.message, "invalid raster-dem encoding type - valid types are 'caskel' and 'terrarium'");
}

// A string as data is taken as a URL to load later, while an object is converted on the spot and
// leaves the URL empty.
TEST(SourceConversion, GeoJSONDataAndOptions) {
    std::string message;
    const auto url =
        convertText(R"({"type": "geojson", "data": "https://x/a.json", "maxzoom": 12})", message);
    ASSERT_TRUE(url) << message;
    const auto& fromURL = as<GeoJSONSource>(url);
    EXPECT_EQ(fromURL.getURL(), std::optional<std::string>("https://x/a.json"));
    EXPECT_EQ(fromURL.getOptions()->maxzoom, 12);

    // Options that fail fall back to the defaults, every one of them.
    const auto inline_ = convertText(R"({"type": "geojson", "maxzoom": 12, "buffer": "x",
        "data": {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}}})",
                                     message);
    ASSERT_TRUE(inline_) << message;
    const auto& fromData = as<GeoJSONSource>(inline_);
    EXPECT_FALSE(fromData.getURL());
    // The maxzoom of 12 is valid by itself, as the URL case shows, but the bad buffer discards it
    // too.
    EXPECT_EQ(fromData.getOptions(), GeoJSONOptions::defaultOptions());
    EXPECT_TRUE(fromData.impl().data);
}

TEST(SourceConversion, ImageCornersInOrder) {
    std::string message;
    const auto source = convertText(R"({"type": "image", "url": "i.png",
        "coordinates": [[-10, 40], [10, 40], [10, 30], [-10, 30]]})",
                                    message);
    ASSERT_TRUE(source) << message;
    const auto& image = as<ImageSource>(source);
    EXPECT_EQ(image.getURL(), std::optional<std::string>("i.png"));
    // The JSON pairs put longitude first and LatLng takes latitude first, so [-10, 40] becomes
    // LatLng(40, -10). The array comparison also fixes the order of the corners.
    const std::array<LatLng, 4> corners{LatLng(40, -10), LatLng(40, 10), LatLng(30, 10), LatLng(30, -10)};
    EXPECT_EQ(image.getCoordinates(), corners);
}

} // namespace
