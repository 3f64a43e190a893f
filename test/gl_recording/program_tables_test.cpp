/*
 * Checks the static tables that describe the shader families, with their numbers, names,
 * attributes, samplers and uniform blocks, and how the families enter a shader registry. The first
 * test walks a tuple of family types and applies the same rules to each, the second pins single
 * entries, and the last registers the groups twice into one registry to see the second attempt
 * refused.
 */
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/program_tables.hpp>
#include <vlr/gl/shader_group_gl.hpp>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

using namespace vlr::gl;

namespace {

using AllFamilies =
    std::tuple<families::BackgroundShader, families::BackgroundPatternShader, families::CircleShader,
               families::CollisionBoxShader, families::CollisionCircleShader, families::CustomGeometryShader,
               families::CustomSymbolIconShader, families::DebugShader, families::FillShader,
               families::FillOutlineShader, families::FillPatternShader, families::FillOutlinePatternShader,
               families::FillOutlineTriangulatedShader, families::FillExtrusionShader,
               families::FillExtrusionPatternShader, families::HeatmapShader, families::HeatmapTextureShader,
               families::HillshadePrepareShader, families::HillshadeShader, families::LineShader,
               families::LineGradientShader, families::LinePatternShader, families::LineSDFShader,
               families::LocationIndicatorShader, families::LocationIndicatorTexturedShader,
               families::RasterShader, families::SymbolIconShader, families::SymbolSDFShader,
               families::SymbolTextAndIconShader>;

} // namespace

TEST(GLProgramTables, EveryFamilyHasItsOwnNumberAndFixedBindingPoints) {
    std::set<std::uint32_t> numbers;
    std::set<std::string> names;
    // The tuple only carries types: a fold over the comma operator passes its default-made
    // elements to a generic lambda, which uses nothing but the decltype of each.
    std::apply(
        [&](auto... family) {
            (
                [&](auto f) {
                    using F = decltype(f);
                    // A set drops duplicates, so the size checks after the walk fail if two
                    // families share a number or a name.
                    numbers.insert(F::number);
                    names.insert(std::string(F::name));
                    // The first matching case wins. LineSDFShader expects a_pos_normal and
                    // SymbolSDFShader a_pos_offset, while CustomSymbolIconShader does not begin
                    // with "Symbol" and so expects a_pos.
                    EXPECT_EQ(F::attributes.front().name,
                              F::name == "FillOutlineTriangulatedShader" || F::name.substr(0, 4) == "Line"
                                  ? std::string_view("a_pos_normal")
                              : F::name.substr(0, 6) == "Symbol" ? std::string_view("a_pos_offset")
                                                                 : std::string_view("a_pos"))
                        << F::name;
                    for (const auto& block : F::uniformBlocks) {
                        EXPECT_EQ(block.index, block.binding) << F::name << " " << block.name;
                    }
                }(family),
                ...);
        },
        AllFamilies{});
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(numbers.size(), 29u);
    // Numbers do not follow the order of the tuple: LineSDFShader stands before
    // LocationIndicatorShader there but has the larger number.
    EXPECT_EQ(families::LineSDFShader::number, 27u);
    EXPECT_EQ(families::LocationIndicatorShader::number, 25u);
    EXPECT_EQ(families::SymbolTextAndIconShader::number, 31u);
}

TEST(GLProgramTables, SamplersAndAttributeSlots) {
    EXPECT_EQ(families::HeatmapTextureShader::textures[0].name, "u_image");
    EXPECT_EQ(families::HeatmapTextureShader::textures[1].name, "u_color_ramp");
    EXPECT_EQ(families::HeatmapTextureShader::textures[1].index, 1u);
    EXPECT_EQ(families::SymbolTextAndIconShader::textures[1].name, "u_texture_icon");
    EXPECT_EQ(families::RasterShader::textures[1].index, 0u) << "both raster samplers sample slot 0";
    EXPECT_TRUE(families::FillShader::textures.empty());
    // Location 3 of the fill-extrusion family feeds slot 4.
    EXPECT_EQ(families::FillExtrusionShader::attributes[3].name, "a_height");
    // The position in the table and the slot differ here, so code that needs the slot must read
    // index and not count entries.
    EXPECT_EQ(families::FillExtrusionShader::attributes[3].index, 4u);
    EXPECT_EQ(families::DebugShader::uniformBlocks.front().binding, 3u);
}

TEST(GLProgramTables, RegistrationTakesTheSymbolAndCollisionFamiliesOnceEach) {
    vlr::gfx::ShaderRegistry registry;
    const vlr::ProgramParameters parameters(false, 1.0f);
    registerShaderGroups(registry, parameters);
    for (const char* name :
         {"CollisionBoxShader", "CollisionCircleShader", "SymbolIconShader", "SymbolSDFShader",
          "SymbolTextAndIconShader", "BackgroundShader", "RasterShader"}) {
        EXPECT_TRUE(registry.getShaderGroup(name)) << name;
    }
    try {
        // The registry still holds the groups of the first call, and the expected message shows
        // that BackgroundShader is the one refused.
        registerShaderGroups(registry, parameters);
        // Reached only if the call above returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "a second registration into one registry throws";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to register BackgroundShader with shader registry!");
    }
}
