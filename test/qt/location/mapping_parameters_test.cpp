/*
 * Checks how a map of plugin parameters becomes a configuration: settings, camera limits, map
 * types and the layer that map items go before. Each test reads such a map through one small
 * helper, then compares the result and, where it matters, the log lines captured around the call.
 * Reading also touches the disk, because the cache directory is made on the way, so the tests that
 * look at directories work inside a temporary one of their own. A log capture has to start before
 * the read it is meant to observe.
 */
#include "mapping_parameters.hpp"

#include "support/log_lines.hpp"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QVellora::MappingConfiguration;
using QVellora::Settings;

namespace {

// Serves both as the API key and as the value of an unknown option, so one search of the log shows
// whether either was written out.
const QString key = QStringLiteral("secret-key-1234");

// The cache directory goes below base when the parameters name none and do not ask for memory.
// With the default argument that is the system's temporary directory, so a test that checks the
// default location passes its own base.
MappingConfiguration read(const QVariantMap& parameters, const QString& base = QDir::tempPath()) {
    return QVellora::readMappingParameters(parameters, base);
}

// Wraps the QJSValue itself, not a map or list made from it, so the reader has to take script
// values apart. The engine must outlive the result. An object literal in the code needs
// parentheses around it, or JavaScript reads its braces as a block.
QVariant script(QJSEngine& engine, const QString& code) {
    return QVariant::fromValue(engine.evaluate(code));
}

} // namespace

TEST(MappingParameters, NoParameters) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    vlr::test::LogLines log;
    const auto configuration = read({}, base.path());
    EXPECT_TRUE(log.with("").empty());
    EXPECT_TRUE(configuration.settings.styles().isEmpty());
    EXPECT_TRUE(configuration.mapTypes.isEmpty());
    EXPECT_TRUE(configuration.mapItemsBefore.isEmpty());
    // Compared with a fresh Settings and not with a literal, so these checks follow a changed
    // default.
    EXPECT_EQ(configuration.settings.apiBaseUrl(), Settings().apiBaseUrl());
    EXPECT_EQ(configuration.settings.cacheDatabaseMaximumSize(), Settings().cacheDatabaseMaximumSize());
    const QString directory = QDir(base.path()).filePath(QStringLiteral("vellora"));
    EXPECT_EQ(configuration.settings.cacheDatabasePath(), directory + QStringLiteral("/vellora.db"));
    // The base was just created and empty, so the directory can only come from the read: it makes
    // the directory and does not merely compose the path.
    EXPECT_TRUE(QFileInfo(directory).isDir());

    const auto& camera = configuration.camera;
    EXPECT_EQ(camera.minimumZoomLevel, 0);
    EXPECT_EQ(camera.maximumZoomLevel, 20);
    EXPECT_EQ(camera.tileSize, 512);
    EXPECT_TRUE(camera.supportsBearing);
    EXPECT_TRUE(camera.supportsTilting);
    EXPECT_EQ(camera.maximumTilt, 60);
    // Equal limits fix the field of view at one value.
    EXPECT_EQ(camera.minimumFieldOfView, 36.87);
    EXPECT_EQ(camera.maximumFieldOfView, 36.87);
}

