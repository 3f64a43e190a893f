/*
 * Checks how paint properties become either uniforms or per-vertex data. A property set from JSON
 * is evaluated at a zoom, and the kind of the result decides the binder: constants keep one value,
 * feature expressions store a value per vertex, and expressions on zoom and feature store two.
 * Populating grows the vectors feature by feature and records ranges by feature id, through which
 * later feature state finds the vertices to rewrite. The last tests cover the list of binders and
 * the pattern binder, which stores atlas positions.
 */
#include "bucket_test_util.hpp"

#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/layers/circle_layer.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(14, 8000, 5000);
const ImagePositions noPositions;

// The circle paint record as evaluated at the zoom after setting one property.
CirclePaintProperties::Evaluated circlePaint(const char* property, const char* json, float zoom = 14) {
    CircleLayer layer("circles", "points");
    EXPECT_EQ(setJSON(layer, property, json), std::nullopt);
    // Returned by value, because the evaluated layer is a temporary that ends with this statement.
    return static_cast<const EvaluatedCircleLayer&>(*test::evaluated<EvaluatedCircleLayer>(layer, zoom))
        .evaluated;
}

// Sets the property P by its own name and makes its binder for the zoom it was evaluated at. The
// evaluated record is a temporary, so the binder must not depend on it afterwards.
template <class P> std::unique_ptr<PaintPropertyBinder> binderOf(const char* json, float zoom = 14) {
    return makePaintPropertyBinder<P>(circlePaint(P::name, json, zoom), zoom);
}

// Without an id argument the feature has none, and feature state cannot reach it.
test::StubFeature pointWith(PropertyMap properties, FeatureIdentifier id = NullValue{}) {
    return test::stubFeature(FeatureType::Point, {{{1, 1}}}, std::move(properties), std::move(id));
}

} // namespace

TEST(PackColor, ChannelsTimes255TruncatedIntoTwoFloats) {
    // Each float holds two channels as high * 256 + low. Red gives 255 * 256 = 65280 in the first,
    // and its alpha of 255 is the low part of the second. For half grey, 127.5 is cut to 127, so
    // the floats are 127 * 256 + 127 = 32639 and 127 * 256 + 255 = 32767.
    const struct {
        Color color;
        PackedColor packed;
    } rows[] = {
        {{0, 0, 0, 1}, {0, 255}},       {{1, 0, 0, 1}, {65280, 255}}, {{0.5f, 0.5f, 0.5f, 1}, {32639, 32767}},
        {{1, 1, 1, 1}, {65535, 65535}}, {{0, 0, 0, 0}, {0, 0}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(packColor(r.color), r.packed) << r.color.r << "," << r.color.g << "," << r.color.b;
    }
}

TEST(PaintPropertyBinder, KindFollowsTheEvaluatedValue) {
    // A constant needs no vertex data, so there is no vector at all and callers must expect null
    // here.
    const auto constant = binderOf<CircleRadius>("3");
    EXPECT_EQ(constant->getSharedVertexVector(), nullptr);
    EXPECT_FALSE(constant->isZoomInterpolated());

    // Depends on the feature alone: one float per vertex, 4 bytes.
    const auto source = binderOf<CircleRadius>(R"(["get", "r"])");
    ASSERT_NE(source->getSharedVertexVector(), nullptr);
    EXPECT_EQ(source->getSharedVertexVector()->getRawSize(), 4u);
    EXPECT_FALSE(source->isZoomInterpolated());

    // Depends on the feature and the zoom: one float for each end of the zoom range, 8 bytes.
    const auto composite =
        binderOf<CircleRadius>(R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "r"], 20, 0])");
    ASSERT_NE(composite->getSharedVertexVector(), nullptr);
    EXPECT_EQ(composite->getSharedVertexVector()->getRawSize(), 8u);
    EXPECT_TRUE(composite->isZoomInterpolated());

    // A colour packs into two floats, so its sizes are twice those of a number: 8 bytes here and
    // 16 when the zoom takes part.
    const auto colour = binderOf<CircleColor>(R"(["to-color", ["get", "c"]])");
    EXPECT_EQ(colour->getSharedVertexVector()->getRawSize(), 8u);
    const auto zoomColour = binderOf<CircleColor>(
        R"(["interpolate", ["linear"], ["zoom"], 0, ["to-color", ["get", "c"]], 20, "red"])");
    EXPECT_EQ(zoomColour->getSharedVertexVector()->getRawSize(), 16u);
}

