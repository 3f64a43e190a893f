/*
 * Compile-time tables that tie the GLSL names of a shader family to block bindings, attribute
 * slots and texture slots. The structs hold only static constexpr members under the same names, so
 * a program type that derives from one, as LineProgram does, exposes the tables beside its source
 * text. An attribute's index in its array is its location, while the number next to it is the
 * drawable's slot, so reordering entries changes locations even when no number changes. Related
 * families keep one slot for one attribute name, though its location may differ between them.
 */
#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <cstdint>
#include <string_view>

// The binding tables of every program family: its uniform blocks with their binding points, its
// attributes by location with their slots in a drawable's attribute array, and its samplers with
// the texture slot each samples. A family's number names it to the context observer. The
// sources of a family join its tables where they are written.
//
// The raster family's two samplers both sample slot 0: the location of "u_image1" replaces
// that of "u_image0", and the drawable's second texture is never bound for it.
namespace vlr::gl::families {

// With the position as its sole attribute and no sampler, whatever varies between drawables has to
// come from the blocks at 1 and 3. Binding 0 is not listed, so the global paint parameters are out
// of reach for this family.
struct BackgroundShader {
    static constexpr std::string_view name = "BackgroundShader";
    static constexpr std::uint32_t number = 3;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"BackgroundDrawableUBO", 1, 1}, {"BackgroundPropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 1> attributes{{{"a_pos", 0}}};
    // An extent of zero is valid for std::array, so a loop over the table simply does nothing and
    // families without samplers need no special case.
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

// Uses bindings 1 and 3 like the plain background, but with block types of its own, so the buffers
// of one family do not fit the other. The global block at 0 comes in addition.
struct BackgroundPatternShader {
    static constexpr std::string_view name = "BackgroundPatternShader";
    static constexpr std::uint32_t number = 4;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"BackgroundPatternDrawableUBO", 1, 1},
                                                                    {"BackgroundPatternPropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 1> attributes{{{"a_pos", 0}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

struct CircleShader {
    static constexpr std::string_view name = "CircleShader";
    static constexpr std::uint32_t number = 5;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0}, {"CircleDrawableUBO", 1, 1}, {"CircleEvaluatedPropsUBO", 3, 3}}};
    // Location and slot agree for all eight entries: a_stroke_color is at index 5 and reads slot
    // 5. An entry inserted in the middle would shift the location of each one after it, so the
    // shader's layout qualifiers would have to move with it.
    static constexpr std::array<AttributeInfo, 8> attributes{{{"a_pos", 0},
                                                              {"a_color", 1},
                                                              {"a_radius", 2},
                                                              {"a_blur", 3},
                                                              {"a_opacity", 4},
                                                              {"a_stroke_color", 5},
                                                              {"a_stroke_width", 6},
                                                              {"a_stroke_opacity", 7}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

// Shares both blocks and their bindings with CollisionCircleShader. The first four attributes also
// match in location and slot, and a_shift is appended last so that it disturbs none of them.
struct CollisionBoxShader {
    static constexpr std::string_view name = "CollisionBoxShader";
    static constexpr std::uint32_t number = 6;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"CollisionDrawableUBO", 1, 1}, {"CollisionTilePropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 5> attributes{
        {{"a_pos", 0}, {"a_anchor_pos", 1}, {"a_extrude", 2}, {"a_placed", 3}, {"a_shift", 4}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

// The attribute table is that of CollisionBoxShader without its last entry, a_shift. Keeping the
// common entries alike lets one slot numbering serve both families.
struct CollisionCircleShader {
    static constexpr std::string_view name = "CollisionCircleShader";
    static constexpr std::uint32_t number = 7;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"CollisionDrawableUBO", 1, 1}, {"CollisionTilePropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 4> attributes{
        {{"a_pos", 0}, {"a_anchor_pos", 1}, {"a_extrude", 2}, {"a_placed", 3}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

// The drawable block sits at binding 3, not at 1 as in the fill or line families, and it is the
// sole block. A buffer bound at 1 would never reach this program.
struct CustomGeometryShader {
    static constexpr std::string_view name = "CustomGeometryShader";
    static constexpr std::uint32_t number = 8;
    static constexpr std::array<UniformBlockInfo, 1> uniformBlocks{{{"CustomGeometryDrawableUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_uv", 1}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// The single block is at binding 1. The sampler is called u_texture, as in the symbol families,
// and not u_image; samplers are found by name, so the string must equal the one in the GLSL.
struct CustomSymbolIconShader {
    static constexpr std::string_view name = "CustomSymbolIconShader";
    static constexpr std::uint32_t number = 9;
    static constexpr std::array<UniformBlockInfo, 1> uniformBlocks{{{"CustomSymbolIconDrawableUBO", 1, 1}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_tex", 1}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_texture", 0}}};
};

// One block at binding 3 carries all the uniform data apart from the sampler, so nothing needs to
// be bound at 0 or 1 for this family.
struct DebugShader {
    static constexpr std::string_view name = "DebugShader";
    static constexpr std::uint32_t number = 10;
    static constexpr std::array<UniformBlockInfo, 1> uniformBlocks{{{"DebugUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 1> attributes{{{"a_pos", 0}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_overlay", 0}}};
};

// The fill families with a_pos share one slot numbering: position 0, colour 1, opacity 2, outline
// colour 3, pattern from 4 and pattern to 5. This family takes the first three, so its locations
// equal its slots.
struct FillShader {
    static constexpr std::string_view name = "FillShader";
    static constexpr std::uint32_t number = 11;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"FillDrawableUBO", 1, 1}, {"FillEvaluatedPropsUBO", 4, 4}}};
    static constexpr std::array<AttributeInfo, 3> attributes{
        {{"a_pos", 0}, {"a_color", 1}, {"a_opacity", 2}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct FillOutlineShader {
    static constexpr std::string_view name = "FillOutlineShader";
    static constexpr std::uint32_t number = 12;
    // FillEvaluatedPropsUBO has binding 4 in each family that lists it, which leaves 3 free for
    // the tile blocks of the pattern variants. Moving it in one table would break the sharing of
    // one bound buffer.
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0}, {"FillOutlineDrawableUBO", 1, 1}, {"FillEvaluatedPropsUBO", 4, 4}}};
    // The order matters here: a_outline_color is at location 1 but reads slot 3, while a_opacity
    // is at location 2 and reads slot 2. Sorting the entries by slot would exchange the two
    // locations.
    static constexpr std::array<AttributeInfo, 3> attributes{
        {{"a_pos", 0}, {"a_outline_color", 3}, {"a_opacity", 2}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct FillPatternShader {
    static constexpr std::string_view name = "FillPatternShader";
    static constexpr std::uint32_t number = 13;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"FillPatternDrawableUBO", 1, 1},
                                                                    {"FillPatternTilePropsUBO", 3, 3},
                                                                    {"FillEvaluatedPropsUBO", 4, 4}}};
    // The colour slots 1 and 3 are skipped, so locations and slots drift apart: a_opacity is
    // location 1 from slot 2, a_pattern_from location 2 from slot 4, and a_pattern_to location 3
    // from slot 5.
    static constexpr std::array<AttributeInfo, 4> attributes{
        {{"a_pos", 0}, {"a_opacity", 2}, {"a_pattern_from", 4}, {"a_pattern_to", 5}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// Attributes and sampler are the same as in FillPatternShader, so both can read the same slots.
// The blocks at 1 and 3 are different types, however, and each family needs its own buffers there.
struct FillOutlinePatternShader {
    static constexpr std::string_view name = "FillOutlinePatternShader";
    static constexpr std::uint32_t number = 14;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"FillOutlinePatternDrawableUBO", 1, 1},
                                                                    {"FillOutlinePatternTilePropsUBO", 3, 3},
                                                                    {"FillEvaluatedPropsUBO", 4, 4}}};
    static constexpr std::array<AttributeInfo, 4> attributes{
        {{"a_pos", 0}, {"a_opacity", 2}, {"a_pattern_from", 4}, {"a_pattern_to", 5}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// Works on a different vertex layout from the other fill families: slot 1 holds a_data here and
// a_color in FillShader. Attribute arrays filled for one therefore cannot be drawn with the other,
// although both take FillEvaluatedPropsUBO at 4.
struct FillOutlineTriangulatedShader {
    static constexpr std::string_view name = "FillOutlineTriangulatedShader";
    static constexpr std::uint32_t number = 15;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0},
         {"FillOutlineTriangulatedDrawableUBO", 1, 1},
         {"FillEvaluatedPropsUBO", 4, 4}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos_normal", 0}, {"a_data", 1}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct FillExtrusionShader {
    static constexpr std::string_view name = "FillExtrusionShader";
    static constexpr std::uint32_t number = 16;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{{{"FillExtrusionDrawableUBO", 1, 1},
                                                                    {"FillExtrusionTilePropsUBO", 3, 3},
                                                                    {"FillExtrusionPropsUBO", 4, 4}}};
    // The last two entries are crossed: a_height is location 3 and reads slot 4, a_color is
    // location 4 and reads slot 3. The numbers are slots, so their order is no mistake to be
    // sorted away.
    static constexpr std::array<AttributeInfo, 5> attributes{
        {{"a_pos", 0}, {"a_normal_ed", 1}, {"a_base", 2}, {"a_height", 4}, {"a_color", 3}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct FillExtrusionPatternShader {
    static constexpr std::string_view name = "FillExtrusionPatternShader";
    static constexpr std::uint32_t number = 17;
    // The blocks at 1, 3 and 4 are those of FillExtrusionShader, so buffers bound for one family
    // fit the other. Only the global block at 0 is added.
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"FillExtrusionDrawableUBO", 1, 1},
                                                                    {"FillExtrusionTilePropsUBO", 3, 3},
                                                                    {"FillExtrusionPropsUBO", 4, 4}}};
    // Without a_color, slot 3 is unused. a_height stays at location 3 with slot 4, as in
    // FillExtrusionShader, and the pattern rectangles follow at locations 4 and 5 from slots 5 and
    // 6.
    static constexpr std::array<AttributeInfo, 6> attributes{{{"a_pos", 0},
                                                              {"a_normal_ed", 1},
                                                              {"a_base", 2},
                                                              {"a_height", 4},
                                                              {"a_pattern_from", 5},
                                                              {"a_pattern_to", 6}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// Binding 3 holds HeatmapEvaluatedPropsUBO here and HeatmapTexturePropsUBO in the next family.
// Binding points belong to the context and not to the program, so 3 needs the right buffer again
// when drawing changes from one to the other.
struct HeatmapShader {
    static constexpr std::string_view name = "HeatmapShader";
    static constexpr std::uint32_t number = 18;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"HeatmapDrawableUBO", 1, 1}, {"HeatmapEvaluatedPropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 3> attributes{
        {{"a_pos", 0}, {"a_weight", 1}, {"a_radius", 2}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct HeatmapTextureShader {
    static constexpr std::string_view name = "HeatmapTextureShader";
    static constexpr std::uint32_t number = 19;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0}, {"HeatmapTexturePropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 1> attributes{{{"a_pos", 0}}};
    // The two samplers read different slots, so the drawable must supply both textures: the image
    // in slot 0 and the colour ramp in slot 1. Exchanging the numbers would exchange the textures
    // without any error from GL.
    static constexpr std::array<TextureInfo, 2> textures{{{"u_image", 0}, {"u_color_ramp", 1}}};
};

// The tile block is at binding 3, whereas HillshadeShader has its tile block at 2. The two passes
// therefore cannot use one common constant for it.
struct HillshadePrepareShader {
    static constexpr std::string_view name = "HillshadePrepareShader";
    static constexpr std::uint32_t number = 20;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"HillshadePrepareDrawableUBO", 1, 1}, {"HillshadePrepareTilePropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_texture_pos", 1}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

struct HillshadeShader {
    static constexpr std::string_view name = "HillshadeShader";
    static constexpr std::uint32_t number = 21;
    // Binding 2 is for the tile and 3 for the evaluated properties. A tile buffer left at 3 by
    // HillshadePrepareShader would be read as evaluated properties, so 3 must be bound anew for
    // this family.
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{{{"HillshadeDrawableUBO", 1, 1},
                                                                    {"HillshadeTilePropsUBO", 2, 2},
                                                                    {"HillshadeEvaluatedPropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_texture_pos", 1}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

struct LineShader {
    static constexpr std::string_view name = "LineShader";
    static constexpr std::uint32_t number = 22;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0}, {"LineDrawableUBO", 1, 1}, {"LineEvaluatedPropsUBO", 3, 3}}};
    // The line families share one slot numbering from 0 to 10. This one uses slots 0 to 7 with
    // equal locations; slot 8 belongs to a_floorwidth in LineSDFShader, and 9 and 10 to the
    // pattern rectangles in LinePatternShader.
    static constexpr std::array<AttributeInfo, 8> attributes{{{"a_pos_normal", 0},
                                                              {"a_data", 1},
                                                              {"a_color", 2},
                                                              {"a_blur", 3},
                                                              {"a_opacity", 4},
                                                              {"a_gapwidth", 5},
                                                              {"a_offset", 6},
                                                              {"a_width", 7}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct LineGradientShader {
    static constexpr std::string_view name = "LineGradientShader";
    static constexpr std::uint32_t number = 23;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        {{"GlobalPaintParamsUBO", 0, 0}, {"LineGradientDrawableUBO", 1, 1}, {"LineEvaluatedPropsUBO", 3, 3}}};
    // Leaving out a_color moves each later attribute one location down while its slot stays:
    // a_blur is location 2 from slot 3, and so on to a_width, location 6 from slot 7.
    static constexpr std::array<AttributeInfo, 7> attributes{{{"a_pos_normal", 0},
                                                              {"a_data", 1},
                                                              {"a_blur", 3},
                                                              {"a_opacity", 4},
                                                              {"a_gapwidth", 5},
                                                              {"a_offset", 6},
                                                              {"a_width", 7}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

struct LinePatternShader {
    static constexpr std::string_view name = "LinePatternShader";
    static constexpr std::uint32_t number = 24;
    // Tile data has binding 2 here and in LineSDFShader, so LineEvaluatedPropsUBO can stay at 3 in
    // all four line families and one bound buffer serves them.
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"LinePatternDrawableUBO", 1, 1},
                                                                    {"LinePatternTilePropsUBO", 2, 2},
                                                                    {"LineEvaluatedPropsUBO", 3, 3}}};
    // a_offset comes before a_gapwidth, unlike in the other line families: location 4 reads slot 6
    // and location 5 reads slot 5. After them a_width is location 6 from slot 7, and the pattern
    // rectangles are locations 7 and 8 from slots 9 and 10.
    static constexpr std::array<AttributeInfo, 9> attributes{{{"a_pos_normal", 0},
                                                              {"a_data", 1},
                                                              {"a_blur", 3},
                                                              {"a_opacity", 4},
                                                              {"a_offset", 6},
                                                              {"a_gapwidth", 5},
                                                              {"a_width", 7},
                                                              {"a_pattern_from", 9},
                                                              {"a_pattern_to", 10}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

struct LineSDFShader {
    static constexpr std::string_view name = "LineSDFShader";
    // Numbers do not follow the order of declaration: 27 stands between 24 and 25. Since the
    // observer is told this number, it must stay with its family when structs are moved. The
    // values 3 to 31 are all taken, each once.
    static constexpr std::uint32_t number = 27;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"LineSDFDrawableUBO", 1, 1},
                                                                    {"LineSDFTilePropsUBO", 2, 2},
                                                                    {"LineEvaluatedPropsUBO", 3, 3}}};
    // The full set of LineShader comes first, so those eight keep both location and slot, and
    // a_floorwidth is appended at location 8 from slot 8.
    static constexpr std::array<AttributeInfo, 9> attributes{{{"a_pos_normal", 0},
                                                              {"a_data", 1},
                                                              {"a_color", 2},
                                                              {"a_blur", 3},
                                                              {"a_opacity", 4},
                                                              {"a_gapwidth", 5},
                                                              {"a_offset", 6},
                                                              {"a_width", 7},
                                                              {"a_floorwidth", 8}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// The lone block is at 3 despite being a drawable block. The vertex source of
// LocationIndicatorProgram declares a_pos at location 0, which is its index here, and the colour
// comes from the block.
struct LocationIndicatorShader {
    static constexpr std::string_view name = "LocationIndicatorShader";
    static constexpr std::uint32_t number = 25;
    static constexpr std::array<UniformBlockInfo, 1> uniformBlocks{{{"LocationIndicatorDrawableUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 1> attributes{{{"a_pos", 0}}};
    static constexpr std::array<TextureInfo, 0> textures{{}};
};

struct LocationIndicatorTexturedShader {
    static constexpr std::string_view name = "LocationIndicatorTexturedShader";
    static constexpr std::uint32_t number = 26;
    static constexpr std::array<UniformBlockInfo, 1> uniformBlocks{{{"LocationIndicatorDrawableUBO", 3, 3}}};
    // The indexes must equal the layout qualifiers in LocationIndicatorTexturedProgram, where
    // a_pos is declared at location 0 and a_uv at location 1.
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_uv", 1}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_image", 0}}};
};

// The attribute table equals that of the two hillshade families, with positions in slot 0 and
// texture positions in slot 1. No global block is listed, so nothing needs to be bound at 0.
struct RasterShader {
    static constexpr std::string_view name = "RasterShader";
    static constexpr std::uint32_t number = 28;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        {{"RasterDrawableUBO", 1, 1}, {"RasterEvaluatedPropsUBO", 3, 3}}};
    static constexpr std::array<AttributeInfo, 2> attributes{{{"a_pos", 0}, {"a_texture_pos", 1}}};
    static constexpr std::array<TextureInfo, 2> textures{{{"u_image0", 0}, {"u_image1", 0}}};
};

struct SymbolIconShader {
    static constexpr std::string_view name = "SymbolIconShader";
    static constexpr std::uint32_t number = 29;
    // The three symbol families list the same four blocks at the same bindings, so a change of
    // program among them leaves the bound buffers usable. A binding changed in one table has to
    // change in the others too.
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"SymbolDrawableUBO", 1, 1},
                                                                    {"SymbolTilePropsUBO", 2, 2},
                                                                    {"SymbolEvaluatedPropsUBO", 3, 3}}};
    // The symbol slots run from 0 to 9 across the three families. This one stops at a_opacity in
    // slot 5, and its locations equal its slots; the fill and halo slots 6 to 9 are used by the
    // other two.
    static constexpr std::array<AttributeInfo, 6> attributes{{{"a_pos_offset", 0},
                                                              {"a_data", 1},
                                                              {"a_pixeloffset", 2},
                                                              {"a_projected_pos", 3},
                                                              {"a_fade_opacity", 4},
                                                              {"a_opacity", 5}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_texture", 0}}};
};

struct SymbolSDFShader {
    static constexpr std::string_view name = "SymbolSDFShader";
    static constexpr std::uint32_t number = 30;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"SymbolDrawableUBO", 1, 1},
                                                                    {"SymbolTilePropsUBO", 2, 2},
                                                                    {"SymbolEvaluatedPropsUBO", 3, 3}}};
    // a_opacity stands after the colours, so locations 5 to 7 are rotated against the slots:
    // a_fill_color is 5 from slot 6, a_halo_color 6 from slot 7, and a_opacity 7 from slot 5. In
    // SymbolIconShader the same slot 5 feeds location 5.
    static constexpr std::array<AttributeInfo, 10> attributes{{{"a_pos_offset", 0},
                                                               {"a_data", 1},
                                                               {"a_pixeloffset", 2},
                                                               {"a_projected_pos", 3},
                                                               {"a_fade_opacity", 4},
                                                               {"a_fill_color", 6},
                                                               {"a_halo_color", 7},
                                                               {"a_opacity", 5},
                                                               {"a_halo_width", 8},
                                                               {"a_halo_blur", 9}}};
    static constexpr std::array<TextureInfo, 1> textures{{{"u_texture", 0}}};
};

struct SymbolTextAndIconShader {
    static constexpr std::string_view name = "SymbolTextAndIconShader";
    static constexpr std::uint32_t number = 31;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{{{"GlobalPaintParamsUBO", 0, 0},
                                                                    {"SymbolDrawableUBO", 1, 1},
                                                                    {"SymbolTilePropsUBO", 2, 2},
                                                                    {"SymbolEvaluatedPropsUBO", 3, 3}}};
    // Slot 2 is skipped because there is no a_pixeloffset, which puts each later attribute one
    // location below its place in SymbolSDFShader: a_projected_pos is location 2 from slot 3,
    // a_opacity location 6 from slot 5, and a_halo_blur location 8 from slot 9.
    static constexpr std::array<AttributeInfo, 9> attributes{{{"a_pos_offset", 0},
                                                              {"a_data", 1},
                                                              {"a_projected_pos", 3},
                                                              {"a_fade_opacity", 4},
                                                              {"a_fill_color", 6},
                                                              {"a_halo_color", 7},
                                                              {"a_opacity", 5},
                                                              {"a_halo_width", 8},
                                                              {"a_halo_blur", 9}}};
    // Both textures are sampled by one program, so the drawable needs one in slot 0 for u_texture
    // and another in slot 1 for u_texture_icon.
    static constexpr std::array<TextureInfo, 2> textures{{{"u_texture", 0}, {"u_texture_icon", 1}}};
};

} // namespace vlr::gl::families
