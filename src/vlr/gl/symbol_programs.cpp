#include <vlr/gl/symbol_programs.hpp>

#include <vlr/gl/paint_property_glsl.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>

namespace vlr::gl {

using namespace shaders;
using glsl::PaintProperty;
using glsl::PropertyKind;

namespace {

constexpr PaintProperty fillColor(int location) {
    return {"fill_color", location, PropertyKind::Color, "highp", true};
}
constexpr PaintProperty haloColor(int location) {
    return {"halo_color", location, PropertyKind::Color, "highp", true};
}
constexpr PaintProperty opacity(int location) {
    return {"opacity", location, PropertyKind::Number, "lowp", true};
}
constexpr PaintProperty haloWidth(int location) {
    return {"halo_width", location, PropertyKind::Number, "lowp", true};
}
constexpr PaintProperty haloBlur(int location) {
    return {"halo_blur", location, PropertyKind::Number, "lowp", true};
}

// The paint attributes of the text programs, after their vertex attributes.
constexpr glsl::Properties sdfProperties{fillColor(5), haloColor(6), opacity(7), haloWidth(8), haloBlur(9)};
constexpr glsl::Properties textAndIconProperties{fillColor(4), haloColor(5), opacity(6), haloWidth(7),
                                                 haloBlur(8)};

// One layer's text and icons share the blocks: a stage takes the text or the icon half of the
// evaluated properties by its flag, under the names the uniform variants read.
std::string chosenProperties(const char* isText) {
    const std::string flag(isText);
    std::string text;
    for (const char* name : {"fill_color", "halo_color"}) {
        text += std::string("    highp vec4 u_") + name + " = " + flag + " ? u_text_" + name + " : u_icon_" +
                name + ";\n";
    }
    for (const char* name : {"opacity", "halo_width", "halo_blur"}) {
        text += std::string("    highp float u_") + name + " = " + flag + " ? u_text_" + name + " : u_icon_" +
                name + ";\n";
    }
    return text;
}

const std::string vertexBlocks = std140::declaration<GlobalPaintParamsUBO>() +
                                 std140::declaration<SymbolDrawableUBO>() +
                                 std140::declaration<SymbolEvaluatedPropsUBO>();
const std::string fragmentBlocks =
    std140::declaration<SymbolTilePropsUBO>() + std140::declaration<SymbolEvaluatedPropsUBO>();

// The steps every symbol program shares up to the rotation: the size at this zoom scaled by the
// perspective, and the angle of the glyph or icon on screen. Leaves size, fontScale (when
// `fontScale` is given), rotation_matrix and projected_pos.
std::string placement(const char* fontScale) {
    return std::string(R"(
    vec2 a_pos = a_pos_offset.xy;
    vec2 a_offset = a_pos_offset.zw;
    vec2 a_tex = a_data.xy;
    vec2 a_size = a_data.zw;
    float a_size_min = floor(a_size[0] * 0.5);
    highp float segment_angle = -a_projected_pos[2];

    // Sizes are stored times 128.
    float size;
    if (!u_is_size_zoom_constant && !u_is_size_feature_constant) {
        size = mix(a_size_min, a_size[1], u_size_t) / 128.0;
    } else if (u_is_size_zoom_constant && !u_is_size_feature_constant) {
        size = a_size_min / 128.0;
    } else {
        size = u_size;
    }

    vec4 projectedPoint = u_matrix * vec4(a_pos, 0.0, 1.0);
    highp float camera_to_anchor_distance = projectedPoint.w;
    // Symbols in the map plane grow with their distance from the camera, symbols facing the
    // viewport shrink with it, and neither beyond four times their size.
    highp float distance_ratio = u_pitch_with_map ? camera_to_anchor_distance / u_camera_to_center_distance
                                                  : u_camera_to_center_distance / camera_to_anchor_distance;
    highp float perspective_ratio = clamp(0.5 + 0.5 * distance_ratio, 0.0, 4.0);
    size *= perspective_ratio;
)") +
           "    float fontScale = " + fontScale + R"(;

    highp float symbol_rotation = 0.0;
    if (u_rotate_symbol) {
        // The direction of the tile's x axis on screen.
        vec4 offsetProjectedPoint = u_matrix * vec4(a_pos + vec2(1.0, 0.0), 0.0, 1.0);
        vec2 a = projectedPoint.xy / projectedPoint.w;
        vec2 b = offsetProjectedPoint.xy / offsetProjectedPoint.w;
        symbol_rotation = atan((b.y - a.y) / u_aspect_ratio, b.x - a.x);
    }
    highp float angle_sin = sin(segment_angle + symbol_rotation);
    highp float angle_cos = cos(segment_angle + symbol_rotation);
    mat2 rotation_matrix = mat2(angle_cos, -1.0 * angle_sin, angle_sin, angle_cos);

    vec4 projected_pos = u_label_plane_matrix * vec4(a_projected_pos.xy, 0.0, 1.0);
)";
}

// The placement's fade state moved on by the time since the last placement.
const char* const fade = R"(
    vec2 fade_opacity = unpack_opacity(a_fade_opacity);
    float fade_change = fade_opacity[1] > 0.5 ? u_symbol_fade_change : -u_symbol_fade_change;
    float interpolated_fade_opacity = max(0.0, min(1.0, fade_opacity[0] + fade_change));
)";

