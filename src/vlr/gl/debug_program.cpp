/*
 * Draws a tile overlay by blending a texture over a flat colour.
 */
#include <vlr/gl/debug_program.hpp>

#include <vlr/shaders/debug_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

// The overlay quad spans the tile extent, 8192 units.
const std::string DebugProgram::vertex = std140::declaration<DebugUBO>() + R"(
layout (location = 0) in vec2 a_pos;
out vec2 v_uv;

void main() {
    v_uv = a_pos / 8192.0;
    gl_Position = u_matrix * vec4(a_pos * u_overlay_scale, 0.0, 1.0);
}
)";

// The overlay's alpha sets the mix: 0 gives u_color, 1 the overlay, and 0.25 three parts u_color
// to one part overlay.
const std::string DebugProgram::fragment = std140::declaration<DebugUBO>() + R"(
uniform sampler2D u_overlay;
in vec2 v_uv;

void main() {
    vec4 overlay_color = texture(u_overlay, v_uv);
    fragColor = mix(u_color, overlay_color, overlay_color.a);
}
)";

} // namespace vlr::gl
