/*
 * Checks what style layers yield once their properties are evaluated: default paint and layout
 * values, the bit masks and dependencies of data-driven values, line floor widths, the heatmap
 * colour ramp and the frame parameters of custom layers. Most tests set properties on a layer from
 * JSON or through setters, take the paint or layout from its current implementation object,
 * evaluate it at a zoom and read single properties. A value taken before a setter call does not
 * follow the later change, so the tests fetch the paint again after each one.
 */
#include "layer_test_util.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/custom_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/hillshade_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

// The cast is unchecked, so LayerT must be the layer's concrete class. The result shares ownership
// with the layer, which lets an evaluated record hold the implementation by itself.
template <class LayerT> Immutable<typename LayerT::Impl> implOf(const LayerT& layer) {
    return std::static_pointer_cast<const typename LayerT::Impl>(layer.baseImpl);
}

// Evaluates the style values with no transition in progress, so the result depends on the zoom
// alone.
template <class LayerT> auto evaluatePaint(const LayerT& layer, float zoom) {
    return layer.impl().paint.untransitioned().evaluate(EvaluationParameters(zoom));
}

const Color black{0, 0, 0, 1};
const Color white{1, 1, 1, 1};
const Color transparent{0, 0, 0, 0};

// Properties that can vary by feature evaluate to a wrapper and are read through asConstant(),
// while the others come back as plain values. The constants mask covers the first kind, with a set
// bit meaning that the value is the same for every feature.
TEST(LayerEvaluation, PaintDefaults) {
    FillLayer fill("fill", "streets");
    auto fillPaint = evaluatePaint(fill, 3);
    EXPECT_TRUE(fillPaint.get<FillAntialias>());
    EXPECT_EQ(fillPaint.get<FillColor>().asConstant(), black);
    EXPECT_EQ(fillPaint.get<FillOpacity>().asConstant(), 1.0f);
    EXPECT_EQ(fillPaint.get<FillPattern>().asConstant().to.id(), "");
    EXPECT_EQ(fillPaint.get<FillTranslateAnchor>(), TranslateAnchorType::Map);

    CircleLayer circle("circle", "streets");
    auto circlePaint = evaluatePaint(circle, 3);
    EXPECT_EQ(circlePaint.get<CircleRadius>().asConstant(), 5.0f);
    EXPECT_EQ(circlePaint.get<CirclePitchAlignment>(), AlignmentType::Viewport);
    EXPECT_EQ(circlePaint.get<CirclePitchScale>(), CirclePitchScaleType::Map);
    EXPECT_EQ(circlePaint.get<CircleStrokeColor>().asConstant(), black);
    // Seven low bits, 0x7f, are set because no circle property has been given a data expression
    // yet.
    EXPECT_EQ(circlePaint.constantsMask(), 0x7fu);

    FillExtrusionLayer extrusion("extrusion", "streets");
    auto extrusionPaint = evaluatePaint(extrusion, 3);
    EXPECT_EQ(extrusionPaint.get<FillExtrusionHeight>().asConstant(), 0.0f);
    EXPECT_EQ(extrusionPaint.get<FillExtrusionOpacity>(), 1.0f);
    EXPECT_TRUE(extrusionPaint.get<FillExtrusionVerticalGradient>());

    HillshadeLayer hillshade("hillshade", "dem");
    auto hillshadePaint = evaluatePaint(hillshade, 3);
    EXPECT_EQ(hillshadePaint.get<HillshadeExaggeration>(), 0.5f);
    EXPECT_EQ(hillshadePaint.get<HillshadeIlluminationDirection>(), 335.0f);
    EXPECT_EQ(hillshadePaint.get<HillshadeIlluminationAnchor>(), HillshadeIlluminationAnchorType::Viewport);
    EXPECT_EQ(hillshadePaint.get<HillshadeHighlightColor>(), white);
    // Nothing in the hillshade paint contributes a bit, so the mask is zero even though its values
    // are constants.
    EXPECT_EQ(EvaluatedHillshadeLayer(implOf(hillshade), hillshadePaint).constantPaintMask(), 0u);

    RasterLayer raster("raster", "imagery");
    auto rasterPaint = evaluatePaint(raster, 3);
    EXPECT_EQ(rasterPaint.get<RasterFadeDuration>(), 300.0f);
    EXPECT_EQ(rasterPaint.get<RasterBrightnessMax>(), 1.0f);
    EXPECT_EQ(rasterPaint.get<RasterResampling>(), RasterResamplingType::Linear);

    LocationIndicatorLayer location("puck");
    auto locationPaint = evaluatePaint(location, 3);
    EXPECT_EQ(locationPaint.get<AccuracyRadiusColor>(), white);
    EXPECT_EQ(locationPaint.get<PerspectiveCompensation>(), 0.85f);
    EXPECT_EQ(locationPaint.get<Location>(), (DoubleTriple{0, 0, 0}));
    EXPECT_EQ(locationPaint.get<TopImageSize>(), 1.0f);

    SymbolLayer symbol("labels", "streets");
    auto symbolPaint = evaluatePaint(symbol, 3);
    EXPECT_EQ(symbolPaint.get<TextColor>().asConstant(), black);
    EXPECT_EQ(symbolPaint.get<TextHaloColor>().asConstant(), transparent);
    EXPECT_EQ(symbolPaint.get<IconOpacity>().asConstant(), 1.0f);
    EXPECT_EQ(EvaluatedSymbolLayer(implOf(symbol), symbolPaint).constantPaintMask(), 0x3ffu);
}