TEST(PaintPropertyBinder, FeatureValuesFillTheFeaturesVertices) {
    // A radius from the feature and a constant colour: one float per vertex,
    // and the colour as a uniform.
    auto radius = binderOf<CircleRadius>(R"(["get", "r"])");
    auto color = binderOf<CircleColor>(R"("red")");
    const auto feature = pointWith({{"r", 6.0}});
    // The second argument is the total vertex count to fill up to, not the number of vertices to
    // add.
    radius->populateVertexVector(feature, 4, 0, noPositions, nullptr, canonical, nullptr);
    color->populateVertexVector(feature, 4, 0, noPositions, nullptr, canonical, nullptr);
    EXPECT_EQ(radius->getVertexCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The typed value has four slots. A binder without zoom puts its value into both ends, so
        // interpolating between them changes nothing; the unused slots are 0.
        EXPECT_EQ(static_cast<TypedPaintPropertyBinder<float>&>(*radius).getVertexValue(i),
                  (std::array<float, 4>{6, 6, 0, 0}));
    }
    EXPECT_EQ(color->getVertexCount(), 0u);
    auto& typedColor = static_cast<TypedPaintPropertyBinder<Color>&>(*color);
    // A constant binder takes the colour from the frame's evaluated value that is passed in.
    EXPECT_EQ(typedColor.uniformValue(ZoomEvaluatedValue<Color>(Color(1, 0, 0, 1))).r, 1.0f);

    // A wrong type falls back to the final default (5 for the radius).
    radius->populateVertexVector(pointWith({{"r", std::string("wide")}}), 8, 1, noPositions, nullptr,
                                 canonical, nullptr);
    // Vertices 4 to 7 belong to the second feature, so the last one shows that the default was
    // written up to the end.
    EXPECT_EQ(static_cast<TypedPaintPropertyBinder<float>&>(*radius).getVertexValue(7)[0], 5.0f);
    // Nothing is appended once the vector holds the length.
    radius->populateVertexVector(feature, 8, 2, noPositions, nullptr, canonical, nullptr);
    EXPECT_EQ(radius->getVertexCount(), 8u);
    // Eight values are stored, so index 8 is the first one past the end and reading it throws.
    EXPECT_THROW(static_cast<TypedPaintPropertyBinder<float>&>(*radius).getVertexValue(8), std::out_of_range);
}

TEST(PaintPropertyBinder, CompositeBindersInterpolateBetweenTheirZooms) {
    // The stops lie at 14 and 15, the two zooms this binder covers, so the factor is simply the
    // zoom minus 14, held between 0 and 1.
    auto linear = binderOf<CircleRadius>(
        R"(["interpolate", ["linear"], ["zoom"], 14, ["get", "r"], 15, ["*", 2, ["get", "r"]]])");
    EXPECT_FLOAT_EQ(linear->interpolationFactor(14.25f), 0.25f);
    EXPECT_FLOAT_EQ(linear->interpolationFactor(16.0f), 1.0f) << "clamped";
    EXPECT_FLOAT_EQ(linear->interpolationFactor(13.0f), 0.0f) << "clamped";
    linear->populateVertexVector(pointWith({{"r", 3.0}}), 4, 0, noPositions, nullptr, canonical, nullptr);
    // With r = 3 the first slot is the value at zoom 14, and the second is the value at 15, 2 * 3
    // = 6.
    EXPECT_EQ(static_cast<TypedPaintPropertyBinder<float>&>(*linear).getVertexValue(0),
              (std::array<float, 4>{3, 6, 0, 0}));

    auto step = binderOf<CircleRadius>(R"(["step", ["zoom"], ["get", "r"], 14.5, 9])");
    // A step has nothing to blend. The factor stays 0 even past the step at 14.5, so the value
    // stored for the lower zoom is used.
    EXPECT_EQ(step->interpolationFactor(14.25f), 0.0f);
    EXPECT_EQ(step->interpolationFactor(15.0f), 0.0f);
}

