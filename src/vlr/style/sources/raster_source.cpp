/*
 * Passes its tile size and type on to the tile source and accepts layers that draw raster tiles.
 */
#include <vlr/style/sources/raster_source.hpp>

#include <vlr/style/layer_type_info.hpp>

namespace vlr::style {

RasterSource::RasterSource(std::string id, std::variant<std::string, Tileset> urlOrTileset,
                           std::uint16_t tileSize, SourceType type)
    : TileSource(makeImmutable<Impl>(type, std::move(id), tileSize), std::move(urlOrTileset)) {}

RasterSource::~RasterSource() {
    // Runs after a derived class's destructor but before this class's members go.
    weakFactory_.invalidateWeakPtrs();
}

bool RasterSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::Raster;
}

} // namespace vlr::style