TEST(LayerEvaluation, MasksAndDependenciesOfDataDrivenValues) {
    CircleLayer circle("circle", "streets");
    setJSON(circle, "circle-radius", R"(["get", "r"])");
    EvaluatedCircleLayer circleRecord(implOf(circle), evaluatePaint(circle, 3));
    // The radius owns bit 3, and reading it from a feature clears that bit alone: 0x7f without
    // 0x08 is 0x77.
    EXPECT_EQ(circleRecord.constantPaintMask(), 0x7fu & ~(1u << 3));
    EXPECT_TRUE(circleRecord.propertyDependencies() & expression::Dependency::Feature);

    FillLayer fill("fill", "streets");
    setJSON(fill, "fill-pattern", R"(["get", "p"])");
    // The crossfade is handed to the record separately from the paint; the first number, 2, is the
    // scale of the outgoing pattern and is checked below.
    EvaluatedFillLayer fillRecord(implOf(fill), evaluatePaint(fill, 3), CrossfadeParameters{2, 1, 0.5f});
    EXPECT_EQ(fillRecord.constantPaintMask(), 0b0111u) << "color, opacity, outline; not the pattern";
    EXPECT_FALSE(fillRecord.evaluated.get<FillPattern>().isConstant());
    EXPECT_EQ(fillRecord.crossfade.fromScale, 2.0f);

    SymbolLayer symbol("labels", "streets");
    // Text size belongs to the layout, not to the paint passed to the record, so the zoom
    // dependency has to be collected from the implementation's layout values as well.
    setJSON(symbol, "text-size", R"(["interpolate", ["linear"], ["zoom"], 0, 1, 10, 2])");
    EXPECT_TRUE(EvaluatedSymbolLayer(implOf(symbol), evaluatePaint(symbol, 3)).propertyDependencies() &
                expression::Dependency::Zoom)
        << "layout values count too";
}