TEST(PaintPropertyBinder, FeatureStateRewritesOnlyTheRecordedRanges) {
    // Feature state wins where it is set; without it the feature's own property is used. The first
    // writes below pass no state and so store the property.
    auto width = binderOf<CircleStrokeWidth>(R"(["coalesce", ["feature-state", "w"], ["get", "w"]])");
    auto& typed = static_cast<TypedPaintPropertyBinder<float>&>(*width);
    test::StubLayer layer;
    // The first two ids are the same number held as an integer and as a double; the third feature
    // has no id.
    layer.features = {pointWith({{"w", 2.0}}, std::uint64_t(7)), pointWith({{"w", 8.0}}, 7.0),
                      pointWith({{"w", 4.0}})};
    std::size_t length = 0;
    for (std::size_t i = 0; i < layer.features.size(); ++i) {
        // Populating expects the running total, so the features end at 4, 8 and 12 vertices.
        length += 4;
        width->populateVertexVector(layer.features[i], length, i, noPositions, nullptr, canonical, nullptr);
    }
    EXPECT_EQ(typed.getMaxValue(), 8.0f);

    auto vector = width->getSharedVertexVector();
    // The flag is cleared and the time is read before the update, so that the checks below see the
    // effect of the update alone.
    vector->setDirty(false);
    const double before = vector->getModifiedTime();
    // 7 and 7.0 are both recorded under "7".
    width->updateVertexVectors({{"7", {{"w", 1.0}}}}, layer, noPositions);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(typed.getVertexValue(i)[0], 1.0f) << i;
    }
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(typed.getVertexValue(i)[0], 4.0f) << "a feature without id keeps its value";
    }
    // The feature that wrote 8 now holds 1, yet the maximum is not computed again.
    EXPECT_EQ(typed.getMaxValue(), 8.0f) << "the maximum only grows";
    EXPECT_FALSE(vector->isDirty());
    // Equal times are accepted, as the update can happen within the same tick of the clock.
    EXPECT_GE(vector->getModifiedTime(), before);

    try {
        // The vector ends at 12, so the range from 10 to 13 runs past it. The exception is caught
        // by hand because its text is compared too.
        width->updateVertexVector(10, 13, layer.features[0], {});
        FAIL() << "a range past the end must throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "vector");
    }
}

TEST(PaintPropertyBinder, FeatureStateFindsFeaturesWrittenAfterAnEarlierUpdate) {
    auto width = binderOf<CircleStrokeWidth>(R"(["coalesce", ["feature-state", "w"], ["get", "w"]])");
    auto& typed = static_cast<TypedPaintPropertyBinder<float>&>(*width);
    test::StubLayer layer;
    layer.features = {pointWith({{"w", 2.0}}, std::string("a")), pointWith({{"w", 3.0}}),
                      pointWith({{"w", 4.0}}, std::string("b")), pointWith({{"w", 5.0}}, std::string("a"))};
    // Features take two vertices each: "a" has 0 to 1 and later 6 to 7, "b" has 4 to 5, and the
    // feature without id has 2 to 3.
    width->populateVertexVector(layer.features[0], 2, 0, noPositions, nullptr, canonical, nullptr);
    width->populateVertexVector(layer.features[1], 4, 1, noPositions, nullptr, canonical, nullptr);
    // This update runs between two writes. A lookup prepared for it must not hide the ranges that
    // are recorded afterwards.
    width->updateVertexVectors({{"a", {{"w", 1.0}}}}, layer, noPositions);
    width->populateVertexVector(layer.features[2], 6, 2, noPositions, nullptr, canonical, nullptr);
    width->populateVertexVector(layer.features[3], 8, 3, noPositions, nullptr, canonical, nullptr);
    width->updateVertexVectors({{"b", {{"w", 6.0}}}, {"a", {{"w", 7.0}}}}, layer, noPositions);
    // Both ranges of "a" become 7, the early one for the second time; 3 is the property of the
    // feature without id.
    const float expected[] = {7, 7, 3, 3, 6, 6, 7, 7};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(typed.getVertexValue(i)[0], expected[i]) << i;
    }
}

