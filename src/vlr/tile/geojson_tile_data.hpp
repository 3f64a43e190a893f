#pragma once

#include <vlr/geometry/tile_feature.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {

// Tile data over features already cut into tile coordinates: one layer, whatever the name asked
// for. The features are shared by every clone and layer and never written.
class GeoJSONTileData final : public GeometryTileData {
public:
    explicit GeoJSONTileData(std::shared_ptr<const TileFeatures> features);

    std::unique_ptr<GeometryTileData> clone() const override;
    // Never null.
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override;

private:
    std::shared_ptr<const TileFeatures> features_;
};

class GeoJSONTileLayer final : public GeometryTileLayer {
public:
    explicit GeoJSONTileLayer(std::shared_ptr<const TileFeatures> features);

    std::size_t featureCount() const override { return features_->size(); }
    // The feature must not outlive the layer.
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override;
    std::string getName() const override { return {}; }

private:
    std::shared_ptr<const TileFeatures> features_;
};

class GeoJSONTileFeature final : public GeometryTileFeature {
public:
    explicit GeoJSONTileFeature(const TileFeature& feature);

    FeatureType getType() const override;
    std::optional<Value> getValue(const std::string& key) const override;
    const PropertyMap& getProperties() const override { return feature_.properties; }
    FeatureIdentifier getID() const override { return feature_.id; }
    // Converted, and polygons repaired, on the first call.
    const GeometryCollection& getGeometries() const override;

private:
    const TileFeature& feature_;
    mutable std::optional<GeometryCollection> geometries_;
};

} // namespace vlr
