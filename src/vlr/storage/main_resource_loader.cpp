/*
 * Routes resource requests to the sources that can answer them. A caller's request becomes a
 * FileSourceRequest whose address is the key for what follows: the Impl, on the loader's thread,
 * keeps the upstream request under that key in tasks_, and cancelling posts a message that drops
 * it. Answers travel back through the request's actor. Shared holds what callers on other threads
 * reach directly: the sources, the thread and locked copies of the options.
 */
#include <vlr/storage/main_resource_loader.hpp>

#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/file_source_request.hpp>
#include <vlr/util/thread.hpp>

#include <map>
#include <mutex>

namespace vlr {

class MainResourceLoader::Impl {
public:
    Impl(std::shared_ptr<FileSource> asset, std::shared_ptr<FileSource> database,
         std::shared_ptr<FileSource> localFile, std::shared_ptr<FileSource> network,
         std::shared_ptr<FileSource> mbtiles, std::shared_ptr<FileSource> pmtiles)
        : asset_(std::move(asset))
        , database_(std::move(database))
        , localFile_(std::move(localFile))
        , network_(std::move(network))
        , mbtiles_(std::move(mbtiles))
        , pmtiles_(std::move(pmtiles)) {}

    // Tries the routes in order: a source that accepts the URL by itself, the network alone for
    // ranges or when the cache can't serve, the cache alone for CacheOnly, and otherwise the cache
    // followed by the network.
    void request(AsyncRequest* handle, const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        const auto answer = [ref](const Response& response) {
            ref.invoke(&FileSourceRequest::setResponse, response);
        };
        // A route that finds a source adds one entry under the new handle, so an unchanged size at
        // the end means that nothing took the request.
        const std::size_t before = tasks_.size();

        if (auto* local = localSourceFor(resource)) {
            tasks_[handle] = local->request(resource, answer);
        } else if (resource.dataRange || !database_ || !database_->canRequest(resource)) {
            // A range is a slice of the resource: it is neither answered from nor
            // stored under the resource's URL.
            if (auto networkRequest = requestFromNetwork(resource, nullptr, ref)) {
                // Null means that no network source accepted the request. Nothing is stored then,
                // and the size check below sends the error.
                tasks_[handle] = std::move(networkRequest);
            }
        } else if (resource.loadingMethod == Resource::CacheOnly) {
            tasks_[handle] = database_->request(resource, answer);
        } else {
            tasks_[handle] =
                database_->request(resource, [this, handle, resource, ref](const Response& cached) {
                    onCachedResponse(handle, resource, ref, cached);
                });
        }

        if (tasks_.size() == before) {
            Response response;
            response.noContent = true;
            response.error = std::make_unique<Response::Error>(Response::Error::Reason::Other,
                                                               "Unsupported resource request.");
            answer(response);
        }
    }

    // The handle serves as a key and is not dereferenced, so the caller's request may be gone by
    // now. An unknown handle does nothing.
    void cancel(AsyncRequest* handle) {
        if (auto it = tasks_.find(handle); it != tasks_.end()) {
            // Erase first: destroying the request may call back into the loader.
            auto request = std::move(it->second);
            tasks_.erase(it);
        }
    }

private:
    // The first match wins, so this order decides when two sources accept the same URL. The
    // returned pointer is borrowed from a member.
    FileSource* localSourceFor(const Resource& resource) const {
        for (const auto* source : {&asset_, &mbtiles_, &pmtiles_, &localFile_}) {
            if (*source && (*source)->canRequest(resource)) {
                return source->get();
            }
        }
        return nullptr;
    }

    // Continues on the network after the cache lookup. An empty lookup leads to a plain request. A
    // usable copy is sent at once and refreshed at low priority, so the asker can get two answers;
    // an unusable one is held back and its data goes along. With etag "a1" cached, the network
    // request carries "a1" as priorEtag in both cases.
    void onCachedResponse(AsyncRequest* handle, const Resource& resource,
                          const ActorRef<FileSourceRequest>& ref, const Response& cached) {
        Resource revalidation = resource;
        if (!cached.noContent) {
            if (cached.isUsable()) {
                ref.invoke(&FileSourceRequest::setResponse, cached);
                revalidation.priority = Resource::Priority::Low;
            } else {
                // The asker has not seen this copy; a not-modified answer needs it.
                revalidation.priorData = cached.data;
            }
            revalidation.priorModified = cached.modified;
            revalidation.priorExpires = cached.expires;
            revalidation.priorEtag = cached.etag;
        }
        // This runs inside the cache request's own callback, so that request is moved out of the
        // slot; overwriting it would destroy it mid-call. If no network source accepts, it comes
        // back and the slot keeps it.
        auto& slot = tasks_[handle];
        std::unique_ptr<AsyncRequest> parent = std::move(slot);
        slot = requestFromNetwork(revalidation, std::move(parent), ref);
    }

    std::unique_ptr<AsyncRequest> requestFromNetwork(const Resource& resource,
                                                     std::unique_ptr<AsyncRequest> parent,
                                                     const ActorRef<FileSourceRequest>& ref) {
        if (!network_ || !network_->canRequest(resource)) {
            return parent;
        }
        // The cache request must outlive the network request started from its callback.
        std::shared_ptr<AsyncRequest> keepParent = std::move(parent);
        // Holding the parent in a shared pointer keeps the lambda copyable and the cache request
        // alive as long as this callback.
        return network_->request(resource, [this, resource, ref, keepParent](const Response& response) {
            if (database_ && !resource.dataRange) {
                database_->forward(resource, response, {});
            }
            ref.invoke(&FileSourceRequest::setResponse, response);
        });
    }

