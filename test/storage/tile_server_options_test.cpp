/*
 * Checks the tile server option record: the three built-in presets, its copy and move behaviour,
 * and its empty default state. The presets are compared with a table, then checked for inner
 * consistency, such as style URLs that use the preset's own scheme.
 */
#include <vlr/storage/tile_server_options.hpp>

#include <gtest/gtest.h>

using vlr::TileServerOptions;

// A preset must name a default style that is in its own style list, and must use its alias as the
// scheme of its style URLs.
TEST(TileServerOptions, PresetsAreComplete) {
    const struct {
        TileServerOptions options;
        const char* alias;
        const char* keyParameter;
        bool keyRequired;
        std::size_t styleCount;
        const char* defaultStyleName;
    } cases[] = {
        {TileServerOptions::velloraDefaults(), "vellora", "", false, 1, "Basic"},
        {TileServerOptions::caskelDefaults(), "caskel", "access_token", true, 6, "Streets"},
        {TileServerOptions::mapTilerDefaults(), "maptiler", "key", true, 7, "Streets"},
    };
    for (const auto& c : cases) {
        const auto& o = c.options;
        EXPECT_EQ(o.schemeAlias(), c.alias);
        EXPECT_EQ(o.apiKeyParameter(), c.keyParameter);
        EXPECT_EQ(o.apiKeyRequired(), c.keyRequired);
        EXPECT_EQ(o.defaultStyles().size(), c.styleCount);
        EXPECT_EQ(o.defaultStyleName(), c.defaultStyleName);
        // rfind with position 0 can match at the start only, so this is a prefix test.
        EXPECT_EQ(o.baseUrl().rfind("https://", 0), 0u) << o.baseUrl();
        EXPECT_NE(o.baseUrl().back(), '/');
        EXPECT_FALSE(o.apiVersionPrefix());
        bool nameFound = false;
        for (const auto& style : o.defaultStyles()) {
            EXPECT_EQ(style.url.rfind(std::string(c.alias) + "://", 0), 0u) << style.url;
            nameFound = nameFound || style.name == c.defaultStyleName;
        }
        EXPECT_TRUE(nameFound) << c.alias;
    }
    const auto caskel = TileServerOptions::caskelDefaults();
    EXPECT_EQ(caskel.defaultStyleName(), caskel.defaultStyles().front().name);
    for (const auto& style : caskel.defaultStyles()) {
        EXPECT_GE(style.version, 9);
        EXPECT_LE(style.version, 11);
    }
    EXPECT_EQ(caskel.sourceVersion(), "/v4");
    EXPECT_EQ(caskel.tileVersion(), "/v4");
    // Checks a fixed position, so reordering the preset's list fails here even if its size stays
    // 7.
    EXPECT_EQ(TileServerOptions::mapTilerDefaults().defaultStyles()[5].name, "Satellite Hybrid");
}

// Setters change the record in place, so each change is made on one object and looked for in the
// others. The scheme alias is altered after the assignment, and assigned must keep "maptiler".
TEST(TileServerOptions, CopiesAreIndependent) {
    const TileServerOptions preset = TileServerOptions::mapTilerDefaults();
    TileServerOptions copy = preset;
    TileServerOptions other = preset;
    copy.setBaseUrl("https://example.invalid").setTileTemplate("/t{path}", "t", "/v9");
    EXPECT_EQ(preset.baseUrl(), other.baseUrl());
    EXPECT_EQ(preset.tileUrlTemplate(), "{path}");
    EXPECT_EQ(copy.tileVersion(), "/v9");

    TileServerOptions assigned;
    assigned = copy;
    copy.setSchemeAlias("changed");
    EXPECT_EQ(assigned.schemeAlias(), "maptiler");

    // After this, copy is in a moved-from state, and the setter call below must still find
    // something to write to.
    TileServerOptions moved = std::move(copy);
    EXPECT_EQ(moved.schemeAlias(), "changed");
    // A moved-from record is still usable.
    EXPECT_NO_THROW(copy.setBaseUrl("x"));
}

// Texts start empty, while the tile version is an unset optional, which is distinct from an empty
// string.
TEST(TileServerOptions, DefaultIsEmpty) {
    const TileServerOptions o;
    EXPECT_TRUE(o.baseUrl().empty());
    EXPECT_TRUE(o.schemeAlias().empty());
    EXPECT_FALSE(o.apiKeyRequired());
    EXPECT_TRUE(o.defaultStyles().empty());
    EXPECT_FALSE(o.tileVersion());
}
