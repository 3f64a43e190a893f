/*
 * Builds the GLSL for plain, gradient, pattern and dashed lines from two shared templates.
 * `lineVertex` unpacks the vertex, extrudes it and passes on the line's outer and inner half
 * widths; `lineFragment` turns those into edge coverage, then runs the program's own body to write
 * the colour. Each program gives both stages the same property list, and its extra outputs must
 * match the fragment inputs in name and type. The strings are built during static initialisation,
 * so initialisers in other translation units must not read them.
 */
#include <vlr/gl/line_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::Properties;
using glsl::PropertyKind;

namespace {

// Locations 0 and 1 hold the packed vertex in every line program, so properties start at 2.
constexpr PaintProperty property(const char* name, int location, PropertyKind kind, const char* precision,
                                 bool inFragment) {
    return {name, location, kind, precision, inFragment};
}

// The location is a parameter because it varies by program: blur sits at 3 beside a colour, but at
// 2 in the gradient and pattern programs.
constexpr PaintProperty color(int location) {
    return property("color", location, PropertyKind::Color, "highp", true);
}
constexpr PaintProperty blur(int location) {
    return property("blur", location, PropertyKind::Number, "lowp", true);
}
constexpr PaintProperty opacity(int location) {
    return property("opacity", location, PropertyKind::Number, "lowp", true);
}
// Gap width, offset and width stay out of the fragment stage: the vertex stage folds them into the
// extrusion and `v_width2`.
constexpr PaintProperty gapwidth(int location) {
    return property("gapwidth", location, PropertyKind::Number, "mediump", false);
}
constexpr PaintProperty offset(int location) {
    return property("offset", location, PropertyKind::Number, "lowp", false);
}
constexpr PaintProperty width(int location) {
    return property("width", location, PropertyKind::Number, "mediump", false);
}

// Attributes, outputs and the extrusion every line program shares; `outputs` and `extra` add a
// program's own outputs and the statements that write them.
std::string lineVertex(const std::string& blocks, Properties properties, const char* outputs,
                       const char* extra) {
    // Position and normal share `a_pos_normal`: (21, 8) gives position (10, 4) and normal (1, -1).
    // In `a_data`, the low two bits of z are the direction plus 1 and the rest begins the
    // distance: z = 22, w = 3 gives direction 1 and (5 + 192) * 2 = 394. At pixel ratio 1, a width
    // of 6 without a gap has outset 3.5 and inset 0; with a gap of 4, outset 8.5 and inset 2.5. A
    // width of 0 gets no antialiasing margin, so without a gap it collapses to nothing.
    return blocks + glsl::vertexDeclarations(properties) + R"(
layout (location = 0) in vec2 a_pos_normal;
layout (location = 1) in vec4 a_data;
out vec2 v_normal;
out vec2 v_width2;
out float v_gamma_scale;
)" + outputs +
           R"(
void main() {
)" + glsl::vertexResolution(properties) +
           R"(
    // Extrusion normals are stored as bytes scaled to length 63.
    const float scale = 0.015873016;
    const float ANTIALIASING = 1.0 / DEVICE_PIXEL_RATIO / 2.0;
    vec2 a_extrude = a_data.xy - 128.0;
    float a_direction = mod(a_data.z, 4.0) - 1.0;
    float line_distance = (floor(a_data.z / 4.0) + a_data.w * 64.0) * 2.0;
    vec2 pos = floor(a_pos_normal * 0.5);
    mediump vec2 normal = a_pos_normal - 2.0 * pos;
    normal.y = normal.y * 2.0 - 1.0;
    v_normal = normal;

    float gap = gapwidth / 2.0;
    float halfwidth = width / 2.0;
    float line_offset = -1.0 * offset;
    float inset = gap + (gap > 0.0 ? ANTIALIASING : 0.0);
    float outset = gap + halfwidth * (gap > 0.0 ? 2.0 : 1.0) + (halfwidth == 0.0 ? 0.0 : ANTIALIASING);

    mediump vec2 dist = outset * a_extrude * scale;
    mediump float u = 0.5 * a_direction;
    mediump float t = 1.0 - abs(u);
    mediump vec2 offset2 = line_offset * a_extrude * scale * normal.y * mat2(t, -u, u, t);

