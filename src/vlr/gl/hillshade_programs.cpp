/*
 * Shades terrain in two passes. The prepare pass decodes elevations, takes the slope from the
 * eight neighbours of each texel and stores it as `deriv / 2 + 0.5` in red and green, so slopes
 * outside -1 to 1 are clamped. The second pass undoes that with `rg * 2 - 1` and turns the slope
 * into shadow, highlight and accent colours. The two encodings must change together. While
 * decoding, alpha is set to -1 so that the dot product subtracts the fourth unpack component as an
 * offset.
 */
#include <vlr/gl/hillshade_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>

namespace vlr::gl {

using namespace shaders;

// The elevation texture has a border of one texel on every side; the quad samples its inside.
const std::string HillshadePrepareProgram::vertex = std140::declaration<HillshadePrepareDrawableUBO>() +
                                                    std140::declaration<HillshadePrepareTilePropsUBO>() + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_texture_pos;
out vec2 v_pos;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    highp vec2 epsilon = 1.0 / u_dimension;
    float scale = (u_dimension.x - 2.0) / u_dimension.x;
    v_pos = (a_texture_pos / 8192.0) * scale + epsilon;
}
)";

// Elevations differ by fractions of a metre between texels: the slopes need high precision.
const std::string HillshadePrepareProgram::fragment = std::string(R"(#ifdef GL_ES
precision highp float;
#endif
)") + std140::declaration<HillshadePrepareTilePropsUBO>() +
                                                      R"(
uniform sampler2D u_image;
in vec2 v_pos;

float getElevation(vec2 coord) {
    vec4 data = texture(u_image, coord) * 255.0;
    data.a = -1.0;
    return dot(data, u_unpack) / 4.0;
}

void main() {
    vec2 epsilon = 1.0 / u_dimension;

    float a = getElevation(v_pos + vec2(-epsilon.x, -epsilon.y));
    float b = getElevation(v_pos + vec2(0.0, -epsilon.y));
    float c = getElevation(v_pos + vec2(epsilon.x, -epsilon.y));
    float d = getElevation(v_pos + vec2(-epsilon.x, 0.0));
    float f = getElevation(v_pos + vec2(epsilon.x, 0.0));
    float g = getElevation(v_pos + vec2(-epsilon.x, epsilon.y));
    float h = getElevation(v_pos + vec2(0.0, epsilon.y));
    float i = getElevation(v_pos + vec2(epsilon.x, epsilon.y));

    // Low zooms exaggerate the slopes more, so that broad relief still shows.
    float exaggeration = u_zoom < 2.0 ? 0.4 : u_zoom < 4.5 ? 0.35 : 0.3;

    vec2 deriv = vec2((c + f + f + i) - (a + d + d + g), (g + h + h + i) - (a + b + b + c)) /
                 pow(2.0, (u_zoom - u_maxzoom) * exaggeration + 19.2562 - u_zoom);

    fragColor = clamp(vec4(deriv.x / 2.0 + 0.5, deriv.y / 2.0 + 0.5, 1.0, 1.0), 0.0, 1.0);
)" + glsl::overdrawInspector + "}\n";

// The prepared texture is sampled edge to edge, without the one-texel inset of the prepare pass: a
// texture position of 4096 gives 0.5.
const std::string HillshadeProgram::vertex = std140::declaration<HillshadeDrawableUBO>() + R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec2 a_texture_pos;
out vec2 v_pos;

void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    v_pos = a_texture_pos / 8192.0;
}
)";

// An intensity of 0.5 makes `base` 1.875 - 0.875 = 1, and the scaling formula would divide zero by
// zero, hence the branch that keeps `slope` as it is. `aspect` likewise avoids `atan` with two
// zero arguments; on flat ground its value does not matter, because the sine and `1 - accent` are
// both 0 and the pixel stays transparent. At latitude 60 the cosine is 0.5, so a `deriv` of length
// 0.4 gives atan(1.25 * 0.4 / 0.5), or 45 degrees.
const std::string HillshadeProgram::fragment = std140::declaration<HillshadeTilePropsUBO>() +
                                               std140::declaration<HillshadeEvaluatedPropsUBO>() + R"(
const float PI = 3.141592653589793;
uniform sampler2D u_image;
in vec2 v_pos;

void main() {
    vec4 pixel = texture(u_image, v_pos);
    vec2 deriv = pixel.rg * 2.0 - 1.0;

    // Mercator stretches the map by 1 / cos(latitude): slopes flatten by as much.
    float scaleFactor = cos(radians((u_latrange[0] - u_latrange[1]) * (1.0 - v_pos.y) + u_latrange[1]));
    float slope = atan(1.25 * length(deriv) / scaleFactor);
    float aspect = deriv.x != 0.0 ? atan(deriv.y, -deriv.x) : PI / 2.0 * (deriv.y > 0.0 ? 1.0 : -1.0);

    float intensity = u_light.x;
    float azimuth = u_light.y + PI;

    float base = 1.875 - intensity * 1.75;
    float maxValue = 0.5 * PI;
    float scaledSlope = intensity != 0.5 ? ((pow(base, slope) - 1.0) / (pow(base, maxValue) - 1.0)) * maxValue
                                         : slope;

    float accent = cos(scaledSlope);
    vec4 accent_color = (1.0 - accent) * u_accent * clamp(intensity * 2.0, 0.0, 1.0);
    float shade = abs(mod((aspect + azimuth) / PI + 0.5, 2.0) - 1.0);
    vec4 shade_color = mix(u_shadow, u_highlight, shade) * sin(scaledSlope) * clamp(intensity * 2.0, 0.0, 1.0);
    fragColor = accent_color * (1.0 - shade_color.a) + shade_color;
)" + glsl::overdrawInspector + "}\n";

} // namespace vlr::gl
