/*
 * Computes the pixel-to-clip-space matrix and the opacity for drawing the heatmap's colour pass,
 * and stores them in slot 3 of the group.
 */
#include <vlr/renderer/layers/heatmap_texture_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>

#include <algorithm>

namespace vlr {

using namespace shaders;

void HeatmapTextureLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    propertiesUpdated_ = false;
    const auto& evaluated = static_cast<const EvaluatedHeatmapLayer&>(*evaluatedProperties_).evaluated;

    // Framebuffer pixels, top row at 0, onto clip space. No framebuffer yet draws nothing anyway.
    const Size size = parameters.staticData.backendSize;
    // At least 1, so an empty framebuffer causes no division by zero below.
    const double w = std::max(size.width, 1u);
    const double h = std::max(size.height, 1u);
    // Column by column, x becomes 2x/w - 1 and y becomes 1 - 2y/h. At 800 by 600, (0, 0) lands on
    // (-1, 1) and (800, 600) on (1, -1).
    const mat4 matrix{2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    const HeatmapTexturePropsUBO block{toFloats(matrix), evaluated.get<style::HeatmapOpacity>(), 0, 0, 0};
    group.mutableUniformBuffers().createOrUpdate(3, &block, sizeof(block), parameters.context, false);
}

} // namespace vlr
