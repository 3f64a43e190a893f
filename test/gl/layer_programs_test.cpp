/*
 * Links the GL programs of the layer families and holds each one against the C++ tables that
 * describe it, asking the driver rather than the shader source. Templates over a family derive
 * sets of defines from its attribute table, build one program per set, and compare the linked
 * uniform blocks with the std140 records. The remaining tests build single programs without
 * defines and check which driver location each sampler entry and vertex attribute slot resolves
 * to. Nothing is drawn: the checks are queries on linked programs, and they need the backend's
 * context to be current.
 */
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gl/background_programs.hpp>
#include <vlr/gl/circle_program.hpp>
#include <vlr/gl/collision_programs.hpp>
#include <vlr/gl/custom_drawable_programs.hpp>
#include <vlr/gl/debug_program.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/fill_extrusion_programs.hpp>
#include <vlr/gl/fill_programs.hpp>
#include <vlr/gl/heatmap_programs.hpp>
#include <vlr/gl/hillshade_programs.hpp>
#include <vlr/gl/line_programs.hpp>
#include <vlr/gl/location_indicator_programs.hpp>
#include <vlr/gl/raster_program.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/gl/symbol_programs.hpp>
#include <vlr/shaders/background_layer_ubo.hpp>
#include <vlr/shaders/circle_layer_ubo.hpp>
#include <vlr/shaders/collision_layer_ubo.hpp>
#include <vlr/shaders/custom_drawable_ubo.hpp>
#include <vlr/shaders/debug_ubo.hpp>
#include <vlr/shaders/fill_extrusion_layer_ubo.hpp>
#include <vlr/shaders/fill_layer_ubo.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>
#include <vlr/shaders/location_indicator_ubo.hpp>
#include <vlr/shaders/raster_layer_ubo.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>

#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <set>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::shaders;

