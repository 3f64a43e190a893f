/*
 * Checks the request objects built for map resources, the freshness and copying of responses, and
 * the storage option record. The request tests are tables: a row holds the builder's input and the
 * expected URL and fields, and a loop compares the two. Tile requests get the closest look, since
 * template expansion, row flipping and pixel ratio all feed both the URL and the recorded tile
 * data. No network or file is used; expiry is tested relative to the current time.
 */
#include <vlr/storage/resource.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/storage/response.hpp>

#include <gtest/gtest.h>

#include <array>
#include <charconv>

using namespace vlr;
using namespace std::chrono_literals;
using Scheme = Resource::TileScheme;

// TMS counts rows from the bottom, so the row becomes 2^z - 1 - y: for z 3 and y 1 that is 8 - 1 -
// 1 = 6. A quadkey digit is the x bit plus twice the y bit, highest bit first: x 3 (011) and y 5
// (101) give 2, 1, 3. The prefix takes the last hex digit of x and of y: 17 is 0x11 and 250 is
// 0xfa, hence "1a". Unknown tokens and unclosed braces stay as literal text.
TEST(Resource, TileTemplates) {
    const struct {
        std::string tmpl;
        float ratio;
        std::int32_t x, y;
        std::uint8_t z;
        Scheme scheme;
        std::string url;
        std::int32_t row;
        // Ratio 2 is recorded only when the template has a {ratio} token to carry it; "t.png"
        // asked for at ratio 2 still records 1, because the same image is fetched.
        std::uint8_t recordedRatio;
    } cases[] = {
        {"{z}/{x}/{y}.pbf", 1, 2, 1, 3, Scheme::XYZ, "3/2/1.pbf", 1, 1},
        {"{z}/{x}/{y}.pbf", 1, 2, 1, 3, Scheme::TMS, "3/2/6.pbf", 6, 1},
        {"{quadkey}", 1, 3, 5, 3, Scheme::XYZ, "213", 5, 1},
        {"q{quadkey}q", 1, 0, 0, 0, Scheme::XYZ, "qq", 0, 1},
        {"{prefix}", 1, 17, 250, 9, Scheme::XYZ, "1a", 250, 1},
        {"t{ratio}.png", 1, 0, 0, 0, Scheme::XYZ, "t.png", 0, 1},
        {"t{ratio}.png", 2, 0, 0, 0, Scheme::XYZ, "t@2x.png", 0, 2},
        {"t.png", 2, 0, 0, 0, Scheme::XYZ, "t.png", 0, 1},
        {"{foo}/{x}", 1, 4, 0, 3, Scheme::XYZ, "{foo}/4", 0, 1},
        {"a{b{x}c", 1, 7, 0, 3, Scheme::XYZ, "a{b7c", 0, 1},
        {"a{x", 1, 7, 0, 3, Scheme::XYZ, "a{x", 0, 1},
        // Zoom levels no tile pyramid reaches must still expand without faults.
        {"{y}/{quadkey}", 1, 0, 0, 200, Scheme::TMS, "-1/" + std::string(200, '2'), -1, 1},
    };
    for (const auto& c : cases) {
        const auto r = Resource::tile(c.tmpl, c.ratio, c.x, c.y, c.z, c.scheme);
        EXPECT_EQ(r.url, c.url) << c.tmpl;
        EXPECT_EQ(r.kind, Resource::Kind::Tile);
        EXPECT_EQ(r.loadingMethod, Resource::All);
        // An assertion rather than an expectation, since the lines below dereference tileData.
        ASSERT_TRUE(r.tileData);
        EXPECT_EQ(r.tileData->urlTemplate, c.tmpl);
        // The recorded row is the one after the TMS flip, so it matches what the URL asks for. At
        // zoom 200 the power of two contributes nothing, and 0 - 0 - 1 leaves -1.
        EXPECT_EQ(r.tileData->y, c.row) << c.tmpl;
        EXPECT_EQ(r.tileData->x, c.x);
        EXPECT_EQ(r.tileData->z, c.z);
        EXPECT_EQ(r.tileData->pixelRatio, c.recordedRatio) << c.tmpl;
    }
    // The loading method is an optional last argument; the rows above leave it out and get All.
    EXPECT_EQ(Resource::tile("{x}", 1, 0, 0, 0, Scheme::XYZ, Resource::CacheOnly).loadingMethod,
              Resource::CacheOnly);
}

// The numbers are the JSON writer's shortest texts; compare what they read back as.
TEST(Resource, TileBoundingBox) {
    // Half the width of the square EPSG:3857 world in metres, so the map runs from -o to o on both
    // axes. At zoom 3 a tile is 2o / 8 = o / 4 wide: column 2 starts at -o + 2 * o / 4 = -o / 2,
    // and XYZ row 1 has its top at o - o / 4 = 3o / 4. Bounds are listed as west, south, east,
    // north.
    const double o = 20037508.342789244;
    const struct {
        std::int32_t x, y;
        std::uint8_t z;
        Scheme scheme;
        std::array<double, 4> bounds;
    } cases[] = {
        {0, 0, 0, Scheme::XYZ, {-o, -o, o, o}},
        {1, 0, 1, Scheme::XYZ, {0, 0, o, o}},
        {1, 1, 1, Scheme::TMS, {0, 0, o, o}},
        {0, 1, 1, Scheme::XYZ, {-o, -o, 0, 0}},
        {2, 1, 3, Scheme::XYZ, {-o / 2, o / 2, -o / 4, o * 3 / 4}},
        {2, 6, 3, Scheme::TMS, {-o / 2, o / 2, -o / 4, o * 3 / 4}},
    };
    for (const auto& c : cases) {
        const auto url = Resource::tile("{bbox-epsg-3857}", 1, c.x, c.y, c.z, c.scheme).url;
        std::array<double, 4> parsed{};
        const char* p = url.data();
        const char* end = url.data() + url.size();
        for (std::size_t i = 0; i < 4; ++i) {
            const auto result = std::from_chars(p, end, parsed[i]);
            ASSERT_EQ(result.ec, std::errc()) << url;
            // Steps over the comma after the first three numbers; the fourth has none, so p must
            // then stand exactly at the end of the URL.
            p = result.ptr + (i < 3 ? 1 : 0);
        }
        EXPECT_EQ(p, end) << url;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(parsed[i], c.bounds[i], 1e-6) << url;
        }
        // Whole numbers must be written without a fraction, so a zero bound reads "0" and not
        // "0.0".
        EXPECT_EQ(url.find(".0,"), std::string::npos) << url;
    }
}

