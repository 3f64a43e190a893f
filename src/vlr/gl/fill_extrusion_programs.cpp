/*
 * Assembles the GLSL for extruded polygons, once in a plain colour and once with a pair of
 * cross-faded pattern images. Each source joins the uniform block declarations, the paint property
 * code and a handwritten body, in that order, because GLSL needs names declared before use.
 * Lighting is worked out per vertex and only interpolated across the faces. The strings are built
 * during static initialization, so static initializers in other source files must not read them.
 */
#include <vlr/gl/fill_extrusion_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/fill_extrusion_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::PropertyKind;

namespace {

// Locations 0 and 1 belong to the position and the normal, so the paint properties start at 2. The
// plain and the pattern program reuse the same numbers, as they are never linked together.
constexpr PaintProperty base{"base", 2, PropertyKind::Number, "highp", false};
constexpr PaintProperty height{"height", 3, PropertyKind::Number, "highp", false};
constexpr PaintProperty color{"color", 4, PropertyKind::Color, "highp", false};
constexpr PaintProperty patternBase{"base", 2, PropertyKind::Number, "lowp", false};
constexpr PaintProperty patternHeight{"height", 3, PropertyKind::Number, "lowp", false};
constexpr PaintProperty patternFrom{"pattern_from", 4, PropertyKind::PassThrough, "mediump", true};
constexpr PaintProperty patternTo{"pattern_to", 5, PropertyKind::PassThrough, "mediump", true};

// The parity of normal.x tells a roof vertex (1) from a base vertex (0).
const char* const geometry = R"(
layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec4 a_normal_ed;
)";

// Walls darken towards their foot, more so under a weak light.
const char* const verticalGradient = R"(
    if (normal.y != 0.0) {
        directional *= (1.0 - u_vertical_gradient) +
                       u_vertical_gradient * clamp((t + base) * pow(height / 150.0, 0.5),
                                                   mix(0.7, 0.98, 1.0 - u_lightintensity), 1.0);
    }
)";

} // namespace

// GLSL's mod is never negative, so a normal.x of -3 still gives t = 1 and the roof height. At
// light intensity 0.5 a black surface ranges from 0.5 to 1.5 with the angle to the light, a white
// one from 0.5 to 1. A light colour channel of 0 still leaves at least 0.3, so nothing turns
// black. Only red, green and blue are added to an alpha of 1, so the last multiplication yields
// premultiplied colour.
const std::string FillExtrusionProgram::vertex =
    std140::declaration<FillExtrusionDrawableUBO>() + std140::declaration<FillExtrusionPropsUBO>() +
    glsl::vertexDeclarations({base, height, color}) + geometry + R"(
out vec4 v_color;

void main() {
)" + glsl::vertexResolution({base, height, color}) +
    R"(
    base = max(0.0, base);
    height = max(0.0, height);
    vec3 normal = a_normal_ed.xyz;
    float t = mod(normal.x, 2.0);
    gl_Position = u_matrix * vec4(a_pos, t > 0.0 ? height : base, 1.0);

    // Relative luminance: how much a bright colour already stands out without light.
    float colorvalue = color.r * 0.2126 + color.g * 0.7152 + color.b * 0.0722;
    v_color = vec4(0.0, 0.0, 0.0, 1.0);
    color += vec4(0.03, 0.03, 0.03, 1.0);
    float directional = clamp(dot(normal / 16384.0, u_lightpos), 0.0, 1.0);
    directional = mix(1.0 - u_lightintensity, max(1.0 - colorvalue + u_lightintensity, 1.0), directional);
)" + verticalGradient +
    R"(
    v_color.r += clamp(color.r * directional * u_lightcolor.r, mix(0.0, 0.3, 1.0 - u_lightcolor.r), 1.0);
    v_color.g += clamp(color.g * directional * u_lightcolor.g, mix(0.0, 0.3, 1.0 - u_lightcolor.g), 1.0);
    v_color.b += clamp(color.b * directional * u_lightcolor.b, mix(0.0, 0.3, 1.0 - u_lightcolor.b), 1.0);
    v_color *= u_opacity;
}
)";

