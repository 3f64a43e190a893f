/*
 * Fetches resources over the network on a thread of its own and keeps each one fresh until its
 * asker cancels it. A call on the asker's side rewrites the address for the tile server and sends
 * a message to the worker, which owns the request, limits how many run at once and queues the rest
 * by priority. An answer goes back as a message to the asker, and the request then arms a timer
 * for its next refresh or retry. The worker's state needs no lock because it is reached through
 * messages; the options kept on the asker's side are guarded by mutexes.
 */
#include <vlr/storage/online_file_source.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/http_caching.hpp>
#include <vlr/storage/http_file_source.hpp>
#include <vlr/storage/network_status.hpp>
#include <vlr/storage/provider_url.hpp>
#include <vlr/util/async_task.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/thread.hpp>
#include <vlr/util/timer.hpp>

#include <climits>
#include <list>
#include <map>
#include <mutex>
#include <set>

namespace vlr {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of a long address
// is not scanned.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// One wanted resource, together with what is known from earlier answers. It outlives its first
// answer: at a given moment it may be waiting for its address, on a timer, queued, running or
// parked, and it goes away when its handle is cancelled or the worker ends.
class OnlineFileRequest {
public:
    using Reason = Response::Error::Reason;

    OnlineFileRequest(OnlineFileSource::Worker& worker_, Resource resource_, FileSource::Callback callback_)
        : worker(worker_)
        , resource(std::move(resource_))
        , callback(std::move(callback_)) {}

    // A transformed address may still be on its way; closing the mailbox keeps it from being
    // delivered to a destroyed request.
    ~OnlineFileRequest() {
        if (mailbox) {
            mailbox->close();
        }
    }

    void schedule();
    void scheduleRetry(http::Duration delay);
    void completed(Response response);
    void onTransformedURL(const std::string& url);

    // The mailbox is made on first use, as only requests whose address is transformed need one.
    // That first call has to come from the worker's thread, because the mailbox is bound to the
    // scheduler current at that moment.
    ActorRef<OnlineFileRequest> actor() {
        if (!mailbox) {
            mailbox = std::make_shared<Mailbox>(*Scheduler::getCurrent(true));
        }
        return ActorRef<OnlineFileRequest>(*this, mailbox);
    }

    http::Duration retryDelay(const std::optional<Timestamp>& expires) const {
        return http::refreshDelay(lastFailureReason, failureCount, retryAt, expires, expiredCount,
                                  resource.minimumUpdateInterval);
    }

