/*
 * Declares the factory for custom layers, which takes its type traits as a template argument and
 * no layer class.
 */
#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class CustomLayerFactory final : public HostLayerFactory<style::customLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
