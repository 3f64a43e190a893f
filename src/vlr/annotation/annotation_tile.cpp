/*
 * Ties a tile's registration with the annotation manager to the tile's lifetime.
 */
#include <vlr/annotation/annotation_tile.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/tile/tile_parameters.hpp>

namespace vlr {

AnnotationTile::AnnotationTile(const OverscaledTileID& id_, const TileParameters& parameters,
                               TileObserver* observer_)
    : GeometryTile(id_, AnnotationManager::SourceID, parameters, observer_)
    , annotationManager_(parameters.annotationManager) {
    // The guard keeps the manager alive while it registers the tile.
    if (auto guard = annotationManager_.lock(); auto* manager = annotationManager_.get(guard)) {
        // The manager calls setData on this tile before returning, which works because the base
        // class is already built.
        manager->addTile(*this);
    }
}

AnnotationTile::~AnnotationTile() {
    if (auto guard = annotationManager_.lock(); auto* manager = annotationManager_.get(guard)) {
        // Otherwise the manager would keep a dangling pointer and use it at its next update.
        manager->removeTile(*this);
    }
}

} // namespace vlr