    vec4 projected_extrude = u_matrix * vec4(dist / u_ratio, 0.0, 0.0);
    gl_Position = u_matrix * vec4(pos + offset2 / u_ratio, 0.0, 1.0) + projected_extrude;
    v_gamma_scale = length(dist) / length(projected_extrude.xy / gl_Position.w * u_units_to_pixels);
    v_width2 = vec2(outset, inset);
)" + extra +
           "}\n";
}

// `body` may read and scale `alpha` and must write `fragColor`. It must not return early, since
// the overdraw code follows it.
std::string lineFragment(const std::string& blocks, Properties properties, const char* inputs,
                         const char* body) {
    // Coverage fades over `blur2` at both edges. With outset 3.5, inset 0 and `blur2` 1, the
    // centre gets 1 and a distance of 3 gets 0.5. With outset 8.5 and inset 2.5, a distance of 2
    // gets 0.5 and the centre 0, which leaves the gap open.
    return blocks + glsl::fragmentDeclarations(properties) + R"(
in vec2 v_normal;
in vec2 v_width2;
in float v_gamma_scale;
)" + inputs +
           R"(
void main() {
)" + glsl::fragmentResolution(properties) +
           R"(
    float dist = length(v_normal) * v_width2.x;
    float blur2 = (blur + 1.0 / DEVICE_PIXEL_RATIO) * v_gamma_scale;
    float alpha = clamp(min(dist - (v_width2.y - blur2), v_width2.x - dist) / blur2, 0.0, 1.0);
)" + body + glsl::overdrawInspector +
           "}\n";
}

// Holds a rectangle in the pattern texture: one corner in xy, the opposite one in zw.
constexpr PaintProperty patternFrom = property("pattern_from", 7, PropertyKind::PassThrough, "lowp", true);
constexpr PaintProperty patternTo = property("pattern_to", 8, PropertyKind::PassThrough, "lowp", true);
// Shares location 8 with `patternTo`, so no program may list both. It is used as a divisor and
// must be above zero.
constexpr PaintProperty floorwidth = property("floorwidth", 8, PropertyKind::Number, "lowp", true);

} // namespace

const std::string LineProgram::vertex =
    lineVertex(std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<LineDrawableUBO>() +
                   std140::declaration<LineEvaluatedPropsUBO>(),
               {color(2), blur(3), opacity(4), gapwidth(5), offset(6), width(7)},
               "out highp float v_linesofar;\n", "    v_linesofar = line_distance;\n");

// Scaling all four channels keeps a premultiplied colour premultiplied: coverage 0.5 and opacity
// 0.8 multiply it by 0.4.
const std::string LineProgram::fragment =
    lineFragment(std140::declaration<LineEvaluatedPropsUBO>(),
                 {color(2), blur(3), opacity(4), gapwidth(5), offset(6), width(7)}, "",
                 "    fragColor = color * (alpha * opacity);\n");

// The packed distance reaches at most (63 + 255 * 64) * 2 = 32766, so progress stays just below 1.
// Distances must be scaled to this range for the ramp to span the line.
const std::string LineGradientProgram::vertex =
    lineVertex(std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<LineGradientDrawableUBO>() +
                   std140::declaration<LineEvaluatedPropsUBO>(),
               {blur(2), opacity(3), gapwidth(4), offset(5), width(6)}, "out highp float v_lineprogress;\n",
               "    const float MAX_LINE_DISTANCE = 32767.0;\n"
               "    v_lineprogress = line_distance / MAX_LINE_DISTANCE;\n");

const std::string LineGradientProgram::fragment = lineFragment(
    std140::declaration<LineEvaluatedPropsUBO>(), {blur(2), opacity(3), gapwidth(4), offset(5), width(6)},
    "uniform sampler2D u_image;\nin highp float v_lineprogress;\n",
    "    vec4 color = texture(u_image, vec2(v_lineprogress, 0.5));\n"
    "    fragColor = color * (alpha * opacity);\n");

// Offset comes before gap width here, the reverse of the other programs; the locations must
// follow.
const std::string LinePatternProgram::vertex = lineVertex(
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<LinePatternDrawableUBO>() +
        std140::declaration<LinePatternTilePropsUBO>() + std140::declaration<LineEvaluatedPropsUBO>(),
    {blur(2), opacity(3), offset(4), gapwidth(5), width(6), patternFrom, patternTo},
    "out highp float v_linesofar;\n", "    v_linesofar = line_distance;\n");

