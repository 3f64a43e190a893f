/*
 * Connects a source whose tiles come from host functions to the loader that calls them. The
 * constructor gives both functions to a loader actor on the background scheduler, and startLoading
 * publishes a reference to that actor in a new Impl. Tile data and invalidations go to the loader
 * as actor messages, so they leave baseImpl unchanged.
 */
#include <vlr/style/sources/custom_geometry_source.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source_observer.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <limits>
#include <string>

namespace vlr::style {

namespace {

// With the defaults, 8192 / 512 gives a scale of 16, and a buffer of 128 becomes 2048. The
// division truncates, so a tile size above 8192 gives 0, as does a size of 0, which is caught
// before dividing. The largest product, 65535 * 8192, still fits 32 bits.
std::uint32_t unclampedTileBuffer(const CustomGeometrySource::TileOptions& options) {
    const std::uint32_t scale = options.tileSize == 0 ? 0 : 8192u / options.tileSize;
    return std::uint32_t(options.buffer) * scale;
}

std::shared_ptr<const CustomGeometrySource::TileOptions>
makeTileOptions(const std::string& id, const CustomGeometrySource::TileOptions& options) {
    // This step only warns: the options are stored with the buffer as given, and customTileBuffer
    // applies the limit when it is called.
    if (unclampedTileBuffer(options) > std::numeric_limits<std::uint16_t>::max()) {
        Log::Warning(Event::General, "Custom geometry source '" + id + "': buffer " +
                                         std::to_string(options.buffer) + " at tile size " +
                                         std::to_string(options.tileSize) +
                                         " is clamped to 65535 tile units");
    }
    return std::make_shared<const CustomGeometrySource::TileOptions>(options);
}

} // namespace

std::uint16_t customTileBuffer(const CustomGeometrySource::TileOptions& options) {
    // Held rather than wrapped: 40000 at tile size 4096 would otherwise become 14464.
    return std::uint16_t(
        std::min<std::uint32_t>(unclampedTileBuffer(options), std::numeric_limits<std::uint16_t>::max()));
}

// makeTileOptions receives the base's id, which is already initialised at that point, because id_
// has been moved from.
CustomGeometrySource::Impl::Impl(std::string id_, const Options& options)
    : Source::Impl(SourceType::CustomVector, std::move(id_))
    , tileOptions(makeTileOptions(id, options.tileOptions))
    , zoomRange(options.zoomRange) {}

CustomGeometrySource::Impl::Impl(const Impl& other, ActorRef<CustomTileLoader> loaderRef_)
    : Source::Impl(other)
    , tileOptions(other.tileOptions)
    , zoomRange(other.zoomRange)
    , loaderRef(std::move(loaderRef_)) {}

CustomGeometrySource::CustomGeometrySource(std::string id, const Options& options)
    : Source(makeImmutable<Impl>(std::move(id), options))
    , loader_(Scheduler::getBackground(), options.fetchTileFunction, options.cancelTileFunction) {}

CustomGeometrySource::~CustomGeometrySource() {
    weakFactory_.invalidateWeakPtrs();
}

const CustomGeometrySource::Impl& CustomGeometrySource::impl() const {
    return static_cast<const Impl&>(*baseImpl);
}

// An Impl is never altered once shared, so the loader reference arrives in a fresh copy. It is in
// place before the observer is told, so a callback that reads impl() finds it.
void CustomGeometrySource::startLoading(FileSource&) {
    baseImpl = makeImmutable<Impl>(impl(), loader_.self());
    loaded = true;
    observer->onSourceLoaded(*this);
}

bool CustomGeometrySource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::Geometry;
}

void CustomGeometrySource::setTileData(const CanonicalTileID& id, const GeoJSON& data) {
    loader_.self().invoke(&CustomTileLoader::setTileData, id, data);
}

void CustomGeometrySource::invalidateTile(const CanonicalTileID& id) {
    loader_.self().invoke(&CustomTileLoader::invalidateTile, id);
}

void CustomGeometrySource::invalidateRegion(const LatLngBounds& bounds) {
    loader_.self().invoke(&CustomTileLoader::invalidateRegion, bounds);
}

} // namespace vlr::style
