/*
 * Holds the GLSL for two programs, one drawing textured, tinted geometry and one drawing icon
 * quads. The uniform block at the head of a stage is generated from a C++ struct, so the block
 * values the text uses have to match that struct. The icon's vertex stage unpacks corner and
 * centre from one attribute: an a_pos.x of 201 gives corner bit 1, so extrude +1, and centre 100.
 */
#include <vlr/gl/custom_drawable_programs.hpp>

#include <vlr/shaders/custom_drawable_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

const std::string CustomGeometryProgram::vertex = std140::declaration<CustomGeometryDrawableUBO>() + R"(
layout (location = 0) in vec3 a_pos;
layout (location = 1) in vec2 a_uv;
out vec2 frag_uv;

void main() {
    frag_uv = a_uv;
    gl_Position = u_matrix * vec4(a_pos, 1.0);
}
)";

// Both stages declare the same block, though this one reads only u_color, because GLSL ES requires
// a block shared by linked stages to match. A u_color of all ones leaves the texel unchanged.
const std::string CustomGeometryProgram::fragment = std140::declaration<CustomGeometryDrawableUBO>() + R"(
uniform sampler2D u_image;
in vec2 frag_uv;

void main() {
    fragColor = texture(u_image, frag_uv) * u_color;
}
)";

// a_pos holds the icon's centre doubled, plus the corner's two bits.
const std::string CustomSymbolIconProgram::vertex = std140::declaration<CustomSymbolIconDrawableUBO>() + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_tex;
out vec2 v_tex;

vec2 rotateBy(vec2 v, float angle) {
    return vec2(v.x * cos(angle) - v.y * sin(angle), v.x * sin(angle) + v.y * cos(angle));
}

// Rotates on screen, where the two axes differ by the view's aspect ratio.
vec2 ellipseRotateBy(vec2 v, float angle, float ratio) {
    return vec2(v.x * cos(angle) - ratio * v.y * sin(angle), (1.0 / ratio) * v.x * sin(angle) + v.y * cos(angle));
}

void main() {
    vec2 extrude = mod(a_pos, 2.0) * 2.0 - 1.0;
    vec2 anchor = (u_anchor - vec2(0.5, 0.5)) * 2.0;
    vec2 center = floor(a_pos * 0.5);
    float angle = radians(-u_angle_degrees);
    vec2 corner = extrude - anchor;

    if (u_pitch_with_map) {
        corner *= u_extrude_scale;
        if (!u_scale_with_map) {
            vec4 projected_center = u_matrix * vec4(center, 0.0, 1.0);
            corner *= projected_center.w / u_camera_to_center_distance;
        }
        gl_Position = u_matrix * vec4(center + rotateBy(corner, angle), 0.0, 1.0);
    } else {
        gl_Position = u_matrix * vec4(center, 0.0, 1.0);
        float distance_scale = u_scale_with_map ? u_camera_to_center_distance : gl_Position.w;
        gl_Position.xy += ellipseRotateBy(corner * u_extrude_scale * distance_scale, angle, u_aspect_ratio);
    }
    v_tex = a_tex;
}
)";

// Reads nothing from the uniform block, so it goes without the generated declaration.
const std::string CustomSymbolIconProgram::fragment = R"(
uniform sampler2D u_texture;
in vec2 v_tex;

void main() {
    fragColor = texture(u_texture, v_tex);
}
)";

} // namespace vlr::gl
