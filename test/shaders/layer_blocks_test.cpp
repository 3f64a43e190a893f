/*
 * Pins the memory layout of the layer uniform blocks, which the C++ structs and the generated
 * shader declarations must share. One test compares name, size, binding point and field count of
 * each listed block with a table; the other checks single member offsets and a few declaration
 * lines. A change to a block's fields therefore has to be matched here, or the tests fail.
 */
#include <vlr/shaders/background_layer_ubo.hpp>
#include <vlr/shaders/circle_layer_ubo.hpp>
#include <vlr/shaders/collision_layer_ubo.hpp>
#include <vlr/shaders/custom_drawable_ubo.hpp>
#include <vlr/shaders/debug_ubo.hpp>
#include <vlr/shaders/fill_layer_ubo.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>
#include <vlr/shaders/raster_layer_ubo.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

using namespace vlr::shaders;

namespace {

// One line of the table, used both for the expected values and for those read from a block type.
struct BlockRow {
    std::string_view name;
    std::size_t size;
    std::uint32_t bindingPoint;
    // Padding fields count as well, since they are entries in the block's field table.
    std::size_t fieldCount;
};

// Reads everything at type level, so no block is ever instantiated.
template <class Block> BlockRow rowOf() {
    return {Block::name, sizeof(Block), Block::bindingPoint, Block::fields.size()};
}

} // namespace