TEST(MappingParameters, ValuesAndTheirWarnings) {
    struct Case {
        const char* what;
        QVariantMap parameters;
        // Whole log lines in their order; an empty list means that nothing may be logged.
        std::vector<std::string> warnings;
        // Null where the warnings are all there is to check.
        std::function<void(const MappingConfiguration&)> check;
    };
    const Case cases[] = {
        {"an unknown option is named, never its value",
         {{QStringLiteral("vellora.unknown"), key}, {QStringLiteral("vellora.api.key"), key}},
         {R"(Unsupported option "vellora.unknown")"},
         [](const MappingConfiguration& c) { EXPECT_EQ(c.settings.apiKey(), key); }},
        {"a provider with a capital letter matches none",
         {{QStringLiteral("vellora.api.provider"), QStringLiteral("Maptiler")}},
         {R"(Unknown API provider "Maptiler")"},
         [](const MappingConfiguration& c) { EXPECT_TRUE(c.settings.providerStyles().isEmpty()); }},
        {"the base URL replaces the provider's",
         {{QStringLiteral("vellora.api.provider"), QStringLiteral("maptiler")},
          {QStringLiteral("vellora.api.base_url"), QStringLiteral("https://tiles.example")}},
         {},
         [](const MappingConfiguration& c) {
             // A QVariantMap is sorted by key, so base_url comes before provider when walked in
             // order. The given URL has to win all the same, while the provider still supplies its
             // styles.
             EXPECT_EQ(c.settings.apiBaseUrl(), QStringLiteral("https://tiles.example"));
             EXPECT_FALSE(c.settings.providerStyles().isEmpty());
         }},
        {"minus one is the largest cache",
         {{QStringLiteral("vellora.cache.size"), QStringLiteral("-1")}},
         {},
         [](const MappingConfiguration& c) {
             // -1 gives 2^32 - 1, the highest value of 32 unsigned bits. The same number written
             // out is refused in a later case, as it is above the signed limit of 2147483647.
             EXPECT_EQ(c.settings.cacheDatabaseMaximumSize(), 4294967295u);
         }},
        {"a cache size",
         {{QStringLiteral("vellora.cache.size"), 1048576}},
         {},
         [](const MappingConfiguration& c) { EXPECT_EQ(c.settings.cacheDatabaseMaximumSize(), 1048576u); }},
        {"a number followed by letters",
         {{QStringLiteral("vellora.cache.size"), QStringLiteral("50MB")}},
         {R"(Invalid cache size "50MB")"},
         [](const MappingConfiguration& c) {
             // The whole text has to be a number: the leading 50 is not used, and the size stays
             // at its default.
             EXPECT_EQ(c.settings.cacheDatabaseMaximumSize(), Settings().cacheDatabaseMaximumSize());
         }},
        {"a number beyond 32 signed bits",
         {{QStringLiteral("vellora.cache.size"), QStringLiteral("4294967295")}},
         {R"(Invalid cache size "4294967295")"},
         nullptr},
        {"the insert-before layer and the client",
         {{QStringLiteral("vellora.items.insert_before"), QStringLiteral("borders")},
          {QStringLiteral("vellora.client.name"), QStringLiteral("atlas")},
          {QStringLiteral("vellora.client.version"), QStringLiteral("2.1")}},
         {},
         [](const MappingConfiguration& c) {
             EXPECT_EQ(c.mapItemsBefore, QStringLiteral("borders"));
             EXPECT_EQ(c.settings.clientName(), QStringLiteral("atlas"));
             EXPECT_EQ(c.settings.clientVersion(), QStringLiteral("2.1"));
         }},
    };
    for (const Case& c : cases) {
        vlr::test::LogLines log;
        const auto configuration = read(c.parameters);
        EXPECT_EQ(log.with(""), c.warnings) << c.what;
        // Looked for in every case, whatever warnings the case expects.
        EXPECT_FALSE(log.contains(key.toStdString())) << c.what;
        if (c.check) {
            c.check(configuration);
        }
    }
}

TEST(MappingParameters, StylesAsTextAndAsScript) {
    // Declared before the cases, so that it is destroyed after the script values they hold.
    QJSEngine engine;
    struct Case {
        const char* what;
        QVariant styles;
        // url, name, type
        std::vector<std::tuple<QString, QString, int>> expected;
    };
    // Default names count the accepted entries, not the places in the input. In the array, the
    // empty string, 42 and the object without a url are skipped, so 'd.json', the seventh entry,
    // is number 4. A string's default name has a space before the number, an object's has none.
    // With both style and type given, style wins: 7, not 5. Without either, the type is 100.
    const Case cases[] = {
        {"text split at commas, empty parts dropped, spaces kept",
         QStringLiteral("https://a.example/style.json,, b.json"),
         {{QStringLiteral("https://a.example/style.json"), QStringLiteral("Style 1"), 100},
          {QStringLiteral(" b.json"), QStringLiteral("Style 2"), 100}}},
        {"an object",
         script(engine, QStringLiteral("({url: 'x.json', name: 'X', type: 5, style: 7})")),
         {{QStringLiteral("x.json"), QStringLiteral("X"), 7}}},
        {"an array of strings and objects, the others skipped",
         script(engine, QStringLiteral("(['a.json', '', 42, {url: 'b.json', type: 3}, {url: 'c.json'}, "
                                       "{name: 'no url'}, 'd.json'])")),
         {{QStringLiteral("a.json"), QStringLiteral("Style 1"), 100},
          {QStringLiteral("b.json"), QStringLiteral("Style2"), 3},
          {QStringLiteral("c.json"), QStringLiteral("Style3"), 100},
          {QStringLiteral("d.json"), QStringLiteral("Style 4"), 100}}},
        {"a script number", script(engine, QStringLiteral("42")), {}},
    };
    for (const Case& c : cases) {
        const auto configuration = read({{QStringLiteral("vellora.map.styles"), c.styles}});
        const auto& styles = configuration.settings.styles();
        // Both sizes must hold before the loop indexes the lists. No provider is set, so each
        // given style has exactly one map type, at the same index.
        ASSERT_EQ(std::size_t(styles.size()), c.expected.size()) << c.what;
        ASSERT_EQ(configuration.mapTypes.size(), styles.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& [url, name, type] = c.expected[i];
            EXPECT_EQ(styles[i].url, url) << c.what << " " << i;
            EXPECT_EQ(styles[i].name, name) << c.what << " " << i;
            EXPECT_EQ(styles[i].type, type) << c.what << " " << i;
            const auto& mapType = configuration.mapTypes[i];
            // Ids start at 1, one above the index.
            EXPECT_EQ(mapType.mapId, int(i) + 1);
            EXPECT_EQ(mapType.name, name);
            EXPECT_EQ(mapType.style, type);
            EXPECT_EQ(mapType.pluginName, QStringLiteral("vellora"));
            EXPECT_FALSE(mapType.mobile);
            EXPECT_EQ(mapType.metadata.value(QStringLiteral("url")).toString(), url);
            // Follows from the URL's scheme alone, so a bare name such as b.json gives false.
            EXPECT_EQ(mapType.metadata.value(QStringLiteral("isHTTPS")).toBool(), url.startsWith("https:"));
        }
    }

    // A night style with its description.
    const auto night =
        read({{QStringLiteral("vellora.map.styles"),
               script(engine, QStringLiteral("({url: 'n.json', description: 'dark', night: true})"))}});
    ASSERT_EQ(night.mapTypes.size(), 1);
    EXPECT_TRUE(night.mapTypes[0].night);
    EXPECT_EQ(night.mapTypes[0].description, QStringLiteral("dark"));
}