// A line carries a second width, evaluated from the same style value but at the zoom rounded down.
// The free evaluate function fills it in, which is why this test does not use evaluatePaint for
// lines.
TEST(LayerEvaluation, LineFloorWidthAtTheIntegerZoom) {
    LineLayer line("roads", "streets");
    LinePaintTransitioning fresh = line.impl().paint.untransitioned();
    LinePaintEvaluated defaults = evaluate(fresh, EvaluationParameters(5.7f));
    EXPECT_EQ(defaults.get<LineWidth>().asConstant(), 1.0f);
    EXPECT_EQ(defaults.floorWidth.asConstant(), 1.0f);
    EXPECT_EQ(defaults.get<LineColor>().asConstant(), black);
    EXPECT_EQ(defaults.get<LineGradient>(), transparent);
    EXPECT_TRUE(defaults.get<LineDasharray>().from.empty());
    EXPECT_EQ(defaults.constantsMask(), 0xffu);

    // With this ramp the width equals the zoom between 5 and 6. At 5.7 the line width is 5.7,
    // while the floor width is taken at zoom 5 and is 5.
    ASSERT_EQ(setJSON(line, "line-width", R"(["interpolate", ["linear"], ["zoom"], 5, 5, 6, 6])"),
              std::nullopt);
    LinePaintTransitioning paint = line.impl().paint.untransitioned();
    LinePaintEvaluated evaluated = evaluate(paint, EvaluationParameters(5.7f));
    EXPECT_FLOAT_EQ(evaluated.get<LineWidth>().asConstant(), 5.7f);
    EXPECT_FLOAT_EQ(evaluated.floorWidth.asConstant(), 5.0f);
    EXPECT_EQ(line.serialize().get<PropertyMap>().at("paint").get<PropertyMap>().size(), 1u)
        << "the floor width has no name";

    // A constant width does not depend on the zoom, so rounding 5.7 down makes no difference and
    // the floor width is 3 too.
    line.setLineWidth(PropertyValue<float>(3.0f));
    paint = line.impl().paint.untransitioned();
    EXPECT_EQ(evaluate(paint, EvaluationParameters(5.7f)).floorWidth.asConstant(), 3.0f);

    setJSON(line, "line-color", R"(["get", "c"])");
    paint = line.impl().paint.untransitioned();
    // Line colour owns bit 1, so a data-driven colour turns 0xff into 0xfd.
    EXPECT_EQ(evaluate(paint, EvaluationParameters(1)).constantsMask(), 0xffu & ~(1u << 1));

    // The source layer has a width of 3 and a feature-dependent colour at this point, yet the
    // clone reports neither a floor width nor any expression dependency: it does not carry the
    // paint over.
    auto clone = line.cloneWithId("copy");
    const auto& cloned = static_cast<const LineLayerImpl&>(*clone->baseImpl);
    EXPECT_TRUE(cloned.paint.floorWidth.value.isUndefined());
    EXPECT_TRUE(cloned.expressionDependencies() == expression::Dependency::None);
}

// Changing the width with a transition moves the drawn width gradually, but the floor width is
// read from the new style value at once.
TEST(LayerEvaluation, LineWidthTransitionLeavesTheFloorWidthToTheStyle) {
    LineLayer line("roads", "streets");
    line.setLineWidthTransition(TransitionOptions(std::chrono::milliseconds(500)));
    line.setLineWidth(PropertyValue<float>(1.0f));
    TransitionParameters start;
    // The first call settles the width at 1 with nothing to start from. The second takes that
    // state as its starting point, so it must come after the setter that makes the width 3.
    LinePaintTransitioning before = line.impl().paint.transitioned(start, LinePaintTransitioning{});
    line.setLineWidth(PropertyValue<float>(3.0f));
    LinePaintTransitioning moving = line.impl().paint.transitioned(start, std::move(before));
    // 250 ms into a 500 ms transition the width must lie strictly between 1 and 3. The exact value
    // is left open, so the test does not depend on the easing curve.
    LinePaintEvaluated halfway =
        evaluate(moving, EvaluationParameters(1, start.now + std::chrono::milliseconds(250)));
    EXPECT_GT(halfway.get<LineWidth>().asConstant(), 1.0f);
    EXPECT_LT(halfway.get<LineWidth>().asConstant(), 3.0f);
    EXPECT_EQ(halfway.floorWidth.asConstant(), 3.0f);
}

