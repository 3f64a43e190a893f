#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layer_factory.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

// The registry of layer types: the one place where the style conversion, the tile workers and
// the render side turn a type into its objects. Built once on first use from any thread; after
// that only read, without a lock. addLayerType is for start-up, before other threads use it.
class LayerManager {
public:
    static LayerManager& get();

    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // Takes the factory. A type string already registered keeps its first factory; an empty one
    // is refused with a warning. Either way the factory stays owned and found by its record.
    virtual void addLayerType(std::unique_ptr<LayerFactory> factory);
    virtual ~LayerManager();

    virtual LayerFactory* getFactory(const std::string& type) noexcept;
    // The first factory, in registration order, whose record equals this one.
    virtual LayerFactory* getFactory(const LayerTypeInfo* info) noexcept;

    // A layer of the type from its JSON, or null with error set to the reason.
    std::unique_ptr<style::Layer> createLayer(const std::string& type, const std::string& id,
                                              const style::conversion::GenericValue& value,
                                              style::conversion::ConversionError& error) noexcept;
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept;
    // The bucket or the layout of a layer group in one tile, by the leader's type in the bucket
    // parameters; null for a type without one, or without a factory. The layout lets through what
    // reading the tile's features throws.
    std::unique_ptr<Bucket> createBucket(const BucketParameters& parameters,
                                         const LayerFactory::LayerGroup& group) noexcept;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> sourceLayer,
                                         const LayerFactory::LayerGroup& group);

protected:
    // With the twelve default types registered.
    LayerManager();

private:
    std::vector<std::unique_ptr<LayerFactory>> factories_;
    std::map<std::string, LayerFactory*> byType_;
};

} // namespace vlr
