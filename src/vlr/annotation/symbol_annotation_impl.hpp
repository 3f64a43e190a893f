#pragma once

#include <vlr/annotation/annotation.hpp>
#include <vlr/util/tile_id.hpp>

namespace vlr {

class AnnotationTileLayer;

// One symbol annotation as the manager keeps it: immutable, shared between the manager's map and
// its spatial index.
class SymbolAnnotationImpl {
public:
    SymbolAnnotationImpl(AnnotationID id, SymbolAnnotation annotation);

    // Adds the point, projected into the tile, to the tile's points layer.
    void updateLayer(const CanonicalTileID& tileID, AnnotationTileLayer& layer) const;

    const AnnotationID id;
    const SymbolAnnotation annotation;
};

} // namespace vlr
