#include <vlr/tile/geometry_tile_shared_layer.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace vlr {

struct SharedGeometryTileLayer::Shared {
    struct Slot {
        GeometryCollection rings;
        std::uint32_t readers = 0;
        bool decoded = false;
    };

    std::unique_ptr<GeometryTileLayer> layer;
    std::vector<Slot> slots;
};

namespace {

class SharedGeometryTileFeature final : public GeometryTileFeature {
public:
    using Shared = SharedGeometryTileLayer::Shared;

    SharedGeometryTileFeature(std::unique_ptr<GeometryTileFeature> feature, std::shared_ptr<Shared> shared,
                              std::size_t index)
        : feature_(std::move(feature))
        , shared_(std::move(shared))
        , slot_(shared_->slots[index]) {
        ++slot_.readers;
    }
    SharedGeometryTileFeature(const SharedGeometryTileFeature&) = delete;
    SharedGeometryTileFeature& operator=(const SharedGeometryTileFeature&) = delete;
    ~SharedGeometryTileFeature() override {
        if (--slot_.readers == 0) {
            GeometryCollection().swap(slot_.rings);
            slot_.decoded = false;
        }
    }

    FeatureType getType() const override { return feature_->getType(); }
    std::optional<Value> getValue(const std::string& key) const override { return feature_->getValue(key); }
    const PropertyMap& getProperties() const override { return feature_->getProperties(); }
    FeatureIdentifier getID() const override { return feature_->getID(); }

    const GeometryCollection& getGeometries() const override {
        if (!slot_.decoded) {
            // A reader that holds its rings answers its own: they are copied, as they die with it.
            const GeometryCollection& rings = feature_->readGeometries(slot_.rings);
            if (&rings != &slot_.rings) {
                slot_.rings = rings;
            }
            slot_.decoded = true;
        }
        return slot_.rings;
    }
    const GeometryCollection& readGeometries(GeometryCollection& /*buffer*/) const override {
        return getGeometries();
    }

private:
    std::unique_ptr<GeometryTileFeature> feature_;
    std::shared_ptr<Shared> shared_;
    Shared::Slot& slot_;
};

} // namespace

SharedGeometryTileLayer::SharedGeometryTileLayer(std::unique_ptr<GeometryTileLayer> layer)
    : shared_(std::make_shared<Shared>()) {
    shared_->slots.resize(layer->featureCount());
    shared_->layer = std::move(layer);
}

SharedGeometryTileLayer::SharedGeometryTileLayer(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)) {}

std::unique_ptr<SharedGeometryTileLayer> SharedGeometryTileLayer::share() const {
    return std::unique_ptr<SharedGeometryTileLayer>(new SharedGeometryTileLayer(shared_));
}

std::size_t SharedGeometryTileLayer::featureCount() const {
    return shared_->slots.size();
}

std::unique_ptr<GeometryTileFeature> SharedGeometryTileLayer::getFeature(std::size_t index) const {
    std::unique_ptr<GeometryTileFeature> feature = shared_->layer->getFeature(index);
    if (!feature || index >= shared_->slots.size()) {
        return feature;
    }
    return std::make_unique<SharedGeometryTileFeature>(std::move(feature), shared_, index);
}

std::string SharedGeometryTileLayer::getName() const {
    return shared_->layer->getName();
}

} // namespace vlr
