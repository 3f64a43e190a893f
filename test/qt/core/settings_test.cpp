/*
 * Checks the settings object that configures a map: its defaults, the provider templates and the
 * rules for replacing the API base URL. Choosing a provider installs tile server options together
 * with a list of styles, and choosing none removes them. The base URL belongs to those options, so
 * a provider has to be set before it. Once an API key is present, the URL also has to be https or
 * point to the local machine. Copies share none of this state with their source.
 */
#include "support/log_lines.hpp"

#include <QVellora/settings.hpp>

#include <vlr/storage/tile_server_options.hpp>

#include <QCoreApplication>

#include <gtest/gtest.h>

using QVellora::Settings;

TEST(Settings, Defaults) {
    const Settings settings;
    EXPECT_EQ(settings.contextMode(), Settings::HostSharedGLContext);
    EXPECT_EQ(settings.mapMode(), Settings::ContinuousRender);
    EXPECT_EQ(settings.constrainMode(), Settings::HeightConstrainedCamera);
    EXPECT_EQ(settings.viewportMode(), Settings::NormalViewport);
    // 50 MiB: 50 * 1024 * 1024 = 52428800.
    EXPECT_EQ(settings.cacheDatabaseMaximumSize(), 52428800u);
    EXPECT_EQ(settings.cacheDatabasePath(), QStringLiteral(":memory:"));
    EXPECT_EQ(settings.assetPath(), QCoreApplication::applicationDirPath());
    // The default key comes from the environment, so the test compares with the variable and
    // passes whether or not it is set.
    EXPECT_EQ(settings.apiKey(), QString::fromUtf8(qgetenv("VEL_API_KEY")));
    EXPECT_TRUE(settings.localFontFamily().isEmpty());
    EXPECT_TRUE(settings.clientName().isEmpty());
    EXPECT_TRUE(settings.clientVersion().isEmpty());
    EXPECT_EQ(settings.defaultCoordinate(), QVellora::Coordinate(0.0, 0.0));
    EXPECT_EQ(settings.defaultZoom(), 0.0);
    EXPECT_TRUE(settings.styles().isEmpty());
    EXPECT_FALSE(settings.resourceTransform());
    EXPECT_FALSE(settings.customTileServerOptions());
    EXPECT_TRUE(settings.providerStyles().isEmpty());
    EXPECT_TRUE(settings.apiBaseUrl().isNull());
    EXPECT_TRUE(settings.tileServerOptions().baseUrl().empty());
}

TEST(Settings, ProviderTemplatesInstallTheirPresets) {
    // One provider with the start and the length of its style list. A null firstUrl leaves the URL
    // unchecked.
    struct Case {
        Settings::ProviderTemplate provider;
        const char* firstName;
        const char* firstUrl;
        qsizetype count;
    };
    const Case cases[] = {
        {Settings::ProviderVellora, "Basic", "vellora://maps/style", 1},
        {Settings::ProviderMapTiler, "Streets", "maptiler://maps/streets", 7},
        {Settings::ProviderCaskel, "Streets", nullptr, 6},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.setProviderTemplate(c.provider);
        EXPECT_TRUE(settings.customTileServerOptions());
        const auto styles = settings.providerStyles();
        // An assertion, not an expectation, because front() on an empty list is undefined.
        ASSERT_EQ(styles.size(), c.count) << c.provider;
        EXPECT_EQ(styles.front().name, QString::fromUtf8(c.firstName));
        if (c.firstUrl != nullptr) {
            EXPECT_EQ(styles.front().url, QString::fromUtf8(c.firstUrl));
        }
        for (const auto& style : styles) {
            EXPECT_EQ(style.type, 100);
            EXPECT_FALSE(style.night);
            EXPECT_TRUE(style.description.isEmpty());
        }
        EXPECT_FALSE(settings.apiBaseUrl().isEmpty());
    }
    Settings settings;
    settings.setProviderTemplate(Settings::ProviderMapTiler);
    EXPECT_EQ(settings.providerStyles().back().name, QStringLiteral("Satellite Topo"));
    // Follows a real provider, so this shows that options and styles are taken away again and not
    // just absent from the start.
    settings.setProviderTemplate(Settings::ProviderNone);
    EXPECT_FALSE(settings.customTileServerOptions());
    EXPECT_TRUE(settings.providerStyles().isEmpty());
    // Out of range: no options, as with no provider.
    settings.setProviderTemplate(static_cast<Settings::ProviderTemplate>(7));
    EXPECT_FALSE(settings.customTileServerOptions());
}