TEST(LayerBlocks, SizesBindingPointsAndFieldCounts) {
    // Sizes are multiples of 16, as std140 rounds a block up to that. Binding points run from 1 to
    // 4, and 0 belongs to GlobalPaintParamsUBO. For lines, hillshade and symbols the tile
    // properties sit on 2 and the evaluated ones on 3, but for fills they are on 3 and 4.
    // CustomGeometryDrawableUBO is the one drawable block on 3 instead of 1.
    const BlockRow expected[] = {
        {"BackgroundDrawableUBO", 64, 1, 1},
        {"BackgroundPropsUBO", 32, 3, 5},
        {"BackgroundPatternDrawableUBO", 96, 1, 7},
        {"BackgroundPatternPropsUBO", 64, 3, 10},
        {"CircleDrawableUBO", 112, 1, 12},
        {"CircleEvaluatedPropsUBO", 64, 3, 10},
        {"FillDrawableUBO", 80, 1, 5},
        {"FillOutlineDrawableUBO", 80, 1, 5},
        {"FillPatternDrawableUBO", 96, 1, 7},
        {"FillOutlinePatternDrawableUBO", 96, 1, 7},
        {"FillOutlineTriangulatedDrawableUBO", 80, 1, 5},
        {"FillPatternTilePropsUBO", 48, 3, 5},
        {"FillOutlinePatternTilePropsUBO", 48, 3, 5},
        {"FillEvaluatedPropsUBO", 48, 4, 6},
        {"HeatmapDrawableUBO", 80, 1, 5},
        {"HeatmapEvaluatedPropsUBO", 16, 3, 4},
        {"HeatmapTexturePropsUBO", 80, 3, 5},
        {"LineDrawableUBO", 96, 1, 9},
        {"LineGradientDrawableUBO", 96, 1, 9},
        {"LinePatternDrawableUBO", 96, 1, 9},
        {"LinePatternTilePropsUBO", 64, 2, 6},
        {"LineSDFDrawableUBO", 128, 1, 15},
        {"LineSDFTilePropsUBO", 16, 2, 4},
        {"LineEvaluatedPropsUBO", 48, 3, 9},
        {"RasterDrawableUBO", 64, 1, 1},
        {"RasterEvaluatedPropsUBO", 64, 3, 13},
        {"HillshadePrepareDrawableUBO", 64, 1, 1},
        {"HillshadePrepareTilePropsUBO", 32, 3, 4},
        {"HillshadeDrawableUBO", 64, 1, 1},
        {"HillshadeTilePropsUBO", 16, 2, 2},
        {"HillshadeEvaluatedPropsUBO", 48, 3, 3},
        {"CollisionDrawableUBO", 64, 1, 1},
        {"CollisionTilePropsUBO", 16, 3, 3},
        {"SymbolDrawableUBO", 256, 1, 17},
        {"SymbolTilePropsUBO", 16, 2, 4},
        {"SymbolEvaluatedPropsUBO", 96, 3, 12},
        {"CustomGeometryDrawableUBO", 80, 3, 2},
        {"CustomSymbolIconDrawableUBO", 112, 1, 11},
        {"DebugUBO", 96, 3, 6},
    };
    // Must list the blocks in the same order as the table above, because the two are compared
    // index by index.
    const BlockRow actual[] = {
        rowOf<BackgroundDrawableUBO>(),
        rowOf<BackgroundPropsUBO>(),
        rowOf<BackgroundPatternDrawableUBO>(),
        rowOf<BackgroundPatternPropsUBO>(),
        rowOf<CircleDrawableUBO>(),
        rowOf<CircleEvaluatedPropsUBO>(),
        rowOf<FillDrawableUBO>(),
        rowOf<FillOutlineDrawableUBO>(),
        rowOf<FillPatternDrawableUBO>(),
        rowOf<FillOutlinePatternDrawableUBO>(),
        rowOf<FillOutlineTriangulatedDrawableUBO>(),
        rowOf<FillPatternTilePropsUBO>(),
        rowOf<FillOutlinePatternTilePropsUBO>(),
        rowOf<FillEvaluatedPropsUBO>(),
        rowOf<HeatmapDrawableUBO>(),
        rowOf<HeatmapEvaluatedPropsUBO>(),
        rowOf<HeatmapTexturePropsUBO>(),
        rowOf<LineDrawableUBO>(),
        rowOf<LineGradientDrawableUBO>(),
        rowOf<LinePatternDrawableUBO>(),
        rowOf<LinePatternTilePropsUBO>(),
        rowOf<LineSDFDrawableUBO>(),
        rowOf<LineSDFTilePropsUBO>(),
        rowOf<LineEvaluatedPropsUBO>(),
        rowOf<RasterDrawableUBO>(),
        rowOf<RasterEvaluatedPropsUBO>(),
        rowOf<HillshadePrepareDrawableUBO>(),
        rowOf<HillshadePrepareTilePropsUBO>(),
        rowOf<HillshadeDrawableUBO>(),
        rowOf<HillshadeTilePropsUBO>(),
        rowOf<HillshadeEvaluatedPropsUBO>(),
        rowOf<CollisionDrawableUBO>(),
        rowOf<CollisionTilePropsUBO>(),
        rowOf<SymbolDrawableUBO>(),
        rowOf<SymbolTilePropsUBO>(),
        rowOf<SymbolEvaluatedPropsUBO>(),
        rowOf<CustomGeometryDrawableUBO>(),
        rowOf<CustomSymbolIconDrawableUBO>(),
        rowOf<DebugUBO>(),
    };
    // An assertion rather than an expectation: with unequal lengths the loop could read past the
    // end of the shorter array.
    ASSERT_EQ(std::size(expected), std::size(actual));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Compared first, since a name that differs shows that the two lists have slipped against
        // each other, and the later mismatches follow from that.
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].size, expected[i].size) << expected[i].name;
        EXPECT_EQ(actual[i].bindingPoint, expected[i].bindingPoint) << expected[i].name;
        EXPECT_EQ(actual[i].fieldCount, expected[i].fieldCount) << expected[i].name;
    }
}