namespace {

// The defines that make a paint property of a family a uniform, one per property.
template <class Family> std::vector<std::string> uniformDefines() {
    // Attributes that carry geometry or placement rather than a paint property. A name missing
    // here counts as a paint property and gets a define, so a new geometry attribute of a family
    // has to be added to the set.
    static const std::set<std::string> geometry{
        "a_pos",         "a_pos_normal",    "a_data",         "a_texture_pos", "a_pos_offset",
        "a_pixeloffset", "a_projected_pos", "a_fade_opacity", "a_anchor_pos",  "a_extrude",
        "a_placed",      "a_shift",         "a_uv",           "a_tex",         "a_normal_ed"};
    std::vector<std::string> defines;
    for (const auto& attribute : Family::attributes) {
        const std::string name(attribute.name);
        if (geometry.count(name) == 0) {
            // Dropping the two characters "a_" leaves the property's name: an attribute "a_color"
            // would give "#define HAS_UNIFORM_u_color". The line break ends the directive, so
            // several defines can be joined into one string.
            defines.push_back("#define HAS_UNIFORM_u_" + name.substr(2) + "\n");
        }
    }
    return defines;
}

// No property as a uniform, each one alone, and all of them.
template <class Family> std::vector<std::string> variantDefines() {
    // With n properties this gives n + 2 variants when n is above one: three properties make five,
    // namely none, three single ones and all together. One property gives two variants, and a
    // family without any gives just the empty one.
    const std::vector<std::string> single = uniformDefines<Family>();
    std::vector<std::string> variants{std::string()};
    std::string all;
    for (const std::string& define : single) {
        variants.push_back(define);
        all += define;
    }
    // With a single property the joined string equals the variant already in the list, and with
    // none it equals the empty one, so adding it would only link the same program twice.
    if (single.size() > 1) {
        variants.push_back(all);
    }
    return variants;
}

// Builds one variant from the family's static tables. The name of the first attribute is passed on
// its own as well, so the attribute table must not be empty. Callers have to expect both an
// exception and a null result; checkFamily handles the two separately.
template <class Family>
std::shared_ptr<gl::ShaderProgramGL> build(gl::Context& context, const std::string& defines, bool overdraw) {
    ProgramParameters parameters(overdraw, 1.0f);
    parameters.setProgramID(Family::number);
    const std::string first(Family::attributes.front().name);
    return gl::ShaderProgramGL::create(context, parameters, first, Family::uniformBlocks, Family::textures,
                                       Family::attributes, Family::vertex, Family::fragment, defines);
}

// The driver's size of the block and offset of each member against the record's.
template <class Block> bool expectLayout(std::uint32_t program, const std::string& family) {
    // The block is looked up by the record's own name, so the C++ name and the GLSL block name
    // must stay identical. A false return is no failure in itself: checkFamily counts the blocks
    // found and judges the sum.
    const std::string name(Block::name);
    const GLuint index = platform::glGetUniformBlockIndex(program, name.c_str());
    if (index == GL_INVALID_INDEX) {
        return false; // this variant reads nothing of the block
    }
    GLint size = 0;
    platform::glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // The sizes must match exactly, so a record has to include any padding at its end that the
    // driver counts as part of the block.
    EXPECT_EQ(static_cast<std::size_t>(size), sizeof(Block)) << family << " " << name;
    // The offsets are computed from the field list, in its order, so fields[i] and offsets[i]
    // describe the same member. Comparing them with the driver's offsets catches a field that is
    // swapped, missing or of the wrong type even where the total size still agrees.
    const auto offsets = std140::offsetsOf(Block::fields);
    for (std::size_t i = 0; i < Block::fields.size(); ++i) {
        const std::string member(Block::fields[i].name);
        const char* names[] = {member.c_str()};
        // Starts as the invalid index, so a query that writes nothing fails the check below
        // instead of passing with a leftover value.
        GLuint memberIndex = GL_INVALID_INDEX;
        QOpenGLExtraFunctions* functions = QOpenGLContext::currentContext()->extraFunctions();
        // The member is asked for by its bare name, which is how GL names members of a block
        // declared without an instance name. In a std140 block that is active, members the shader
        // doesn't read still count as active, so each field must be found.
        functions->glGetUniformIndices(program, 1, names, &memberIndex);
        EXPECT_NE(memberIndex, GL_INVALID_INDEX) << family << " " << name << "." << member;
        // No real offset is -1, and the cast turns it into the largest size_t. If the member was
        // not found, the next query writes nothing and this value makes the offset check fail too.
        GLint offset = -1;
        functions->glGetActiveUniformsiv(program, 1, &memberIndex, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(static_cast<std::size_t>(offset), offsets[i]) << family << " " << name << "." << member;
    }
    return true;
}

// Runs the variants of a family with and without overdraw, so a family with three properties links
// ten programs. Blocks are the records its shaders may read; at least one must be given, since the
// sum over an empty pack does not compile.
template <class Family, class... Blocks> void checkFamily(gl::Context& context) {
    const std::string family(Family::name);
    for (const bool overdraw : {false, true}) {
        for (const std::string& defines : variantDefines<Family>()) {
            std::shared_ptr<gl::ShaderProgramGL> program;
            // A variant that fails to build is recorded together with its defines and the loop
            // goes on, so one run reports the other broken variants as well.
            try {
                program = build<Family>(context, defines, overdraw);
            } catch (const std::exception& error) {
                ADD_FAILURE() << family << " with \"" << defines << "\": " << error.what();
                continue;
            }
            // A fatal assertion returns from this function only: the rest of this family is
            // skipped, while the calling test continues with the next family.
            ASSERT_TRUE(program) << family;
            // Adding the results, rather than joining them with a logical or, evaluates the layout
            // check for each block; an or would stop at the first block found. The sum is the
            // number of blocks this variant has.
            const int found = (int(expectLayout<Blocks>(program->getGLProgramID(), family)) + ...);
            // Every variant draws with its per-drawable block at least.
            EXPECT_GE(found, 1) << family;
        }
    }
    // Asked once after the variants, so an error raised by any of the queries above is reported
    // under this family's name.
    EXPECT_EQ(gl::glErrors(), "") << family;
}

} // namespace

// Each call pairs a family with the records of its blocks. Only listed blocks are compared, so a
// block added to a shader needs its record added here to be covered; the order of the records does
// not matter.
TEST(GLLayerPrograms, EveryFamilyLinksWithAndWithoutUniformPropertiesAndMatchesItsBlocks) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    checkFamily<gl::BackgroundProgram, BackgroundDrawableUBO, BackgroundPropsUBO>(context);
    checkFamily<gl::BackgroundPatternProgram, GlobalPaintParamsUBO, BackgroundPatternDrawableUBO,
                BackgroundPatternPropsUBO>(context);
    checkFamily<gl::CircleProgram, GlobalPaintParamsUBO, CircleDrawableUBO, CircleEvaluatedPropsUBO>(context);
    checkFamily<gl::FillProgram, FillDrawableUBO, FillEvaluatedPropsUBO>(context);
    checkFamily<gl::FillOutlineProgram, GlobalPaintParamsUBO, FillOutlineDrawableUBO, FillEvaluatedPropsUBO>(
        context);
    checkFamily<gl::FillPatternProgram, GlobalPaintParamsUBO, FillPatternDrawableUBO, FillPatternTilePropsUBO,
                FillEvaluatedPropsUBO>(context);
    checkFamily<gl::FillOutlinePatternProgram, GlobalPaintParamsUBO, FillOutlinePatternDrawableUBO,
                FillOutlinePatternTilePropsUBO, FillEvaluatedPropsUBO>(context);
    checkFamily<gl::FillOutlineTriangulatedProgram, GlobalPaintParamsUBO, FillOutlineTriangulatedDrawableUBO,
                FillEvaluatedPropsUBO>(context);
    checkFamily<gl::LineProgram, GlobalPaintParamsUBO, LineDrawableUBO, LineEvaluatedPropsUBO>(context);
    checkFamily<gl::LineGradientProgram, GlobalPaintParamsUBO, LineGradientDrawableUBO,
                LineEvaluatedPropsUBO>(context);
    checkFamily<gl::LinePatternProgram, GlobalPaintParamsUBO, LinePatternDrawableUBO, LinePatternTilePropsUBO,
                LineEvaluatedPropsUBO>(context);
    checkFamily<gl::LineSDFProgram, GlobalPaintParamsUBO, LineSDFDrawableUBO, LineSDFTilePropsUBO,
                LineEvaluatedPropsUBO>(context);
    checkFamily<gl::RasterProgram, RasterDrawableUBO, RasterEvaluatedPropsUBO>(context);
    checkFamily<gl::HeatmapProgram, HeatmapDrawableUBO, HeatmapEvaluatedPropsUBO>(context);
    checkFamily<gl::HeatmapTextureProgram, GlobalPaintParamsUBO, HeatmapTexturePropsUBO>(context);
    checkFamily<gl::HillshadePrepareProgram, HillshadePrepareDrawableUBO, HillshadePrepareTilePropsUBO>(
        context);
    checkFamily<gl::HillshadeProgram, HillshadeDrawableUBO, HillshadeTilePropsUBO,
                HillshadeEvaluatedPropsUBO>(context);
    checkFamily<gl::CollisionBoxProgram, GlobalPaintParamsUBO, CollisionDrawableUBO, CollisionTilePropsUBO>(
        context);
    checkFamily<gl::CollisionCircleProgram, GlobalPaintParamsUBO, CollisionDrawableUBO,
                CollisionTilePropsUBO>(context);
    checkFamily<gl::SymbolIconProgram, GlobalPaintParamsUBO, SymbolDrawableUBO, SymbolTilePropsUBO,
                SymbolEvaluatedPropsUBO>(context);
    checkFamily<gl::SymbolSDFProgram, GlobalPaintParamsUBO, SymbolDrawableUBO, SymbolTilePropsUBO,
                SymbolEvaluatedPropsUBO>(context);
    checkFamily<gl::SymbolTextAndIconProgram, GlobalPaintParamsUBO, SymbolDrawableUBO, SymbolTilePropsUBO,
                SymbolEvaluatedPropsUBO>(context);
    checkFamily<gl::DebugProgram, DebugUBO>(context);
    checkFamily<gl::CustomGeometryProgram, CustomGeometryDrawableUBO>(context);
    checkFamily<gl::CustomSymbolIconProgram, CustomSymbolIconDrawableUBO>(context);
    checkFamily<gl::FillExtrusionProgram, FillExtrusionDrawableUBO, FillExtrusionTilePropsUBO,
                FillExtrusionPropsUBO>(context);
    checkFamily<gl::FillExtrusionPatternProgram, GlobalPaintParamsUBO, FillExtrusionDrawableUBO,
                FillExtrusionTilePropsUBO, FillExtrusionPropsUBO>(context);
    checkFamily<gl::LocationIndicatorProgram, LocationIndicatorDrawableUBO>(context);
    checkFamily<gl::LocationIndicatorTexturedProgram, LocationIndicatorDrawableUBO>(context);
}

