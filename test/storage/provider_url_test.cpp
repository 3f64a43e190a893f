#include <vlr/storage/provider_url.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <stdexcept>

using namespace vlr;
using namespace vlr::util;

namespace {

using Normalizer =
    std::function<std::string(const TileServerOptions&, const std::string&, const std::string&)>;

} // namespace

TEST(ProviderUrl, Normalize) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    const auto caskel = TileServerOptions::caskelDefaults();
    const auto vellora = TileServerOptions::velloraDefaults();
    const std::string mt = mapTiler.baseUrl();
    const struct {
        // A reference, so the options above must outlive the table. The TileServerOptions()
        // temporary in the last row lives as long as cases, since brace initialisation of an
        // aggregate extends it.
        const TileServerOptions& options;
        Normalizer normalize;
        // The key goes in front of a query that is already there: ?x=1 becomes ?key=K&x=1. It is
        // percent-encoded, so a&b=c#d arrives as a%26b%3dc%23d. The vellora rows show a provider
        // whose URLs get no key; its glyph address comes back with placeholders and without the
        // path given.
        std::string url, key, expected;
    } cases[] = {
        {mapTiler, normalizeSourceURL, "maptiler://sources/outline", "K",
         mt + "/tiles/outline/tiles.json?key=K"},
        {mapTiler, normalizeStyleURL, "maptiler://maps/streets", "K", mt + "/maps/streets/style.json?key=K"},
        {mapTiler, normalizeTileURL, "maptiler://tiles/a/1/2/3.pbf?x=1", "K", mt + "/a/1/2/3.pbf?key=K&x=1"},
        {mapTiler, normalizeGlyphsURL, "maptiler://fonts/A/0-255.pbf", "K", mt + "/fonts/A/0-255.pbf?key=K"},
        {mapTiler, normalizeSpriteURL, "maptiler://sprites/streets/sprite@2x.png", "K",
         mt + "/maps/streets/sprite@2x.png?key=K"},
        // Wrong domains are passed on unchanged.
        {mapTiler, normalizeSourceURL, "maptiler://other/outline", "K", "maptiler://other/outline"},
        {mapTiler, normalizeStyleURL, "maptiler://tiles/streets", "K", "maptiler://tiles/streets"},
        // The key cannot add query parameters of its own.
        {mapTiler, normalizeStyleURL, "maptiler://maps/s", "a&b=c#d",
         mt + "/maps/s/style.json?key=a%26b%3dc%23d"},
        {caskel, normalizeSourceURL, "caskel://caskel.streets", "K",
         caskel.baseUrl() + "/v4/caskel.streets.json?access_token=K&secure"},
        {caskel, normalizeTileURL, "caskel://tiles/a/1.pbf", "K",
         caskel.baseUrl() + "/v4/a/1.pbf?access_token=K"},
        {vellora, normalizeStyleURL, "vellora://maps/style", "", vellora.baseUrl() + "/style.json"},
        {vellora, normalizeSourceURL, "vellora://any", "K", vellora.baseUrl() + "/tiles/any.json"},
        {vellora, normalizeGlyphsURL, "vellora://fonts/x", "",
         vellora.baseUrl() + "/font/{fontstack}/{start}-{end}.pbf"},
        // Other schemes pass untouched, and the key never leaves for them.
        {mapTiler, normalizeSourceURL, "https://example.invalid/t.json", "K",
         "https://example.invalid/t.json"},
        {mapTiler, normalizeTileURL, "http://example.invalid/1.pbf", "K", "http://example.invalid/1.pbf"},
        {mapTiler, normalizeStyleURL, "asset://maptiler://maps/s", "K", "asset://maptiler://maps/s"},
        {mapTiler, normalizeStyleURL, "caskel://styles/x", "K", "caskel://styles/x"},
        {TileServerOptions(), normalizeStyleURL, "://maps/x", "K", "://maps/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.normalize(c.options, c.url, c.key), c.expected) << c.url;
    }
}

