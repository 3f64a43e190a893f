/*
 * Tests how a manager creates file sources through registered factories and shares them between
 * callers, and what the base class does by default. The manager tests register factories that make
 * fakes, ask for sources with varied options, and compare the returned pointers to see whether an
 * instance was shared. The manager does not keep a source alive by itself, so the tests hold the
 * shared pointers for as long as they expect sharing. One test uses the process-wide manager
 * instead, to check the real source types and the loader built on top of them.
 */
#include <vlr/storage/asset_file_source.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/local_file_source.hpp>
#include <vlr/storage/main_resource_loader.hpp>
#include <vlr/storage/online_file_source.hpp>

#include "fake_file_source.hpp"
#include "storage_test_util.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace vlr;
using vlr::test::FakeFileSource;

namespace {

// Sets the fields that the sharing rows then change one at a time, so that a changed row differs
// from these options in a single value.
ResourceOptions baseOptions() {
    ResourceOptions options;
    options.setApiKey("key").setCachePath("/tmp/cache.db");
    TileServerOptions server;
    server.setBaseUrl("https://tiles.example");
    options.setTileServerOptions(server);
    return options;
}

} // namespace

TEST(FileSourceManager, SharesSourcesByOptions) {
    FileSourceManager manager;
    // Counts factory calls, which tells a new instance from a shared one even if the allocator
    // reuses an address.
    int made = 0;
    manager.registerFileSourceFactory(
        FileSourceType::Network, [&](const ResourceOptions&, const ClientOptions&) {
            ++made;
            return std::make_unique<FakeFileSource>("net", [](const Resource&) { return true; });
        });
    const ResourceOptions base = baseOptions();
    const ClientOptions client = vlr::test::testClientOptions();
    auto first = manager.getFileSource(FileSourceType::Network, base, client);
    ASSERT_TRUE(first);

    ClientOptions otherClient;
    otherClient.withName("Other");
    // Each row asks again while first is held. Asset path, cache size and client options do not
    // separate sources; API key, cache path, context and tile server do.
    const struct {
        std::function<ResourceOptions()> options;
        ClientOptions client;
        bool shared;
    } cases[] = {
        {[&] { return base; }, client, true},
        {[&] { return ResourceOptions(base).setAssetPath("/elsewhere"); }, client, true},
        {[&] { return ResourceOptions(base).setMaximumCacheSize(1); }, client, true},
        {[&] { return base; }, otherClient, true},
        {[&] { return ResourceOptions(base).setApiKey("other"); }, client, false},
        {[&] { return ResourceOptions(base).setCachePath("/tmp/other.db"); }, client, false},
        {[&] { return ResourceOptions(base).setContext(7); }, client, false},
        {[&] {
             TileServerOptions server;
             server.setBaseUrl("https://other.example");
             return ResourceOptions(base).setTileServerOptions(server);
         },
         client, false},
    };
    // The source of an unshared row dies at the end of its turn, so a later row cannot be handed
    // it by accident.
    for (const auto& c : cases) {
        const auto source = manager.getFileSource(FileSourceType::Network, c.options(), c.client);
        EXPECT_EQ(source == first, c.shared);
    }

    // Once every holder lets go, the next caller gets a new instance.
    const int before = made;
    // A raw pointer for comparison only: another shared pointer here would be one more holder and
    // would keep the instance from expiring below.
    const auto* old = first.get();
    auto again = manager.getFileSource(FileSourceType::Network, base, client);
    EXPECT_EQ(again.get(), old);
    EXPECT_EQ(made, before);
    // Observes the instance without holding it, so it expires as soon as first and again are both
    // reset.
    std::weak_ptr<FileSource> weak = again;
    first.reset();
    again.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(manager.getFileSource(FileSourceType::Network, base, client));
    // Compared with the count taken earlier, not with a fixed number, because the unshared rows
    // above ran the factory as well.
    EXPECT_EQ(made, before + 1);
}