TEST(GLLayerPrograms, TheRasterFamilysTwoSamplersBothReadTheFirstTexture) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    const auto program = build<gl::RasterProgram>(backend.context(), "", false);
    ASSERT_TRUE(program);
    // This must hold before the location is dereferenced in the next statement.
    ASSERT_TRUE(program->getSamplerLocation(0));
    EXPECT_EQ(static_cast<GLint>(*program->getSamplerLocation(0)),
              platform::glGetUniformLocation(program->getGLProgramID(), "u_image1"));
    // The second entry has no location of its own.
    EXPECT_FALSE(program->getSamplerLocation(1));
    // Both programs are built before the first pass, and the list keeps them alive until the loop
    // ends.
    for (const auto& family : {build<gl::HillshadePrepareProgram>(backend.context(), "", false),
                               build<gl::HillshadeProgram>(backend.context(), "", false)}) {
        ASSERT_TRUE(family);
        EXPECT_EQ(static_cast<GLint>(*family->getSamplerLocation(0)),
                  platform::glGetUniformLocation(family->getGLProgramID(), "u_image"));
        const auto& attributes = family->getVertexAttributes();
        ASSERT_TRUE(attributes.get(1)) << "a_texture_pos is active";
        EXPECT_EQ(attributes.get(1)->getIndex(), 1);
    }
}

