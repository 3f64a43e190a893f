#pragma once

#include <vlr/tile/geometry_tile_data.hpp>

#include <optional>
#include <string>

namespace vlr::test {

// A tile feature whose type, properties, id and geometry are set directly;
// shared by the tests, the benchmarks and the fuzz targets.
class StubFeature final : public GeometryTileFeature {
public:
    FeatureType type = FeatureType::Point;
    PropertyMap properties;
    FeatureIdentifier id;
    GeometryCollection geometries;

    FeatureType getType() const override { return type; }
    std::optional<Value> getValue(const std::string& key) const override {
        auto it = properties.find(key);
        if (it == properties.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    const PropertyMap& getProperties() const override { return properties; }
    FeatureIdentifier getID() const override { return id; }
    const GeometryCollection& getGeometries() const override { return geometries; }
};

} // namespace vlr::test
