/*
 * Assembles the GLSL for flat polygons: the fill and its outline, each in a colour or a pattern,
 * and an outline built from triangles. The two pattern programs share their text through
 * patternVertex and patternFragment, with a flag that adds the outline parts. The line outlines
 * are smoothed by comparing an interpolated pixel position with the real fragment, the
 * triangulated one by its distance from the centre line. Colours are multiplied by opacity in all
 * channels, alpha included, so the output is premultiplied.
 */
#include <vlr/gl/fill_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/fill_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::PropertyKind;

namespace {

// The fill colour and the outline colour can share location 1 because no program uses both. In the
// pattern programs opacity moves to 1 and the two image rectangles take 2 and 3.
constexpr PaintProperty color{"color", 1, PropertyKind::Color, "highp", true};
constexpr PaintProperty outlineColor{"outline_color", 1, PropertyKind::Color, "highp", true};
constexpr PaintProperty opacity{"opacity", 2, PropertyKind::Number, "lowp", true};
constexpr PaintProperty patternOpacity{"opacity", 1, PropertyKind::Number, "lowp", true};
constexpr PaintProperty patternFrom{"pattern_from", 2, PropertyKind::PassThrough, "lowp", true};
constexpr PaintProperty patternTo{"pattern_to", 3, PropertyKind::PassThrough, "lowp", true};

// The vertex in render-target pixels, for the outline's one-pixel antialiasing.
const char* const outlinePosition = R"(
    v_pos = (gl_Position.xy / gl_Position.w + 1.0) / 2.0 * u_world_size;
)";

// Half a pixel away from the line gives alpha 0.5, a quarter gives about 0.84, and from one pixel
// on it is 0.
const char* const outlineAlpha = R"(
    float alpha = 1.0 - smoothstep(0.0, 1.0, distance(v_pos, gl_FragCoord.xy));
)";

// Both pattern programs place the two images the same way. The positions run to the tile's whole
// size in pattern repeats, and the image coordinate is their fraction: at medium precision (16-bit
// floats on many GPUs) the pattern's texels would be missed by up to half their width.
std::string patternVertex(const std::string& blocks, bool outline) {
    // The blocks come first because the body reads their uniforms. Every set of blocks passed in
    // must therefore declare the names used below, such as u_matrix, u_from_scale and
    // u_tile_ratio. The outline text follows the assignment of gl_Position, which it reads.
    return blocks + glsl::vertexDeclarations({patternOpacity, patternFrom, patternTo}) + R"(
layout (location = 0) in vec2 a_pos;
out highp vec2 v_pos_a;
out highp vec2 v_pos_b;
)" + (outline ? "out highp vec2 v_pos;\n" : "") +
           R"(
void main() {
)" + glsl::vertexResolution({patternOpacity, patternFrom, patternTo}) +
           R"(
    vec2 display_size_a = (pattern_from.zw - pattern_from.xy) / u_pixel_ratio;
    vec2 display_size_b = (pattern_to.zw - pattern_to.xy) / u_pixel_ratio;
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    v_pos_a = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_from_scale * display_size_a,
                              u_tile_ratio, a_pos);
    v_pos_b = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_to_scale * display_size_b,
                              u_tile_ratio, a_pos);
)" + (outline ? outlinePosition : "") +
           "}\n";
}

// The fill variant discards its fragments when the texture size is below 1, ahead of the divisions
// by that size. The outline variant needs v_pos from the vertex stage, so both functions must get
// the same flag for one program. The std::string conversions are there because two character
// pointers cannot be joined with +.
std::string patternFragment(const std::string& blocks, bool outline) {
    return blocks + glsl::fragmentDeclarations({patternOpacity, patternFrom, patternTo}) + R"(
uniform sampler2D u_image;
in highp vec2 v_pos_a;
in highp vec2 v_pos_b;
)" + (outline ? "in highp vec2 v_pos;\n" : "") +
           R"(
void main() {
)" + glsl::fragmentResolution({patternOpacity, patternFrom, patternTo}) +
           (outline ? "" : R"(
    if (u_texsize.x < 1.0 || u_texsize.y < 1.0) {
        discard;
    }
)") + R"(
    vec2 texel_a = mix(pattern_from.xy / u_texsize, pattern_from.zw / u_texsize, mod(v_pos_a, 1.0));
    vec2 texel_b = mix(pattern_to.xy / u_texsize, pattern_to.zw / u_texsize, mod(v_pos_b, 1.0));
    vec4 pattern = mix(texture(u_image, texel_a), texture(u_image, texel_b), u_fade);
)" +
           (outline ? std::string(outlineAlpha) + "    fragColor = pattern * alpha * opacity;\n"
                    : std::string("    fragColor = pattern * opacity;\n")) +
           glsl::overdrawInspector + "}\n";
}

} // namespace

const std::string FillProgram::vertex = std140::declaration<FillDrawableUBO>() +
                                        std140::declaration<FillEvaluatedPropsUBO>() +
                                        glsl::vertexDeclarations({color, opacity}) + R"(
layout (location = 0) in vec2 a_pos;

