#include <vlr/gl/raster_program.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/raster_layer_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

// Texture positions come in tile units: 8192 is the whole texture.
const std::string RasterProgram::vertex =
    std140::declaration<RasterDrawableUBO>() + std140::declaration<RasterEvaluatedPropsUBO>() + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_texture_pos;
out vec2 v_pos0;
out vec2 v_pos1;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    v_pos0 = (((a_texture_pos / 8192.0) - 0.5) / u_buffer_scale) + 0.5;
    v_pos1 = (v_pos0 * u_scale_parent) + u_tl_parent;
}
)";

const std::string RasterProgram::fragment = std140::declaration<RasterEvaluatedPropsUBO>() + R"(
uniform sampler2D u_image0;
uniform sampler2D u_image1;
in vec2 v_pos0;
in vec2 v_pos1;

void main() {
    vec4 color0 = texture(u_image0, v_pos0);
    vec4 color1 = texture(u_image1, v_pos1);
    // Straight colour for the adjustments; a transparent texel stays black.
    if (color0.a > 0.0) {
        color0.rgb /= color0.a;
    }
    if (color1.a > 0.0) {
        color1.rgb /= color1.a;
    }
    vec4 color = mix(color0, color1, u_fade_t);
    color.a *= u_opacity;
    vec3 rgb = color.rgb;

    rgb = vec3(dot(rgb, u_spin_weights.xyz), dot(rgb, u_spin_weights.zxy), dot(rgb, u_spin_weights.yzx));

    float average = (color.r + color.g + color.b) / 3.0;
    rgb += (average - rgb) * u_saturation_factor;

    rgb = (rgb - 0.5) * u_contrast_factor + 0.5;

    vec3 low = vec3(u_brightness_low);
    vec3 high = vec3(u_brightness_high);
    fragColor = vec4(mix(low, high, rgb) * color.a, color.a);
)" + glsl::overdrawInspector + "}\n";

} // namespace vlr::gl