// Runs the ramp's expression directly, with the density supplied through the context. The ramp
// must be defined, since its expression is dereferenced here; the caller asserts that first.
Color rampAt(const ColorRampValue& ramp, double density) {
    expression::EvaluationContext context;
    context.colorRampParameter = density;
    auto result = ramp.getExpression()->evaluate(context);
    EXPECT_TRUE(result);
    return *expression::valueAs<Color>(*result);
}

// Interpolated channels are compared within a thousandth, because float arithmetic need not
// reproduce the expected fractions exactly.
void expectColor(const Color& actual, const Color& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-3);
    EXPECT_NEAR(actual.g, expected.g, 1e-3);
    EXPECT_NEAR(actual.b, expected.b, 1e-3);
    EXPECT_NEAR(actual.a, expected.a, 1e-3);
}

TEST(LayerEvaluation, DefaultHeatmapRamp) {
    const ColorRampValue ramp = HeatmapLayer::defaultHeatmapColor();
    ASSERT_FALSE(ramp.isUndefined());
    expectColor(rampAt(ramp, 0), transparent);
    const Color royalBlue{65 / 255.0f, 105 / 255.0f, 225 / 255.0f, 1};
    const Color cyan{0, 1, 1, 1};
    // Halfway between transparent and opaque royal blue. Colours are premultiplied, so the
    // channels are halved along with alpha: red goes from 65/255 to about 0.127 at alpha 0.5.
    expectColor(rampAt(ramp, 0.05), Color(royalBlue.r / 2, royalBlue.g / 2, royalBlue.b / 2, 0.5f));
    expectColor(rampAt(ramp, 0.2),
                Color((royalBlue.r + cyan.r) / 2, (royalBlue.g + cyan.g) / 2, (royalBlue.b + cyan.b) / 2, 1));
    expectColor(rampAt(ramp, 0.5), Color(0, 1, 0, 1));
    expectColor(rampAt(ramp, 1), Color(1, 0, 0, 1));

    HeatmapLayer heatmap("heat", "points");
    test::CountingLayerObserver observer;
    heatmap.setObserver(&observer);
    EXPECT_EQ(heatmap.getProperty("heatmap-color").kind, StyleProperty::Kind::Undefined);
    heatmap.setHeatmapColor(ramp);
    // This ramp is a separate object with an equal expression, so setting it must not notify the
    // observer a second time.
    heatmap.setHeatmapColor(HeatmapLayer::defaultHeatmapColor());
    EXPECT_EQ(observer.changes, 1) << "ramps compare by their expressions";
    // Even with a ramp set, paint evaluation gives transparent for it, because a ramp has no
    // single colour for a zoom. Its colours come from evaluating the expression for each density,
    // as rampAt does.
    EXPECT_EQ(evaluatePaint(heatmap, 1).get<HeatmapColor>(), transparent);
    EXPECT_EQ(evaluatePaint(heatmap, 1).get<HeatmapRadius>().asConstant(), 30.0f);
    EXPECT_TRUE(heatmap.cloneWithId("copy")->getProperty("heatmap-color").kind ==
                StyleProperty::Kind::Undefined);
}

// Layout values are evaluated for a tile zoom, here 10. Line join and sort key can vary by feature
// and are unwrapped with asConstant(), while cap and limits are plain values.
TEST(LayerEvaluation, LayoutAtATileZoom) {
    LineLayer line("roads", "streets");
    auto layout = LineLayoutProperties::evaluate(line.impl().layout, 10);
    EXPECT_EQ(layout.get<LineCap>(), LineCapType::Butt);
    EXPECT_EQ(layout.get<LineJoin>().asConstant(), LineJoinType::Miter);
    EXPECT_EQ(layout.get<LineMiterLimit>(), 2.0f);
    EXPECT_EQ(layout.get<LineRoundLimit>(), 1.0f);
    EXPECT_EQ(layout.get<LineSortKey>().asConstant(), 0.0f);

    SymbolLayer symbol("labels", "streets");
    auto symbolLayout = SymbolLayoutProperties::evaluate(symbol.impl().layout, 10);
    EXPECT_EQ(symbolLayout.get<TextFont>().asConstant(), defaultFontStack());
    EXPECT_TRUE(symbolLayout.get<TextKeepUpright>());
    EXPECT_EQ(symbolLayout.get<SymbolSpacing>(), 250.0f);
    EXPECT_EQ(symbolLayout.get<IconPadding>().asConstant(), Padding(2.0f));
}

