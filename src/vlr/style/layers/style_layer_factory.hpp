#pragma once

// The types not drawn yet answer no render layer, which takes its complete type.
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layer_factory.hpp>

#include <memory>
#include <new>
#include <optional>
#include <string>

namespace vlr {

// The factory of a type with a style layer class: from JSON it reads only "source", and only
// when the type draws a source; the style conversion applies the other members afterwards.
// Stateless; called from any thread.
template <class LayerT, const LayerTypeInfo& info> class StyleLayerFactory : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept final { return &info; }

    std::unique_ptr<style::Layer> createLayer(const std::string& id,
                                              const style::conversion::GenericValue& value) noexcept final {
        try {
            if constexpr (LayerT::takesSource) {
                std::optional<std::string> source = getSource(value);
                if (!source) {
                    return nullptr;
                }
                return std::make_unique<LayerT>(id, *source);
            } else {
                return std::make_unique<LayerT>(id);
            }
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl>) noexcept override {
        return nullptr;
    }
};

// Host-drawn types: their layers come from the programming interface, never from style JSON.
template <const LayerTypeInfo& info> class HostLayerFactory : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept final { return &info; }
    std::unique_ptr<style::Layer> createLayer(const std::string&,
                                              const style::conversion::GenericValue&) noexcept final {
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl>) noexcept override {
        return nullptr;
    }
};

} // namespace vlr
