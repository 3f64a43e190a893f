/*
 * Gives each layer type a factory that turns style JSON into a style layer and, where overridden,
 * an implementation into a render layer and a tile layer into a layout. Two templates carry the
 * shared part: one for types built from JSON, one for types that refuse it. The concrete classes
 * bind a type record, and a layer class where there is one, then override only the steps they
 * change; those with an empty body keep the inherited answers. createLayer and createRenderLayer
 * are noexcept and report failure with null.
 */
#pragma once

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/hillshade_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <memory>
#include <new>
#include <string>

namespace vlr {

// The factory of a type with a style layer class: from JSON it reads only "source", and only
// when the type draws a source; the style conversion applies the other members afterwards.
// Stateless; called from any thread.
template <class LayerT, const LayerTypeInfo& info> class StyleLayerFactory : public LayerFactory {
public:
    // The type records are inline constexpr objects with a single address each, so these pointers
    // can be compared to tell types apart.
    const LayerTypeInfo* getTypeInfo() const noexcept final { return &info; }

    // Null means either that getSource found no source for a type that takes one or that an
    // allocation failed; the result does not say which.
    std::unique_ptr<style::Layer> createLayer(const std::string& id,
                                              const style::conversion::GenericValue& value) noexcept final {
        try {
            // Decided at compile time because the two kinds of layer have different constructors:
            // id and source, or id alone. The branch not taken is discarded and need not compile
            // for LayerT.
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

    // Answers null unless the concrete factory overrides it, as the fill, line, circle and
    // background factories do.
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl>) noexcept override {
        return nullptr;
    }
};

// Host-drawn types: their layers come from the programming interface, never from style JSON.
template <const LayerTypeInfo& info> class HostLayerFactory : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept final { return &info; }
    // The JSON is ignored, so even a well-formed layer object gives null.
    std::unique_ptr<style::Layer> createLayer(const std::string&,
                                              const style::conversion::GenericValue&) noexcept final {
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl>) noexcept override {
        return nullptr;
    }
};

// Fill, line and fill-extrusion groups are laid out for their pattern images, circles for their
// order; the layouts build the buckets.
class FillLayerFactory final : public StyleLayerFactory<style::FillLayer, style::fillLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    // Takes ownership of the tile layer, also when null comes back.
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};
class LineLayerFactory final : public StyleLayerFactory<style::LineLayer, style::lineLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};
class CircleLayerFactory final : public StyleLayerFactory<style::CircleLayer, style::circleLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};
class SymbolLayerFactory final : public StyleLayerFactory<style::SymbolLayer, style::symbolLayerTypeInfo> {};
class RasterLayerFactory final : public StyleLayerFactory<style::RasterLayer, style::rasterLayerTypeInfo> {};
// A background draws without a source or tiles, so this factory overrides the render layer but no
// layout.
class BackgroundLayerFactory final
    : public StyleLayerFactory<style::BackgroundLayer, style::backgroundLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};
class HillshadeLayerFactory final
    : public StyleLayerFactory<style::HillshadeLayer, style::hillshadeLayerTypeInfo> {};
class FillExtrusionLayerFactory final
    : public StyleLayerFactory<style::FillExtrusionLayer, style::fillExtrusionLayerTypeInfo> {
public:
    // Goes through the same pattern layout template as fill and line, with its own layout class.
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};
class HeatmapLayerFactory final : public StyleLayerFactory<style::HeatmapLayer, style::heatmapLayerTypeInfo> {
};
// Inherits a createLayer that refuses all JSON, so a style that names this type gets no layer from
// it.
class CustomLayerFactory final : public HostLayerFactory<style::customLayerTypeInfo> {};
// Unlike the two host-drawn types around it, this one can be created from style JSON.
class LocationIndicatorLayerFactory final
    : public StyleLayerFactory<style::LocationIndicatorLayer, style::locationIndicatorLayerTypeInfo> {};
class CustomDrawableLayerFactory final : public HostLayerFactory<style::customDrawableLayerTypeInfo> {};

} // namespace vlr
