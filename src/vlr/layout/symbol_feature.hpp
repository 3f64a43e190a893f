#pragma once

#include <vlr/style/expression/image.hpp>
#include <vlr/text/tagged_string.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/vector_tile_data.hpp>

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
        readRings(*feature, linesMayMerge);
    }
    // A feature of a vector tile's layer, held in place rather than behind an allocation of its
    // own. Its rings always go to `geometry`: rings it cached would move with it.
    SymbolLayoutFeature(VectorTileFeature feature_, std::size_t index_)
        : inPlace(std::move(feature_))
        , index(index_) {
        readRings(*inPlace, true);
    }

    FeatureType getType() const override { return source().getType(); }
    std::optional<Value> getValue(const std::string& key) const override { return source().getValue(key); }
    const PropertyMap& getProperties() const override { return source().getProperties(); }
    FeatureIdentifier getID() const override { return source().getID(); }
    const GeometryCollection& getGeometries() const override { return held_ ? *held_ : geometry; }

    // The tile feature: `feature` or `inPlace`.
    const GeometryTileFeature& source() const {
        if (inPlace) {
            return *inPlace;
        }
        return *feature;
    }

    std::unique_ptr<GeometryTileFeature> feature;
    std::optional<VectorTileFeature> inPlace;
    GeometryCollection geometry;
    std::optional<TaggedString> formattedText;
    std::optional<style::expression::Image> icon;
    float sortKey = 0;
    // In the source layer.
    std::size_t index;

private:
    void readRings(const GeometryTileFeature& tileFeature, bool linesMayMerge) {
        const GeometryCollection& read = tileFeature.readGeometries(geometry);
        if (&read != &geometry) {
            if (linesMayMerge) {
                geometry = read;
            } else {
                held_ = &read;
            }
        }
    }

    const GeometryCollection* held_ = nullptr;
};

} // namespace vlr
