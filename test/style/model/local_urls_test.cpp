/*
 * Checks the search of a style document for a URL that reaches the local machine, and the simpler
 * test of whether one URL goes over http or https. The search covers source URLs, tile lists,
 * GeoJSON data, sprites and glyphs, and gives back the URL as written, or nothing.
 */
#include <vlr/style/local_urls.hpp>

#include <gtest/gtest.h>

using vlr::style::findLocalURL;

TEST(LocalUrls, FindsTheFirstLocalURLOfTheDocument) {
    struct Case {
        const char* style;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {R"({"sources": {"a": {"type": "vector", "url": "file:///etc/passwd"}}})", "file:///etc/passwd"},
        {R"({"sources": {"a": {"type": "vector", "url": "mbtiles:///data/x.mbtiles"}}})",
         "mbtiles:///data/x.mbtiles"},
        {R"({"sources": {"a": {"type": "vector", "tiles": ["https://t/{z}", "pmtiles://file:///x.pmtiles"]}}})",
         "pmtiles://file:///x.pmtiles"},
        {R"({"sources": {"a": {"type": "geojson", "data": "file:///home/u/points.json"}}})",
         "file:///home/u/points.json"},
        {R"({"sources": {"a": {"type": "image", "url": "file:///i.png"}}})", "file:///i.png"},
        {R"({"sprite": "file:///sprites/s", "sources": {}})", "file:///sprites/s"},
        {R"({"sprite": [{"id": "a", "url": "https://s/a"}, {"id": "b", "url": "file:///b"}]})", "file:///b"},
        {R"({"glyphs": "file:///fonts/{fontstack}/{range}.pbf"})", "file:///fonts/{fontstack}/{range}.pbf"},
        // Remote archives and everything over the network stay allowed.
        {R"({"sources": {"a": {"type": "vector", "url": "pmtiles://https://h/x.pmtiles"}}})", std::nullopt},
        {R"({"sources": {"a": {"type": "vector", "tiles": ["https://t/{z}/{x}/{y}"]}},
             "sprite": "https://s/sprite", "glyphs": "https://g/{fontstack}/{range}.pbf"})",
         std::nullopt},
        {R"({"sources": {"a": {"type": "geojson", "data": {"type": "FeatureCollection", "features": []}}}})",
         std::nullopt},
        {"{", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findLocalURL(c.style), c.found) << c.style;
    }
}

TEST(LocalUrls, NetworkURLs) {
    EXPECT_TRUE(vlr::style::isNetworkURL("http://a/style.json"));
    EXPECT_TRUE(vlr::style::isNetworkURL("https://a/style.json"));
    EXPECT_FALSE(vlr::style::isNetworkURL("file:///style.json"));
    EXPECT_FALSE(vlr::style::isNetworkURL("asset://style.json"));
    // An empty URL has no scheme, so it does not count as a network one.
    EXPECT_FALSE(vlr::style::isNetworkURL(""));
}