// The signed-distance edge of a glyph or icon, with the halo outside it in the halo pass. Needs
// tex, gamma_scale, size, fade_opacity and fontScale; leaves the fragment's colour.
const char* const signedDistance = R"(
    lowp vec4 color = fill_color;
    highp float gamma = EDGE_GAMMA / (fontScale * u_gamma_scale);
    lowp float inner_edge = (256.0 - 64.0) / 256.0;
    if (u_is_halo) {
        color = halo_color;
        gamma = (halo_blur * 1.19 / SDF_PX + EDGE_GAMMA) / (fontScale * u_gamma_scale);
        inner_edge = inner_edge + gamma * gamma_scale;
    }
    lowp float dist = texture(u_texture, tex).a;
    highp float gamma_scaled = gamma * gamma_scale;
    highp float alpha = smoothstep(inner_edge - gamma_scaled, inner_edge + gamma_scaled, dist);
    if (u_is_halo) {
        // The halo stops where the glyph begins, so that a translucent fill does not show it.
        lowp float halo_edge = (6.0 - halo_width / fontScale) / SDF_PX;
        alpha = min(smoothstep(halo_edge - gamma_scaled, halo_edge + gamma_scaled, dist), 1.0 - alpha);
    }
    fragColor = color * (alpha * opacity * fade_opacity);
)";

const char* const signedDistanceConstants = R"(
const float SDF_PX = 8.0;
)";

} // namespace

const std::string SymbolIconProgram::vertex = vertexBlocks + glsl::vertexDeclarations({opacity(5)}) + R"(
layout (location = 0) in vec4 a_pos_offset;
layout (location = 1) in vec4 a_data;
layout (location = 2) in vec4 a_pixeloffset;
layout (location = 3) in vec3 a_projected_pos;
layout (location = 4) in float a_fade_opacity;
out vec2 v_tex;
out float v_fade_opacity;

void main() {
)" + chosenProperties("u_is_text_prop") + glsl::vertexResolution({opacity(5)}) +
                                              placement("u_is_text_prop ? size / 24.0 : size") + R"(
    // Pixel offsets are stored times 16, the minimum font scale times 256.
    vec2 a_min_font_scale = a_pixeloffset.zw / 256.0;
    vec2 corner = a_offset / 32.0 * max(a_min_font_scale, fontScale) + a_pixeloffset.xy / 16.0;
    gl_Position = u_coord_matrix * vec4(projected_pos.xy / projected_pos.w + rotation_matrix * corner, 0.0, 1.0);
)" + fade + R"(
    v_tex = a_tex / u_texsize;
    v_fade_opacity = interpolated_fade_opacity;
}
)";

const std::string SymbolIconProgram::fragment = fragmentBlocks + glsl::fragmentDeclarations({opacity(5)}) +
                                                R"(
uniform sampler2D u_texture;
in vec2 v_tex;
in float v_fade_opacity;

void main() {
)" + chosenProperties("u_is_text") + glsl::fragmentResolution({opacity(5)}) +
                                                R"(
    lowp float alpha = opacity * v_fade_opacity;
    fragColor = texture(u_texture, v_tex) * alpha;
)" + glsl::overdrawInspector + "}\n";

