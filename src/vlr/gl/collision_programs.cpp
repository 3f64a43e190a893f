/*
 * Builds the GLSL that draws symbol collision boxes and circles for debugging. Both vertex stages
 * share the block declarations and the anchor projection, then extrude the corner by an amount
 * scaled with the anchor's distance. Both fragment stages take their colour from debugColor; the
 * box uses it as it is, while the circle fades it into a ring.
 */
#include <vlr/gl/collision_programs.hpp>

#include <vlr/shaders/collision_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

namespace {

// The global block is read without being bound by the family: it keeps binding point 0, which is
// the global block's.
const std::string vertexBlocks = std140::declaration<GlobalPaintParamsUBO>() +
                                 std140::declaration<CollisionDrawableUBO>() +
                                 std140::declaration<CollisionTilePropsUBO>();

// Leaves gl_Position at the box's corner position before extrusion and the perspective ratio of
// the symbol's anchor.
const char* const anchorProjection = R"(
    vec4 projectedPoint = u_matrix * vec4(a_anchor_pos, 0.0, 1.0);
    highp float camera_to_anchor_distance = projectedPoint.w;
    highp float collision_perspective_ratio =
        clamp(0.5 + 0.5 * (u_camera_to_center_distance / camera_to_anchor_distance), 0.0, 4.0);
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
)";

// Red for a symbol that collided, blue for a placed one, faint for one not used.
std::string debugColor(const char* notUsedFactor) {
    // Colours are scaled by alpha: a collided symbol gives (0.5, 0, 0, 0.5), a placed one (0, 0,
    // 0.5, 0.25). The factor is pasted in as GLSL text, so it must be a float literal such as 0.1.
    return std::string(R"(
    float alpha = 0.5;
    vec4 color = vec4(1.0, 0.0, 0.0, 1.0) * alpha;
    if (v_placed > 0.5) {
        color = vec4(0.0, 0.0, 1.0, 0.5) * alpha;
    }
    if (v_notUsed > 0.5) {
        color *= )") +
           notUsedFactor + R"(;
    }
)";
}

} // namespace

// The anchor's perspective ratio is 1 when it lies as far from the camera as the centre, 0.75 at
// twice that distance and at most 4. Multiplying the extrusion by w cancels the perspective
// divide.
const std::string CollisionBoxProgram::vertex = vertexBlocks + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_anchor_pos;
layout (location = 2) in vec2 a_extrude;
layout (location = 3) in vec2 a_placed;
layout (location = 4) in vec2 a_shift;
out float v_placed;
out float v_notUsed;

void main() {
)" + anchorProjection + R"(
    gl_Position.xy += (a_extrude + a_shift) * u_extrude_scale * gl_Position.w * collision_perspective_ratio;
    v_placed = a_placed.x;
    v_notUsed = a_placed.y;
}
)";

const std::string CollisionBoxProgram::fragment = R"(
in float v_placed;
in float v_notUsed;

void main() {
)" + debugColor("0.1") + R"(
    fragColor = color;
}
)";

// The padding enlarges both the quad and v_extrude, so distances measured in the fragment stage
// still fit the circle. The radius comes from the unpadded y extrusion, which must therefore equal
// the radius in size at each corner.
const std::string CollisionCircleProgram::vertex = vertexBlocks + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_anchor_pos;
layout (location = 2) in vec2 a_extrude;
layout (location = 3) in vec2 a_placed;
out float v_placed;
out float v_notUsed;
out float v_radius;
out highp vec2 v_extrude;
out vec2 v_extrude_scale;

void main() {
)" + anchorProjection + R"(
    // The quad leaves room around the circle for the ring's stroke.
    highp float padding_factor = 1.2;
    gl_Position.xy += a_extrude * u_extrude_scale * padding_factor * gl_Position.w * collision_perspective_ratio;
    v_placed = a_placed.x;
    v_notUsed = a_placed.y;
    v_radius = abs(a_extrude.y);
    v_extrude = a_extrude * padding_factor;
    v_extrude_scale = u_extrude_scale * u_camera_to_center_distance * collision_perspective_ratio;
}
)";

// Opacity is 1 on the circle's edge, 0.5 at half a stroke width to either side and 0 from a full
// stroke width on. A doubled overscale factor halves the stroke.
const std::string CollisionCircleProgram::fragment = std140::declaration<CollisionTilePropsUBO>() + R"(
in float v_placed;
in float v_notUsed;
in float v_radius;
in highp vec2 v_extrude;
in vec2 v_extrude_scale;

void main() {
)" + debugColor("0.2") + R"(
    float extrude_scale_length = length(v_extrude_scale);
    float extrude_length = length(v_extrude) * extrude_scale_length;
    float stroke_width = 15.0 * extrude_scale_length / u_overscale_factor;
    float radius = v_radius * extrude_scale_length;
    float distance_to_edge = abs(extrude_length - radius);
    float opacity_t = smoothstep(-stroke_width, 0.0, -distance_to_edge);
    fragColor = opacity_t * color;
}
)";

} // namespace vlr::gl
