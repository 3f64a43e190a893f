#include <vlr/gl/heatmap_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::PropertyKind;

namespace {

constexpr PaintProperty weight{"weight", 1, PropertyKind::Number, "highp", true};
constexpr PaintProperty radius{"radius", 2, PropertyKind::Number, "mediump", false};

// The density below which a kernel is cut off, and 1 / sqrt(2 pi).
constexpr const char* kernelConstants = R"(
const highp float ZERO = 1.0 / 255.0 / 16.0;
const highp float GAUSS_COEF = 0.3989422804014327;
)";

} // namespace

// Each point's quad reaches as far as its kernel stays above ZERO, which grows with the weight
// and the intensity.
const std::string HeatmapProgram::vertex = std140::declaration<HeatmapDrawableUBO>() +
                                           std140::declaration<HeatmapEvaluatedPropsUBO>() +
                                           glsl::vertexDeclarations({weight, radius}) + kernelConstants + R"(
layout (location = 0) in vec2 a_pos;
out vec2 v_extrude;

void main() {
)" + glsl::vertexResolution({weight, radius}) +
                                           R"(
    // The corner bits of the unit square ride in the lowest bit of each coordinate.
    vec2 unscaled_extrude = vec2(mod(a_pos, 2.0) * 2.0 - 1.0);
    float S = sqrt(-2.0 * log(ZERO / weight / u_intensity / GAUSS_COEF)) / 3.0;
    v_extrude = S * unscaled_extrude;
    vec2 extrude = v_extrude * radius * u_extrude_scale;
    gl_Position = u_matrix * vec4(floor(a_pos * 0.5) + extrude, 0.0, 1.0);
}
)";

const std::string HeatmapProgram::fragment = std140::declaration<HeatmapEvaluatedPropsUBO>() +
                                             glsl::fragmentDeclarations({weight, radius}) + kernelConstants +
                                             R"(
in vec2 v_extrude;

void main() {
)" + glsl::fragmentResolution({weight, radius}) +
                                             R"(
    float d = -0.5 * 3.0 * 3.0 * dot(v_extrude, v_extrude);
    float val = weight * u_intensity * GAUSS_COEF * exp(d);
    fragColor = vec4(val, 1.0, 1.0, 1.0);
)" + glsl::overdrawInspector + "}\n";

// The quad's corners are those of the unit square; the density texture's rows run bottom up.
const std::string HeatmapTextureProgram::vertex =
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<HeatmapTexturePropsUBO>() + R"(
layout (location = 0) in vec2 a_pos;
out vec2 v_pos;

void main() {
    gl_Position = u_matrix * vec4(a_pos * u_world_size, 0.0, 1.0);
    v_pos = vec2(a_pos.x, 1.0 - a_pos.y);
}
)";

// The overdraw inspector leaves the colour pass transparent: the kernels are what it counts.
const std::string HeatmapTextureProgram::fragment = std140::declaration<HeatmapTexturePropsUBO>() + R"(
uniform sampler2D u_image;
uniform sampler2D u_color_ramp;
in vec2 v_pos;

void main() {
    float t = texture(u_image, v_pos).r;
    vec4 color = texture(u_color_ramp, vec2(t, 0.5));
    fragColor = color * u_opacity;
#ifdef OVERDRAW_INSPECTOR
    fragColor = vec4(0.0);
#endif
}
)";

} // namespace vlr::gl