TEST(LayerBlocks, OffsetsWhereTheLayoutPadsOrPacks) {
    // A bool takes a four-byte word in std140, so the flag at 52 is followed by the next one at
    // 56. A one-byte C++ bool would not match the shader.
    EXPECT_EQ(offsetof(CircleEvaluatedPropsUBO, u_scale_with_map), 52u);
    EXPECT_EQ(offsetof(CircleEvaluatedPropsUBO, u_pitch_with_map), 56u);
    EXPECT_EQ(offsetof(LineSDFDrawableUBO, u_ratio), 88u);
    EXPECT_EQ(offsetof(LineSDFDrawableUBO, u_floorwidth_t), 116u);
    // A two-vector takes 8 bytes, which puts u_fade at 48 + 8 = 56.
    EXPECT_EQ(offsetof(LinePatternTilePropsUBO, u_texsize), 48u);
    EXPECT_EQ(offsetof(CustomSymbolIconDrawableUBO, u_scale_with_map), 84u);
    EXPECT_EQ(offsetof(CustomSymbolIconDrawableUBO, u_pitch_with_map), 88u);
    EXPECT_EQ(offsetof(CustomSymbolIconDrawableUBO, u_aspect_ratio), 96u);
    EXPECT_EQ(offsetof(DebugUBO, u_overlay_scale), 80u);
    EXPECT_EQ(offsetof(LinePatternTilePropsUBO, u_fade), 56u);
    // The last word of the block: 92 + 4 gives the size of 96 in the table, with no tail left to
    // pad.
    EXPECT_EQ(offsetof(FillPatternDrawableUBO, u_opacity_t), 92u);
    EXPECT_EQ(offsetof(BackgroundPatternPropsUBO, u_opacity), 60u);
    EXPECT_EQ(offsetof(RasterEvaluatedPropsUBO, u_tl_parent), 16u);
    EXPECT_EQ(offsetof(RasterEvaluatedPropsUBO, u_contrast_factor), 52u);
    // Ends the block as well, at 28 + 4 = 32.
    EXPECT_EQ(offsetof(HillshadePrepareTilePropsUBO, u_maxzoom), 28u);
    EXPECT_EQ(offsetof(HillshadeTilePropsUBO, u_light), 8u);
    // The first 64 bytes are as long as a four-by-four matrix of floats, and the scale comes right
    // after them.
    EXPECT_EQ(offsetof(HeatmapDrawableUBO, u_extrude_scale), 64u);
    EXPECT_EQ(offsetof(HeatmapDrawableUBO, u_radius_t), 72u);
    EXPECT_EQ(offsetof(HeatmapEvaluatedPropsUBO, u_intensity), 8u);
    EXPECT_EQ(offsetof(HeatmapTexturePropsUBO, u_opacity), 64u);
    // The shader text is searched with its indentation, precision and line end, so that a
    // different type or precision fails even where the offset stays the same.
    EXPECT_NE(std140::declaration<HeatmapDrawableUBO>().find("    highp float u_extrude_scale;\n"),
              std::string::npos);
    EXPECT_NE(std140::declaration<CircleEvaluatedPropsUBO>().find("    mediump float u_radius;\n"),
              std::string::npos);
    // The symbol flags are consecutive words after the two texture sizes.
    EXPECT_EQ(offsetof(SymbolDrawableUBO, u_texsize_icon), 200u);
    EXPECT_EQ(offsetof(SymbolDrawableUBO, u_is_text_prop), 208u);
    EXPECT_EQ(offsetof(SymbolDrawableUBO, u_is_size_feature_constant), 224u);
    // The final float ends at 252 + 4 = 256, the full size of the block.
    EXPECT_EQ(offsetof(SymbolDrawableUBO, u_halo_blur_t), 252u);
    EXPECT_EQ(offsetof(SymbolTilePropsUBO, u_is_halo), 4u);
    EXPECT_EQ(offsetof(SymbolTilePropsUBO, u_gamma_scale), 8u);
    // The pad fills bytes 44 to 47, so the colour after it starts at 48, a multiple of 16. Without
    // the pad a plain struct could place it at 44, where the shader does not look.
    EXPECT_EQ(offsetof(SymbolEvaluatedPropsUBO, props_pad1), 44u);
    EXPECT_EQ(offsetof(SymbolEvaluatedPropsUBO, u_icon_fill_color), 48u);
    EXPECT_EQ(offsetof(SymbolEvaluatedPropsUBO, u_icon_halo_blur), 88u);
    EXPECT_EQ(offsetof(CollisionTilePropsUBO, u_overscale_factor), 8u);
    EXPECT_NE(std140::declaration<SymbolTilePropsUBO>().find("    bool u_is_text;\n"), std::string::npos);
}
