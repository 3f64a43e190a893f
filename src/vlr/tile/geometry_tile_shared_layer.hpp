#pragma once

#include <vlr/tile/geometry_tile_data.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace vlr {

// One source layer read by several layouts of a tile, each feature's rings decoded once: the first
// reader decodes them, the other readers of the feature take the same rings, and they are freed
// when the last reader's feature goes. The layers made by share() and their features use one
// thread; the wrapped layer lives until the last of them.
class SharedGeometryTileLayer final : public GeometryTileLayer {
public:
    explicit SharedGeometryTileLayer(std::unique_ptr<GeometryTileLayer> layer);

    // Another reader of the same features.
    std::unique_ptr<SharedGeometryTileLayer> share() const;

    std::size_t featureCount() const override;
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override;
    std::string getName() const override;

    struct Shared;

private:
    explicit SharedGeometryTileLayer(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

} // namespace vlr