const std::string FillExtrusionProgram::fragment = R"(
in vec4 v_color;

void main() {
    fragColor = v_color;
)" + std::string(glsl::overdrawInspector) + "}\n";

// The roof test needs the exact normal (1, 0, 16384). An image 64 pixels wide at pixel ratio 2 is
// shown 32 wide. No surface colour is known here, so 0.5 takes the place of the luminance term:
// intensity 0.5 gives an upper limit of 1. The result stays a separate factor that the fragment
// shader applies to the sampled image.
const std::string FillExtrusionPatternProgram::vertex =
    std140::declaration<GlobalPaintParamsUBO>() + std140::declaration<FillExtrusionDrawableUBO>() +
    std140::declaration<FillExtrusionTilePropsUBO>() + std140::declaration<FillExtrusionPropsUBO>() +
    glsl::vertexDeclarations({patternBase, patternHeight, patternFrom, patternTo}) + geometry + R"(
out highp vec2 v_pos_a;
out highp vec2 v_pos_b;
out vec4 v_lighting;

void main() {
)" + glsl::vertexResolution({patternBase, patternHeight, patternFrom, patternTo}) +
    R"(
    vec2 display_size_a = (pattern_from.zw - pattern_from.xy) / u_pixel_ratio;
    vec2 display_size_b = (pattern_to.zw - pattern_to.xy) / u_pixel_ratio;
    base = max(0.0, base);
    height = max(0.0, height);
    vec3 normal = a_normal_ed.xyz;
    float edgedistance = a_normal_ed.w;
    float t = mod(normal.x, 2.0);
    float z = t > 0.0 ? height : base;
    gl_Position = u_matrix * vec4(a_pos, z, 1.0);

    // Roofs take the pattern in tile space, walls along their edge and up their height.
    vec2 pos = normal.x == 1.0 && normal.y == 0.0 && normal.z == 16384.0 ? a_pos
                                                                         : vec2(edgedistance, z * u_height_factor);
    v_pos_a = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_from_scale * display_size_a,
                              u_tile_ratio, pos);
    v_pos_b = get_pattern_pos(u_pixel_coord_upper, u_pixel_coord_lower, u_to_scale * display_size_b,
                              u_tile_ratio, pos);

    v_lighting = vec4(0.0, 0.0, 0.0, 1.0);
    float directional = clamp(dot(normal / 16383.0, u_lightpos), 0.0, 1.0);
    directional = mix(1.0 - u_lightintensity, max(0.5 + u_lightintensity, 1.0), directional);
)" + verticalGradient +
    R"(
    v_lighting.rgb += clamp(directional * u_lightcolor, mix(vec3(0.0), vec3(0.3), 1.0 - u_lightcolor), vec3(1.0));
    v_lighting *= u_opacity;
}
)";

const std::string FillExtrusionPatternProgram::fragment =
    std140::declaration<FillExtrusionTilePropsUBO>() + std140::declaration<FillExtrusionPropsUBO>() +
    glsl::fragmentDeclarations({patternBase, patternHeight, patternFrom, patternTo}) + R"(
uniform sampler2D u_image;
in highp vec2 v_pos_a;
in highp vec2 v_pos_b;
in vec4 v_lighting;

void main() {
)" + glsl::fragmentResolution({patternBase, patternHeight, patternFrom, patternTo}) +
    R"(
    vec2 texel_a = mix(pattern_from.xy / u_texsize, pattern_from.zw / u_texsize, mod(v_pos_a, 1.0));
    vec2 texel_b = mix(pattern_to.xy / u_texsize, pattern_to.zw / u_texsize, mod(v_pos_b, 1.0));
    fragColor = mix(texture(u_image, texel_a), texture(u_image, texel_b), u_fade) * v_lighting;
)" + glsl::overdrawInspector +
    "}\n";

} // namespace vlr::gl