TEST(PaintPropertyBinders, ConstantsKeepTheirValuesWhateverTheReservationAndAfterMoves) {
    CircleLayer layer("circles", "points");
    ASSERT_EQ(setJSON(layer, "circle-blur", "3"), std::nullopt);
    ASSERT_EQ(setJSON(layer, "circle-color", R"("red")"), std::nullopt);
    ASSERT_EQ(setJSON(layer, "circle-radius", R"(["get", "r"])"), std::nullopt);
    ASSERT_EQ(setJSON(layer, "circle-stroke-width", "2"), std::nullopt);
    const auto evaluated = test::evaluated<EvaluatedCircleLayer>(layer, 14);
    // A reference into evaluated, which has to stay alive for as long as paint is used.
    const auto& paint = static_cast<const EvaluatedCircleLayer&>(*evaluated).evaluated;
    // An expression as the frame's value makes a constant binder answer its own constant.
    const auto& notConstant = paint.get<CircleRadius>();
    CircleLayer other("other", "points");
    ASSERT_EQ(setJSON(other, "circle-color", R"(["get", "c"])"), std::nullopt);
    const auto otherEvaluated = test::evaluated<EvaluatedCircleLayer>(other, 14);
    const auto& colorExpression =
        static_cast<const EvaluatedCircleLayer&>(*otherEvaluated).evaluated.get<CircleColor>();
    // The loop adds five binders: reserving 0 or 2 makes the storage grow on the way, while 5 fits
    // exactly.
    for (const std::size_t reserved : {0u, 2u, 5u}) {
        PaintPropertyBinders binders;
        binders.reserve(reserved);
        // The order of these calls fixes the indices used below: blur 0, colour 1, opacity 2,
        // radius 3, stroke width 4.
        addPaintPropertyBinder<CircleBlur>(binders, paint, 14);
        addPaintPropertyBinder<CircleColor>(binders, paint, 14);
        addPaintPropertyBinder<CircleOpacity>(binders, paint, 14);
        addPaintPropertyBinder<CircleRadius>(binders, paint, 14);
        addPaintPropertyBinder<CircleStrokeWidth>(binders, paint, 14);
        PaintPropertyBinders moved(std::move(binders));
        PaintPropertyBinders assigned;
        assigned.reserve(1);
        // The target already holds a binder, which the assignment has to replace; the size
        // afterwards is 5, not 6.
        addPaintPropertyBinder<CircleBlur>(assigned, paint, 14);
        assigned = std::move(moved);
        ASSERT_EQ(assigned.size(), 5u) << reserved;
        EXPECT_EQ(assigned.typed<float>(0).uniformValue(notConstant), 3.0f) << reserved;
        EXPECT_EQ(assigned.typed<Color>(1).uniformValue(colorExpression), Color(1, 0, 0, 1)) << reserved;
        // The opacity was never set on the layer, so 1 is its default value.
        EXPECT_EQ(assigned.typed<float>(2).uniformValue(notConstant), 1.0f) << reserved;
        // The radius is the one data-driven property here, so its binder must still own its vertex
        // vector after both moves.
        EXPECT_NE(assigned[3].getSharedVertexVector(), nullptr) << reserved;
        EXPECT_EQ(assigned.typed<float>(4).uniformValue(notConstant), 2.0f) << reserved;
    }
}

