/*
 * Runs an offline database on its own thread and answers resource requests, cache upkeep and
 * region downloads from it. Public methods post a message to Impl through the thread's actor, and
 * Impl does the work and calls back with a value or an exception. Region downloads are created
 * when first needed and kept by region id, so later calls for a region reach the same object. The
 * resource and client options are the exception to the message path: they sit in the outer object
 * behind mutexes and are read and written on the caller's thread.
 */
#include <vlr/storage/database_file_source.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/file_source_thread_impl.hpp>
#include <vlr/storage/offline_database.hpp>
#include <vlr/storage/offline_download.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/thread.hpp>

#include <map>
#include <stdexcept>

namespace vlr {

namespace {

// Callbacks are the application's code: what they throw must not end the
// database thread.
template <class Callback, class... Args> void deliver(const Callback& callback, Args&&... args) {
    // An empty callback means that nobody waits for the answer. Calling an empty std::function
    // would throw std::bad_function_call and log a failure that is none.
    if (!callback) {
        return;
    }
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        Log::Error(Event::General, std::string("Database callback failed: ") + error.what());
    } catch (...) {
        Log::Error(Event::General, "Database callback failed");
    }
}

// A miss is still an answer: the requester gets a response with no content and a NotFound error,
// so it is not left waiting.
Response notFound(const char* message) {
    Response response;
    response.noContent = true;
    response.error = std::make_unique<Response::Error>(Response::Error::Reason::NotFound, message);
    return response;
}

} // namespace

// The state that lives on the database thread. Its members have no locks because the outer class
// reaches them through actor messages alone.
class DatabaseFileSource::Impl {
public:
    // The order of the members matters here: db is declared before onlineFileSource and so is
    // initialised first, while the parameter still holds the source. Were the two swapped, the
    // parameter would already be moved from, and the fallback options would be used even with a
    // network source present.
    Impl(std::shared_ptr<FileSource> onlineFileSource_, const std::string& cachePath,
         const TileServerOptions& fallbackOptions)
        : db(std::make_unique<OfflineDatabase>(
              cachePath, onlineFileSource_ ? onlineFileSource_->getResourceOptions().tileServerOptions()
                                           : fallbackOptions))
        , onlineFileSource(std::move(onlineFileSource_)) {}

    // Answers with the stored response, or with a NotFound error for a volatile resource, a miss,
    // a failed read or an unusable entry. Volatile resources skip the lookup altogether.
    void request(const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        std::optional<Response> stored;
        if (resource.storagePolicy != Resource::StoragePolicy::Volatile) {
            try {
                // If this throws, stored stays empty and the request goes on as a plain miss.
                stored = db->get(resource);
            } catch (const std::exception& error) {
                // A damaged file that could not be removed: a failed read.
                Log::Error(Event::General, error.what());
            }
        }
        Response response;
        if (!stored) {
            response = notFound("Not found in offline database");
        } else if (!stored->isUsable()) {
            // The stored response is kept and just its error is replaced, so the requester still
            // receives what else was stored with it.
            response = std::move(*stored);
            response.error = std::make_unique<Response::Error>(Response::Error::Reason::NotFound,
                                                               "Cached resource is unusable");
        } else {
            response = std::move(*stored);
        }
        ref.invoke(&FileSourceRequest::setResponse, response);
    }

    // The callback says that the attempt is over, not that it succeeded: put logs a failure and
    // returns normally, so the callback runs either way.
    void forward(const Resource& resource, const Response& response, const std::function<void()>& callback) {
        put(resource, response);
        deliver(callback);
    }

    void put(const Resource& resource, const Response& response) {
        try {
            db->put(resource, response);
        } catch (const std::exception& error) {
            Log::Error(Event::General, error.what());
        }
    }

    // The callback carries no error, so it also runs after a failed change, which shows up in the
    // log alone.
    void setDatabasePath(const std::string& path, const std::function<void()>& callback) {
        try {
            db->changePath(path);
        } catch (const std::exception& error) {
            Log::Error(Event::General, error.what());
        }
        deliver(callback);
    }

    // The operations that answer an exception pointer.
    template <class Operation> void withException(const ExceptionCallback& callback, Operation&& operation) {
        // Stays null on success. A returned error and a thrown one end up in the same variable, so
        // the callback sees no difference between them. It is called outside the try block, once
        // for each operation.
        std::exception_ptr error;
        try {
            error = operation();
        } catch (...) {
            error = std::current_exception();
        }
        deliver(callback, error);
    }