// A pattern from (2, 2) to (34, 18) at pixel ratio 2 measures 16 by 8. With `from_scale` 2 and
// `tile_zoom_ratio` 4 it repeats every 8 units, so distance 20 falls at 0.5, texel column 18.
// Across the line, the clamp stops at half the height plus one pixel.
const std::string LinePatternProgram::fragment = lineFragment(
    std140::declaration<LinePatternTilePropsUBO>() + std140::declaration<LineEvaluatedPropsUBO>(),
    {blur(2), opacity(3), offset(4), gapwidth(5), width(6), patternFrom, patternTo},
    // The distance runs to thousands of tile units; the pattern's column is a fraction of it.
    "uniform sampler2D u_image;\nin highp float v_linesofar;\n", R"(
    vec2 pattern_tl_a = pattern_from.xy;
    vec2 pattern_br_a = pattern_from.zw;
    vec2 pattern_tl_b = pattern_to.xy;
    vec2 pattern_br_b = pattern_to.zw;
    float pixel_ratio = u_scale.x;
    float tile_zoom_ratio = u_scale.y;
    float from_scale = u_scale.z;
    float to_scale = u_scale.w;
    vec2 display_size_a = (pattern_br_a - pattern_tl_a) / pixel_ratio;
    vec2 display_size_b = (pattern_br_b - pattern_tl_b) / pixel_ratio;
    vec2 pattern_size_a = vec2(display_size_a.x * from_scale / tile_zoom_ratio, display_size_a.y);
    vec2 pattern_size_b = vec2(display_size_b.x * to_scale / tile_zoom_ratio, display_size_b.y);
    highp float x_a = mod(v_linesofar / pattern_size_a.x, 1.0);
    highp float x_b = mod(v_linesofar / pattern_size_b.x, 1.0);
    float y_a = 0.5 + (v_normal.y * clamp(v_width2.x, 0.0, (pattern_size_a.y + 2.0) / 2.0) / pattern_size_a.y);
    float y_b = 0.5 + (v_normal.y * clamp(v_width2.x, 0.0, (pattern_size_b.y + 2.0) / 2.0) / pattern_size_b.y);
    vec2 pos_a = mix(pattern_tl_a / u_texsize, pattern_br_a / u_texsize, vec2(x_a, y_a));
    vec2 pos_b = mix(pattern_tl_b / u_texsize, pattern_br_b / u_texsize, vec2(x_b, y_b));
    vec4 color = mix(texture(u_image, pos_a), texture(u_image, pos_b), u_fade);
    fragColor = color * alpha * opacity;
)");

// Dividing by `floorwidth` makes dashes grow with the line: twice the width, twice the dash
// length.
const std::string LineSDFProgram::vertex =
    lineVertex(std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<LineSDFDrawableUBO>() +
                   std140::declaration<LineEvaluatedPropsUBO>(),
               {color(2), blur(3), opacity(4), gapwidth(5), offset(6), width(7), floorwidth},
               "out vec2 v_tex_a;\nout vec2 v_tex_b;\n",
               "    v_tex_a = vec2(line_distance * u_patternscale_a.x / floorwidth, normal.y * "
               "u_patternscale_a.y + u_tex_y_a);\n"
               "    v_tex_b = vec2(line_distance * u_patternscale_b.x / floorwidth, normal.y * "
               "u_patternscale_b.y + u_tex_y_b);\n");

// The dash edge lies at 0.5. With `u_sdfgamma` 0.2 and `floorwidth` 4 it fades from 0.45 to 0.55.
// A gamma of 0 would make both limits equal, for which `smoothstep` is undefined.
const std::string LineSDFProgram::fragment =
    lineFragment(std140::declaration<LineSDFTilePropsUBO>() + std140::declaration<LineEvaluatedPropsUBO>(),
                 {color(2), blur(3), opacity(4), gapwidth(5), offset(6), width(7), floorwidth},
                 "uniform sampler2D u_image;\nin vec2 v_tex_a;\nin vec2 v_tex_b;\n", R"(
    float sdfdist_a = texture(u_image, v_tex_a).a;
    float sdfdist_b = texture(u_image, v_tex_b).a;
    float sdfdist = mix(sdfdist_a, sdfdist_b, u_mix);
    alpha *= smoothstep(0.5 - u_sdfgamma / floorwidth, 0.5 + u_sdfgamma / floorwidth, sdfdist);
    fragColor = color * (alpha * opacity);
)");

} // namespace vlr::gl
