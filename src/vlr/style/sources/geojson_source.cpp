/*
 * Loads GeoJSON from a URL or takes it directly, and publishes the resulting index in a new
 * immutable Impl. A URL load runs from startLoading to onResponse, then to a background task that
 * parses and indexes, and back to the map thread in onParsed. The load counter ties these steps
 * together: each new answer, URL replacement during or after a load, or direct data set advances
 * it, and onParsed drops a result whose number is no longer current.
 */
#include <vlr/style/sources/geojson_source.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source_observer.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>

#include <stdexcept>

namespace vlr::style {
namespace {

// The parse and the building of the index, off the map's thread. Whatever fails, text that is not
// valid GeoJSON included, gives no data rather than an exception on a pool thread.
std::shared_ptr<GeoJSONData> parseData(const std::string& text, std::shared_ptr<Scheduler> scheduler,
                                       std::shared_ptr<const GeoJSONOptions> options) {
    try {
        conversion::ConversionError error;
        std::optional<GeoJSON> geojson = conversion::parseGeoJSON(text, error);
        if (!geojson) {
            Log::Error(Event::ParseStyle, "Failed to parse GeoJSON data: " + error.message);
            return nullptr;
        }
        return GeoJSONData::create(*geojson, std::move(scheduler), std::move(options));
    } catch (...) {
        Log::Error(Event::ParseStyle,
                   "Failed to parse GeoJSON data: " + util::toString(std::current_exception()));
        return nullptr;
    }
}

} // namespace

// Null options become the defaults, so later code can dereference options unchecked.
GeoJSONSource::Impl::Impl(std::string id_, std::shared_ptr<const GeoJSONOptions> options_)
    : Source::Impl(SourceType::GeoJSON, std::move(id_))
    , options(options_ ? std::move(options_) : GeoJSONOptions::defaultOptions()) {}

GeoJSONSource::Impl::Impl(const Impl& other, std::shared_ptr<GeoJSONData> data_)
    : Source::Impl(other)
    , options(other.options)
    , data(std::move(data_)) {}

GeoJSONSource::GeoJSONSource(std::string id, std::shared_ptr<const GeoJSONOptions> options)
    : Source(makeImmutable<Impl>(std::move(id), std::move(options)))
    , sequencedScheduler_(Scheduler::getSequenced()) {}

GeoJSONSource::~GeoJSONSource() {
    weakFactory_.invalidateWeakPtrs();
}

const GeoJSONSource::Impl& GeoJSONSource::impl() const {
    return static_cast<const Impl&>(*baseImpl);
}

std::shared_ptr<const GeoJSONOptions> GeoJSONSource::getOptions() const {
    return impl().options;
}

bool GeoJSONSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::Geometry;
}

void GeoJSONSource::setURL(const std::string& url) {
    url_ = url;
    // With nothing loaded or requested, storing the URL is enough, as startLoading will read it.
    // The request stays held while its answer is parsed, so that phase counts as loading too.
    if (!loaded && !request_) {
        return;
    }
    loaded = false;
    request_.reset();
    // An answer of the old URL still being parsed must not load the source.
    loadCounter_.fetch_add(1);
    observer->onSourceDescriptionChanged(*this);
}

// The index is built on the calling thread. If that throws, the exception reaches the caller
// before any state of the source has changed.
void GeoJSONSource::setGeoJSON(const GeoJSON& geojson) {
    setGeoJSONData(GeoJSONData::create(geojson, sequencedScheduler_, impl().options));
}

void GeoJSONSource::setGeoJSONData(std::shared_ptr<GeoJSONData> data) {
    request_.reset();
    // Newer than any answer still being parsed, so that answer cannot replace this data; and
    // since that parse will not mark the source loaded, this does.
    loadCounter_.fetch_add(1);
    baseImpl = makeImmutable<Impl>(impl(), std::move(data));
    loaded = true;
    observer->onSourceChanged(*this);
}

void GeoJSONSource::startLoading(FileSource& fileSource) {
    // Without a URL there is nothing to fetch, and the source becomes loaded without telling the
    // observer.
    if (!url_) {
        loaded = true;
        return;
    }
    if (request_) {
        return;
    }
    // Destroying the request cancels it, so no answer reaches a destroyed source.
    request_ = fileSource.request(Resource::source(*url_),
                                  [this](const Response& response) { onResponse(response); });
}

void GeoJSONSource::onResponse(const Response& response) {
    if (!loadedData(response, "unexpectedly empty GeoJSON")) {
        return;
    }
    // fetch_add returns the old value, so adding 1 gives this answer's own number. If the counter
    // goes from 4 to 5, the answer is 5; a setURL during the parse makes it 6, and onParsed
    // discards the result.
    const std::uint64_t answer = loadCounter_.fetch_add(1) + 1;
    // Taken here, on the map thread, because inside the background task the current scheduler
    // would be a different one.
    util::WeakPtr<Scheduler> mapThread = Scheduler::getCurrent(true)->makeWeakRef();
    if (!background_) {
        background_ = Scheduler::getBackground();
    }
    // The task captures what it needs instead of this, since the source may be destroyed during
    // the parse. The weak pointer is only carried along here and is locked back on the map thread.
    background_->schedule([held = std::static_pointer_cast<const Impl>(baseImpl), text = response.data,
                           scheduler = sequencedScheduler_, source = weakFactory_.makeWeakPtr(), answer,
                           mapThread] {
        if (mapThread.expired()) {
            return;
        }
        // A failed parse still yields an Impl, with null data, so the source finishes loading with
        // no features.
        auto parsed = std::make_shared<const Impl>(*held, parseData(*text, scheduler, held->options));
        if (auto guard = mapThread.lock()) {
            mapThread->schedule([source, answer, parsed = std::move(parsed)]() mutable {
                if (auto sourceGuard = source.lock()) {
                    source->onParsed(answer, std::move(parsed));
                }
            });
        }
    });
}

void GeoJSONSource::onParsed(std::uint64_t answer, Immutable<Impl> parsed) {
    // The check and the publication both run on the map thread, so setURL or setGeoJSONData cannot
    // slip in between them.
    if (loadCounter_.load() != answer) {
        return;
    }
    baseImpl = std::move(parsed);
    loaded = true;
    observer->onSourceLoaded(*this);
}

} // namespace vlr::style