// Zooms a tiny distance from a whole number are snapped to it and others pass through. The second
// field is the map angle in radians; the bearing is in degrees with the opposite sign, so a
// quarter turn of pi/2 becomes -90.
TEST(LayerEvaluation, CustomLayerFrameParameters) {
    struct Case {
        double zoom;
        double angle;
        double expectedZoom;
        double expectedBearing;
    };
    const Case cases[] = {
        {3.0000000001, 0, 3, 0},
        {3.4, 0, 3.4, 0},
        {2.9999999999, std::numbers::pi / 2, 3, -90},
    };
    for (const auto& c : cases) {
        TransformState state;
        state.setSize({512, 256});
        TransformStateProperties properties;
        // The transform state stores a scale rather than a zoom, so the zoom goes in as a power of
        // two: zoom 3 is scale 8.
        properties.scale = std::pow(2.0, c.zoom);
        properties.angle = c.angle;
        state.setProperties(properties);
        const CustomLayerFrameParameters parameters = customLayerFrameParameters(state);
        EXPECT_EQ(parameters.width, 512);
        EXPECT_EQ(parameters.height, 256);
        // Snapped zooms are compared exactly, since an offset of 1e-10 left over would be a
        // failure. A zoom such as 3.4 has been through a power and a logarithm and may differ in
        // the last digits.
        if (c.expectedZoom == std::round(c.expectedZoom)) {
            EXPECT_EQ(parameters.zoom, c.expectedZoom) << c.zoom;
        } else {
            EXPECT_NEAR(parameters.zoom, c.expectedZoom, 1e-12);
        }
        EXPECT_NEAR(parameters.bearing, c.expectedBearing, 1e-9);
        // The field of view passes through single precision on its way out, so the expected value
        // is narrowed the same way before comparing.
        EXPECT_EQ(parameters.fieldOfView, static_cast<double>(static_cast<float>(state.getFieldOfView())));
    }
}

// Counts its own destruction in an integer owned by the test, which must outlive the host.
class RecordingHost final : public CustomLayerHost {
public:
    explicit RecordingHost(int& destroyed_)
        : destroyed(destroyed_) {}
    ~RecordingHost() override { ++destroyed; }
    void initialize() override {}
    void render(const CustomLayerFrameParameters&) override {}
    void contextLost() override {}
    void deinitialize() override {}
    int& destroyed;
};

TEST(LayerEvaluation, CustomLayersHaveNoPropertiesAndShareTheirHost) {
    // The counter is declared outside the inner block so that it can be read after the layer has
    // gone, when the host must have been destroyed exactly once.
    int destroyed = 0;
    {
        CustomLayer layer("x", std::make_unique<RecordingHost>(destroyed));
        EXPECT_EQ(test::jsonText(layer.serialize()).find("source"), std::string::npos);
        EXPECT_EQ(layer.getProperty("fill-color").kind, StyleProperty::Kind::Undefined);
        EXPECT_EQ(setJSON(layer, "fill-color", R"("red")"), "layer doesn't support this property");
        EXPECT_EQ(setJSON(layer, "visibility", R"("none")"), std::nullopt);
        // Setting a source reports no error, but it has no effect: the source ID stays empty.
        EXPECT_EQ(setJSON(layer, "source", R"("streets")"), std::nullopt);
        EXPECT_EQ(layer.getSourceID(), "");
        // The host is owned through the layer and is not duplicated, so a custom layer gives a
        // null clone.
        EXPECT_EQ(layer.cloneWithId("y"), nullptr);
        const auto& impl = static_cast<const CustomLayerImpl&>(*layer.baseImpl);
        EXPECT_EQ(impl.host.use_count(), 1) << "the copy made for the visibility was released";
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
