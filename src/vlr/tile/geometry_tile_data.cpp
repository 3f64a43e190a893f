#include <vlr/tile/geometry_tile_data.hpp>

namespace vlr {

const PropertyMap& GeometryTileFeature::getProperties() const {
    // Never destroyed, so features may be read during static destruction.
    static const PropertyMap* const empty = new PropertyMap();
    return *empty;
}

} // namespace vlr