void main() {
)" + glsl::vertexResolution({color, opacity}) +
                                        R"(
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";

const std::string FillProgram::fragment = std140::declaration<FillEvaluatedPropsUBO>() +
                                          glsl::fragmentDeclarations({color, opacity}) + R"(
void main() {
)" + glsl::fragmentResolution({color, opacity}) +
                                          R"(
    fragColor = color * opacity;
)" + glsl::overdrawInspector + "}\n";

// The outline position turns clip coordinates into pixels: in a target 800 wide, a clip x of 0
// becomes (0 + 1) / 2 * 800 = 400. That is the space of gl_FragCoord, with which the fragment
// shader compares it.
const std::string FillOutlineProgram::vertex = std140::declaration<GlobalPaintParamsUBO>() +
                                               std140::declaration<FillOutlineDrawableUBO>() +
                                               std140::declaration<FillEvaluatedPropsUBO>() +
                                               glsl::vertexDeclarations({outlineColor, opacity}) + R"(
layout (location = 0) in vec2 a_pos;
out highp vec2 v_pos;

void main() {
)" + glsl::vertexResolution({outlineColor, opacity}) +
                                               R"(
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
)" + outlinePosition + "}\n";

const std::string FillOutlineProgram::fragment = std140::declaration<FillEvaluatedPropsUBO>() +
                                                 glsl::fragmentDeclarations({outlineColor, opacity}) + R"(
in highp vec2 v_pos;

void main() {
)" + glsl::fragmentResolution({outlineColor, opacity}) +
                                                 outlineAlpha + R"(
    fragColor = outline_color * (alpha * opacity);
)" + glsl::overdrawInspector + "}\n";

const std::string FillPatternProgram::vertex = patternVertex(
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<FillPatternDrawableUBO>() +
        std140::declaration<FillPatternTilePropsUBO>() + std140::declaration<FillEvaluatedPropsUBO>(),
    false);

const std::string FillPatternProgram::fragment = patternFragment(
    std140::declaration<FillPatternTilePropsUBO>() + std140::declaration<FillEvaluatedPropsUBO>(), false);

// The outline has uniform blocks of its own, yet the shared text reads them by the same names as
// the fill's; renaming a member in one set breaks that program alone.
const std::string FillOutlinePatternProgram::vertex = patternVertex(
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<FillOutlinePatternDrawableUBO>() +
        std140::declaration<FillOutlinePatternTilePropsUBO>() + std140::declaration<FillEvaluatedPropsUBO>(),
    true);

const std::string FillOutlinePatternProgram::fragment = patternFragment(
    std140::declaration<FillOutlinePatternTilePropsUBO>() + std140::declaration<FillEvaluatedPropsUBO>(),
    true);

const std::string FillOutlineTriangulatedProgram::vertex =
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<FillOutlineTriangulatedDrawableUBO>() +
    R"(
layout (location = 0) in vec2 a_pos_normal;
layout (location = 1) in vec4 a_data;
out vec2 v_normal;
out float v_width;
out float v_gamma_scale;
out highp float v_linesofar;

void main() {
    // Extrusion normals are stored as bytes scaled to length 63.
    const float scale = 0.015873016;
    const float ANTIALIASING = 1.0 / DEVICE_PIXEL_RATIO / 2.0;
    vec2 extrude = a_data.xy - 128.0;
    v_linesofar = (floor(a_data.z / 4.0) + a_data.w * 64.0) * 2.0;
    vec2 pos = floor(a_pos_normal * 0.5);
    vec2 normal = a_pos_normal - 2.0 * pos;
    normal.y = normal.y * 2.0 - 1.0;
    v_normal = normal;
    float outset = 0.5 + ANTIALIASING;
    vec2 dist = outset * extrude * scale;
    vec4 projected_extrude = u_matrix * vec4(dist / u_ratio, 0.0, 0.0);
    gl_Position = u_matrix * vec4(pos, 0.0, 1.0) + projected_extrude;
    v_gamma_scale = length(dist) / length(projected_extrude.xy / gl_Position.w * u_units_to_pixels);
    v_width = outset;
}
)";

// Outline colour and opacity come straight from the uniform block, with no per-vertex paint
// properties. At pixel ratio 1 and a gamma scale of 1, v_width and blur2 are both 1: alpha is 1 on
// the centre line, 0.5 halfway out and 0 at the edge. At ratio 2 they are 0.75 and 0.5, so alpha
// stays 1 up to a distance of 0.25 and then falls to 0 at 0.75.
const std::string FillOutlineTriangulatedProgram::fragment = std140::declaration<FillEvaluatedPropsUBO>() +
                                                             R"(
in vec2 v_normal;
in float v_width;
in float v_gamma_scale;

void main() {
    float dist = length(v_normal) * v_width;
    float blur2 = (1.0 / DEVICE_PIXEL_RATIO) * v_gamma_scale;
    float alpha = clamp(min(dist + blur2, v_width - dist) / blur2, 0.0, 1.0);
    fragColor = u_outline_color * (alpha * u_opacity);
)" + glsl::overdrawInspector + "}\n";

} // namespace vlr::gl
