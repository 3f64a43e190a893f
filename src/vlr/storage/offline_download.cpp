/*
 * Fetches what a map region needs for offline use and stores it in the offline database.
 * Activation requests the style; its callback queues glyphs, sprites and source data, and each
 * tiled source adds a lazy walk over its tiles. continueDownload drains that queue up to a
 * concurrency limit, and each item is looked up in the database before the network is asked.
 * Fetched answers are buffered and written in batches, while items already stored are only marked
 * as used by the region. All of this shares status_, whose required and completed counts decide
 * when the download turns itself inactive. Callbacks must run before their own answer is counted,
 * or a download could end before its followers are queued.
 */
#include <vlr/storage/offline_download.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/storage/offline_database.hpp>
#include <vlr/storage/provider_url.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/parser.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/util/run_loop.hpp>

#include <algorithm>

namespace vlr {

namespace {

// Glyph ranges of CJK ideographs (U+4E00 to U+9FFF) and Hangul syllables (U+AC00 to U+D7FF), which
// a region can leave to the device's own fonts.
bool isIdeographRange(unsigned index) {
    // The index is the code point divided by 256: 78 is 0x4E and 159 is 0x9F, 172 is 0xAC and 215
    // is 0xD7. That makes 82 + 44 = 126 ranges, a number the glyph count in getStatus depends on.
    return (index >= 78 && index <= 159) || (index >= 172 && index <= 215);
}

// Network answers collected before they are written together.
constexpr std::size_t answerBatch = 64;
// Resources found in the database that are collected before they are marked as used together.
constexpr std::size_t storedBatch = 200;
constexpr std::uint32_t defaultConcurrency = 20;

// Every scheme other than TMS is treated as XYZ.
Resource::TileScheme schemeOf(const Tileset& tileset) {
    return tileset.scheme == Tileset::Scheme::TMS ? Resource::TileScheme::TMS : Resource::TileScheme::XYZ;
}

SourceZoomRange zoomRangeOf(const Tileset& tileset) {
    return {tileset.zoomRange.first, tileset.zoomRange.second};
}

// Cancels its work task when dropped with the download or its state.
class WorkRequest final : public AsyncRequest {
public:
    explicit WorkRequest(std::shared_ptr<CancellableTask> task_)
        : task(std::move(task_)) {}
    // The task captures the download and a list iterator, so erasing the list entry has to cancel
    // it too, or it could run with an iterator that no longer points at anything.
    ~WorkRequest() override { task->cancel(); }