TEST(ProviderUrl, MissingKey) {
    // tileVersion() is optional: where it is set, it goes between the base URL and the path, as
    // the /v4 of caskel does in the test above.
    for (const auto& options : {TileServerOptions::mapTilerDefaults(), TileServerOptions::caskelDefaults()}) {
        const std::string url = options.schemeAlias() + "://sources/x";
        try {
            normalizeSourceURL(options, url, "");
            // Reached only if nothing was thrown. An exception not derived from runtime_error
            // would leave the loop and fail the test as well.
            ADD_FAILURE() << url;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "You must provide API key for tile sources");
        }
        // Only sources insist on a key.
        EXPECT_EQ(normalizeTileURL(options, options.schemeAlias() + "://tiles/a.pbf", ""),
                  options.baseUrl() + options.tileVersion().value_or("") + "/a.pbf");
    }
    EXPECT_NO_THROW(normalizeSourceURL(TileServerOptions::velloraDefaults(), "vellora://x", ""));
}

TEST(ProviderUrl, CanonicalizeTiles) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    const auto caskel = TileServerOptions::caskelDefaults();
    const std::string mt = mapTiler.baseUrl();
    const struct {
        const TileServerOptions& options;
        std::string url;
        std::uint8_t type;
        // In the rows of types 1 and 2 a ratio mark goes before the extension: @2x at size 512,
        // {ratio} at 256. Type 0 gets none.
        std::uint16_t size;
        std::string expected;
    } cases[] = {
        {mapTiler, mt + "/tiles/outline/{z}/{x}/{y}.png?key=K&lang=en", 1, 512,
         "maptiler://tiles/tiles/outline/{z}/{x}/{y}@2x.png?lang=en"},
        {mapTiler, mt + "/tiles/outline/{z}/{x}/{y}.png?key=K&lang=en", 1, 256,
         "maptiler://tiles/tiles/outline/{z}/{x}/{y}{ratio}.png?lang=en"},
        {mapTiler, mt + "/tiles/outline/{z}/{x}/{y}.png?lang=en&key=K", 2, 256,
         "maptiler://tiles/tiles/outline/{z}/{x}/{y}{ratio}.png?lang=en"},
        {mapTiler, mt + "/tiles/v/{z}/{x}/{y}.pbf?key=K", 0, 512, "maptiler://tiles/tiles/v/{z}/{x}/{y}.pbf"},
        {mapTiler, mt + "/tiles/v/{z}/{x}/{y}", 0, 512, mt + "/tiles/v/{z}/{x}/{y}"},
        {mapTiler, mt + "/tiles/v/{z}/{x}/{y}.", 0, 512, mt + "/tiles/v/{z}/{x}/{y}."},
        {caskel, "https://a.tiles.caskel.cn/v4/x.y/{z}/{x}/{y}.pbf?access_token=K", 0, 512,
         "caskel://tiles/x.y/{z}/{x}/{y}.pbf"},
        {caskel, "https://other.example/v4/x.y/{z}/{x}/{y}.pbf", 0, 512,
         "https://other.example/v4/x.y/{z}/{x}/{y}.pbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalizeTileURL(c.options, c.url, c.type, c.size), c.expected) << c.url;
    }

    std::vector<std::string> tiles = {mt + "/tiles/v/{z}/{x}/{y}.pbf?key=K"};
    // The list is edited in place, but only if the source URL belongs to the provider. This one
    // does not, so the tile URL stays as it is, key included.
    canonicalizeTileURLs(mapTiler, tiles, "https://elsewhere.example/t.json", 0, 512);
    EXPECT_EQ(tiles[0], mt + "/tiles/v/{z}/{x}/{y}.pbf?key=K");
    canonicalizeTileURLs(mapTiler, tiles, "maptiler://sources/v", 0, 512);
    EXPECT_EQ(tiles[0], "maptiler://tiles/tiles/v/{z}/{x}/{y}.pbf");
    // Filled anew, as the call above has already shortened the entry. The source's address on the
    // provider's server counts just as its maptiler URL does.
    tiles = {mt + "/tiles/v/{z}/{x}/{y}.pbf?key=K"};
    canonicalizeTileURLs(mapTiler, tiles, mt + "/tiles/v/tiles.json?key=K", 0, 512);
    EXPECT_EQ(tiles[0], "maptiler://tiles/tiles/v/{z}/{x}/{y}.pbf");
}