TEST(MappingParameters, ProviderStylesCountOnAfterTheGivenOnes) {
    const auto configuration =
        read({{QStringLiteral("vellora.api.provider"), QStringLiteral("maptiler")},
              {QStringLiteral("vellora.map.styles"), QStringLiteral("http://a.json,http://b.json")}});
    const auto provider = configuration.settings.providerStyles();
    // Without provider styles the branch for i >= 2 would not run and the test would prove little.
    ASSERT_FALSE(provider.isEmpty());
    ASSERT_EQ(configuration.mapTypes.size(), 2 + provider.size());
    for (qsizetype i = 0; i < configuration.mapTypes.size(); ++i) {
        const auto& type = configuration.mapTypes[i];
        // Ids run on without a gap: the given styles take 1 and 2, so provider[0], at i = 2, has
        // id 3.
        EXPECT_EQ(type.mapId, i + 1);
        // Both given URLs are plain http, while the provider's are expected to be https.
        EXPECT_EQ(type.metadata.value(QStringLiteral("isHTTPS")).toBool(), i >= 2) << i;
        if (i >= 2) {
            EXPECT_EQ(type.metadata.value(QStringLiteral("url")).toString(), provider[i - 2].url);
            EXPECT_EQ(type.name, provider[i - 2].name);
        }
    }
}

TEST(MappingParameters, CacheDirectory) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString given = QDir(base.path()).filePath(QStringLiteral("cache/nested"));

    // Made with its missing parents, for the owner only.
    auto configuration = read({{QStringLiteral("vellora.cache.directory"), given + QStringLiteral("/")}});
    // The slash at the end of the given directory must not lead to a double slash before the file
    // name.
    EXPECT_EQ(configuration.settings.cacheDatabasePath(), given + QStringLiteral("/vellora.db"));
    // The parent did not exist either, so its permissions matter as much as those of the nested
    // directory.
    for (const QString& made : {given, QDir(base.path()).filePath(QStringLiteral("cache"))}) {
        const QFileInfo info(made);
        EXPECT_TRUE(info.isDir()) << made.toStdString();
        // The mask keeps only the group and other bits, and none of them may be set; the owner's
        // own bits are not looked at.
        EXPECT_EQ(info.permissions() &
                      (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                       QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions())
            << made.toStdString();
    }

    // The memory flag wins over a directory, which is then not made.
    const QString unused = QDir(base.path()).filePath(QStringLiteral("unused"));
    configuration = read({{QStringLiteral("vellora.cache.memory"), true},
                          {QStringLiteral("vellora.cache.directory"), unused}});
    EXPECT_EQ(configuration.settings.cacheDatabasePath(), QStringLiteral(":memory:"));
    // Has to come before the next read, which names the same directory without the memory flag.
    EXPECT_FALSE(QFileInfo::exists(unused));

    // A false flag leaves the directory to decide.
    configuration = read({{QStringLiteral("vellora.cache.memory"), false},
                          {QStringLiteral("vellora.cache.directory"), unused}});
    EXPECT_EQ(configuration.settings.cacheDatabasePath(), unused + QStringLiteral("/vellora.db"));

    // A relative directory would follow the working directory: refused, the cache in memory.
    {
        // The braces end this capture before the later one, of the same name, begins.
        vlr::test::LogLines log;
        configuration = read({{QStringLiteral("vellora.cache.directory"), QStringLiteral("relative/cache")}});
        EXPECT_EQ(configuration.settings.cacheDatabasePath(), QStringLiteral(":memory:"));
        EXPECT_EQ(log.with("not absolute").size(), 1u);
        // A relative path is looked up from the working directory, which is where a wrongly made
        // one would appear.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
    }

    // A directory that cannot be made (a file is in its way) keeps the cache in memory, silently.
    QFile blocker(QDir(base.path()).filePath(QStringLiteral("file")));
    // A file in the place of a parent directory stops the creation for any user, while missing
    // write permission would not stop a superuser.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    vlr::test::LogLines log;
    configuration =
        read({{QStringLiteral("vellora.cache.directory"), blocker.fileName() + QStringLiteral("/below")}});
    EXPECT_EQ(configuration.settings.cacheDatabasePath(), QStringLiteral(":memory:"));
    // Unlike the relative path, which is refused with a warning, this falls back to memory without
    // a line in the log.
    EXPECT_TRUE(log.with("").empty());
}