TEST(Settings, BaseUrlNeedsAProvider) {
    vlr::test::LogLines log;
    Settings settings;
    settings.setApiBaseUrl(QStringLiteral("https://tiles.example"));
    EXPECT_TRUE(log.contains("No provider set so not setting API URL."));
    // The URL is dropped with a warning; it is not kept for a provider set later.
    EXPECT_TRUE(settings.apiBaseUrl().isNull());

    settings.setProviderTemplate(Settings::ProviderMapTiler);
    const auto preset = settings.apiBaseUrl();
    settings.setApiBaseUrl(QStringLiteral("https://tiles.example"));
    EXPECT_EQ(settings.apiBaseUrl(), QStringLiteral("https://tiles.example"));
    // Choosing the same provider again is not a no-op: it installs the preset afresh and discards
    // the custom URL.
    settings.setProviderTemplate(Settings::ProviderMapTiler);
    EXPECT_EQ(settings.apiBaseUrl(), preset);
}

TEST(Settings, KeyIsNeverSentInClear) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // Plain http passes for the three loopback hosts, where the traffic does not leave the
    // machine. Other hosts need https, and another scheme such as ftp is refused as well.
    const Case cases[] = {
        {"http://tiles.example", false}, {"ftp://tiles.example", false},  {"https://tiles.example", true},
        {"http://127.0.0.1:8080", true}, {"http://localhost:8080", true}, {"http://[::1]:8080", true},
    };
    for (const auto& c : cases) {
        // A new log for each case, so that a warning from an earlier URL does not count for this
        // one.
        vlr::test::LogLines log;
        Settings settings(Settings::ProviderVellora);
        settings.setApiKey(QStringLiteral("secret-key"));
        const auto preset = settings.apiBaseUrl();
        settings.setApiBaseUrl(QString::fromUtf8(c.url));
        // A refused URL leaves the preset in place; it does not clear it.
        EXPECT_EQ(settings.apiBaseUrl(), c.accepted ? QString::fromUtf8(c.url) : preset) << c.url;
        EXPECT_EQ(log.contains("not https"), !c.accepted) << c.url;
        // Holds for accepted and refused URLs alike: the warning must not quote the key.
        EXPECT_FALSE(log.contains("secret-key"));
    }
    // Without a key nothing can leak.
    Settings settings(Settings::ProviderVellora);
    // Set explicitly, since the default key may come from the environment and would make the http
    // URL below be refused.
    settings.setApiKey(QString());
    settings.setApiBaseUrl(QStringLiteral("http://tiles.example"));
    EXPECT_EQ(settings.apiBaseUrl(), QStringLiteral("http://tiles.example"));
}

TEST(Settings, CopiesAreDeep) {
    Settings settings(Settings::ProviderMapTiler);
    settings.setCacheDatabasePath(QStringLiteral("/tmp/a.db"));
    settings.setResourceTransform([](const std::string& url) { return url + "?x"; });
    // Taken between two rounds of changes, so the copy must keep "/tmp/a.db" and the preset URL
    // while the original moves on.
    const Settings copy = settings;
    settings.setCacheDatabasePath(QStringLiteral("/tmp/b.db"));
    settings.setApiBaseUrl(QStringLiteral("https://other.example"));
    EXPECT_EQ(copy.cacheDatabasePath(), QStringLiteral("/tmp/a.db"));
    EXPECT_NE(copy.apiBaseUrl(), QStringLiteral("https://other.example"));
    EXPECT_EQ(copy.resourceTransform()("u"), "u?x");

    auto& self = settings;
    // Self-assignment must leave the values intact, which an assignment that frees its own data
    // before copying would not.
    settings = self;
    EXPECT_EQ(settings.cacheDatabasePath(), QStringLiteral("/tmp/b.db"));

    Settings moved = std::move(settings);
    EXPECT_EQ(moved.cacheDatabasePath(), QStringLiteral("/tmp/b.db"));
}