    OnlineFileSource::Worker& worker;
    Resource resource;
    // Set while an exchange is running; destroying it withdraws the exchange.
    std::unique_ptr<AsyncRequest> httpRequest;
    // Destroying the timer is how an armed retry is withdrawn.
    std::unique_ptr<util::Timer> timer;
    FileSource::Callback callback;
    std::shared_ptr<Mailbox> mailbox;
    // Answers in a row that were already expired on arrival; one that is not, or that has no
    // expiry, sets it back to 0.
    std::uint32_t expiredCount = 0;
    // Failures in a row, back to 0 on success.
    std::uint32_t failureCount = 0;
    // Besides feeding the delay, Connection here marks the requests that are woken when the
    // network returns.
    Reason lastFailureReason = Reason::Success;
    // The time the last error response asked to wait for, empty if it gave none.
    std::optional<Timestamp> retryAt;
};

class OnlineFileSource::Worker {
public:
    Worker(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
        : http_(resourceOptions, clientOptions)
        , reachability_(std::make_unique<util::AsyncTask>([this] { retryConnectionFailures(); })) {
        NetworkStatus::subscribe(reachability_.get());
    }

    // Unsubscribing comes first, since the network status was given a bare pointer to the task
    // that is about to be destroyed.
    ~Worker() {
        NetworkStatus::unsubscribe(reachability_.get());
        // Every exchange is cancelled while the HTTP source still exists.
        pendingQueue_.clear();
        // These containers hold bare pointers to the requests that tasks_ owns, so they are
        // emptied before tasks_ frees them.
        activeRequests_.clear();
        allRequests_.clear();
        tasks_.clear();
    }

    // A handle has at most one request: asking again with the same handle cancels the earlier one
    // first.
    void request(AsyncRequest* handle, const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        if (tasks_.count(handle)) {
            cancel(handle);
        }
        // The answer travels as a message to the asker's object, so nothing of the asker's runs
        // inside the worker here.
        auto request = std::make_unique<OnlineFileRequest>(*this, resource, [ref](const Response& response) {
            ref.invoke(&FileSourceRequest::setResponse, response);
        });
        auto* raw = request.get();
        allRequests_.insert(raw);
        tasks_[handle] = std::move(request);
        // The transform may answer later or from elsewhere, so its result returns through the
        // request's mailbox. Until then the request is owned but not scheduled; onTransformedURL
        // schedules it.
        if (transform_) {
            auto self = raw->actor();
            transform_.transform(resource.kind, resource.url, [self](const std::string& url) {
                self.invoke(&OnlineFileRequest::onTransformedURL, url);
            });
        } else {
            raw->schedule();
        }
    }

    // Does nothing for an unknown handle. A running request gives its slot to the next in line;
    // one that is not running is taken out of the queue if it is there.
    void cancel(AsyncRequest* handle) {
        const auto it = tasks_.find(handle);
        if (it == tasks_.end()) {
            return;
        }
        OnlineFileRequest* request = it->second.get();
        allRequests_.erase(request);
        if (activeRequests_.erase(request)) {
            startNextPending();
        } else {
            removePending(request);
        }
        // By now the request is out of every container that holds its bare pointer. It is
        // destroyed on leaving the function, which also withdraws its exchange and its timer.
        auto owned = std::move(it->second);
        tasks_.erase(it);
    }

    bool isQueuedOrActive(OnlineFileRequest* request) const {
        return activeRequests_.count(request) ||
               std::find(pendingQueue_.begin(), pendingQueue_.end(), request) != pendingQueue_.end();
    }

    // Starts the request if a slot is free, otherwise queues it. The queue has two parts, regular
    // requests in front and low-priority ones behind, each in order of arrival. With R1, L1
    // waiting, a new R2 goes in before L1 and a new L2 at the end, giving R1, R2, L1, L2.
    void startOrQueue(OnlineFileRequest* request) {
        if (activeRequests_.size() < concurrencyLimit_) {
            startRequest(request);
            return;
        }
        if (request->resource.priority == Resource::Priority::Low) {
            const auto position = pendingQueue_.insert(pendingQueue_.end(), request);
            if (firstLowPriority_ == pendingQueue_.end()) {
                firstLowPriority_ = position;
            }
        } else {
            // With no low-priority request waiting, the iterator is end() and this appends.
            pendingQueue_.insert(firstLowPriority_, request);
        }
    }

    void startRequest(OnlineFileRequest* request) {
        activeRequests_.insert(request);
        if (online_) {
            request->httpRequest =
                http_.request(request->resource, [this, request](const Response& response) {
                    onHttpResponse(request, response);
                });
            return;
        }
        // Switched offline, the request fails at once without touching the network. The Connection
        // reason matters: it is what setOnline looks for when it wakes requests.
        Response response;
        response.error = std::make_unique<Response::Error>(Response::Error::Reason::Connection,
                                                           "Online connectivity is disabled.");
        // The request must leave the active set before completed runs, because scheduleRetry
        // ignores a request that is still active and the retry would be lost.
        activeRequests_.erase(request);
        request->httpRequest.reset();
        request->completed(response);
        // While offline this fails the next waiting request in the same way, and so on until the
        // queue is empty.
        startNextPending();
    }

    void onHttpResponse(OnlineFileRequest* request, const Response& response) {
        // Leaving the active set first lets completed arm the next refresh. The free slot is
        // handed on last, and since a retry passes through a timer, the request just answered does
        // not take it straight back.
        activeRequests_.erase(request);
        // Answered: destroying the handle aborts nothing.
        request->httpRequest.reset();
        request->completed(response);
        startNextPending();
    }

    // Replaces whatever wait these requests had with no wait. Two passes arm the regular requests
    // ahead of the low-priority ones, as the set itself is ordered by address and not by
    // importance.
    void retryConnectionFailures() {
        for (const auto priority : {Resource::Priority::Regular, Resource::Priority::Low}) {
            for (auto* request : allRequests_) {
                if (request->resource.priority == priority &&
                    request->lastFailureReason == Response::Error::Reason::Connection) {
                    request->scheduleRetry(http::Duration::zero());
                }
            }
        }
    }

    // Going offline does not stop exchanges that are running; it makes later starts fail. Coming
    // back retries what failed for lack of a connection.
    void setOnline(bool value) {
        online_ = value;
        if (online_) {
            retryConnectionFailures();
        }
    }

    void setConcurrencyLimit(std::uint32_t limit) { concurrencyLimit_ = limit; }

    void setTransform(const ResourceTransform& value) { transform_ = value; }

private:
    void startNextPending() {
        if (pendingQueue_.empty()) {
            return;
        }
        auto* next = pendingQueue_.front();
        // The iterator must step off the front element before that is removed, or it would dangle.
        // With L1, L2 waiting it moves to L2; with L1 alone it becomes end().
        if (firstLowPriority_ == pendingQueue_.begin()) {
            ++firstLowPriority_;
        }
        pendingQueue_.pop_front();
        startRequest(next);
    }

    // A request waiting on a timer, for its address or for the network is not in the queue, and
    // nothing happens.
    void removePending(OnlineFileRequest* request) {
        const auto it = std::find(pendingQueue_.begin(), pendingQueue_.end(), request);
        if (it == pendingQueue_.end()) {
            return;
        }
        if (it == firstLowPriority_) {
            ++firstLowPriority_;
        }
        pendingQueue_.erase(it);
    }

    ResourceTransform transform_;
    std::set<OnlineFileRequest*> allRequests_;
    std::list<OnlineFileRequest*> pendingQueue_;
    // The first low-priority entry of pendingQueue_, or end() if there is none. Its initial value
    // needs pendingQueue_ to be declared above it.
    std::list<OnlineFileRequest*>::iterator firstLowPriority_ = pendingQueue_.end();
    std::set<OnlineFileRequest*> activeRequests_;
    // The application's own switch, apart from the reachability that NetworkStatus reports.
    bool online_ = true;
    std::uint32_t concurrencyLimit_ = 20;
    HTTPFileSource http_;
    std::unique_ptr<util::AsyncTask> reachability_;
    // Owns the requests. The handle is used only as a key and is not dereferenced here. Declared
    // after http_, so it is destroyed before it.
    std::map<AsyncRequest*, std::unique_ptr<OnlineFileRequest>> tasks_;
};

// With the expiry of an earlier copy known, the first fetch can wait until the copy needs
// refreshing; otherwise it starts without delay.
void OnlineFileRequest::schedule() {
    scheduleRetry(resource.priorExpires ? retryDelay(resource.priorExpires) : http::Duration::zero());
}

void OnlineFileRequest::scheduleRetry(http::Duration delay) {
    // A queued or running request will schedule itself again when it completes; arming a timer as
    // well would start it twice.
    if (worker.isQueuedOrActive(this)) {
        return;
    }
    if (delay == http::never) {
        return;
    }
    if (NetworkStatus::get() == NetworkStatus::Status::Offline) {
        // Parked until the network is reachable again.
        lastFailureReason = Reason::Connection;
        // Set to 1 and not raised, so being parked repeatedly does not add up as a series of
        // failures.
        failureCount = 1;
        timer.reset();
        return;
    }
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    // The limit is about 24.8 days. An expiry 30 days ahead is 2,592,000,000 ms, above the
    // 2,147,483,647 that fit, so no timer is armed.
    if (milliseconds > INT_MAX) {
        // Qt's timers take int milliseconds; a longer delay would wrap and fire
        // at once. No delay that long is armed: the request simply waits.
        timer.reset();
        return;
    }
    // Assigning the new timer destroys the old one, which leaves one armed at most. A delay that
    // has already passed counts as 0.
    timer = std::make_unique<util::Timer>();
    timer->start(std::chrono::milliseconds(std::max<std::int64_t>(0, milliseconds)), http::Duration::zero(),
                 [this] { worker.startOrQueue(this); });
}

// Merges the answer with what earlier ones taught, schedules the next fetch and then passes the
// answer on. Validators missing from the response are filled in from the last known ones, and
// those present are remembered for the next fetch.
void OnlineFileRequest::completed(Response response) {
    if (response.modified) {
        resource.priorModified = response.modified;
    } else {
        response.modified = resource.priorModified;
    }
    // The asker may not have the data yet, so an unchanged answer is turned into a full one using
    // the copy supplied with the request. That copy is handed over once; later unchanged answers
    // are passed on as such.
    if (response.notModified && resource.priorData) {
        response.data = std::move(resource.priorData);
        resource.priorData.reset();
        response.notModified = false;
    }
    if (response.expires) {
        // Read before it is overwritten, because the adjustment compares the new expiry with the
        // previous one. The server's own time is remembered, while the asker receives the adjusted
        // one.
        const auto prior = resource.priorExpires;
        resource.priorExpires = response.expires;
        const auto [expires, expired] = http::adjustExpiry(*response.expires, prior);
        response.expires = expires;
        expiredCount = expired ? expiredCount + 1 : 0;
    } else {
        expiredCount = 0;
    }
    if (response.etag) {
        resource.priorEtag = response.etag;
    } else {
        response.etag = resource.priorEtag;
    }
    if (response.error) {
        if (response.error->reason == Reason::NotFound) {
            // Cut at the query, where the API key travels.
            Log::record(EventSeverity::Error, Event::General,
                        "The resource `" + resource.url.substr(0, resource.url.find('?')) + "` not found");
        }
        ++failureCount;
        lastFailureReason = response.error->reason;
        retryAt = response.error->retryAfter;
    } else {
        failureCount = 0;
        lastFailureReason = Reason::Success;
    }
    // Scheduled before answering, so nothing of this object is needed once the callback has run.
    scheduleRetry(retryDelay(response.expires));
    // A copy on the stack keeps the function alive even if the call brings about the end of this
    // request.
    auto answer = callback;
    answer(response);
}

void OnlineFileRequest::onTransformedURL(const std::string& url) {
    resource.url = url;
    schedule();
}

// The asker's side: the options that addresses are built from, and the worker's thread. The thread
// is declared last, so it is destroyed while the other members still exist.
class OnlineFileSource::Impl {
public:
    Impl(const ResourceOptions& resourceOptions_, const ClientOptions& clientOptions_)
        : resourceOptions(resourceOptions_)
        , clientOptions(clientOptions_)
        , thread("OnlineFileSource", platform::threadPriorityNetwork, resourceOptions_, clientOptions_) {}

