/*
 * Checks which uniform blocks the symbol and collision layer tweakers write for given alignments,
 * placements, cameras and style values. The symbol tests share a fixture that evaluates a style
 * layer at zoom 10.5, builds a camera, puts drawables with symbol records into one tile layer
 * group and runs the tweaker over it. The bytes are then read back from the drawables' and the
 * group's uniform slots and compared with matrices and factors worked out in the tests. The symbol
 * tests need both the layer and the camera before the tweaker runs, since it takes its properties
 * from one and its paint parameters from the other.
 */
#include "layer_test_frame.hpp"
#include "renderer/stub_tile.hpp"
#include "style/model/layers/layer_test_util.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/renderer/layers/collision_layer_tweaker.hpp>
#include <vlr/renderer/layers/symbol_drawable_data.hpp>
#include <vlr/renderer/layers/symbol_layer_tweaker.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/shaders/collision_layer_ubo.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

using namespace vlr;
using namespace vlr::shaders;
using style::AlignmentType;
using style::SymbolPlacementType;
using vlr::test::setJSON;

namespace {

constexpr double pi = std::numbers::pi;
const OverscaledTileID tileID(10, 0, 10, 512, 512);

using JSON = std::map<std::string, std::string>;

// A matrix from its sixteen values in column order.
mat4 columns(std::array<double, 16> values) {
    // Elements 0 to 3 are the first column, so a translation sits in elements 12 and 13.
    mat4 m;
    for (std::size_t i = 0; i < 16; ++i) {
        m[i] = values[i];
    }
    return m;
}

// The right-hand matrix acts on a point first: product(toClip, plane) takes a tile point into the
// label plane and from there to clip space.
mat4 product(const mat4& a, const mat4& b) {
    mat4 result;
    matrix::multiply(result, a, b);
    return result;
}

mat4 scaling(double x, double y) {
    return columns({x, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

mat4 translation(double x, double y) {
    return columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
}

// The blocks hold floats and are mostly compared exactly, so an expected matrix is multiplied out
// in double and rounded once, here at the end. Rounding the factors earlier could change the last
// bit and fail the comparison.
std::array<float, 16> floats(const mat4& m) {
    std::array<float, 16> result{};
    for (std::size_t i = 0; i < 16; ++i) {
        result[i] = static_cast<float>(m[i]);
    }
    return result;
}

// A single triangle is enough, as the tests look at uniforms and draw nothing. The builder is
// local, so the drawable is moved out of it before the builder goes away.
gfx::UniqueDrawable drawableOf(gfx::Context& context) {
    auto builder = context.createDrawableBuilder("symbol");
    builder->addVertices({{0, 0}, {1, 0}, {0, 1}}, 0, 3);
    builder->flush(context);
    return std::move(builder->takeDrawables().front());
}

// A bucket with nothing to draw: the tweaker only asks that the drawable has one.
class EmptyBucket final : public Bucket {
public:
    void upload() override {}
    bool hasData() const override { return false; }
};

// Apart from the collision test, which brings its own tweaker, a test calls makeLayer and
// setCamera in either order, then addSymbol, then apply. Until those two have run, tweaker and
// parameters are null and apply would dereference them.
class SymbolTweakerTest : public ::testing::Test {
protected:
    SymbolTweakerTest()
        : stubTile(tileID)
        , renderTile(tileID.toUnwrapped(), stubTile) {}

    // A camera over the tile's centre at zoom 10.5, pitched by the given degrees.
    void setCamera(double pitchDegrees, double bearingDegrees = 0) {
        // The state takes radians, while the tests and their expected cosines start from degrees.
        frame.state.setPitch(pitchDegrees * pi / 180);
        frame.state.setBearing(bearingDegrees * pi / 180);
        // The transform is built anew after the angles are set, and the parameters after the
        // transform they are given. A later change to frame.state therefore needs another
        // setCamera call before the tweaker or tileMatrix is used.
        transform = std::make_unique<TransformParameters>(frame.state);
        parameters = std::make_unique<PaintParameters>(frame.backend.getContext(), 1.0f, frame.backend,
                                                       MapMode::Continuous, 0, TimePoint(), *transform,
                                                       frame.staticData, 0);
        // A target 512 pixels wide spans two clip units, so a pixel is 2/512 of a unit; y is
        // negative because pixels count downwards. The collision test's extrusion scales start
        // from these numbers.
        parameters->pixelsToGLUnits = {2.0f / 512, -2.0f / 512};
    }

    // A property that fails to parse is reported by name and the test goes on, so an error here
    // may explain later mismatches.
    void makeLayer(const JSON& paint, const JSON& layout = {}) {
        style = std::make_shared<style::SymbolLayer>("symbol", "source");
        for (const auto& [name, value] : paint) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        for (const auto& [name, value] : layout) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        // The layer's implementation is fetched only after the properties are set, so that it
        // reflects them.
        auto impl = std::static_pointer_cast<const style::SymbolLayerImpl>(style->baseImpl);
        const EvaluationParameters evaluation(10.5f);
        // Evaluated at 10.5, the zoom the frame is created with, so constants and zoom factors
        // belong to the same view.
        evaluated = std::make_shared<const EvaluatedSymbolLayer>(
            impl, style->impl().paint.untransitioned().evaluate(evaluation));
        tweaker = std::make_shared<SymbolLayerTweaker>("symbol", evaluated);
        const auto& values = static_cast<const EvaluatedSymbolLayer&>(*evaluated).evaluated;
        // In the bucket's order of the binders.
        textBinders = PaintPropertyBinders();
        // The binders are made for the tile's zoom 10, not the camera's 10.5; the distance between
        // the two is what gives a zoom factor such as 0.5.
        textBinders.add(makePaintPropertyBinder<style::TextColor>(values, tileID.overscaledZ));
        textBinders.add(makePaintPropertyBinder<style::TextHaloBlur>(values, tileID.overscaledZ));
        textBinders.add(makePaintPropertyBinder<style::TextHaloColor>(values, tileID.overscaledZ));
        textBinders.add(makePaintPropertyBinder<style::TextHaloWidth>(values, tileID.overscaledZ));
        textBinders.add(makePaintPropertyBinder<style::TextOpacity>(values, tileID.overscaledZ));
        // Assigning an empty set keeps a second makeLayer call from appending to the old binders.
        // The member's address stays the same, which matters because symbol records point to it.
        iconBinders = PaintPropertyBinders();
        iconBinders.add(makePaintPropertyBinder<style::IconColor>(values, tileID.overscaledZ));
        iconBinders.add(makePaintPropertyBinder<style::IconHaloBlur>(values, tileID.overscaledZ));
        iconBinders.add(makePaintPropertyBinder<style::IconHaloColor>(values, tileID.overscaledZ));
        iconBinders.add(makePaintPropertyBinder<style::IconHaloWidth>(values, tileID.overscaledZ));
        iconBinders.add(makePaintPropertyBinder<style::IconOpacity>(values, tileID.overscaledZ));
    }

    // The defaults describe an unmoved viewport-aligned point text without halo. Tests fill this
    // by position, for example {Text, Map, Map, Line}, so a field added in the middle would shift
    // the values after it.
    struct Symbol {
        SymbolType type = SymbolType::Text;
        AlignmentType pitch = AlignmentType::Viewport;
        AlignmentType rotation = AlignmentType::Viewport;
        SymbolPlacementType placement = SymbolPlacementType::Point;
        bool moved = false;
        style::IconTextFitType textFit = style::IconTextFitType::None;
        bool halo = false;
    };

    // The size values are returned for whatever zoom is asked, so a test fixes them directly:
    // {false, false, 0.75f, 0.0f} must come out as u_size_t 0.75. The returned reference is valid
    // until the group is cleared.
    gfx::Drawable& addSymbol(const Symbol& symbol, SymbolSizeValues size = {}) {
        auto drawable = drawableOf(frame.context());
        drawable->setTileID(tileID);
        drawable->tileData().bucket = bucket;
        drawable->tileData().renderTile = &renderTile;
        // Plain and SDF icons share the icon binders. The record holds the address of a fixture
        // member, so the binders must outlive the drawable.
        drawable->setData(std::make_unique<SymbolDrawableData>(
            symbol.type == SymbolType::Text ? &textBinders : &iconBinders, symbol.halo, symbol.moved,
            symbol.type, symbol.pitch, symbol.rotation, symbol.placement, symbol.textFit,
            [size](float) { return size; }));
        // Taken before the pointer is moved into the group; the drawable itself stays where it is
        // on the heap, so the reference remains good.
        gfx::Drawable& result = *drawable;
        group->addDrawable(RenderPass::Translucent, tileID, std::move(drawable));
        return result;
    }

    void apply() { tweaker->apply(*group, *parameters); }

    // The untranslated tile-to-clip matrix of the current camera. It matches u_matrix only for
    // layers with no translation and not in screen space.
    mat4 tileMatrix() const {
        return product(transform->projMatrix, frame.state.matrixFor(tileID.toUnwrapped()));
    }

    // Declared first because the group's initialiser uses its context, and members are initialised
    // in declaration order and destroyed in reverse.
    test::LayerTestFrame frame{10.5};
    // Must stay ahead of renderTile, whose constructor is given this tile.
    test::StubTile stubTile;
    RenderTile renderTile;
    std::shared_ptr<Bucket> bucket = std::make_shared<EmptyBucket>();
    std::unique_ptr<TransformParameters> transform;
    std::unique_ptr<PaintParameters> parameters;
    std::shared_ptr<style::SymbolLayer> style;
    Immutable<EvaluatedLayer> evaluated;
    std::shared_ptr<SymbolLayerTweaker> tweaker;
    PaintPropertyBinders textBinders;
    PaintPropertyBinders iconBinders;
    std::shared_ptr<TileLayerGroup> group = frame.context().createTileLayerGroup(0, 4, "symbol");
};

// The text opacity depends on zoom and feature: its binder of the zoom-10 tile holds the values at
// zooms 10 and 11, so at 10.5 its factor is 0.5.
const JSON textOpacityByZoomAndFeature{
    {"text-opacity", R"(["interpolate", ["linear"], ["zoom"], 10, ["get", "a"], 12, ["get", "b"]])"}};

} // namespace

// The expected matrices are built here from plain scalings and translations, for the four pairs of
// pitch and rotation alignment. One tweaker serves both pitches, so its blocks must also follow
// the change of camera.
TEST_F(SymbolTweakerTest, LabelPlaneAndClipMatricesFollowTheAlignmentsAtPitch0And45) {
    makeLayer(textOpacityByZoomAndFeature);
    const double width = 512;
    const double height = 512;
    // Tile units per pixel of the zoom-10 tile at zoom 10.5.
    const double unitsPerPixel = 8192.0 / (std::exp2(0.5) * 512);
    // About 11.31, that is 8192 / (1.4142 * 512). It is narrowed to float before it enters the
    // matrices, as the exact comparison below can tell the two roundings apart.
    const auto ptu = static_cast<float>(unitsPerPixel);

    for (const double pitch : {0.0, 45.0}) {
        setCamera(pitch);
        const mat4 tile = tileMatrix();
        // The distance in pixels at which the 512-pixel height fills the field of view: 256 /
        // tan(fov / 2).
        const float cameraToCenter =
            static_cast<float>(height / 2 / std::tan(frame.state.getFieldOfView() / 2));
        struct Case {
            AlignmentType pitchAlignment;
            AlignmentType rotationAlignment;
            mat4 labelPlane;
            mat4 toClip;
            bool rotateSymbol;
            float gammaScale;
        };
        // Clip space to pixels from the upper left corner: clip (0, 0) moves to (1, -1) and scales
        // by (256, -256) to pixel (256, 256), while clip (-1, 1) becomes pixel (0, 0).
        const mat4 viewportPlane =
            product(product(scaling(width / 2, -height / 2), translation(1, -1)), tile);
        // The inverse of the viewport step: pixel (0, 0) stays at 0, moves to (-1, -1) and is
        // flipped to clip (-1, 1), the upper left corner.
        const mat4 viewportToClip =
            product(product(scaling(1, -1), translation(-1, -1)), scaling(2 / width, 2 / height));
        // Only a change of unit: the 8192 units of the tile become about 724 pixels, still lying
        // flat on the map.
        const mat4 mapPlane = scaling(1 / ptu, 1 / ptu);
        const mat4 mapToClip = product(tile, scaling(ptu, ptu));
        // At pitch 0 the cosine is 1 and the gamma is the camera distance itself; at 45 degrees it
        // shrinks to about 0.71 of that.
        const float pitchedGamma = static_cast<float>(std::cos(pitch * pi / 180)) * cameraToCenter;
        // The symbol is rotated separately only when it stands in the viewport but turns with the
        // map. With pitch alignment Map the tile matrix in mapToClip already carries the bearing,
        // and the rotation alignment changes neither matrix.
        const Case cases[] = {
            {AlignmentType::Viewport, AlignmentType::Viewport, viewportPlane, viewportToClip, false, 1.0f},
            {AlignmentType::Viewport, AlignmentType::Map, viewportPlane, viewportToClip, true, 1.0f},
            {AlignmentType::Map, AlignmentType::Viewport, mapPlane, mapToClip, false, pitchedGamma},
            {AlignmentType::Map, AlignmentType::Map, mapPlane, mapToClip, false, pitchedGamma},
        };
        for (const Case& c : cases) {
            // Each case stands alone in the group. Within one pitch the view does not change
            // between cases, yet a drawable new to the tweaker must still get its blocks.
            group->clearDrawables();
            auto& drawable = addSymbol({SymbolType::Text, c.pitchAlignment, c.rotationAlignment},
                                       {false, false, 0.75f, 0.0f});
            apply();
            // Slot 1 of a drawable holds its matrices and factors, slot 2 the properties of its
            // tile.
            const auto block =
                test::blockOf<SymbolDrawableUBO>(test::slotBytes(drawable.getUniformBuffers(), 1));
            const auto tileBlock =
                test::blockOf<SymbolTilePropsUBO>(test::slotBytes(drawable.getUniformBuffers(), 2));
            const std::string what = "pitch " + std::to_string(pitch) + " alignments " +
                                     std::to_string(int(c.pitchAlignment)) +
                                     std::to_string(int(c.rotationAlignment));
            EXPECT_EQ(block.u_matrix, floats(tile)) << what;
            EXPECT_EQ(block.u_label_plane_matrix, floats(c.labelPlane)) << what;
            EXPECT_EQ(block.u_coord_matrix, floats(c.toClip)) << what;
            EXPECT_EQ(block.u_is_text_prop, 1u) << what;
            EXPECT_EQ(block.u_rotate_symbol, c.rotateSymbol ? 1u : 0u) << what;
            EXPECT_EQ(block.u_pitch_with_map, c.pitchAlignment == AlignmentType::Map ? 1u : 0u) << what;
            EXPECT_EQ(block.u_is_size_zoom_constant, 0u) << what;
            EXPECT_EQ(block.u_is_size_feature_constant, 0u) << what;
            EXPECT_EQ(block.u_size_t, 0.75f) << what;
            // (10.5 - 10) / (11 - 10), from the two zooms the opacity binder holds; the text
            // colour is constant, so its factor below is 0.
            EXPECT_EQ(block.u_opacity_t, 0.5f) << what;
            EXPECT_EQ(block.u_fill_color_t, 0.0f) << what;
            EXPECT_EQ(tileBlock.u_is_text, 1u) << what;
            EXPECT_EQ(tileBlock.u_is_halo, 0u) << what;
            EXPECT_EQ(tileBlock.u_gamma_scale, c.gammaScale) << what;
            EXPECT_EQ(tileBlock.tileprops_pad1, 0.0f);
        }
    }
}

// Checks a relation instead of given matrices: going into the label plane and on to clip space
// must equal the tile matrix, whichever way the plane was chosen. The bearing of 35 degrees would
// expose a rotation applied in one matrix but not undone in the other.
TEST_F(SymbolTweakerTest, ClipMatrixUndoesTheLabelPlaneAtAnyBearing) {
    makeLayer({});
    setCamera(30, 35);
    for (const auto pitchAlignment : {AlignmentType::Map, AlignmentType::Viewport}) {
        for (const auto rotationAlignment : {AlignmentType::Map, AlignmentType::Viewport}) {
            group->clearDrawables();
            auto& drawable = addSymbol({SymbolType::Text, pitchAlignment, rotationAlignment});
            apply();
            const auto block =
                test::blockOf<SymbolDrawableUBO>(test::slotBytes(drawable.getUniformBuffers(), 1));
            // The floats of the block are widened again so that the product adds no further
            // rounding of its own.
            mat4 plane;
            mat4 toClip;
            for (std::size_t i = 0; i < 16; ++i) {
                plane[i] = block.u_label_plane_matrix[i];
                toClip[i] = block.u_coord_matrix[i];
            }
            const mat4 roundTrip = product(toClip, plane);
            const mat4 tile = tileMatrix();
            for (std::size_t i = 0; i < 16; ++i) {
                // Both factors were rounded to float, so equality cannot be asked. The tolerance
                // grows with the element: 1e-5 near zero, about 1e-3 for an element of 100.
                EXPECT_NEAR(roundTrip[i], tile[i], 1e-5 * (1 + std::abs(tile[i])))
                    << int(pitchAlignment) << int(rotationAlignment) << " element " << i;
            }
        }
    }
}

TEST_F(SymbolTweakerTest, LinePlacedMovedAndScreenSpaceSymbols) {
    makeLayer({{"text-translate", "[10, -20]"}, {"icon-opacity", R"(["get", "o"])"}},
              {{"symbol-screen-space", "true"}});
    // A pitched camera, so that a screen-space matrix still depending on the camera would differ
    // from the flat one expected below.
    setCamera(45);
    const mat4 identity = columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // Along a line with the map's rotation the vertices are in the label plane already.
    auto& line =
        addSymbol({SymbolType::Text, AlignmentType::Map, AlignmentType::Map, SymbolPlacementType::Line});
    // A point label moved to a variable anchor likewise; an icon only when fitted to its text.
    auto& moved = addSymbol(
        {SymbolType::Text, AlignmentType::Viewport, AlignmentType::Map, SymbolPlacementType::Point, true});
    // Moved like the label before it but without a text fit, so it must keep a label plane of its
    // own. Its size is constant in zoom and feature and has to arrive in u_size.
    auto& unfitted = addSymbol({SymbolType::Icon, AlignmentType::Viewport, AlignmentType::Viewport,
                                SymbolPlacementType::Point, true},
                               {true, true, 0, 1.5f});
    auto& fitted = addSymbol({SymbolType::IconSDF, AlignmentType::Viewport, AlignmentType::Viewport,
                              SymbolPlacementType::Point, true, style::IconTextFitType::Both, true});
    apply();

    const auto block = [](const gfx::Drawable& d) {
        return test::blockOf<SymbolDrawableUBO>(test::slotBytes(d.getUniformBuffers(), 1));
    };
    EXPECT_EQ(block(line).u_label_plane_matrix, floats(identity));
    // The pitch alignment is Map here, so there is no separate rotation; the moved label is
    // upright with map rotation and keeps its flag although its plane is the identity too.
    EXPECT_EQ(block(line).u_rotate_symbol, 0u);
    EXPECT_EQ(block(moved).u_label_plane_matrix, floats(identity));
    EXPECT_EQ(block(moved).u_rotate_symbol, 1u);
    EXPECT_NE(block(unfitted).u_label_plane_matrix, floats(identity));
    EXPECT_EQ(block(fitted).u_label_plane_matrix, floats(identity));

    // In screen space the camera is left out: tile units 0..8192 span the target, shifted by the
    // text's translation; the icons have none.
    const mat4 screen = columns({1.0 / 4096, 0, 0, 0, 0, 1.0 / 4096, 0, 0, 0, 0, -2, 0, -1, 1, -1, 1});
    // The translation counts directly in tile units here. Tile point (0, 0) moves to (10, -20),
    // then to (10, -8212), and lands at clip x 10/4096 - 1 and y 1 - 8212/4096, just below the
    // lower left corner.
    EXPECT_EQ(block(line).u_matrix,
              floats(product(product(screen, translation(0, -8192)), translation(10, -20))));
    // Without a translation, tile point (0, 0) lands at clip (-1, -1) and (8192, 8192) at (1, 1).
    EXPECT_EQ(block(unfitted).u_matrix, floats(product(screen, translation(0, -8192))));

    EXPECT_EQ(block(unfitted).u_is_text_prop, 0u);
    EXPECT_EQ(block(unfitted).u_is_size_zoom_constant, 1u);
    EXPECT_EQ(block(unfitted).u_is_size_feature_constant, 1u);
    EXPECT_EQ(block(unfitted).u_size, 1.5f);
    const auto fittedTile = test::blockOf<SymbolTilePropsUBO>(test::slotBytes(fitted.getUniformBuffers(), 2));
    EXPECT_EQ(fittedTile.u_is_text, 0u);
    EXPECT_EQ(fittedTile.u_is_halo, 1u);
    // The gamma stays 1 despite the 45 degree pitch, since the icon is aligned to the viewport.
    EXPECT_EQ(fittedTile.u_gamma_scale, 1.0f);
}

// Covers the block shared by the whole group, the texture sizes, and which drawables the tweaker
// passes over.
TEST_F(SymbolTweakerTest, EvaluatedBlockTexturesAndSkippedDrawables) {
    makeLayer({{"text-color", R"("red")"},
               {"text-halo-color", R"(["get", "halo"])"},
               {"text-halo-width", "2"},
               {"icon-opacity", "0.5"},
               {"icon-halo-blur", "3"}});
    setCamera(0);
    auto& icon = addSymbol({SymbolType::Icon});
    auto glyphs = frame.context().createTexture2D();
    glyphs->setSize({256, 128});
    auto icons = frame.context().createTexture2D();
    icons->setSize({64, 32});
    // The text gets both textures and the icon only one, so the missing second size can be checked
    // as well.
    auto& text = addSymbol({SymbolType::Text});
    text.setTexture(glyphs, 0);
    text.setTexture(icons, 1);
    icon.setTexture(icons, 0);
    // No symbol record, or no bucket: left untouched.
    auto plain = drawableOf(frame.context());
    plain->setTileID(tileID);
    gfx::Drawable& untouched = *plain;
    group->addDrawable(RenderPass::Translucent, tileID, std::move(plain));
    auto& bucketless = addSymbol({SymbolType::Text});
    bucketless.tileData().bucket = nullptr;
    // Owned by another tweaker: still written.
    auto& owned = addSymbol({SymbolType::Text});
    owned.setLayerTweaker(std::make_shared<SymbolLayerTweaker>("other", evaluated));
    apply();

    // The evaluated properties go once into slot 3 of the group, not into each drawable.
    const auto props = test::blockOf<SymbolEvaluatedPropsUBO>(test::slotBytes(group->getUniformBuffers(), 3));
    EXPECT_EQ(props.u_text_fill_color, (std::array<float, 4>{1, 0, 0, 1}));
    // A value that depends on the feature has no single constant, so the block holds zeros; the
    // other properties carry their constants or, like the opacity of 1, their defaults.
    EXPECT_EQ(props.u_text_halo_color, (std::array<float, 4>{0, 0, 0, 0})) << "an expression";
    EXPECT_EQ(props.u_text_opacity, 1.0f);
    EXPECT_EQ(props.u_text_halo_width, 2.0f);
    EXPECT_EQ(props.u_icon_fill_color, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(props.u_icon_opacity, 0.5f);
    EXPECT_EQ(props.u_icon_halo_blur, 3.0f);
    EXPECT_EQ(test::slotBytes(group->getUniformBuffers(), 3).size(), 96u);

    const auto textBlock = test::blockOf<SymbolDrawableUBO>(test::slotBytes(text.getUniformBuffers(), 1));
    // u_texsize comes from texture 0 and u_texsize_icon from texture 1; where texture 1 is not
    // set, as for the icon below, the size is zero.
    EXPECT_EQ(textBlock.u_texsize, (std::array<float, 2>{256, 128}));
    EXPECT_EQ(textBlock.u_texsize_icon, (std::array<float, 2>{64, 32}));
    const auto iconBlock = test::blockOf<SymbolDrawableUBO>(test::slotBytes(icon.getUniformBuffers(), 1));
    EXPECT_EQ(iconBlock.u_texsize, (std::array<float, 2>{64, 32}));
    EXPECT_EQ(iconBlock.u_texsize_icon, (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(test::slotBytes(untouched.getUniformBuffers(), 1).empty());
    EXPECT_TRUE(test::slotBytes(bucketless.getUniformBuffers(), 1).empty());
    // The three matrices take 3 * 64 = 192 of the 256 bytes, leaving 64 for the other fields.
    EXPECT_EQ(test::slotBytes(owned.getUniformBuffers(), 1).size(), 256u);
    EXPECT_EQ(test::slotBytes(owned.getUniformBuffers(), 2).size(), 16u);
    // Applying to a group with drawables uses up the pending change of properties.
    EXPECT_FALSE(tweaker->propertiesUpdated());
}

TEST_F(SymbolTweakerTest, AnEmptyGroupGetsNoBlocks) {
    makeLayer({});
    setCamera(0);
    apply();
    // With no drawables the shared block is not made, and the change stays pending so that a later
    // call with drawables can still write it.
    EXPECT_FALSE(group->getUniformBuffers().get(3));
    EXPECT_TRUE(tweaker->propertiesUpdated());
}

TEST_F(SymbolTweakerTest, CollisionBlocksScaleWithTheOverscaling) {
    // No makeLayer here: the fixture's own tweaker stays null, so this test calls the collision
    // tweaker directly and never the fixture's apply.
    setCamera(0);
    const auto collision = std::make_shared<CollisionLayerTweaker>("symbol");
    struct Case {
        OverscaledTileID id;
        double zoom;
        float scale;
        float overscale;
    };
    // At its own zoom a tile has 16 tile units per pixel; overscaled by two levels, 4 of its
    // overscaled units.
    const Case cases[] = {{OverscaledTileID(10, 0, 10, 512, 512), 10, 16, 1},
                          {OverscaledTileID(12, 0, 10, 512, 512), 12, 4, 4}};
    // On screen the first tile is 512 pixels wide, 8192 / 512 = 16 units per pixel. At zoom 12 the
    // same tile is 2048 pixels wide, giving 4 units per pixel and an overscale factor of 2^(12 -
    // 10) = 4.
    for (const Case& c : cases) {
        // The zoom goes into the state first; the setCamera call after it carries the zoom into
        // the transform and the parameters.
        frame.state.setLatLngZoom({0, 0}, c.zoom);
        setCamera(0);
        group->clearDrawables();
        auto drawable = drawableOf(frame.context());
        drawable->setTileID(c.id);
        drawable->setData(std::make_unique<SymbolCollisionDrawableData>(
            std::array<float, 2>{4, 8}, style::TranslateAnchorType::Viewport));
        gfx::Drawable& box = *drawable;
        group->addDrawable(RenderPass::Translucent, c.id, std::move(drawable));
        // A drawable without a collision record, which must be left without a block.
        auto bare = drawableOf(frame.context());
        bare->setTileID(c.id);
        gfx::Drawable& withoutData = *bare;
        group->addDrawable(RenderPass::Translucent, c.id, std::move(bare));
        collision->apply(*group, *parameters);

        const auto block = test::blockOf<CollisionDrawableUBO>(test::slotBytes(box.getUniformBuffers(), 1));
        // The expectation comes from the tile matrix helper itself, so this checks the arguments
        // the tweaker passes. The comparison after it makes sure the translation of (4, 8) really
        // had an effect.
        EXPECT_EQ(block.u_matrix, floats(LayerTweaker::getTileMatrix(c.id.toUnwrapped(), *parameters, {4, 8},
                                                                     style::TranslateAnchorType::Viewport,
                                                                     false, false, box)));
        EXPECT_NE(block.u_matrix,
                  floats(product(transform->projMatrix, frame.state.matrixFor(c.id.toUnwrapped()))))
            << "translated";
        const auto tileBlock =
            test::blockOf<CollisionTilePropsUBO>(test::slotBytes(box.getUniformBuffers(), 3));
        // Clip units per tile unit: 2 / 512 / 16 = 1/4096 for the first tile and 2 / 512 / 4 =
        // 1/1024 for the overscaled one, with y negated.
        EXPECT_EQ(tileBlock.u_extrude_scale,
                  (std::array<float, 2>{2.0f / 512 / c.scale, -2.0f / 512 / c.scale}));
        EXPECT_EQ(tileBlock.u_overscale_factor, c.overscale);
        EXPECT_EQ(tileBlock.drawable_pad1, 0.0f);
        EXPECT_TRUE(test::slotBytes(box.getUniformBuffers(), 2).empty());
        EXPECT_TRUE(test::slotBytes(withoutData.getUniformBuffers(), 1).empty());
    }
    EXPECT_FALSE(collision->propertiesUpdated());
}

// Drawables of one tile that differ in side, alignment or placement get the blocks each would get
// alone, whichever drawable went before them.
TEST_F(SymbolTweakerTest, EachDrawableOfATileGetsTheMatricesOfItsSideAndAlignments) {
    // Text and icons are translated differently, so a matrix carried over from one side to the
    // other would show.
    makeLayer({{"text-translate", "[10, -20]"}, {"icon-translate", "[-5, 8]"}});
    setCamera(45, 30);
    const auto point = SymbolPlacementType::Point;
    const auto none = style::IconTextFitType::None;
    // The first two differ only in the halo, which is not part of the slot 1 block, so they may
    // share matrices. The rest vary side, alignment, placement or the moved flag, each of which
    // can call for other matrices.
    const std::vector<Symbol> symbols{
        {SymbolType::Text, AlignmentType::Viewport, AlignmentType::Viewport, point, false, none, true},
        {SymbolType::Text, AlignmentType::Viewport, AlignmentType::Viewport},
        {SymbolType::Icon, AlignmentType::Viewport, AlignmentType::Viewport},
        {SymbolType::Text, AlignmentType::Map, AlignmentType::Map},
        {SymbolType::Text, AlignmentType::Map, AlignmentType::Viewport},
        {SymbolType::Text, AlignmentType::Viewport, AlignmentType::Map, point, true},
        {SymbolType::Text, AlignmentType::Map, AlignmentType::Map, SymbolPlacementType::Line},
        {SymbolType::IconSDF, AlignmentType::Viewport, AlignmentType::Viewport, point, true,
         style::IconTextFitType::Both},
    };
    const auto blockBytes = [](const gfx::Drawable& drawable) {
        return test::slotBytes(drawable.getUniformBuffers(), 1);
    };
    // Holds copies of the bytes, since the drawables they came from are destroyed when the group
    // is cleared for the next symbol.
    std::vector<std::vector<std::uint8_t>> alone;
    for (const Symbol& symbol : symbols) {
        group->clearDrawables();
        const gfx::Drawable& drawable = addSymbol(symbol);
        apply();
        alone.push_back(blockBytes(drawable));
    }
    group->clearDrawables();
    // The pointers stay valid while more drawables are added, as the group owns each through a
    // pointer; it must not be cleared before the comparison.
    std::vector<const gfx::Drawable*> together;
    for (const Symbol& symbol : symbols) {
        together.push_back(&addSymbol(symbol));
    }
    apply();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(blockBytes(*together[i]), alone[i]) << "symbol " << i;
    }
}

// A frame with the view and the properties of the last one leaves a drawable's blocks as they
// are; another view or properties given anew make them again.
TEST_F(SymbolTweakerTest, BlocksAreMadeAgainOnlyWhenTheViewOrThePropertiesChange) {
    makeLayer({{"text-translate", "[10, -20]"}});
    setCamera(0);
    auto& drawable = addSymbol({SymbolType::Text, AlignmentType::Map, AlignmentType::Map});
    // Reads the slot afresh on each call, so it shows what the latest apply left there.
    const auto blockBytes = [&] { return test::slotBytes(drawable.getUniformBuffers(), 1); };
    apply();
    const std::vector<std::uint8_t> flat = blockBytes();
    // Stands in for blocks of an earlier frame.
    const std::vector<std::uint8_t> stale(flat.size(), 7);
    // Overwrites slot 1 behind the tweaker's back with bytes of 7 in the block's own size. If they
    // survive an apply the tweaker wrote nothing; if they are gone it made the block again.
    const auto scribble = [&] {
        drawable.mutableUniformBuffers().createOrUpdate(1, stale.data(), stale.size(), frame.context(),
                                                        false);
    };

    scribble();
    apply();
    EXPECT_EQ(blockBytes(), stale);

    // Only the pitch changes. The result must differ from the flat block too, which shows it was
    // computed for the new view and not restored.
    setCamera(30);
    apply();
    const std::vector<std::uint8_t> pitched = blockBytes();
    EXPECT_NE(pitched, stale);
    EXPECT_NE(pitched, flat);

    scribble();
    // The very same properties are handed over again, so being given them is enough to remake the
    // block, and its bytes must equal those made for this view before.
    tweaker->updateProperties(evaluated);
    apply();
    EXPECT_EQ(blockBytes(), pitched);
}