TEST(ProviderUrl, CanonicalizeAndBack) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    const std::string mt = mapTiler.baseUrl();
    // The short form has no key, so a URL fetched with OLD can be requested again with NEW.
    const std::string canonical = canonicalizeSourceURL(mapTiler, mt + "/tiles/outline/tiles.json?key=OLD");
    EXPECT_EQ(canonical, "maptiler://sources/outline");
    EXPECT_EQ(normalizeSourceURL(mapTiler, canonical, "NEW"), mt + "/tiles/outline/tiles.json?key=NEW");

    EXPECT_EQ(canonicalizeGlyphsURL(mapTiler, mt + "/fonts/A/0-255.pbf"), "maptiler://fonts/A/0-255.pbf");
    // The server keeps sprites under maps, the short form under sprites.
    EXPECT_EQ(canonicalizeSpriteURL(mapTiler, mt + "/maps/streets/sprite"),
              "maptiler://sprites/streets/sprite");
    EXPECT_EQ(canonicalizeSourceURL(mapTiler, "https://elsewhere.example/t.json"),
              "https://elsewhere.example/t.json");
    EXPECT_EQ(canonicalizeSourceURL(mapTiler, ""), "");
}

TEST(ProviderUrl, TemplatesAndPatterns) {
    auto options = TileServerOptions::mapTilerDefaults();
    EXPECT_TRUE(
        matchesServerTemplate(options, "/tiles{path}/tiles.json", options.baseUrl() + "/tiles/a/tiles.json"));
    EXPECT_FALSE(
        matchesServerTemplate(options, "/tiles{path}/tiles.json", "https://x.example/tiles/a/tiles.json"));
    EXPECT_FALSE(matchesServerTemplate(options, "", options.baseUrl()));
    // An open parenthesis is special in a regular expression. The URL then counts as no match,
    // though it begins with this very text, and canonicalizing returns it unchanged instead of
    // throwing.
    options.setBaseUrl("https://bad(pattern");
    EXPECT_FALSE(matchesServerTemplate(options, "/{path}", "https://bad(pattern/x"));
    EXPECT_EQ(canonicalizeSourceURL(options, "https://bad(pattern/tiles/a/tiles.json"),
              "https://bad(pattern/tiles/a/tiles.json");
    EXPECT_FALSE(matchesServerTemplate(TileServerOptions(), "/{path}", "/x"));

    // A token may span slashes and dots, as v4/a.b does for domain, and path keeps the slash that
    // follows /tiles. A template without tokens gives an empty map, while the one with the stray
    // parenthesis still lists its token, with an empty value.
    const struct {
        std::string tmpl, url;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"/tiles{path}/tiles.json", "https://h/tiles/outline/tiles.json", {{"path", "/outline"}}},
        {"/{domain}.json", "https://h/v4/a.b.json", {{"domain", "v4/a.b"}}},
        {"/s{directory}{filename}/sprite{extension}",
         "https://h/s/u/n/sprite.png",
         {{"directory", "/u/"}, {"filename", ""}, {"extension", ""}}},
        {"/x", "https://h/x", {}},
        {"(/{path}", "https://h/x", {{"path", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractTemplateTokens(c.tmpl, c.url), c.expected) << c.tmpl;
    }
}

TEST(ProviderUrl, ProviderUrlsAndKeyQuery) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    EXPECT_TRUE(isProviderURL(mapTiler, "maptiler://x"));
    EXPECT_FALSE(isProviderURL(mapTiler, "MAPTILER://x"));
    EXPECT_FALSE(isProviderURL(mapTiler, "maptiler:/x"));
    EXPECT_FALSE(isProviderURL(TileServerOptions(), "://x"));
    // The result brings its own question mark or is empty, so it can be appended directly to an
    // address without a query. It is empty without a key and for a provider that takes none.
    EXPECT_EQ(apiKeyQuery(mapTiler, "k"), "?key=k");
    EXPECT_EQ(apiKeyQuery(mapTiler, ""), "");
    EXPECT_EQ(apiKeyQuery(TileServerOptions::velloraDefaults(), "k"), "");
}

