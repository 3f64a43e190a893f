/*
 * Wraps a source layer so that several readers share each feature's decoded rings. getFeature()
 * returns a wrapper that counts itself in the feature's slot; the first geometry read through any
 * such wrapper fills the slot, and later reads answer from it. When the last wrapper of a feature
 * goes, the slot is emptied, and a reader that comes later decodes again. The counts and flags are
 * plain fields, which is why all of this stays on one thread.
 */
#include <vlr/tile/geometry_tile_shared_layer.hpp>

#include <vlr/tile/vector_tile_data.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace vlr {

struct SharedGeometryTileLayer::Shared {
    struct Slot {
        GeometryCollection rings;
        std::uint32_t readers = 0;
        // Kept apart from the rings, so a feature whose geometry is empty is not decoded at each
        // read.
        bool decoded = false;
    };

    std::unique_ptr<GeometryTileLayer> layer;
    // The layer as a tile reader's, whose features the readers hold in their own allocation.
    const VectorTileLayer* vectorLayer = nullptr;
    // One per feature, sized once in the constructor; features hold references into it, so it must
    // not be resized afterwards.
    std::vector<Slot> slots;
};

namespace {

// Holds the wrapped feature as its layer gives it, or, read from a tile, in place.
template <class Inner> class SharedGeometryTileFeature final : public GeometryTileFeature {
public:
    using Shared = SharedGeometryTileLayer::Shared;

    SharedGeometryTileFeature(Inner feature, std::shared_ptr<Shared> shared, std::size_t index)
        : feature_(std::move(feature))
        , shared_(std::move(shared))
        , slot_(shared_->slots[index]) {
        ++slot_.readers;
    }
    // A copy would lower the reader count at its end without having raised it.
    SharedGeometryTileFeature(const SharedGeometryTileFeature&) = delete;
    SharedGeometryTileFeature& operator=(const SharedGeometryTileFeature&) = delete;
    ~SharedGeometryTileFeature() override {
        if (--slot_.readers == 0) {
            // Swapping with an empty collection gives the memory back, where clear() could keep
            // its capacity.
            GeometryCollection().swap(slot_.rings);
            slot_.decoded = false;
        }
    }

    FeatureType getType() const override { return inner().getType(); }
    std::optional<Value> getValue(const std::string& key) const override { return inner().getValue(key); }
    const PropertyMap& getProperties() const override { return inner().getProperties(); }
    FeatureIdentifier getID() const override { return inner().getID(); }

    const GeometryCollection& getGeometries() const override {
        if (!slot_.decoded) {
            // A reader that holds its rings answers its own: they are copied, as they die with it.
            const GeometryCollection& rings = inner().readGeometries(slot_.rings);
            // The address tells whether the reader decoded into the slot or answered rings of its
            // own.
            if (&rings != &slot_.rings) {
                slot_.rings = rings;
            }
            slot_.decoded = true;
        }
        return slot_.rings;
    }
    // The buffer stays untouched: the answer lives in the slot, so reusing the buffer does not
    // disturb it.
    const GeometryCollection& readGeometries(GeometryCollection& /*buffer*/) const override {
        return getGeometries();
    }

private:
    const auto& inner() const {
        if constexpr (std::is_same_v<Inner, VectorTileFeature>) {
            return feature_;
        } else {
            return *feature_;
        }
    }

    Inner feature_;
    // Declared before slot_, which the constructor binds through this member because its parameter
    // has been moved from by then.
    std::shared_ptr<Shared> shared_;
    Shared::Slot& slot_;
};

} // namespace

SharedGeometryTileLayer::SharedGeometryTileLayer(std::unique_ptr<GeometryTileLayer> layer)
    : shared_(std::make_shared<Shared>()) {
    // The count and the cast need the layer before it is moved away; the raw pointer stays good,
    // as the move hands over the same object.
    shared_->slots.resize(layer->featureCount());
    shared_->vectorLayer = dynamic_cast<const VectorTileLayer*>(layer.get());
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
    if (shared_->vectorLayer) {
        // Throws for an index beyond the features, as the layer's own getFeature does.
        return std::make_unique<SharedGeometryTileFeature<VectorTileFeature>>(
            shared_->vectorLayer->featureAt(index), shared_, index);
    }
    std::unique_ptr<GeometryTileFeature> feature = shared_->layer->getFeature(index);
    // Without a slot there is nothing to share, so the feature goes out unwrapped.
    if (!feature || index >= shared_->slots.size()) {
        return feature;
    }
    return std::make_unique<SharedGeometryTileFeature<std::unique_ptr<GeometryTileFeature>>>(
        std::move(feature), shared_, index);
}

std::string SharedGeometryTileLayer::getName() const {
    return shared_->layer->getName();
}

} // namespace vlr
