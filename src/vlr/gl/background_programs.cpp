/*
 * Holds the GLSL text for backgrounds filled with a plain colour and for those filled with a
 * pattern. Each source opens with uniform block declarations generated from the UBO types,
 * followed by handwritten code that reads those u_ names. The vertex stages project a_pos, and the
 * pattern one also passes two pattern positions on for the fragment stage to sample and blend.
 */
#include <vlr/gl/background_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/background_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

const std::string BackgroundProgram::vertex = std140::declaration<BackgroundDrawableUBO>() + R"(
layout (location = 0) in vec2 a_pos;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";

// The raw string stops before main's closing brace, so the inspector text lands inside main after
// fragColor is set; the brace is appended last.
const std::string BackgroundProgram::fragment = std140::declaration<BackgroundPropsUBO>() + R"(
void main() {
    fragColor = u_color * u_opacity;
)" + glsl::overdrawInspector + "}\n";

// The positions are high precision for the fill patterns' reason (see there).
const std::string BackgroundPatternProgram::vertex = std140::declaration<BackgroundPatternDrawableUBO>() +
                                                     std140::declaration<BackgroundPatternPropsUBO>() + R"(
layout (location = 0) in vec2 a_pos;
out highp vec2 v_pos_a;
out highp vec2 v_pos_b;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    v_pos_a = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_scale_a * u_pattern_size_a,
                              u_tile_units_to_pixels, a_pos);
    v_pos_b = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_scale_b * u_pattern_size_b,
                              u_tile_units_to_pixels, a_pos);
}
)";

// mod repeats the pattern, and mix maps the remainder into its atlas rectangle. With left edge 10,
// right edge 50 and an atlas 100 wide, position 2.25 leaves 0.25 and samples at 0.2. At u_mix 0
// only pattern a shows.
const std::string BackgroundPatternProgram::fragment = std140::declaration<GlobalPaintParamsUBO>() +
                                                       std140::declaration<BackgroundPatternPropsUBO>() + R"(
uniform sampler2D u_image;
in highp vec2 v_pos_a;
in highp vec2 v_pos_b;

void main() {
    vec2 texel_a = mix(u_pattern_tl_a / u_pattern_atlas_texsize, u_pattern_br_a / u_pattern_atlas_texsize,
                       mod(v_pos_a, 1.0));
    vec2 texel_b = mix(u_pattern_tl_b / u_pattern_atlas_texsize, u_pattern_br_b / u_pattern_atlas_texsize,
                       mod(v_pos_b, 1.0));
    fragColor = mix(texture(u_image, texel_a), texture(u_image, texel_b), u_mix) * u_opacity;
)" + glsl::overdrawInspector + "}\n";

} // namespace vlr::gl