    // The operations that answer a value or its failure.
    template <class T, class Operation>
    void withResult(const ResultCallback<T>& callback, Operation&& operation) {
        // Starts empty because there is no value before the operation has run. One of the two
        // emplace calls has filled it by the time it is dereferenced below.
        std::optional<Expected<T>> result;
        try {
            result.emplace(operation());
        } catch (...) {
            result.emplace(std::current_exception());
        }
        deliver(callback, std::move(*result));
    }

    void resetDatabase(const ExceptionCallback& callback) {
        withException(callback, [&] { return db->resetDatabase(); });
    }
    void packDatabase(const ExceptionCallback& callback) {
        withException(callback, [&] { return db->pack(); });
    }
    void setAutomaticPacking(bool autopack) { db->setAutopack(autopack); }
    void invalidateAmbientCache(const ExceptionCallback& callback) {
        withException(callback, [&] { return db->invalidateAmbientCache(); });
    }
    void clearAmbientCache(const ExceptionCallback& callback) {
        withException(callback, [&] { return db->clearAmbientCache(); });
    }
    void setMaximumAmbientCacheSize(std::uint64_t size, const ExceptionCallback& callback) {
        withException(callback, [&] { return db->setMaximumAmbientCacheSize(size); });
    }
    void listRegions(const ResultCallback<std::vector<OfflineRegion>>& callback) {
        withResult(callback, [&] { return db->listRegions(); });
    }
    void getRegion(std::int64_t id, const ResultCallback<std::optional<OfflineRegion>>& callback) {
        withResult(callback, [&] { return db->getRegion(id); });
    }
    void createRegion(const OfflineRegionDefinition& definition, const OfflineRegionMetadata& metadata,
                      const ResultCallback<OfflineRegion>& callback) {
        withResult(callback, [&] { return db->createRegion(definition, metadata); });
    }
    void updateRegionMetadata(std::int64_t id, const OfflineRegionMetadata& metadata,
                              const ResultCallback<OfflineRegionMetadata>& callback) {
        withResult(callback, [&] { return db->updateRegionMetadata(id, metadata); });
    }
    // May create the download, since findDownload does so for a region not used before. If no
    // download can be had, the observer is destroyed when this method returns.
    void setRegionObserver(std::int64_t id, std::unique_ptr<OfflineRegionObserver> observer) {
        if (OfflineDownload* download = findDownload(id)) {
            download->setObserver(std::move(observer));
        }
    }
    // Works on the same download object as setRegionObserver, so an observer set earlier is in
    // place when the state changes.
    void setRegionDownloadState(std::int64_t id, OfflineRegionDownloadState state) {
        if (OfflineDownload* download = findDownload(id)) {
            download->setState(state);
        }
    }
    void getRegionStatus(std::int64_t id, const ResultCallback<OfflineRegionStatus>& callback) {
        // The return type is spelt out because the two return statements give different types, an
        // exception pointer and a status, and both must become an Expected.
        withResult(callback, [&]() -> Expected<OfflineRegionStatus> {
            Expected<OfflineDownload*> download = getDownload(id);
            if (!download) {
                return download.error();
            }
            return (*download)->getStatus();
        });
    }
    void mergeDatabase(const std::string& sidePath,
                       const ResultCallback<std::vector<OfflineRegion>>& callback) {
        withResult(callback, [&] { return db->mergeDatabase(sidePath); });
    }
    void deleteRegion(OfflineRegion region, const ExceptionCallback& callback) {
        // An active download must not store into rows that are going.
        downloads.erase(region.id);
        // The download is already gone at this point, even if the deletion then fails. A later
        // call for the region would build a new one from the stored definition.
        withException(callback, [&] { return db->deleteRegion(std::move(region)); });
    }
    void invalidateRegion(std::int64_t id, const ExceptionCallback& callback) {
        withException(callback, [&] { return db->invalidateRegion(id); });
    }
    void setCaskelTileCountLimit(std::uint64_t limit) { db->setCaskelTileLimit(limit); }
    void reopenReadOnly(bool readOnly) {
        try {
            db->reopenReadOnly(readOnly);
        } catch (const std::exception& error) {
            Log::Error(Event::General, error.what());
        }
    }

private:
    // The region's download, made on first use from its stored definition.
    Expected<OfflineDownload*> getDownload(std::int64_t id) {
        // Comes before the lookup, so without a network source even a status query gets this
        // error.
        if (!onlineFileSource) {
            return std::make_exception_ptr(std::runtime_error("Network file source unavailable."));
        }
        if (auto found = downloads.find(id); found != downloads.end()) {
            return found->second.get();
        }
        // A failure is returned without being remembered, so the next call for this id asks the
        // database again.
        Expected<OfflineRegionDefinition> definition = db->getRegionDefinition(id);
        if (!definition) {
            return definition.error();
        }
        auto download = std::make_unique<OfflineDownload>(id, std::move(*definition), *db, *onlineFileSource);
        // The map owns the download through a unique_ptr, so the returned pointer stays valid
        // while other regions come and go. It dies when deleteRegion erases the entry, so callers
        // use it at once and do not keep it.
        return downloads.emplace(id, std::move(download)).first->second.get();
    }
    // The same, with its failures dropped.
    OfflineDownload* findDownload(std::int64_t id) {
        // Failures take two ways: an error inside the Expected becomes a null pointer without a
        // log line, while a thrown exception is logged first. A missing network source is of the
        // first kind, so setting an observer or a state then does nothing, silently.
        try {
            Expected<OfflineDownload*> download = getDownload(id);
            return download ? *download : nullptr;
        } catch (const std::exception& error) {
            Log::Error(Event::General, error.what());
            return nullptr;
        }
    }

