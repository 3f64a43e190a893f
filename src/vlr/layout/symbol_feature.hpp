#pragma once

#include <vlr/style/expression/image.hpp>
#include <vlr/text/tagged_string.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace vlr {

// A feature of a symbol layer with what the layout evaluated for it. Reads pass through to the
// tile feature, except the geometry: line merging may empty the layout's copy, `geometry`.
class SymbolLayoutFeature final : public GeometryTileFeature {
public:
    // A tile feature that would decode its rings decodes them straight into the layout's copy,
    // rather than into a cache of its own that would then be copied. Where no line merging will
    // write them, rings the tile feature holds (a layer's shared rings) are read where they are:
    // they live as long as `feature`.
    SymbolLayoutFeature(std::unique_ptr<GeometryTileFeature> feature_, std::size_t index_,
                        bool linesMayMerge = true)
        : feature(std::move(feature_))
        , index(index_) {
        const GeometryCollection& read = feature->readGeometries(geometry);
        if (&read != &geometry) {
            if (linesMayMerge) {
                geometry = read;
            } else {
                held_ = &read;
            }
        }
    }

    FeatureType getType() const override { return feature->getType(); }
    std::optional<Value> getValue(const std::string& key) const override { return feature->getValue(key); }
    const PropertyMap& getProperties() const override { return feature->getProperties(); }
    FeatureIdentifier getID() const override { return feature->getID(); }
    const GeometryCollection& getGeometries() const override { return held_ ? *held_ : geometry; }

    std::unique_ptr<GeometryTileFeature> feature;
    GeometryCollection geometry;
    std::optional<TaggedString> formattedText;
    std::optional<style::expression::Image> icon;
    float sortKey = 0;
    // In the source layer.
    std::size_t index;

private:
    const GeometryCollection* held_ = nullptr;
};

} // namespace vlr
