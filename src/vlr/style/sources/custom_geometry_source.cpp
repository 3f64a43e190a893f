#include <vlr/style/sources/custom_geometry_source.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source_observer.hpp>

namespace vlr::style {

CustomGeometrySource::Impl::Impl(std::string id_, const Options& options)
    : Source::Impl(SourceType::CustomVector, std::move(id_))
    , tileOptions(std::make_shared<const TileOptions>(options.tileOptions))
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
