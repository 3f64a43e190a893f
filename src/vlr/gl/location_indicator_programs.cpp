/*
 * Joins GLSL bodies to std140 block declarations to make two vertex and fragment pairs, one
 * filling with u_color and one sampling a texture. The stages that read block members carry the
 * same LocationIndicatorDrawableUBO declaration, as linking demands matching blocks.
 */
#include <vlr/gl/location_indicator_programs.hpp>

#include <vlr/shaders/location_indicator_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

const std::string LocationIndicatorProgram::vertex = std140::declaration<LocationIndicatorDrawableUBO>() + R"(
layout (location = 0) in vec2 a_pos;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";

const std::string LocationIndicatorProgram::fragment =
    std140::declaration<LocationIndicatorDrawableUBO>() + R"(
void main() {
    fragColor = u_color;
}
)";

const std::string LocationIndicatorTexturedProgram::vertex =
    std140::declaration<LocationIndicatorDrawableUBO>() + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_uv;
out vec2 frag_uv;

void main() {
    frag_uv = a_uv;
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";

// No block declaration is prepended, since the colour comes from the sampler at the interpolated
// frag_uv alone.
const std::string LocationIndicatorTexturedProgram::fragment = R"(
uniform sampler2D u_image;
in vec2 frag_uv;

void main() {
    fragColor = texture(u_image, frag_uv);
}
)";

} // namespace vlr::gl
