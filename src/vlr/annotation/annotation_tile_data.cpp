/*
 * Stores a tile's annotation features by layer name and serves them through the geometry tile
 * interfaces. The layer and feature objects are thin wrappers around shared data, so they stay
 * usable after the tile data that produced them is gone.
 */
#include <vlr/annotation/annotation_tile_data.hpp>

#include <stdexcept>
#include <utility>

namespace vlr {

AnnotationTileFeature::AnnotationTileFeature(std::shared_ptr<const AnnotationTileFeatureData> data)
    : data_(std::move(data)) {}

std::optional<Value> AnnotationTileFeature::getValue(const std::string& key) const {
    // Properties are stored as strings; a missing key gives no value, unlike an empty string.
    auto found = data_->properties.find(key);
    if (found == data_->properties.end()) {
        return std::nullopt;
    }
    return Value(found->second);
}

AnnotationTileLayer::AnnotationTileLayer(std::shared_ptr<AnnotationTileLayerData> data)
    : data_(std::move(data)) {}

void AnnotationTileLayer::addFeature(AnnotationID id, FeatureType type, GeometryCollection geometry,
                                     std::unordered_map<std::string, std::string> properties) {
    data_->features.push_back(std::make_shared<const AnnotationTileFeatureData>(
        AnnotationTileFeatureData{id, type, std::move(geometry), std::move(properties)}));
}

std::unique_ptr<GeometryTileFeature> AnnotationTileLayer::getFeature(std::size_t index) const {
    // With three features, indexes 0 to 2 pass and 3 throws; an empty layer refuses 0 too.
    if (index >= data_->features.size()) {
        throw std::out_of_range("annotation feature index " + std::to_string(index) + " of " +
                                std::to_string(data_->features.size()));
    }
    return std::make_unique<AnnotationTileFeature>(data_->features[index]);
}

AnnotationTileData::AnnotationTileData() {
    layers_.max_load_factor(1.0f);
}

std::unique_ptr<AnnotationTileLayer> AnnotationTileData::addLayer(const std::string& name) {
    // A new name first gets a null entry, filled below. A repeated name gives another wrapper
    // around the same layer, so its earlier features stay.
    auto& layer = layers_[name];
    if (!layer) {
        layer = std::make_shared<AnnotationTileLayerData>(AnnotationTileLayerData{name, {}});
    }
    return std::make_unique<AnnotationTileLayer>(layer);
}

std::unique_ptr<GeometryTileData> AnnotationTileData::clone() const {
    auto copy = std::make_unique<AnnotationTileData>();
    // Copies the map but shares the layers: a feature added later to an existing layer shows in
    // both, while a new layer does not.
    copy->layers_ = layers_;
    return copy;
}

std::unique_ptr<GeometryTileLayer> AnnotationTileData::getLayer(const std::string& name) const {
    auto found = layers_.find(name);
    if (found == layers_.end()) {
        return nullptr;
    }
    return std::make_unique<AnnotationTileLayer>(found->second);
}

} // namespace vlr