    // Stays the same object for the life of Impl: a new path goes through changePath instead of a
    // new OfflineDatabase, so the downloads built on it need not be rebuilt.
    std::unique_ptr<OfflineDatabase> db;
    const std::shared_ptr<FileSource> onlineFileSource;
    // Declared last, so that they end first, while the network source and the database they use
    // are still there.
    std::map<std::int64_t, std::unique_ptr<OfflineDownload>> downloads;
};

// The network source is looked up on the calling thread, before the database thread is made. The
// cache path and tile server options are handed over once, here.
DatabaseFileSource::DatabaseFileSource(const ResourceOptions& resourceOptions,
                                       const ClientOptions& clientOptions)
    : thread_(std::make_unique<util::Thread<Impl>>(
          "DatabaseFileSource", platform::threadPriorityDatabase,
          FileSourceManager::get()->getFileSource(FileSourceType::Network, resourceOptions, clientOptions),
          resourceOptions.cachePath(), resourceOptions.tileServerOptions()))
    , resourceOptions_(resourceOptions)
    , clientOptions_(clientOptions) {}

// Defined where Impl is complete, as destroying the thread requires.
DatabaseFileSource::~DatabaseFileSource() = default;

std::unique_ptr<AsyncRequest> DatabaseFileSource::request(const Resource& resource, Callback callback) {
    return detail::requestFromFileSourceThread(*thread_, resource, std::move(callback));
}

void DatabaseFileSource::forward(const Resource& resource, const Response& response,
                                 std::function<void()> callback) {
    // Volatile resources are not to be stored, so nothing is sent to the database thread, and the
    // callback is not called either.
    if (resource.storagePolicy == Resource::StoragePolicy::Volatile) {
        return;
    }
    std::function<void()> wrapper;
    if (callback) {
        // The scheduler has to be taken here, on the caller's thread, because inside Impl the
        // current thread is the database's. The wrapped callback goes back through that scheduler,
        // unlike the other callbacks of this class, which Impl calls directly.
        wrapper = Scheduler::getCurrent(true)->makeScheduledCallback(std::move(callback));
    }
    // Without a callback the wrapper is empty, and deliver skips it.
    thread_->actor().invoke(&Impl::forward, resource, response, std::move(wrapper));
}

// The resource must allow loading from the cache. Asset and file URLs are refused because they
// already name local data.
bool DatabaseFileSource::canRequest(const Resource& resource) const {
    return resource.hasLoadingMethod(Resource::CacheOnly) && !resource.url.starts_with("asset://") &&
           !resource.url.starts_with("file://");
}

void DatabaseFileSource::pause() {
    thread_->pause();
}

void DatabaseFileSource::resume() {
    thread_->resume();
}

void DatabaseFileSource::setProperty(const std::string& key, const Value& value) {
    // The type is checked along with the key, so "read-only-mode" with a value that is no bool
    // ends in the same log line as an unknown key.
    if (key == "read-only-mode" && std::holds_alternative<bool>(value)) {
        thread_->actor().invoke(&Impl::reopenReadOnly, std::get<bool>(value));
        return;
    }
    Log::Error(Event::General, "Resource provider does not support property " + key);
}

void DatabaseFileSource::setResourceOptions(ResourceOptions options) {
    // Changes just the copy that getResourceOptions returns. The open database is not told: its
    // path moves through setDatabasePath.
    std::lock_guard lock(resourceOptionsMutex_);
    resourceOptions_ = std::move(options);
}

ResourceOptions DatabaseFileSource::getResourceOptions() {
    // The returned copy is made before the lock is released, so a setter on another thread cannot
    // change it halfway.
    std::lock_guard lock(resourceOptionsMutex_);
    return resourceOptions_;
}

