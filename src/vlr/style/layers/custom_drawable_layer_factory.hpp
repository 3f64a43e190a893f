/*
 * Declares the factory for custom-drawable layers, built on the host layer base rather than the
 * one for property layers.
 */
#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class CustomDrawableLayerFactory final : public HostLayerFactory<style::customDrawableLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