    const std::shared_ptr<FileSource> asset_;
    const std::shared_ptr<FileSource> database_;
    const std::shared_ptr<FileSource> localFile_;
    const std::shared_ptr<FileSource> network_;
    const std::shared_ptr<FileSource> mbtiles_;
    const std::shared_ptr<FileSource> pmtiles_;
    // Owns the upstream request of each handle. An entry stays after an answer until cancel
    // removes it, since a revalidation may still be under way.
    std::map<AsyncRequest*, std::unique_ptr<AsyncRequest>> tasks_;
};

class MainResourceLoader::Shared {
public:
    // Members are initialized in declaration order, so the sources must stay declared before the
    // thread that receives them.
    Shared(const ResourceOptions& resourceOptions_, const ClientOptions& clientOptions_)
        : asset(source(FileSourceType::Asset, resourceOptions_, clientOptions_))
        , database(source(FileSourceType::Database, resourceOptions_, clientOptions_))
        , localFile(source(FileSourceType::LocalFile, resourceOptions_, clientOptions_))
        , network(source(FileSourceType::Network, resourceOptions_, clientOptions_))
        , mbtiles(source(FileSourceType::MBTiles, resourceOptions_, clientOptions_))
        , pmtiles(source(FileSourceType::PMTiles, resourceOptions_, clientOptions_))
        , supportsCacheOnly(database != nullptr)
        , thread("ResourceLoaderThread", platform::threadPriorityWorker, asset, database, localFile, network,
                 mbtiles, pmtiles)
        , resourceOptions(resourceOptions_)
        , clientOptions(clientOptions_) {}

    static std::shared_ptr<FileSource> source(FileSourceType type, const ResourceOptions& resourceOptions,
                                              const ClientOptions& clientOptions) {
        return FileSourceManager::get()->getFileSource(type, resourceOptions, clientOptions);
    }

    // Released last, and in this order, after the loader thread has ended.
    const std::shared_ptr<FileSource> asset;
    const std::shared_ptr<FileSource> database;
    const std::shared_ptr<FileSource> localFile;
    const std::shared_ptr<FileSource> network;
    const std::shared_ptr<FileSource> mbtiles;
    const std::shared_ptr<FileSource> pmtiles;
    const bool supportsCacheOnly;
    util::Thread<Impl> thread;
    std::mutex resourceOptionsMutex;
    ResourceOptions resourceOptions;
    std::mutex clientOptionsMutex;
    ClientOptions clientOptions;
};

MainResourceLoader::MainResourceLoader(const ResourceOptions& resourceOptions,
                                       const ClientOptions& clientOptions)
    : shared_(std::make_unique<Shared>(resourceOptions, clientOptions)) {}

// Defined here because Shared is incomplete in the header, where unique_ptr could not delete it.
MainResourceLoader::~MainResourceLoader() = default;

std::unique_ptr<AsyncRequest> MainResourceLoader::request(const Resource& resource, Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    auto* handle = static_cast<AsyncRequest*>(request.get());
    auto actor = shared_->thread.actor();
    request->onCancel([actor, handle] { actor.invoke(&Impl::cancel, handle); });
    // Posted before the request is returned, so the caller can't cancel ahead of it. Both messages
    // carry the same base pointer and thus the same key.
    actor.invoke(&Impl::request, handle, resource, request->actor());
    return request;
}

bool MainResourceLoader::canServeCacheOnly() const {
    return shared_->supportsCacheOnly;
}

// Asks the sources directly on the caller's thread. The order differs from the routing order
// without effect, as one acceptance is enough.
bool MainResourceLoader::canRequest(const Resource& resource) const {
    for (const auto* source : {&shared_->asset, &shared_->localFile, &shared_->database, &shared_->network,
                               &shared_->mbtiles, &shared_->pmtiles}) {
        if (*source && (*source)->canRequest(resource)) {
            return true;
        }
    }
    return false;
}

// Pauses the loader's own thread; the sources are not paused from here.
void MainResourceLoader::pause() {
    shared_->thread.pause();
}

void MainResourceLoader::resume() {
    shared_->thread.resume();
}

void MainResourceLoader::setResourceOptions(ResourceOptions options) {
    // The lock covers both the copy and the hand-out to the sources, so two concurrent setters
    // can't leave the sources with one value and the copy with the other.
    std::lock_guard lock(shared_->resourceOptionsMutex);
    shared_->resourceOptions = options;
    for (const auto* source : {&shared_->asset, &shared_->database, &shared_->localFile, &shared_->network,
                               &shared_->mbtiles, &shared_->pmtiles}) {
        if (*source) {
            (*source)->setResourceOptions(options);
        }
    }
}

// Answers from the loader's own copy, so no source has to be asked.
ResourceOptions MainResourceLoader::getResourceOptions() {
    std::lock_guard lock(shared_->resourceOptionsMutex);
    return shared_->resourceOptions;
}

// Works like setResourceOptions but under its own mutex, so setting one kind of options doesn't
// hold up the other.
void MainResourceLoader::setClientOptions(ClientOptions options) {
    std::lock_guard lock(shared_->clientOptionsMutex);
    shared_->clientOptions = options;
    for (const auto* source : {&shared_->asset, &shared_->database, &shared_->localFile, &shared_->network,
                               &shared_->mbtiles, &shared_->pmtiles}) {
        if (*source) {
            (*source)->setClientOptions(options);
        }
    }
}

ClientOptions MainResourceLoader::getClientOptions() {
    std::lock_guard lock(shared_->clientOptionsMutex);
    return shared_->clientOptions;
}

} // namespace vlr
