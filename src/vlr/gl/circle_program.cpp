/*
 * Builds the GLSL for circles with a fill, a stroke and a soft edge. The vertex stage unpacks a
 * centre and a corner from a_pos, pushes the corner outwards by radius plus stroke width, and
 * hands the corner direction and a minimum blur to the fragment stage. The fragment stage works on
 * distances relative to that outer radius. Both stages take the same seven paint properties, in
 * declarations as well as in resolution.
 */
#include <vlr/gl/circle_program.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/circle_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::PropertyKind;

namespace {

// The numbers 1 to 7 repeat the locations in CircleProgram::attributes, where a_pos holds 0.
// Change both together, or an attribute is read from the wrong location.
constexpr PaintProperty color{"color", 1, PropertyKind::Color, "highp", true};
constexpr PaintProperty radius{"radius", 2, PropertyKind::Number, "mediump", true};
constexpr PaintProperty blur{"blur", 3, PropertyKind::Number, "lowp", true};
constexpr PaintProperty opacity{"opacity", 4, PropertyKind::Number, "lowp", true};
constexpr PaintProperty strokeColor{"stroke_color", 5, PropertyKind::Color, "highp", true};
constexpr PaintProperty strokeWidth{"stroke_width", 6, PropertyKind::Number, "mediump", true};
constexpr PaintProperty strokeOpacity{"stroke_opacity", 7, PropertyKind::Number, "lowp", true};

} // namespace

// An a_pos of (21, 40) gives corner (1, -1) and centre (10, 20). Pitched circles are extruded in
// the tile plane before projection, the others after it; multiplying by w there cancels the
// perspective divide and keeps the size on screen constant.
const std::string CircleProgram::vertex =
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<CircleDrawableUBO>() +
    std140::declaration<CircleEvaluatedPropsUBO>() +
    glsl::vertexDeclarations({color, radius, blur, opacity, strokeColor, strokeWidth, strokeOpacity}) + R"(
layout (location = 0) in vec2 a_pos;
out vec3 v_data;

void main() {
)" + glsl::vertexResolution({color, radius, blur, opacity, strokeColor, strokeWidth, strokeOpacity}) +
    R"(
    // The corner bits of the unit square ride in the lowest bit of each coordinate.
    vec2 extrude = vec2(mod(a_pos, 2.0) * 2.0 - 1.0);
    vec2 circle_center = floor(a_pos * 0.5);
    float r = radius + stroke_width;
    if (u_pitch_with_map) {
        vec2 corner_position = circle_center;
        if (u_scale_with_map) {
            corner_position += extrude * r * u_extrude_scale;
        } else {
            vec4 projected_center = u_matrix * vec4(circle_center, 0.0, 1.0);
            corner_position += extrude * r * u_extrude_scale * (projected_center.w / u_camera_to_center_distance);
        }
        gl_Position = u_matrix * vec4(corner_position, 0.0, 1.0);
    } else {
        gl_Position = u_matrix * vec4(circle_center, 0.0, 1.0);
        if (u_scale_with_map) {
            gl_Position.xy += extrude * r * u_extrude_scale * u_camera_to_center_distance;
        } else {
            gl_Position.xy += extrude * r * u_extrude_scale * gl_Position.w;
        }
    }
    float antialiasblur = 1.0 / DEVICE_PIXEL_RATIO / r;
    v_data = vec3(extrude.x, extrude.y, antialiasblur);
}
)";

// Lengths are fractions of radius plus stroke width: with radius 6 and stroke 2 the stroke begins
// at 0.75. Beyond that point color_t is 1 and the stroke colour shows; a stroke under 0.01 is
// treated as none.
const std::string CircleProgram::fragment =
    std140::declaration<CircleEvaluatedPropsUBO>() +
    glsl::fragmentDeclarations({color, radius, blur, opacity, strokeColor, strokeWidth, strokeOpacity}) + R"(
in vec3 v_data;

void main() {
)" + glsl::fragmentResolution({color, radius, blur, opacity, strokeColor, strokeWidth, strokeOpacity}) +
    R"(
    vec2 extrude = v_data.xy;
    float extrude_length = length(extrude);
    lowp float antialiased_blur = -max(blur, v_data.z);
    float opacity_t = smoothstep(0.0, antialiased_blur, extrude_length - 1.0);
    float color_t = stroke_width < 0.01
                        ? 0.0
                        : smoothstep(antialiased_blur, 0.0, extrude_length - radius / (radius + stroke_width));
    fragColor = opacity_t * mix(color * opacity, stroke_color * stroke_opacity, color_t);
)" + glsl::overdrawInspector +
    "}\n";

} // namespace vlr::gl
