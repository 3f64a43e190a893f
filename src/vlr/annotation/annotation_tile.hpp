#pragma once

#include <vlr/tile/geometry_tile.hpp>
#include <vlr/util/weak_ptr.hpp>

namespace vlr {

class AnnotationManager;

// A tile of the annotation source. It loads nothing: while it lives it is registered with the
// annotation manager, which hands it data at once and again whenever annotations change. Render
// thread; a tile made while the map is going registers nowhere and stays empty.
class AnnotationTile final : public GeometryTile {
public:
    AnnotationTile(const OverscaledTileID& id, const TileParameters& parameters, TileObserver* observer);
    ~AnnotationTile() override;

private:
    util::WeakPtr<AnnotationManager> annotationManager_;
};

} // namespace vlr
