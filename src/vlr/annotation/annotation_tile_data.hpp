#pragma once

#include <vlr/annotation/annotation.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vlr {

struct AnnotationTileFeatureData {
    AnnotationID id;
    FeatureType type;
    GeometryCollection geometry;
    std::unordered_map<std::string, std::string> properties;
};

struct AnnotationTileLayerData {
    std::string name;
    std::vector<std::shared_ptr<const AnnotationTileFeatureData>> features;
};

// Reads one feature record; the string properties are reachable through getValue only.
class AnnotationTileFeature final : public GeometryTileFeature {
public:
    explicit AnnotationTileFeature(std::shared_ptr<const AnnotationTileFeatureData> data);

    FeatureType getType() const override { return data_->type; }
    std::optional<Value> getValue(const std::string& key) const override;
    FeatureIdentifier getID() const override { return data_->id; }
    const GeometryCollection& getGeometries() const override { return data_->geometry; }

private:
    std::shared_ptr<const AnnotationTileFeatureData> data_;
};

class AnnotationTileLayer final : public GeometryTileLayer {
public:
    explicit AnnotationTileLayer(std::shared_ptr<AnnotationTileLayerData> data);

    // Only while the tile data is being built, before it is handed to a tile.
    void addFeature(AnnotationID id, FeatureType type, GeometryCollection geometry,
                    std::unordered_map<std::string, std::string> properties);

    std::size_t featureCount() const override { return data_->features.size(); }
    // Throws std::out_of_range at or past featureCount.
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override;
    std::string getName() const override { return data_->name; }

private:
    std::shared_ptr<AnnotationTileLayerData> data_;
};

// The in-memory data of one annotation tile, built by the annotation manager under its mutex
// and never changed once a tile holds it; clones share the layer records.
class AnnotationTileData final : public GeometryTileData {
public:
    AnnotationTileData();

    // The layer of that name, created empty when it is new.
    std::unique_ptr<AnnotationTileLayer> addLayer(const std::string& name);

    std::unique_ptr<GeometryTileData> clone() const override;
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override;

private:
    std::unordered_map<std::string, std::shared_ptr<AnnotationTileLayerData>> layers_;
};

} // namespace vlr
