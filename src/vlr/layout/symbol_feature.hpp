#pragma once

#include <vlr/style/expression/image.hpp>
#include <vlr/text/tagged_string.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace vlr {

// A feature of a symbol layer with what the layout evaluated for it. Reads pass through to the
// tile feature, except the geometry: line merging may empty the layout's copy.
class SymbolLayoutFeature final : public GeometryTileFeature {
public:
    // A tile feature that would decode its rings decodes them straight into the layout's copy,
    // rather than into a cache of its own that would then be copied.
    SymbolLayoutFeature(std::unique_ptr<GeometryTileFeature> feature_, std::size_t index_)
        : feature(std::move(feature_))
        , index(index_) {
        const GeometryCollection& read = feature->readGeometries(geometry);
        if (&read != &geometry) {
            geometry = read;
        }
    }

    FeatureType getType() const override { return feature->getType(); }
    std::optional<Value> getValue(const std::string& key) const override { return feature->getValue(key); }
    const PropertyMap& getProperties() const override { return feature->getProperties(); }
    FeatureIdentifier getID() const override { return feature->getID(); }
    const GeometryCollection& getGeometries() const override { return geometry; }

    std::unique_ptr<GeometryTileFeature> feature;
    GeometryCollection geometry;
    std::optional<TaggedString> formattedText;
    std::optional<style::expression::Image> icon;
    float sortKey = 0;
    // In the source layer.
    std::size_t index;
};

} // namespace vlr
