#pragma once

#include <vlr/style/sources/tile_source.hpp>

namespace vlr::style {

// Raster image tiles; drawn by raster layers. The raster-DEM source builds on it.
class RasterSource : public TileSource {
public:
    RasterSource(std::string id, std::variant<std::string, Tileset> urlOrTileset, std::uint16_t tileSize,
                 SourceType type = SourceType::Raster);
    ~RasterSource() override;

    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

private:
    util::WeakPtrFactory<Source> weakFactory_{this};
};

} // namespace vlr::style
