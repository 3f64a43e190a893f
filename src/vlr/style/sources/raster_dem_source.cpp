/*
 * Adds to the raster source a check for layers that draw elevation and an encoding that replaces
 * the one read from TileJSON.
 */
#include <vlr/style/sources/raster_dem_source.hpp>

#include <vlr/style/layer_type_info.hpp>

namespace vlr::style {

RasterDEMSource::RasterDEMSource(std::string id, std::variant<std::string, Tileset> urlOrTileset,
                                 std::uint16_t tileSize, EncodingOverride encoding)
    : RasterSource(std::move(id), std::move(urlOrTileset), tileSize, SourceType::RasterDEM)
    , encodingOverride_(encoding) {}

bool RasterDEMSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::RasterDEM;
}

void RasterDEMSource::adjustTileset(Tileset& tileset) const {
    // Both levels must hold a value; an outer value with nothing inside leaves the tile set's own
    // encoding.
    if (encodingOverride_ && *encodingOverride_) {
        tileset.encoding = **encodingOverride_;
    }
}

} // namespace vlr::style
