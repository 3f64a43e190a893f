/*
 * Registers the built-in layer factories and passes each request for a layer, render layer, bucket
 * or layout to the matching one. Style JSON is matched by type string through a map, while later
 * stages match by type record through a scan of the factory list. The list owns the factories and
 * the map only points into them, so entries must not outlive their factories. An unknown type
 * gives null.
 */
#include <vlr/style/layer_manager.hpp>

#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/style/layers/background_layer_factory.hpp>
#include <vlr/style/layers/circle_layer_factory.hpp>
#include <vlr/style/layers/custom_drawable_layer_factory.hpp>
#include <vlr/style/layers/custom_layer_factory.hpp>
#include <vlr/style/layers/fill_extrusion_layer_factory.hpp>
#include <vlr/style/layers/fill_layer_factory.hpp>
#include <vlr/style/layers/heatmap_layer_factory.hpp>
#include <vlr/style/layers/hillshade_layer_factory.hpp>
#include <vlr/style/layers/line_layer_factory.hpp>
#include <vlr/style/layers/location_indicator_layer_factory.hpp>
#include <vlr/style/layers/raster_layer_factory.hpp>
#include <vlr/style/layers/symbol_layer_factory.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/logging.hpp>

#include <utility>

namespace vlr {

// The language runs this initialization once, even when several threads arrive together; the
// others wait until the constructor is done.
LayerManager& LayerManager::get() {
    static LayerManager instance;
    return instance;
}

// A virtual call in a constructor reaches this class's own addLayerType(), not an override in a
// derived class. The order here is also the order in which lookups by record scan.
LayerManager::LayerManager() {
    addLayerType(std::make_unique<FillLayerFactory>());
    addLayerType(std::make_unique<LineLayerFactory>());
    addLayerType(std::make_unique<CircleLayerFactory>());
    addLayerType(std::make_unique<SymbolLayerFactory>());
    addLayerType(std::make_unique<RasterLayerFactory>());
    addLayerType(std::make_unique<BackgroundLayerFactory>());
    addLayerType(std::make_unique<HillshadeLayerFactory>());
    addLayerType(std::make_unique<FillExtrusionLayerFactory>());
    addLayerType(std::make_unique<HeatmapLayerFactory>());
    addLayerType(std::make_unique<CustomLayerFactory>());
    addLayerType(std::make_unique<LocationIndicatorLayerFactory>());
    addLayerType(std::make_unique<CustomDrawableLayerFactory>());
}

LayerManager::~LayerManager() {
    // The map's raw pointers go first, so none dangles while factories are destroyed. Popping from
    // the back then destroys them in reverse order of registration.
    byType_.clear();
    while (!factories_.empty()) {
        factories_.pop_back();
    }
}

void LayerManager::addLayerType(std::unique_ptr<LayerFactory> factory) {
    std::string type = factory->getTypeInfo()->type;
    if (type.empty()) {
        Log::Warning(Event::Setup,
                     "Failure adding layer factory. getTypeInfo() returned an empty type string.");
    } else {
        // emplace() leaves an existing entry alone, which is how the first factory for a type
        // wins. The raw pointer remains valid after the move below and when the vector grows,
        // because only the owning pointers move.
        byType_.emplace(std::move(type), factory.get());
    }
    factories_.push_back(std::move(factory));
}

LayerFactory* LayerManager::getFactory(const std::string& type) noexcept {
    auto found = byType_.find(type);
    return found == byType_.end() ? nullptr : found->second;
}

// Compares the records by value, so info need not be the factory's own object. It must not be
// null, as it is dereferenced.
LayerFactory* LayerManager::getFactory(const LayerTypeInfo* info) noexcept {
    for (const auto& factory : factories_) {
        if (*factory->getTypeInfo() == *info) {
            return factory.get();
        }
    }
    return nullptr;
}

// On success error is left untouched. A factory reports failure only as null, so the message made
// here names just the layer's id and type.
std::unique_ptr<style::Layer> LayerManager::createLayer(const std::string& type, const std::string& id,
                                                        const style::conversion::GenericValue& value,
                                                        style::conversion::ConversionError& error) noexcept {
    LayerFactory* factory = getFactory(type);
    if (!factory) {
        error.message = "Unsupported layer type! Null factory for type: " + type;
        return nullptr;
    }
    if (auto layer = factory->createLayer(id, value)) {
        return layer;
    }
    error.message = "Error parsing layer " + id + " of type: " + type;
    return nullptr;
}

std::unique_ptr<RenderLayer> LayerManager::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    // The factory is looked up before impl is moved away, because the lookup reads its type
    // record.
    LayerFactory* factory = getFactory(impl->getTypeInfo());
    return factory ? factory->createRenderLayer(std::move(impl)) : nullptr;
}

std::unique_ptr<Bucket> LayerManager::createBucket(const BucketParameters& parameters,
                                                   const LayerFactory::LayerGroup& group) noexcept {
    // A null layer type is caught here, since the lookup would dereference it.
    LayerFactory* factory = parameters.layerType ? getFactory(parameters.layerType) : nullptr;
    return factory ? factory->createBucket(parameters, group) : nullptr;
}

// Without a type or factory, sourceLayer is not handed on and is destroyed with the parameter.
// Unlike its neighbours this is not noexcept, so exceptions from the factory reach the caller.
std::unique_ptr<Layout> LayerManager::createLayout(const LayoutParameters& parameters,
                                                   std::unique_ptr<GeometryTileLayer> sourceLayer,
                                                   const LayerFactory::LayerGroup& group) {
    const LayerTypeInfo* type = parameters.bucketParameters.layerType;
    LayerFactory* factory = type ? getFactory(type) : nullptr;
    return factory ? factory->createLayout(parameters, std::move(sourceLayer), group) : nullptr;
}

} // namespace vlr