void DatabaseFileSource::setClientOptions(ClientOptions options) {
    // The client options have their own mutex, so access to them does not wait for the resource
    // options.
    std::lock_guard lock(clientOptionsMutex_);
    clientOptions_ = std::move(options);
}

ClientOptions DatabaseFileSource::getClientOptions() {
    std::lock_guard lock(clientOptionsMutex_);
    return clientOptions_;
}

void DatabaseFileSource::setDatabasePath(const std::string& path, std::function<void()> callback) {
    // The callback runs on the database thread, so it must not touch state that belongs to the
    // caller's thread without care of its own, and a slow one holds up the messages behind it.
    thread_->actor().invoke(&Impl::setDatabasePath, path, std::move(callback));
}

void DatabaseFileSource::resetDatabase(ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::resetDatabase, std::move(callback));
}

void DatabaseFileSource::packDatabase(ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::packDatabase, std::move(callback));
}

void DatabaseFileSource::setAutomaticPacking(bool autopack) {
    thread_->actor().invoke(&Impl::setAutomaticPacking, autopack);
}

// Has no callback: a failed write is seen in the log alone. The storage policy is not looked at
// here, as it is in forward.
void DatabaseFileSource::put(const Resource& resource, const Response& response) {
    thread_->actor().invoke(&Impl::put, resource, response);
}

void DatabaseFileSource::invalidateAmbientCache(ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::invalidateAmbientCache, std::move(callback));
}

void DatabaseFileSource::clearAmbientCache(ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::clearAmbientCache, std::move(callback));
}

void DatabaseFileSource::setMaximumAmbientCacheSize(std::uint64_t size, ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::setMaximumAmbientCacheSize, size, std::move(callback));
}

void DatabaseFileSource::listRegions(ResultCallback<std::vector<OfflineRegion>> callback) {
    thread_->actor().invoke(&Impl::listRegions, std::move(callback));
}

// The result has two layers: the Expected carries a failure, and the optional inside it leaves
// room for there being no region.
void DatabaseFileSource::getRegion(std::int64_t id, ResultCallback<std::optional<OfflineRegion>> callback) {
    thread_->actor().invoke(&Impl::getRegion, id, std::move(callback));
}

void DatabaseFileSource::createRegion(const OfflineRegionDefinition& definition,
                                      const OfflineRegionMetadata& metadata,
                                      ResultCallback<OfflineRegion> callback) {
    thread_->actor().invoke(&Impl::createRegion, definition, metadata, std::move(callback));
}

void DatabaseFileSource::updateRegionMetadata(std::int64_t id, const OfflineRegionMetadata& metadata,
                                              ResultCallback<OfflineRegionMetadata> callback) {
    thread_->actor().invoke(&Impl::updateRegionMetadata, id, metadata, std::move(callback));
}

void DatabaseFileSource::setRegionObserver(const OfflineRegion& region,
                                           std::unique_ptr<OfflineRegionObserver> observer) {
    // The id is enough, as Impl finds or builds the download from it. The observer's ownership
    // moves to the database thread with the message.
    thread_->actor().invoke(&Impl::setRegionObserver, region.id, std::move(observer));
}

void DatabaseFileSource::setRegionDownloadState(const OfflineRegion& region,
                                                OfflineRegionDownloadState state) {
    thread_->actor().invoke(&Impl::setRegionDownloadState, region.id, state);
}

void DatabaseFileSource::getRegionStatus(const OfflineRegion& region,
                                         ResultCallback<OfflineRegionStatus> callback) {
    thread_->actor().invoke(&Impl::getRegionStatus, region.id, std::move(callback));
}

void DatabaseFileSource::mergeDatabase(const std::string& sidePath,
                                       ResultCallback<std::vector<OfflineRegion>> callback) {
    thread_->actor().invoke(&Impl::mergeDatabase, sidePath, std::move(callback));
}

void DatabaseFileSource::deleteRegion(const OfflineRegion& region, ExceptionCallback callback) {
    // Sends the whole region, not just its id, because the database's own deleteRegion takes the
    // region object.
    thread_->actor().invoke(&Impl::deleteRegion, region, std::move(callback));
}

void DatabaseFileSource::invalidateRegion(std::int64_t id, ExceptionCallback callback) {
    thread_->actor().invoke(&Impl::invalidateRegion, id, std::move(callback));
}

void DatabaseFileSource::setCaskelTileCountLimit(std::uint64_t limit) {
    // Returns before the limit is in force, since the change waits its turn on the database
    // thread.
    thread_->actor().invoke(&Impl::setCaskelTileCountLimit, limit);
}

} // namespace vlr