TEST(FileSourceManager, Factories) {
    FileSourceManager manager;
    // A manager constructed directly starts without a factory for this type, unlike the one from
    // get(), and answers null instead of failing.
    EXPECT_FALSE(manager.getFileSource(FileSourceType::Asset, ResourceOptions(), ClientOptions()));
    EXPECT_FALSE(manager.unregisterFileSourceFactory(FileSourceType::Asset));

    manager.registerFileSourceFactory(FileSourceType::Asset, [](const auto&, const auto&) {
        return std::make_unique<FakeFileSource>("first", [](const Resource&) { return true; });
    });
    // Registering a type a second time replaces the earlier factory, which is why the name checked
    // below is "second".
    manager.registerFileSourceFactory(FileSourceType::Asset, [](const auto&, const auto&) {
        return std::make_unique<FakeFileSource>("second", [](const Resource&) { return true; });
    });
    auto source = manager.getFileSource(FileSourceType::Asset, ResourceOptions(), ClientOptions());
    ASSERT_TRUE(source);
    // The cast is valid because the factories registered so far in this test make nothing but
    // fakes.
    EXPECT_EQ(static_cast<FakeFileSource&>(*source).name, "second");

    auto factory = manager.unregisterFileSourceFactory(FileSourceType::Asset);
    EXPECT_TRUE(factory);
    // Instances already handed out live on, but no new ones are made.
    EXPECT_EQ(manager.getFileSource(FileSourceType::Asset, ResourceOptions(), ClientOptions()), source);
    // Drops the last holder. With the factory gone too, the manager can neither share nor create,
    // so the next call gives null.
    source.reset();
    EXPECT_FALSE(manager.getFileSource(FileSourceType::Asset, ResourceOptions(), ClientOptions()));

    // A factory may decline by returning null; the caller then sees null, just as if no factory
    // were registered.
    manager.registerFileSourceFactory(FileSourceType::Asset,
                                      [](const auto&, const auto&) { return std::unique_ptr<FileSource>(); });
    EXPECT_FALSE(manager.getFileSource(FileSourceType::Asset, ResourceOptions(), ClientOptions()));
}

TEST(FileSourceManager, BuiltInSources) {
    auto* manager = FileSourceManager::get();
    EXPECT_EQ(manager, FileSourceManager::get());
    ResourceOptions options = baseOptions();
    // The cache path is part of what sources are shared by, so a path of its own keeps this test's
    // instances apart from those made with the base options.
    options.setCachePath("/tmp/built-in-sources.db");
    const ClientOptions client = vlr::test::testClientOptions();
    const auto asset = manager->getFileSource(FileSourceType::Asset, options, client);
    const auto local = manager->getFileSource(FileSourceType::LocalFile, options, client);
    const auto network = manager->getFileSource(FileSourceType::Network, options, client);
    const auto loader = manager->getFileSource(FileSourceType::ResourceLoader, options, client);
    EXPECT_TRUE(dynamic_cast<AssetFileSource*>(asset.get()));
    EXPECT_TRUE(dynamic_cast<LocalFileSource*>(local.get()));
    EXPECT_TRUE(dynamic_cast<OnlineFileSource*>(network.get()));
    EXPECT_TRUE(dynamic_cast<MainResourceLoader*>(loader.get()));
    // The loader asked for the same shared sources.
    EXPECT_EQ(manager->getFileSource(FileSourceType::Asset, options, client), asset);
    EXPECT_TRUE(loader->canRequest(Resource::style("asset://a")));
    EXPECT_TRUE(loader->canRequest(Resource::style("file:///a")));
    EXPECT_TRUE(loader->canRequest(Resource::style("https://a.example/x")));
    // The same URL was accepted just above, so the refusal below comes from the loading method
    // alone.
    Resource nowhere = Resource::style("https://a.example/x");
    nowhere.loadingMethod = Resource::None;
    EXPECT_FALSE(loader->canRequest(nowhere));
}

TEST(FileSource, BaseDefaults) {
    FakeFileSource source("plain", [](const Resource&) { return false; });
    // The fake does not override the methods called below, so these calls reach the base class.
    // Setting a property, pausing, resuming and setting a transform need only return without harm.
    FileSource& base = source;
    for (const std::string key : {"api-base-url", "anything", ""}) {
        EXPECT_EQ(base.getProperty(key), Value());
    }
    base.setProperty("anything", Value(std::string("x")));
    base.pause();
    base.resume();
    base.setResourceTransform(ResourceTransform());
    EXPECT_FALSE(base.canServeCacheOnly());
}
