#pragma once

#include <vlr/tile/geometry_tile_data.hpp>

#include <protozero/data_view.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlr {

// A lazy reader of one encoded vector tile. Layers, features, values and
// geometry are views into the shared bytes, decoded when asked for; readers
// lock nothing, so each thread takes its own clone.
class VectorTileData final : public GeometryTileData {
public:
    explicit VectorTileData(std::shared_ptr<const std::string> data);

    std::unique_ptr<GeometryTileData> clone() const override;
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override;

    // Where a layer lies, and how many of each repeated field the walk for its name passed, so
    // that its parse sizes its tables once.
    struct LayerExtent {
        protozero::data_view message;
        std::size_t features = 0;
        std::size_t keys = 0;
        std::size_t values = 0;
    };

private:
    std::shared_ptr<const std::string> data_;
    mutable bool parsed_ = false;
    // The names are views into data_.
    mutable std::map<std::string_view, LayerExtent, std::less<>> layers_;
};

class VectorTileLayer final : public GeometryTileLayer {
public:
    VectorTileLayer(std::shared_ptr<const std::string> data, const VectorTileData::LayerExtent& layer);

    std::size_t featureCount() const override { return features_.size(); }
    // A feature reads the layer's tables: it must not outlive the layer.
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override;
    std::string getName() const override { return name_; }

private:
    friend class VectorTileFeature;

    std::shared_ptr<const std::string> data_;
    std::string name_;
    std::uint32_t version_ = 1;
    std::uint32_t extent_ = 4096;
    // Views into data_, which the layer holds.
    std::vector<std::string_view> keys_;
    std::vector<protozero::data_view> values_;
    std::vector<protozero::data_view> features_;
};

class VectorTileFeature final : public GeometryTileFeature {
public:
    VectorTileFeature(protozero::data_view feature, const VectorTileLayer& layer);

    FeatureType getType() const override;
    std::optional<Value> getValue(const std::string& key) const override;
    const PropertyMap& getProperties() const override;
    FeatureIdentifier getID() const override { return identifier_; }
    const GeometryCollection& getGeometries() const override;
    const GeometryCollection& readGeometries(GeometryCollection& buffer) const override;

private:
    void decodeGeometries(GeometryCollection& lines) const;

    const VectorTileLayer& layer_;
    FeatureIdentifier identifier_;
    std::uint8_t type_ = 0;
    protozero::data_view tags_;
    protozero::data_view geometry_;
    mutable std::optional<GeometryCollection> geometryCache_;
    mutable std::optional<PropertyMap> propertiesCache_;
};

} // namespace vlr