TEST(PatternPropertyBinder, ConstantPatternStoresThePositionsTheOtherWayRound) {
    FillLayer fill("fill", "land");
    ASSERT_EQ(setJSON(fill, "fill-pattern", R"("brick")"), std::nullopt);
    const auto layer = test::evaluated<EvaluatedFillLayer>(fill, 14);
    const auto& paint = static_cast<const EvaluatedFillLayer&>(*layer).evaluated;
    auto binder = PatternPropertyBinder::create(paint.get<FillPattern>());
    EXPECT_EQ(binder->getSharedVertexVector(), nullptr);
    binder->setPatternParameters(ImagePosition{0, 0, 10, 10}, std::nullopt, {});
    EXPECT_EQ(binder->uniformValue(), (std::array<PatternPosition, 2>{})) << "both positions are needed";
    binder->setPatternParameters(ImagePosition{0, 0, 10, 10}, ImagePosition{20, 4, 6, 8}, {});
    // Positions are inset by one pixel on each side: an image at (20, 4) of size 6 by 8 covers 21,
    // 5 to 20 + 6 - 1 = 25, 4 + 8 - 1 = 11. The second argument comes first in the result.
    EXPECT_EQ(binder->uniformValue(),
              (std::array<PatternPosition, 2>{PatternPosition{21, 5, 25, 11}, PatternPosition{1, 1, 9, 9}}));
}

TEST(PatternPropertyBinder, MissingImagesStillPadTheVectorsToTheVertexCount) {
    FillLayer fill("fill", "land");
    ASSERT_EQ(setJSON(fill, "fill-pattern", R"(["get", "p"])"), std::nullopt);
    const auto layer = test::evaluated<EvaluatedFillLayer>(fill, 14);
    const auto& paint = static_cast<const EvaluatedFillLayer&>(*layer).evaluated;
    auto binder = PatternPropertyBinder::create(paint.get<FillPattern>());
    const ImagePositions positions{{"a", {0, 0, 10, 10}}, {"b", {10, 0, 10, 10}}, {"c", {20, 0, 10, 10}}};
    const auto feature = pointWith({});

    const PatternDependency found{"a", "b", "c"};
    // Vertices 0 to 2 get real positions. The calls after it miss something in turn: an image
    // name, the dependency itself, and the atlas positions.
    binder->populateVertexVector(feature, 3, 0, positions, &found, canonical, nullptr);
    // One unknown name out of three is enough to leave the whole feature, vertices 3 and 4,
    // without a pattern.
    const PatternDependency missing{"a", "gone", "c"};
    binder->populateVertexVector(feature, 5, 1, positions, &missing, canonical, nullptr);
    binder->populateVertexVector(feature, 6, 2, positions, nullptr, canonical, nullptr);
    binder->populateVertexVector(feature, 8, 3, {}, &found, canonical, nullptr);
    EXPECT_EQ(binder->getVertexCount(), 8u) << "never shorter than the vertices";

    const PatternPosition a{1, 1, 9, 9};
    const PatternPosition b{11, 1, 19, 9};
    const PatternPosition c{21, 1, 29, 9};
    EXPECT_EQ(binder->getVertexValue(2), (std::array<PatternPosition, 4>{b, b, c, c}))
        << "zoom + 1 by default";
    binder->setPatternParameters(std::nullopt, std::nullopt, CrossfadeParameters{2.0f, 1.0f, 0.5f});
    // The same vertex gives another answer without being populated again: the crossfade decides on
    // reading whether c or a is paired with b.
    EXPECT_EQ(binder->getVertexValue(2), (std::array<PatternPosition, 4>{b, b, a, a}))
        << "zoom - 1 when fading from 2";
    // The padded vertices read as zeros. Leaving them out would shift the patterns of later
    // features onto the wrong vertices.
    for (std::size_t i = 3; i < 8; ++i) {
        EXPECT_EQ(binder->getVertexValue(i), (std::array<PatternPosition, 4>{})) << i;
    }
    EXPECT_THROW(binder->getVertexValue(8), std::out_of_range);
    // A data-driven pattern has no single value, so its uniform stays zero.
    EXPECT_EQ(binder->uniformValue(), (std::array<PatternPosition, 2>{}));
}
