#include <vlr/gl/shader_group_gl.hpp>

#include <vlr/gl/background_programs.hpp>
#include <vlr/gl/circle_program.hpp>
#include <vlr/gl/collision_programs.hpp>
#include <vlr/gl/custom_drawable_programs.hpp>
#include <vlr/gl/debug_program.hpp>
#include <vlr/gl/fill_extrusion_programs.hpp>
#include <vlr/gl/fill_programs.hpp>
#include <vlr/gl/heatmap_programs.hpp>
#include <vlr/gl/hillshade_programs.hpp>
#include <vlr/gl/line_programs.hpp>
#include <vlr/gl/location_indicator_programs.hpp>
#include <vlr/gl/raster_program.hpp>
#include <vlr/gl/symbol_programs.hpp>

namespace vlr::gl {

namespace {

template <class... Families>
void registerFamilies(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) {
    (registerShaderGroup<Families>(registry, parameters, Families::number), ...);
}

} // namespace

void registerShaderGroups(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) {
    // Each family registers here, with its number, as its GLSL sources are added.
    registerFamilies<BackgroundProgram, BackgroundPatternProgram, CircleProgram, CollisionBoxProgram,
                     CollisionCircleProgram, CustomGeometryProgram, CustomSymbolIconProgram, DebugProgram,
                     FillProgram, FillOutlineProgram, FillPatternProgram, FillOutlinePatternProgram,
                     FillOutlineTriangulatedProgram, FillExtrusionProgram, FillExtrusionPatternProgram,
                     HeatmapProgram, HeatmapTextureProgram, HillshadePrepareProgram, HillshadeProgram,
                     LineProgram, LineGradientProgram, LinePatternProgram, LineSDFProgram,
                     LocationIndicatorProgram, LocationIndicatorTexturedProgram, RasterProgram,
                     SymbolIconProgram, SymbolSDFProgram, SymbolTextAndIconProgram>(registry, parameters);
}

} // namespace vlr::gl