    std::shared_ptr<CancellableTask> task;
};

std::optional<Tileset> parseTileJSON(const Response& response) {
    if (!response.data) {
        return std::nullopt;
    }
    // The parser's message is dropped; callers only see that there is no tileset.
    std::string error;
    return style::TileSource::parseTileJSON(*response.data, error);
}

} // namespace

namespace detail {

// Yields the tiles of all zooms one at a time, so a large region never sits in the queue as a full
// list. It keeps a pointer to the definition, which must therefore outlive the walk and stay where
// it is. The first tile is prepared here, so a walk that covers nothing has no next tile from the
// start.
TileWalk::TileWalk(const OfflineRegionDefinition& definition, std::pair<std::uint8_t, std::uint8_t> zooms,
                   std::string urlTemplate, float pixelRatio, Resource::TileScheme scheme,
                   std::uint64_t counted)
    : definition_(&definition)
    , z_(zooms.first)
    // Tile arithmetic is exact only up to this zoom, whatever the region or the source says.
    , last_(std::min<unsigned>(zooms.second, OfflineRegionDefinitionBase::maxCoveredZoom))
    , urlTemplate_(std::move(urlTemplate))
    , pixelRatio_(pixelRatio)
    , scheme_(scheme)
    , counted_(counted) {
    advance();
}

// Must only be called while a tile is prepared, since next_ is dereferenced unchecked; queueEmpty
// returning false is what ensures that for the front walk. The following tile is prepared before
// returning.
Resource TileWalk::take() {
    Resource resource = std::move(*next_);
    advance();
    return resource;
}

void TileWalk::advance() {
    next_.reset();
    // Moves on to the next zoom when there is no cover yet or the current one is used up. It is a
    // loop because a zoom's cover can be empty. Once z_ has passed last_, next_ stays empty and
    // the walk is over.
    while (!cover_ || !cover_->hasNext()) {
        if (z_ > last_) {
            return;
        }
        const auto z = static_cast<std::uint8_t>(z_++);
        cover_.emplace(std::visit([z](const auto& region) { return region.tileCover(z); }, *definition_));
    }
    const std::optional<UnwrappedTileID> tile = cover_->next();
    if (!tile) {
        return;
    }
    const CanonicalTileID& id = tile->canonical;
    next_.emplace(Resource::tile(urlTemplate_, pixelRatio_, static_cast<std::int32_t>(id.x),
                                 static_cast<std::int32_t>(id.y), id.z, scheme_));
    // Counts tiles as they are prepared, not as they are taken, so the number is one ahead until
    // the walk has ended. Only then may it be compared with counted().
    ++walked_;
}

} // namespace detail

// Nothing is requested yet; work begins with setState(Active).
OfflineDownload::OfflineDownload(std::int64_t id, OfflineRegionDefinition definition,
                                 OfflineDatabase& database, FileSource& onlineFileSource)
    : id_(id)
    , definition_(std::move(definition))
    , database_(database)
    , onlineFileSource_(onlineFileSource)
    , observer_(std::make_unique<OfflineRegionObserver>()) {}

OfflineDownload::~OfflineDownload() = default;

void OfflineDownload::setObserver(std::unique_ptr<OfflineRegionObserver> observer) {
    // A null observer is replaced by a default one, so observer_ can be called everywhere without
    // a check.
    observer_ = observer ? std::move(observer) : std::make_unique<OfflineRegionObserver>();
}

void OfflineDownload::setState(OfflineRegionDownloadState state) {
    // Setting the current state again does nothing; a second Active would otherwise reset the
    // counts and request the style twice.
    if (state == status_.downloadState) {
        return;
    }
    status_.downloadState = state;
    if (state == OfflineRegionDownloadState::Active) {
        activateDownload();
    } else {
        deactivateDownload();
    }
    observer_->statusChanged(status_);
}

void OfflineDownload::activateDownload() {
    // Counting starts from zero on each activation. The reset also wipes the state set by
    // setState, which is why it is set again, and the single required resource is the style
    // itself.
    status_ = OfflineRegionStatus();
    status_.downloadState = OfflineRegionDownloadState::Active;
    status_.requiredResourceCount = 1;
    const std::string& styleURL =
        std::visit([](const auto& region) -> const std::string& { return region.styleURL; }, definition_);
    ensureResource(Resource::style(styleURL), [this](const Response& response) { handleStyle(response); });
}

void OfflineDownload::deactivateDownload() {
    awaitedSourceURLs_.clear();
    queue_.clear();
    // Erasing the entries cancels the tasks still waiting to ask the database, so none of them
    // comes back with an iterator into the cleared list.
    requests_.clear();
    answerBuffer_.clear();
}

void OfflineDownload::handleStyle(const Response& response) {
    // Set before the sources are handled, because requestTiledSource takes it back for each source
    // whose tile description still has to be fetched.
    status_.requiredResourceCountIsPrecise = true;
    style::StyleDocumentParser parser;
    if (response.data) {
        // A document that does not parse needs nothing more.
        (void)parser.parse(*response.data);
    }
    const TileServerOptions options = onlineFileSource_.getResourceOptions().tileServerOptions();
    const std::string glyphURL =
        parser.glyphURL.empty() ? std::string() : util::canonicalizeGlyphsURL(options, parser.glyphURL);

    for (const auto& source : parser.sources) {
        handleSource(*source, options);
    }

    if (!glyphURL.empty()) {
        const bool ideographs =
            std::visit([](const auto& region) { return region.includeIdeographs; }, definition_);
        for (const FontStack& fontStack : parser.fontStacks()) {
            for (unsigned i = 0; i < 256; ++i) {
                if (!ideographs && isIdeographRange(i)) {
                    continue;
                }
                // Each range spans 256 code points: i = 1 gives 256 to 511, and the last, i = 255,
                // gives 65280 to 65535, which still fits 16 bits.
                const auto first = static_cast<std::uint16_t>(i * 256);
                queueResource(
                    Resource::glyphs(glyphURL, fontStack, {first, static_cast<std::uint16_t>(first + 255)}));
            }
        }
    }

    // Four resources per sprite: image and JSON, each at pixel ratio 1 and 2, whatever ratio the
    // region itself has.
    for (const auto& sprite : parser.sprites) {
        const std::string url = util::canonicalizeSpriteURL(options, sprite.url);
        queueResource(Resource::spriteImage(url, 1));
        queueResource(Resource::spriteImage(url, 2));
        queueResource(Resource::spriteJSON(url, 1));
        queueResource(Resource::spriteJSON(url, 2));
    }
    // The style is not yet counted as completed at this point, so even when nothing was queued the
    // download cannot finish here. It does so once the style has been counted.
    continueDownload();
}

void OfflineDownload::handleSource(const style::Source& source, const TileServerOptions& options) {
    const auto type = static_cast<std::uint8_t>(source.getType());
    switch (source.getType()) {
    case style::SourceType::Vector:
        requestTiledSource(static_cast<const style::TileSource&>(source).getURLOrTileset(), type, 512,
                           options);
        break;
    case style::SourceType::Raster:
    case style::SourceType::RasterDEM: {
        const auto& tiled = static_cast<const style::TileSource&>(source);
        requestTiledSource(tiled.getURLOrTileset(), type, tiled.getTileSize(), options);
        break;
    }
    case style::SourceType::GeoJSON:
        // GeoJSON without a URL has nothing to fetch.
        if (const auto& url = static_cast<const style::GeoJSONSource&>(source).getURL()) {
            queueResource(Resource::source(*url));
        }
        break;
    case style::SourceType::Image:
        if (const auto& url = static_cast<const style::ImageSource&>(source).getURL(); url && !url->empty()) {
            queueResource(Resource::image(*url));
        }
        break;
    default:
        break;
    }
}

// An inline tileset can be queued at once. A URL costs one more resource and leaves the total open
// until its answer arrives. That request goes straight to ensureResource, past the queue and the
// concurrency check, since its tiles cannot be queued before it is answered.
void OfflineDownload::requestTiledSource(const std::variant<std::string, Tileset>& urlOrTileset,
                                         std::uint8_t type, std::uint16_t tileSize,
                                         const TileServerOptions& options) {
    if (const auto* tileset = std::get_if<Tileset>(&urlOrTileset)) {
        queueTiles(type, tileSize, *tileset);
        return;
    }
    const std::string url = util::canonicalizeSourceURL(options, std::get<std::string>(urlOrTileset));
    status_.requiredResourceCount += 1;
    status_.requiredResourceCountIsPrecise = false;
    awaitedSourceURLs_.insert(url);
    ensureResource(Resource::source(url), [this, url, type, tileSize](const Response& response) {
        handleTileJSON(response, url, type, tileSize);
    });
}

void OfflineDownload::handleTileJSON(const Response& response, const std::string& url, std::uint8_t type,
                                     std::uint16_t tileSize) {
    std::optional<Tileset> tileset = parseTileJSON(response);
    if (!tileset) {
        // The source stays awaited: what it needs is not known.
        return;
    }
    const TileServerOptions options = onlineFileSource_.getResourceOptions().tileServerOptions();
    util::canonicalizeTileURLs(options, tileset->tiles, url, type, tileSize);
    queueTiles(type, tileSize, *tileset);
    awaitedSourceURLs_.erase(url);
    if (awaitedSourceURLs_.empty()) {
        // Tiles of the last awaited source are counted by now, so the required total is known.
        status_.requiredResourceCountIsPrecise = true;
    }
}

std::uint64_t OfflineDownload::tileCount(std::uint8_t type, std::uint16_t tileSize,
                                         const Tileset& tileset) const {
    return std::visit(
        [&](const auto& region) { return region.tileCount(type, tileSize, zoomRangeOf(tileset)); },
        definition_);
}

// Adds the whole tile count to the requirement up front, while the tiles themselves are produced
// later by the walk. Only the first URL template is used.
void OfflineDownload::queueTiles(std::uint8_t type, std::uint16_t tileSize, const Tileset& tileset) {
    // Without a template there is no tile to ask for.
    if (tileset.tiles.empty()) {
        return;
    }
    const std::uint64_t count = tileCount(type, tileSize, tileset);
    status_.requiredTileCount += count;
    status_.requiredResourceCount += count;
    const auto zooms = std::visit(
        [&](const auto& region) { return region.coveringZoomRange(type, tileSize, zoomRangeOf(tileset)); },
        definition_);
    const float pixelRatio = std::visit([](const auto& region) { return region.pixelRatio; }, definition_);
    queue_.emplace_back(std::in_place_type<detail::TileWalk>, definition_, zooms, tileset.tiles.front(),
                        pixelRatio, schemeOf(tileset), count);
}

void OfflineDownload::queueResource(Resource resource) {
    status_.requiredResourceCount += 1;
    if (resource.kind == Resource::Kind::Tile) {
        status_.requiredTileCount += 1;
    }
    queue_.emplace_back(std::move(resource));
}

// More than a test: it drops finished walks from the front and settles their counts. After it
// returns false, the front is a plain resource or a walk with a tile left, which takeFromQueue
// relies on.
bool OfflineDownload::queueEmpty() {
    while (!queue_.empty()) {
        auto* walk = std::get_if<detail::TileWalk>(&queue_.front());
        if (!walk || !walk->done()) {
            return false;
        }
        // The counts were taken before the walk; should the cover have made another number of tiles,
        // the requirement follows what was walked, so that the download can still complete.
        if (walk->walked() != walk->counted()) {
            const std::uint64_t walked = walk->walked();
            const std::uint64_t counted = walk->counted();
            // With 500 required, 100 counted and 98 walked, the requirement becomes 498. Without
            // this the completed count would stop two short of it.
            status_.requiredTileCount = status_.requiredTileCount - counted + walked;
            status_.requiredResourceCount = status_.requiredResourceCount - counted + walked;
        }
        queue_.pop_front();
    }
    return true;
}

// Call only after queueEmpty has returned false. A walk stays at the front until it is used up, a
// plain resource leaves at once.
Resource OfflineDownload::takeFromQueue() {
    if (auto* walk = std::get_if<detail::TileWalk>(&queue_.front())) {
        return walk->take();
    }
    Resource resource = std::move(std::get<Resource>(queue_.front()));
    queue_.pop_front();
    return resource;
}

// The central step, called after each answer: finishes the download if all is done, otherwise
// fills the free request slots.
void OfflineDownload::continueDownload() {
    if (queueEmpty()) {
        // The last answers have to be written before the counts are compared. On false, the tile
        // limit has already made the download inactive.
        if (!flushBuffer()) {
            return;
        }
        // An empty queue is not enough, as requests may still be running; each of those is in the
        // required count but not in the completed one.
        if (status_.completedResourceCount >= status_.requiredResourceCount) {
            database_.markUsedResources(id_, alreadyStored_);
            alreadyStored_.clear();
            setState(OfflineRegionDownloadState::Inactive);
            return;
        }
    }
    if (alreadyStored_.size() >= storedBatch) {
        database_.markUsedResources(id_, alreadyStored_);
        alreadyStored_.clear();
    }
    // Used when the file source has no such property or holds it as another type.
    std::uint32_t limit = defaultConcurrency;
    const Value property = onlineFileSource_.getProperty("max-concurrent-requests");
    if (const auto* value = property.getIf<std::uint64_t>()) {
        limit = static_cast<std::uint32_t>(*value);
    }
    // requests_ holds database tasks as well as network requests, so both count against the limit:
    // with a limit of 20 and 3 entries, up to 17 more are started.
    while (!queueEmpty() && requests_.size() < limit) {
        ensureResource(takeFromQueue());
    }
}

void OfflineDownload::ensureResource(Resource resource, Callback callback) {
    resource.usage = Resource::Usage::Offline;
    resource.priority = Resource::Priority::Low;
    // The slot is made first because the task needs its iterator. Iterators of a std::list stay
    // valid while other entries come and go, and the empty slot already counts against the limit.
    requests_.emplace_back();
    const auto entry = std::prev(requests_.end());
    // The database is asked in a task of its own, never inside the call that wants the resource.
    auto task = std::make_shared<CancellableTask>(
        [this, entry, resource, callback = std::move(callback)] { onWorkTask(entry, resource, callback); });
    *entry = std::make_unique<WorkRequest>(task);
    Scheduler* scheduler = Scheduler::getCurrent(true);
    // A run loop takes the task object itself; another scheduler gets a closure that shares
    // ownership of it.
    if (auto* loop = dynamic_cast<util::RunLoop*>(scheduler)) {
        loop->push(util::RunLoop::Priority::Normal, std::move(task));
    } else {
        scheduler->schedule([task = std::move(task)] { task->run(); });
    }
}

void OfflineDownload::onWorkTask(std::list<std::unique_ptr<AsyncRequest>>::iterator entry,
                                 const Resource& resource, const Callback& callback) {
    // The task's own handle goes; the task object lives on in the run loop until it returns.
    requests_.erase(entry);
    // A callback needs the stored content, so the whole response is read; otherwise asking for the
    // size is enough.
    if (callback) {
        if (auto stored = database_.getRegionResource(resource)) {
            // Must come before markStored. With only the style required, counting it first would
            // give 1 of 1 and end the download before its sources were queued.
            callback(stored->first);
            markStored(resource, stored->second);
            return;
        }
    } else if (auto size = database_.hasRegionResource(resource)) {
        markStored(resource, static_cast<std::uint64_t>(*size));
        return;
    }
    // Checked before going to the network, so that no tile is fetched that could not be kept.
    if (database_.isCaskelTileLimitReached(resource)) {
        tileLimitReached();
        return;
    }
    requests_.emplace_back();
    const auto request = std::prev(requests_.end());
    *request =
        onlineFileSource_.request(resource, [this, request, resource, callback](const Response& response) {
            onNetworkResponse(request, resource, callback, response);
        });
}

// Counts a resource the database already had. The list lets continueDownload mark these as used by
// the region in batches instead of one by one.
void OfflineDownload::markStored(const Resource& resource, std::uint64_t size) {
    alreadyStored_.push_back(resource);
    status_.completedResourceCount += 1;
    status_.completedResourceSize += size;
    if (resource.kind == Resource::Kind::Tile) {
        status_.completedTileCount += 1;
        status_.completedTileSize += size;
    }
    observer_->statusChanged(status_);
    continueDownload();
}

// The observer hears of the limit first and of the inactive state second.
void OfflineDownload::tileLimitReached() {
    observer_->tileCountLimitExceeded(database_.getCaskelTileLimit());
    setState(OfflineRegionDownloadState::Inactive);
}

void OfflineDownload::onNetworkResponse(std::list<std::unique_ptr<AsyncRequest>>::iterator entry,
                                        const Resource& resource, const Callback& callback,
                                        const Response& response) {
    if (response.error) {
        observer_->responseError(*response.error);
        // Other failures wait for the network source's own retries, holding their place.
        if (response.error->reason == Response::Error::Reason::NotFound) {
            requests_.erase(entry);
            // A missing resource is no longer required: with 10 required and 9 completed, the
            // count drops to 9 and the download can finish.
            status_.requiredResourceCount -= 1;
            continueDownload();
        }
        return;
    }
    requests_.erase(entry);
    // Runs before queueEmpty is asked below, so that what the answer adds to the queue is seen
    // there.
    if (callback) {
        callback(response);
    }
    answerBuffer_.emplace_back(resource, response);
    // With nothing left to start, a full batch may never come, so each remaining answer is written
    // as it arrives.
    if (answerBuffer_.size() >= answerBatch || queueEmpty()) {
        if (!flushBuffer()) {
            return;
        }
    }
    if (database_.isCaskelTileLimitReached(resource)) {
        tileLimitReached();
        return;
    }
    continueDownload();
}

// Writes the buffered answers as one batch. False means the tile limit was hit and the download is
// already inactive, so callers must stop at once.
bool OfflineDownload::flushBuffer() {
    if (answerBuffer_.empty()) {
        return true;
    }
    try {
        database_.putRegionResource(id_, answerBuffer_, status_);
    } catch (const CaskelTileLimitExceededException&) {
        // Going inactive also clears the buffer, so the rejected batch is not tried again.
        tileLimitReached();
        return false;
    }
    answerBuffer_.clear();
    observer_->statusChanged(status_);
    return true;
}

// An active download reports its live counts. Otherwise the completed part comes from the
// database, and the required part is worked out again from the stored style and tile descriptions,
// without any network request. A change to what handleStyle queues has to be carried over here.
OfflineRegionStatus OfflineDownload::getStatus() {
    if (status_.downloadState == OfflineRegionDownloadState::Active) {
        return status_;
    }
    Expected<OfflineRegionStatus> completed = database_.getRegionCompletedStatus(id_);
    if (!completed) {
        return {};
    }
    OfflineRegionStatus status = *completed;
    status.requiredResourceCount = 1;
    const std::string& styleURL =
        std::visit([](const auto& region) -> const std::string& { return region.styleURL; }, definition_);
    const std::optional<Response> style = database_.get(Resource::style(styleURL));
    // Without a stored style nothing more is known, so only the style itself is required.
    if (!style) {
        return status;
    }
    style::StyleDocumentParser parser;
    if (style->data) {
        (void)parser.parse(*style->data);
    }
    // Set before the sources are visited, since tiledSourceStatus may take it back.
    status.requiredResourceCountIsPrecise = true;
    for (const auto& source : parser.sources) {
        const auto type = static_cast<std::uint8_t>(source->getType());
        switch (source->getType()) {
        case style::SourceType::Vector:
            tiledSourceStatus(status, static_cast<const style::TileSource&>(*source).getURLOrTileset(), type,
                              512);
            break;
        case style::SourceType::Raster:
        case style::SourceType::RasterDEM: {
            const auto& tiled = static_cast<const style::TileSource&>(*source);
            tiledSourceStatus(status, tiled.getURLOrTileset(), type, tiled.getTileSize());
            break;
        }
        case style::SourceType::GeoJSON:
            if (static_cast<const style::GeoJSONSource&>(*source).getURL()) {
                status.requiredResourceCount += 1;
            }
            break;
        case style::SourceType::Image:
            if (static_cast<const style::ImageSource&>(*source).getURL()) {
                status.requiredResourceCount += 1;
            }
            break;
        default:
            break;
        }
    }
    if (!parser.glyphURL.empty()) {
        const bool ideographs =
            std::visit([](const auto& region) { return region.includeIdeographs; }, definition_);
        // 130 is 256 less the 126 ranges isIdeographRange accepts. Two font stacks without
        // ideographs thus need 260 resources, with them 512.
        status.requiredResourceCount += parser.fontStacks().size() * (ideographs ? 256 : 130);
    }
    // Image and JSON at two pixel ratios, as handleStyle queues them.
    status.requiredResourceCount += 4 * parser.sprites.size();
    return status;
}

// Adds one tiled source to the given status. An inline tileset brings only its tiles; one behind a
// URL also counts its own description.
void OfflineDownload::tiledSourceStatus(OfflineRegionStatus& status,
                                        const std::variant<std::string, Tileset>& urlOrTileset,
                                        std::uint8_t type, std::uint16_t tileSize) {
    if (const auto* tileset = std::get_if<Tileset>(&urlOrTileset)) {
        if (!tileset->tiles.empty()) {
            const std::uint64_t count = tileCount(type, tileSize, *tileset);
            status.requiredTileCount += count;
            status.requiredResourceCount += count;
        }
        return;
    }
    status.requiredResourceCount += 1;
    const std::optional<Response> answer =
        database_.get(Resource::source(std::get<std::string>(urlOrTileset)));
    if (!answer) {
        // The tile count depends on a description that is not stored, so the total is only a lower
        // bound.
        status.requiredResourceCountIsPrecise = false;
        return;
    }
    if (const std::optional<Tileset> tileset = parseTileJSON(*answer); tileset && !tileset->tiles.empty()) {
        const std::uint64_t count = tileCount(type, tileSize, *tileset);
        status.requiredTileCount += count;
        status.requiredResourceCount += count;
    }
}

} // namespace vlr
