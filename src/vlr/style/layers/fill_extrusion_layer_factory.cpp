#include <vlr/style/layers/fill_extrusion_layer_factory.hpp>

#include <vlr/style/layers/pattern_layout.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<Layout> FillExtrusionLayerFactory::createLayout(const LayoutParameters& parameters,
                                                                std::unique_ptr<GeometryTileLayer> layer,
                                                                const LayerGroup& group) {
    return FillExtrusionPatternLayout::create(parameters, std::move(layer), group);
}

} // namespace vlr
