#pragma once

#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// One feature of decoded tile data. Readers fill their caches lazily without
// locking, so a feature is used by one thread at a time.
class GeometryTileFeature {
public:
    virtual ~GeometryTileFeature() = default;

    virtual FeatureType getType() const = 0;
    // Absent when the feature has no such property.
    virtual std::optional<Value> getValue(const std::string& key) const = 0;
    virtual const PropertyMap& getProperties() const;
    virtual FeatureIdentifier getID() const { return NullValue{}; }
    // Tile coordinates of extent 8192, valid while the feature lives.
    virtual const GeometryCollection& getGeometries() const = 0;
    // The same rings for a caller that reads each feature's geometry once: a reader that would
    // decode them decodes into the caller's buffer, reusing its storage from feature to feature,
    // and answers it; one that holds them answers its own. Valid while both live and the buffer
    // is not reused.
    virtual const GeometryCollection& readGeometries(GeometryCollection& /*buffer*/) const {
        return getGeometries();
    }
};

// One source layer of decoded tile data.
class GeometryTileLayer {
public:
    virtual ~GeometryTileLayer() = default;

    virtual std::size_t featureCount() const = 0;
    virtual std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const = 0;
    virtual std::string getName() const = 0;
};

// The decoded data of one tile; clone gives another thread its own reader.
class GeometryTileData {
public:
    virtual ~GeometryTileData() = default;

    virtual std::unique_ptr<GeometryTileData> clone() const = 0;
    // Null when the tile holds no layer of that name.
    virtual std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const = 0;
};

// The feature's geometry in longitudes and latitudes (degrees) of the tile.
Geometry tileGeometryToLatLngGeometry(const GeometryTileFeature& feature, const CanonicalTileID& tile);

// Source, source layer and state stay empty for the caller to fill in.
Feature tileFeatureToFeature(const GeometryTileFeature& feature, const CanonicalTileID& tile);

} // namespace vlr
