/*
 * Finds or makes the file source for a type and a set of options. A request first looks for a live
 * source with the same type and key, and only then calls the factory registered for the type. One
 * mutex guards both the factories and the remembered sources. The platform manager registers the
 * built-in factories while it is constructed, so they are in place before get returns it.
 */
#include <vlr/storage/file_source_manager.hpp>

#include <vlr/storage/asset_file_source.hpp>
#include <vlr/storage/database_file_source.hpp>
#include <vlr/storage/local_file_source.hpp>
#include <vlr/storage/main_resource_loader.hpp>
#include <vlr/storage/mbtiles_file_source.hpp>
#include <vlr/storage/online_file_source.hpp>
#include <vlr/storage/pmtiles_file_source.hpp>
#include <vlr/util/string.hpp>

#include <algorithm>

namespace vlr {

FileSourceManager* FileSourceManager::get() noexcept {
    // Built on the first call, even when threads race for it, and kept until the program ends;
    // callers must not delete the pointer.
    static PlatformFileSourceManager instance;
    return &instance;
}

FileSourceManager::FileSourceManager() = default;
FileSourceManager::~FileSourceManager() = default;

void FileSourceManager::registerFileSourceFactory(FileSourceType type, FileSourceFactory factory) noexcept {
    std::lock_guard lock(mutex_);
    // Replaces an earlier factory for the type, but sources that one made stay shared while
    // someone holds them.
    factories_[type] = std::move(factory);
}

FileSourceManager::FileSourceFactory
FileSourceManager::unregisterFileSourceFactory(FileSourceType type) noexcept {
    std::lock_guard lock(mutex_);
    FileSourceFactory factory;
    if (auto it = factories_.find(type); it != factories_.end()) {
        factory = std::move(it->second);
        factories_.erase(it);
    }
    return factory;
}

std::shared_ptr<FileSource> FileSourceManager::getFileSource(FileSourceType type,
                                                             const ResourceOptions& resourceOptions,
                                                             const ClientOptions& clientOptions) {
    std::lock_guard lock(mutex_);
    std::erase_if(instances_, [](const Entry& entry) { return entry.source.expired(); });

    // The asset path, the cache size and the client options do not separate sources.
    const std::string key = resourceOptions.tileServerOptions().baseUrl() + "|" + resourceOptions.apiKey() +
                            "|" + resourceOptions.cachePath() + "|" +
                            util::toString(resourceOptions.context());
    const auto found = std::find_if(instances_.begin(), instances_.end(), [&](const Entry& entry) {
        return entry.type == type && entry.key == key;
    });
    if (found != instances_.end()) {
        // The last holder may let go on another thread after the purge above, so this can still
        // fail; a new source is made then.
        if (auto source = found->source.lock()) {
            return source;
        }
    }

    const auto factory = factories_.find(type);
    if (factory == factories_.end() || !factory->second) {
        return nullptr;
    }
    // The entry is added only after the factory returns, so a factory must not ask for its own
    // type and key: it would recurse without end.
    std::shared_ptr<FileSource> source = factory->second(resourceOptions, clientOptions);
    // A null result is not remembered, so the next call tries the factory again.
    if (source) {
        instances_.push_back({type, key, source});
    }
    return source;
}

namespace {

template <class Source> void registerSource(FileSourceManager& manager, FileSourceType type) {
    manager.registerFileSourceFactory(
        type, [](const ResourceOptions& resourceOptions, const ClientOptions& clientOptions) {
            return std::make_unique<Source>(resourceOptions, clientOptions);
        });
}

} // namespace

PlatformFileSourceManager::PlatformFileSourceManager() {
    registerSource<MainResourceLoader>(*this, FileSourceType::ResourceLoader);
    registerSource<AssetFileSource>(*this, FileSourceType::Asset);
    registerSource<DatabaseFileSource>(*this, FileSourceType::Database);
    registerSource<LocalFileSource>(*this, FileSourceType::LocalFile);
    registerSource<OnlineFileSource>(*this, FileSourceType::Network);
    registerSource<MBTilesFileSource>(*this, FileSourceType::MBTiles);
    registerSource<PMTilesFileSource>(*this, FileSourceType::PMTiles);
}

} // namespace vlr
