/*
 * Picks the render source class for a style source's type and holds the behaviour they share.
 * Events from tiles come in through the tile observer methods and go on to one render source
 * observer, with the source itself added and the tile reduced to its id.
 */
#include <vlr/renderer/sources/render_source.hpp>

#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_annotation_source.hpp>
#include <vlr/renderer/sources/render_custom_geometry_source.hpp>
#include <vlr/renderer/sources/render_geojson_source.hpp>
#include <vlr/renderer/sources/render_image_source.hpp>
#include <vlr/renderer/sources/render_raster_dem_source.hpp>
#include <vlr/renderer/sources/render_raster_source.hpp>
#include <vlr/renderer/sources/render_vector_source.hpp>
#include <vlr/tile/tile.hpp>

#include <utility>

namespace vlr {

RenderSourceObserver& RenderSourceObserver::null() {
    // One instance serves every source without an observer; it can be shared because it has no
    // state and its slots do nothing.
    static RenderSourceObserver observer;
    return observer;
}

std::unique_ptr<RenderSource> RenderSource::create(const Immutable<style::Source::Impl>& impl,
                                                   const SchedulerHandle& threadPool) {
    switch (impl->type) {
    case style::SourceType::Vector:
        return std::make_unique<RenderVectorSource>(impl, threadPool);
    case style::SourceType::Raster:
        return std::make_unique<RenderRasterSource>(impl, threadPool);
    case style::SourceType::RasterDEM:
        return std::make_unique<RenderRasterDEMSource>(impl, threadPool);
    case style::SourceType::Image:
        // Takes no scheduler, unlike the tiled sources around it.
        return std::make_unique<RenderImageSource>(impl);
    case style::SourceType::GeoJSON:
        return std::make_unique<RenderGeoJSONSource>(impl, threadPool);
    case style::SourceType::Annotations:
        return std::make_unique<RenderAnnotationSource>(impl, threadPool);
    case style::SourceType::CustomVector:
        return std::make_unique<RenderCustomGeometrySource>(impl, threadPool);
    default:
        return nullptr;
    }
}

// The observer starts at the shared do-nothing instance and setObserver turns null back into it,
// so the forwarding methods below call it without a check.
RenderSource::RenderSource(Immutable<style::Source::Impl> impl)
    : baseImpl(std::move(impl))
    , observer(&RenderSourceObserver::null()) {}

RenderSource::~RenderSource() = default;

void RenderSource::onTileChanged(Tile& tile) {
    observer->onTileChanged(*this, tile.id);
}

void RenderSource::onTileError(Tile& tile, std::exception_ptr error) {
    observer->onTileError(*this, tile.id, std::move(error));
}

void RenderSource::onTileAction(const OverscaledTileID& id, const std::string& sourceID, TileAction action) {
    observer->onTileAction(*this, action, id, sourceID);
}

// The answer for sources without tiles: an empty list instead of null, so callers can loop over it
// directly.
RenderSource::RenderTileStorage RenderSource::getRenderTiles() const {
    return std::make_shared<const std::vector<RenderTile>>();
}

} // namespace vlr
