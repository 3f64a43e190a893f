#pragma once

#include <vlr/style/sources/raster_source.hpp>

#include <optional>

namespace vlr::style {

// Elevation tiles packed into raster images; drawn by hillshade layers.
class RasterDEMSource final : public RasterSource {
public:
    // The outer optional: the style's "encoding" converted; the inner: it named an encoding.
    using EncodingOverride = std::optional<std::optional<Tileset::DEMEncoding>>;

    RasterDEMSource(std::string id, std::variant<std::string, Tileset> urlOrTileset, std::uint16_t tileSize,
                    EncodingOverride encoding = std::nullopt);

    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    void adjustTileset(Tileset& tileset) const override;

private:
    EncodingOverride encodingOverride_;
};

} // namespace vlr::style
