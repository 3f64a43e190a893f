#pragma once

#include <vlr/style/sources/tile_source.hpp>

#include <optional>

namespace vlr::style {

// Vector tiles of 512 pixels; drawn by layers of geometry.
class VectorSource final : public TileSource {
public:
    VectorSource(std::string id, std::variant<std::string, Tileset> urlOrTileset,
                 std::optional<float> maxZoom = std::nullopt, std::optional<float> minZoom = std::nullopt);
    ~VectorSource() override;

    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }
    // The style's "maxzoom" and "minzoom" replace the TileJSON's, truncated to whole zooms.
    void adjustTileset(Tileset& tileset) const override;

private:
    std::optional<float> maxZoomOverride_;
    std::optional<float> minZoomOverride_;
    util::WeakPtrFactory<Source> weakFactory_{this};
};

} // namespace vlr::style