TEST(Resource, SpritesAndGlyphs) {
    const struct {
        Resource resource;
        Resource::Kind kind;
        std::string url;
    } cases[] = {
        {Resource::spriteImage("https://h/s/sprite?key=1#frag", 2), Resource::Kind::SpriteImage,
         "https://h/s/sprite@2x.png?key=1"},
        {Resource::spriteJSON("https://h/s/sprite?key=1#frag", 1), Resource::Kind::SpriteJSON,
         "https://h/s/sprite.json?key=1"},
        {Resource::spriteJSON("https://h/s/sprite#frag?x", 1), Resource::Kind::SpriteJSON,
         "https://h/s/sprite.json"},
        {Resource::spriteImage("asset://sprite", 1.5f), Resource::Kind::SpriteImage, "asset://sprite@2x.png"},
        {Resource::glyphs("{fontstack}/{range}.pbf", {"Open Sans Regular", "Arial"}, {0, 255}),
         Resource::Kind::Glyphs, "Open%20Sans%20Regular%2cArial/0-255.pbf"},
        {Resource::glyphs("https://h/{fontstack}/{range}{x}", {"A/B?"}, {65280, 65535}),
         Resource::Kind::Glyphs, "https://h/A%2fB%3f/65280-65535{x}"},
        {Resource::style("s"), Resource::Kind::Style, "s"},
        {Resource::source("s"), Resource::Kind::Source, "s"},
        {Resource::image("s"), Resource::Kind::Image, "s"},
        {Resource::glyphFont("f"), Resource::Kind::Glyphs, "f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.resource.url, c.url);
        EXPECT_EQ(c.resource.kind, c.kind);
        EXPECT_EQ(c.resource.loadingMethod, Resource::All);
        EXPECT_FALSE(c.resource.tileData);
        EXPECT_EQ(c.resource.priority, Resource::Priority::Regular);
        EXPECT_FALSE(c.resource.dataRange);
        EXPECT_FALSE(c.resource.priorEtag);
    }
}

// A response without mustRevalidate is usable here; once the flag is set, it needs an expiry time
// still in the future. With the flag and no expiry it is not usable.
TEST(Response, UsableAndCopies) {
    Response r;
    EXPECT_TRUE(r.isUsable());
    r.mustRevalidate = true;
    EXPECT_FALSE(r.isUsable());
    r.expires = util::now() + 60s;
    EXPECT_TRUE(r.isUsable());
    r.expires = util::now() - 1s;
    EXPECT_FALSE(r.isUsable());

    r.error = std::make_unique<Response::Error>(Response::Error::Reason::RateLimit, "slow", util::now());
    r.data = std::make_shared<const std::string>("body");
    r.etag = "e";
    Response copy = r;
    ASSERT_TRUE(copy.error);
    // The error is held by a unique_ptr, so a copy must clone it into a new object, while the body
    // is shared and both responses point at the same string.
    EXPECT_NE(copy.error.get(), r.error.get());
    EXPECT_EQ(copy.error->message, "slow");
    EXPECT_EQ(copy.error->retryAfter, r.error->retryAfter);
    EXPECT_EQ(copy.data, r.data);
    EXPECT_EQ(copy.etag, "e");
    EXPECT_TRUE(copy.mustRevalidate);
    Response assigned;
    assigned = copy;
    // Dropping the source's error after the assignment shows that assigned holds its own clone.
    copy.error.reset();
    ASSERT_TRUE(assigned.error);
    EXPECT_EQ(assigned.error->reason, Response::Error::Reason::RateLimit);
}

TEST(ResourceOptions, DefaultsAndCopies) {
    ResourceOptions o;
    EXPECT_EQ(o.cachePath(), ":memory:");
    EXPECT_EQ(o.assetPath(), ".");
    // 50 * 1024 * 1024.
    EXPECT_EQ(o.maximumCacheSize(), 52428800u);
    EXPECT_EQ(o.context(), 0u);
    EXPECT_TRUE(o.apiKey().empty());
    EXPECT_TRUE(o.tileServerOptions().baseUrl().empty());

    o.setApiKey("k").setTileServerOptions(TileServerOptions::mapTilerDefaults());
    ResourceOptions copy = o;
    // Changing the original after the copy must not reach the copy.
    o.setApiKey("other");
    EXPECT_EQ(copy.apiKey(), "k");
    EXPECT_EQ(copy.tileServerOptions().schemeAlias(), "maptiler");
}