    mutable std::mutex optionsMutex;
    mutable std::mutex clientMutex;
    ResourceOptions resourceOptions;
    ClientOptions clientOptions;
    mutable std::mutex limitMutex;
    // A copy of the worker's limit, so that reading the property need not wait for the other
    // thread. Its starting value has to match the worker's.
    std::uint32_t concurrencyLimit = 20;
    util::Thread<Worker> thread;
};

OnlineFileSource::OnlineFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : impl_(std::make_unique<Impl>(resourceOptions, clientOptions)) {}

OnlineFileSource::~OnlineFileSource() = default;

// Builds the final address on the calling thread and hands the request to the worker. Destroying
// the returned handle is how the asker gives up.
std::unique_ptr<AsyncRequest> OnlineFileSource::request(const Resource& resource, Callback callback) {
    Resource rewritten = resource;
    std::optional<std::string> failure;
    {
        ResourceOptions options;
        {
            // The options are copied under the lock and used outside it, so rewriting an address
            // does not hold up a change of options.
            std::lock_guard lock(impl_->optionsMutex);
            options = impl_->resourceOptions;
        }
        const TileServerOptions& server = options.tileServerOptions();
        const std::string& key = options.apiKey();
        try {
            switch (resource.kind) {
            case Resource::Kind::Style:
                rewritten.url = util::normalizeStyleURL(server, resource.url, key);
                break;
            case Resource::Kind::Source:
                rewritten.url = util::normalizeSourceURL(server, resource.url, key);
                break;
            case Resource::Kind::Tile:
                rewritten.url = util::normalizeTileURL(server, resource.url, key);
                break;
            case Resource::Kind::Glyphs:
                rewritten.url = util::normalizeGlyphsURL(server, resource.url, key);
                break;
            case Resource::Kind::SpriteImage:
            case Resource::Kind::SpriteJSON:
                rewritten.url = util::normalizeSpriteURL(server, resource.url, key);
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            // An address that cannot be rewritten becomes an error response and does not throw at
            // the asker.
            failure = e.what();
        }
    }

    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    if (failure) {
        // Nothing is sent; the asker hears of it on its own thread.
        Response response;
        response.error = std::make_unique<Response::Error>(Response::Error::Reason::Other, *failure);
        request->actor().invoke(&FileSourceRequest::setResponse, response);
        return request;
    }
    auto* handle = static_cast<AsyncRequest*>(request.get());
    auto worker = impl_->thread.actor();
    // Only the pointer value travels with the cancellation, so it does no harm if the handle is
    // gone when the worker reads the message.
    request->onCancel([worker, handle] { worker.invoke(&Worker::cancel, handle); });
    worker.invoke(&Worker::request, handle, rewritten, request->actor());
    return request;
}

bool OnlineFileSource::canRequest(const Resource& resource) const {
    return resource.hasLoadingMethod(Resource::NetworkOnly) && !startsWith(resource.url, "asset://") &&
           !startsWith(resource.url, "file://");
}

void OnlineFileSource::pause() {
    impl_->thread.pause();
}

void OnlineFileSource::resume() {
    impl_->thread.resume();
}

void OnlineFileSource::setProperty(const std::string& key, const Value& value) {
    if (key == "api-base-url") {
        if (const auto* url = value.getIf<std::string>()) {
            // Reading, changing and writing back happen under one lock, so a concurrent change of
            // options is not lost in between.
            std::lock_guard lock(impl_->optionsMutex);
            TileServerOptions server = impl_->resourceOptions.tileServerOptions();
            server.setBaseUrl(*url);
            impl_->resourceOptions.setTileServerOptions(std::move(server));
        } else {
            Log::record(EventSeverity::Error, Event::General, "Invalid base-url property value type.");
        }
    } else if (key == "api-tkey") {
        if (const auto* apiKey = value.getIf<std::string>()) {
            std::lock_guard lock(impl_->optionsMutex);
            impl_->resourceOptions.setApiKey(*apiKey);
        } else {
            Log::record(EventSeverity::Error, Event::General, "Invalid apiKey property value type.");
        }
    } else if (key == "max-concurrent-requests") {
        // Only a value held as uint64_t is accepted, the type getProperty returns; others are
        // logged and leave the limit as it was.
        if (const auto* limit = value.getIf<std::uint64_t>()) {
            const auto low = static_cast<std::uint32_t>(*limit);
            impl_->thread.actor().invoke(&Worker::setConcurrencyLimit, low);
            std::lock_guard lock(impl_->limitMutex);
            impl_->concurrencyLimit = low;
        } else {
            Log::record(EventSeverity::Error, Event::General,
                        "Invalid max-concurrent-requests property value type.");
        }
    } else if (key == "online-status") {
        if (const auto* online = value.getIf<bool>()) {
            impl_->thread.actor().invoke(&Worker::setOnline, *online);
        }
    } else {
        Log::record(EventSeverity::Error, Event::General,
                    "Resource provider does not support property " + key);
    }
}

Value OnlineFileSource::getProperty(const std::string& key) const {
    if (key == "api-base-url") {
        std::lock_guard lock(impl_->optionsMutex);
        return impl_->resourceOptions.tileServerOptions().baseUrl();
    }
    if (key == "api-tkey") {
        std::lock_guard lock(impl_->optionsMutex);
        return impl_->resourceOptions.apiKey();
    }
    if (key == "max-concurrent-requests") {
        std::lock_guard lock(impl_->limitMutex);
        return static_cast<std::uint64_t>(impl_->concurrencyLimit);
    }
    Log::record(EventSeverity::Error, Event::General, "Resource provider does not support property " + key);
    return {};
}

// Applies to requests the worker takes up afterwards; those it already has keep their address.
void OnlineFileSource::setResourceTransform(ResourceTransform transform) {
    impl_->thread.actor().invoke(&Worker::setTransform, std::move(transform));
}

// Later requests build their addresses from the new options; those already sent to the worker are
// unaffected.
void OnlineFileSource::setResourceOptions(ResourceOptions options) {
    std::lock_guard lock(impl_->optionsMutex);
    impl_->resourceOptions = std::move(options);
}

ResourceOptions OnlineFileSource::getResourceOptions() {
    std::lock_guard lock(impl_->optionsMutex);
    return impl_->resourceOptions;
}

void OnlineFileSource::setClientOptions(ClientOptions options) {
    std::lock_guard lock(impl_->clientMutex);
    impl_->clientOptions = options;
}

ClientOptions OnlineFileSource::getClientOptions() {
    std::lock_guard lock(impl_->clientMutex);
    return impl_->clientOptions;
}

} // namespace vlr