// URLs come from styles and servers: a long one is canonicalised without
// exhausting the stack, also on a thread with a small one.
TEST(ProviderUrl, LongUrls) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    const std::string long_(100000, 'a');
    // Runs twice, first on the test's thread and then on the one with the small stack. It captures
    // by reference, so mapTiler and long_ must outlive both runs.
    const auto run = [&] {
        EXPECT_EQ(
            canonicalizeSourceURL(mapTiler, mapTiler.baseUrl() + "/tiles/" + long_ + "/tiles.json?key=K"),
            "maptiler://sources/" + long_);
        EXPECT_EQ(canonicalizeSpriteURL(mapTiler, mapTiler.baseUrl() + "/maps/" + long_ + "/sprite.png"),
                  "maptiler://sprites/" + long_ + "/sprite.png");
        EXPECT_EQ(canonicalizeGlyphsURL(mapTiler, mapTiler.baseUrl() + "/fonts/" + long_),
                  "maptiler://fonts/" + long_);
        const std::string other = "https://elsewhere.example/" + long_;
        EXPECT_EQ(canonicalizeSourceURL(mapTiler, other), other);
        std::vector<std::string> tiles = {mapTiler.baseUrl() + "/" + long_ + "/{z}/{x}/{y}.pbf?key=K"};
        canonicalizeTileURLs(mapTiler, tiles, mapTiler.baseUrl() + "/tiles/" + long_ + "/tiles.json", 0, 512);
        EXPECT_EQ(tiles.front(), "maptiler://tiles/" + long_ + "/{z}/{x}/{y}.pbf");
    };
    run();

    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // With 1 MiB, recursion for each of the 100000 characters would have about 10 bytes a level,
    // which cannot hold a stack frame.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    pthread_t thread;
    // pthread_create hands over a plain void pointer, so the lambda goes into a std::function, a
    // type the thread can cast back to. The thread uses body in place, so it must live until the
    // join.
    std::function<void()> body = run;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* work) -> void* {
                      (*static_cast<std::function<void()>*>(work))();
                      return nullptr;
                  },
                  &body),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ProviderUrl, RemoveURLParameterDropsTheKeyFromErrorTexts) {
    // The input is free text, not one URL, and a value ends at &, #, a space or a quote. If
    // another parameter follows the removed first one, the question mark stays for it, as in ?v=2;
    // if none is left, it goes too. The whole name has to match, so my_access_token is kept, and a
    // text with two URLs has both treated.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Error transferring https://t.test/1/2/3.pbf?access_token=SECRET - server replied: Gone",
         "Error transferring https://t.test/1/2/3.pbf - server replied: Gone"},
        {"https://t.test/a?access_token=SECRET&v=2", "https://t.test/a?v=2"},
        {"https://t.test/a?v=2&access_token=SECRET&w=3", "https://t.test/a?v=2&w=3"},
        {"https://t.test/a?v=2&access_token=SECRET#top", "https://t.test/a?v=2#top"},
        {"\"https://a.test/?access_token=ONE\" then https://b.test/?x=1&access_token=TWO",
         "\"https://a.test/\" then https://b.test/?x=1"},
        {"https://t.test/a?my_access_token=kept", "https://t.test/a?my_access_token=kept"},
        {"no url here", "no url here"},
        {"https://t.test/a?access_token=", "https://t.test/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::util::removeURLParameter(c.text, "access_token"), c.expected) << c.text;
    }
    // An empty name removes nothing.
    EXPECT_EQ(vlr::util::removeURLParameter("https://t.test/?key=1", ""), "https://t.test/?key=1");
}