// Every symbol and collision program reads all its blocks, and its property attributes feed the
// drawable's slots of its table.
TEST(GLLayerPrograms, SymbolAndCollisionProgramsBindTheirBlocksSamplersAndSlots) {
    // Declared before the programs, so it is destroyed after them and their GL objects are
    // released while the context still exists.
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    const auto sdf = build<gl::SymbolSDFProgram>(context, "", false);
    const auto textAndIcon = build<gl::SymbolTextAndIconProgram>(context, "", false);
    const auto icon = build<gl::SymbolIconProgram>(context, "", false);
    const auto box = build<gl::CollisionBoxProgram>(context, "", false);
    const auto circle = build<gl::CollisionCircleProgram>(context, "", false);
    for (const auto& program : {sdf, textAndIcon, icon}) {
        ASSERT_TRUE(program);
        for (const char* block :
             {"GlobalPaintParamsUBO", "SymbolDrawableUBO", "SymbolTilePropsUBO", "SymbolEvaluatedPropsUBO"}) {
            EXPECT_NE(platform::glGetUniformBlockIndex(program->getGLProgramID(), block), GL_INVALID_INDEX)
                << block;
        }
        EXPECT_TRUE(program->getSamplerLocation(0));
    }
    // The counterpart of the check below: of these two programs, only the text-and-icon one
    // resolves a second sampler entry.
    EXPECT_FALSE(sdf->getSamplerLocation(1));
    ASSERT_TRUE(textAndIcon->getSamplerLocation(1));
    EXPECT_EQ(static_cast<GLint>(*textAndIcon->getSamplerLocation(1)),
              platform::glGetUniformLocation(textAndIcon->getGLProgramID(), "u_texture_icon"));

    // A slot is a position in the drawable's attribute table, a location is the index the linked
    // shader uses. The pointer is borrowed from the shared pointers above, which live until the
    // end of the test.
    struct Slot {
        const gl::ShaderProgramGL* program;
        std::size_t slot;
        int location;
    };
    // The SDF program's fill colour at location 5 feeds slot 6; the text-and-icon program has no
    // pixel offset, so its projected position at location 2 feeds slot 3.
    for (const Slot& expected : {Slot{sdf.get(), 0, 0}, Slot{sdf.get(), 2, 2}, Slot{sdf.get(), 6, 5},
                                 Slot{sdf.get(), 5, 7}, Slot{sdf.get(), 9, 9}, Slot{textAndIcon.get(), 3, 2},
                                 Slot{textAndIcon.get(), 4, 3}, Slot{textAndIcon.get(), 6, 4},
                                 Slot{icon.get(), 5, 5}, Slot{box.get(), 4, 4}, Slot{circle.get(), 3, 3}}) {
        // The lookup goes by slot and yields the location. Slot 5 of the SDF program must give 7
        // while slot 6 gives 5, so the two numbers are not interchangeable and do not even rise
        // together.
        const auto& attribute = expected.program->getVertexAttributes().get(expected.slot);
        ASSERT_TRUE(attribute) << "slot " << expected.slot;
        EXPECT_EQ(attribute->getIndex(), expected.location) << "slot " << expected.slot;
    }
    // The absent attribute leaves a gap in the table: slot 3 keeps its meaning although the
    // location feeding it moves down to 2.
    EXPECT_FALSE(textAndIcon->getVertexAttributes().get(2)) << "no pixel offset";
    for (const auto& program : {box, circle}) {
        ASSERT_TRUE(program);
        EXPECT_NE(platform::glGetUniformBlockIndex(program->getGLProgramID(), "GlobalPaintParamsUBO"),
                  GL_INVALID_INDEX);
        // Since 0 is the expected answer, the start value must differ from it, or a query that
        // failed would pass.
        GLint binding = -1;
        platform::glGetActiveUniformBlockiv(
            program->getGLProgramID(),
            platform::glGetUniformBlockIndex(program->getGLProgramID(), "GlobalPaintParamsUBO"),
            GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, 0) << "the global block keeps point 0 unlisted";
        EXPECT_FALSE(program->getSamplerLocation(0));
    }
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLLayerPrograms, TheHeatmapColourPassSamplesTheDensityThenTheRamp) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    const auto program = build<gl::HeatmapTextureProgram>(backend.context(), "", false);
    ASSERT_TRUE(program);
    const struct {
        std::size_t entry;
        const char* sampler;
    } cases[] = {{0, "u_image"}, {1, "u_color_ramp"}};
    // Comparing each entry with the uniform of that name checks the order; testing only that both
    // locations exist would also pass with the two swapped.
    for (const auto& c : cases) {
        ASSERT_TRUE(program->getSamplerLocation(c.entry)) << c.sampler;
        EXPECT_EQ(static_cast<GLint>(*program->getSamplerLocation(c.entry)),
                  platform::glGetUniformLocation(program->getGLProgramID(), c.sampler));
    }
    // A data-driven weight and radius come per vertex, at their slots.
    const auto kernels = build<gl::HeatmapProgram>(backend.context(), "", false);
    // Built without defines, so weight and radius are not turned into uniforms and remain vertex
    // attributes. Slot and location coincide here, 1 with 1 and 2 with 2, unlike in the symbol
    // programs.
    ASSERT_TRUE(kernels);
    for (const std::size_t slot : {1u, 2u}) {
        ASSERT_TRUE(kernels->getVertexAttributes().get(slot)) << slot;
        EXPECT_EQ(kernels->getVertexAttributes().get(slot)->getIndex(), static_cast<int>(slot));
    }
}