const std::string SymbolSDFProgram::vertex = vertexBlocks + glsl::vertexDeclarations(sdfProperties) + R"(
layout (location = 0) in vec4 a_pos_offset;
layout (location = 1) in vec4 a_data;
layout (location = 2) in vec4 a_pixeloffset;
layout (location = 3) in vec3 a_projected_pos;
layout (location = 4) in float a_fade_opacity;
out vec2 v_data0;
out vec3 v_data1;

void main() {
)" + chosenProperties("u_is_text_prop") + glsl::vertexResolution(sdfProperties) +
                                             placement("u_is_text_prop ? size / 24.0 : size") + R"(
    vec2 corner = a_offset / 32.0 * fontScale + a_pixeloffset.xy;
    gl_Position = u_coord_matrix * vec4(projected_pos.xy / projected_pos.w + rotation_matrix * corner, 0.0, 1.0);
    // The edge widens with the distance from the camera.
    float gamma_scale = gl_Position.w;
)" + fade +
                                             R"(
    v_data0 = a_tex / u_texsize;
    v_data1 = vec3(gamma_scale, size, interpolated_fade_opacity);
}
)";

const std::string SymbolSDFProgram::fragment = fragmentBlocks + glsl::fragmentDeclarations(sdfProperties) +
                                               signedDistanceConstants + R"(
uniform sampler2D u_texture;
in vec2 v_data0;
in vec3 v_data1;

void main() {
)" + chosenProperties("u_is_text") + glsl::fragmentResolution(sdfProperties) +
                                               R"(
    float EDGE_GAMMA = 0.105 / DEVICE_PIXEL_RATIO;
    vec2 tex = v_data0.xy;
    float gamma_scale = v_data1.x;
    float size = v_data1.y;
    float fade_opacity = v_data1[2];
    float fontScale = u_is_text ? size / 24.0 : size;
)" + signedDistance + glsl::overdrawInspector + "}\n";

const std::string SymbolTextAndIconProgram::vertex =
    vertexBlocks + glsl::vertexDeclarations(textAndIconProperties) + R"(
layout (location = 0) in vec4 a_pos_offset;
layout (location = 1) in vec4 a_data;
layout (location = 2) in vec3 a_projected_pos;
layout (location = 3) in float a_fade_opacity;
out vec4 v_data0;
out vec4 v_data1;

void main() {
)" + chosenProperties("u_is_text_prop") +
    glsl::vertexResolution(textAndIconProperties) +
    // The lowest bit of the lower size tells glyphs from icons.
    placement("size / 24.0") + R"(
    float is_sdf = a_size[0] - 2.0 * a_size_min;
    vec2 corner = a_offset / 32.0 * fontScale;
    gl_Position = u_coord_matrix * vec4(projected_pos.xy / projected_pos.w + rotation_matrix * corner, 0.0, 1.0);
    float gamma_scale = gl_Position.w;
)" + fade +
    R"(
    v_data0.xy = a_tex / u_texsize;
    v_data0.zw = a_tex / u_texsize_icon;
    v_data1 = vec4(gamma_scale, size, interpolated_fade_opacity, is_sdf);
}
)";

const std::string SymbolTextAndIconProgram::fragment =
    fragmentBlocks + glsl::fragmentDeclarations(textAndIconProperties) + signedDistanceConstants + R"(
const float SDF = 1.0;
const float ICON = 0.0;

uniform sampler2D u_texture;
uniform sampler2D u_texture_icon;
in vec4 v_data0;
in vec4 v_data1;

void main() {
)" + chosenProperties("u_is_text") +
    glsl::fragmentResolution(textAndIconProperties) + R"(
    float fade_opacity = v_data1[2];
    if (v_data1.w == ICON) {
        // Icons have no halo pass of their own.
        vec2 tex_icon = v_data0.zw;
        lowp float alpha = opacity * fade_opacity;
        fragColor = texture(u_texture_icon, tex_icon) * alpha;
    } else {
        float EDGE_GAMMA = 0.105 / DEVICE_PIXEL_RATIO;
        vec2 tex = v_data0.xy;
        float gamma_scale = v_data1.x;
        float size = v_data1.y;
        float fontScale = size / 24.0;
)" + signedDistance +
    "    }\n" + glsl::overdrawInspector + "}\n";

} // namespace vlr::gl
