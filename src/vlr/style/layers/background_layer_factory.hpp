/*
 * Ties the background layer and its type traits to a factory that adds only the making of its
 * render layer.
 */
#pragma once

#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

class BackgroundLayerFactory final
    : public StyleLayerFactory<style::BackgroundLayer, style::backgroundLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
