#include <vlr/style/layer_manager.hpp>

#include <vlr/style/layers/layer_factories.hpp>
#include <vlr/util/logging.hpp>

namespace vlr {

LayerManager& LayerManager::get() {
    static LayerManager instance;
    return instance;
}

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
        byType_.emplace(std::move(type), factory.get());
    }
    factories_.push_back(std::move(factory));
}

LayerFactory* LayerManager::getFactory(const std::string& type) noexcept {
    auto found = byType_.find(type);
    return found == byType_.end() ? nullptr : found->second;
}

LayerFactory* LayerManager::getFactory(const LayerTypeInfo* info) noexcept {
    for (const auto& factory : factories_) {
        if (*factory->getTypeInfo() == *info) {
            return factory.get();
        }
    }
    return nullptr;
}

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
    LayerFactory* factory = getFactory(impl->getTypeInfo());
    return factory ? factory->createRenderLayer(std::move(impl)) : nullptr;
}

} // namespace vlr
