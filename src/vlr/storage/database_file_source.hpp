/*
 * Declares the cache database as a file source that can also be managed directly. Resources are
 * read with request and stored with forward or put; the other operations maintain the ambient
 * cache or manage offline regions, and report to a callback where they take one. Impl is the type
 * that runs on the owned thread and is only declared here. Both option sets are kept in the source
 * itself, each beside its own mutex.
 */
#pragma once

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/offline_region.hpp>
#include <vlr/util/expected.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlr::util {
template <class Object> class Thread;
} // namespace vlr::util

namespace vlr {

// The cache database behind the file-source interface, on its own thread
// "DatabaseFileSource". Lookups answer on the asking thread; the maintenance
// and region operations run in the order they were posted and call their
// callbacks on the database thread. Any thread may call it.
class DatabaseFileSource : public FileSource {
public:
    using ExceptionCallback = std::function<void(std::exception_ptr)>;
    template <class T> using ResultCallback = std::function<void(Expected<T>)>;

    DatabaseFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    // Defined out of line because Thread and Impl are only declared here, and the unique_ptr can
    // be destroyed only where both are complete types.
    ~DatabaseFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    void forward(const Resource& resource, const Response& response, std::function<void()> callback) override;
    bool canRequest(const Resource& resource) const override;
    void pause() override;
    void resume() override;
    void setProperty(const std::string& key, const Value& value) override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    // This callback has no parameter, so it can tell that the call has finished but not that it
    // failed, unlike an ExceptionCallback.
    virtual void setDatabasePath(const std::string& path, std::function<void()> callback);
    virtual void resetDatabase(ExceptionCallback callback);
    virtual void packDatabase(ExceptionCallback callback);
    virtual void setAutomaticPacking(bool autopack);
    // Takes no callback, so a caller that must know when the response is stored uses forward
    // instead.
    virtual void put(const Resource& resource, const Response& response);
    virtual void invalidateAmbientCache(ExceptionCallback callback);
    virtual void clearAmbientCache(ExceptionCallback callback);
    virtual void setMaximumAmbientCacheSize(std::uint64_t size, ExceptionCallback callback);
    virtual void listRegions(ResultCallback<std::vector<OfflineRegion>> callback);
    // The optional keeps a lookup that finds no region apart from one that fails with an error.
    virtual void getRegion(std::int64_t id, ResultCallback<std::optional<OfflineRegion>> callback);
    virtual void createRegion(const OfflineRegionDefinition& definition,
                              const OfflineRegionMetadata& metadata, ResultCallback<OfflineRegion> callback);
    virtual void updateRegionMetadata(std::int64_t id, const OfflineRegionMetadata& metadata,
                                      ResultCallback<OfflineRegionMetadata> callback);
    // The region's download, made when first named, takes the observer.
    virtual void setRegionObserver(const OfflineRegion& region,
                                   std::unique_ptr<OfflineRegionObserver> observer);
    virtual void setRegionDownloadState(const OfflineRegion& region, OfflineRegionDownloadState state);
    virtual void getRegionStatus(const OfflineRegion& region, ResultCallback<OfflineRegionStatus> callback);
    virtual void mergeDatabase(const std::string& sidePath,
                               ResultCallback<std::vector<OfflineRegion>> callback);
    virtual void deleteRegion(const OfflineRegion& region, ExceptionCallback callback);
    virtual void invalidateRegion(std::int64_t id, ExceptionCallback callback);
    virtual void setCaskelTileCountLimit(std::uint64_t limit);

    class Impl;

private:
    // Declared first so that it ends last, after the options.
    std::unique_ptr<util::Thread<Impl>> thread_;
    // The options can be set and read from different threads; the getters return them by value, so
    // a caller holds no reference into guarded state.
    std::mutex resourceOptionsMutex_;
    std::mutex clientOptionsMutex_;
    ResourceOptions resourceOptions_;
    ClientOptions clientOptions_;
};

} // namespace vlr
