/*
 * Checks the conversions from the Qt-side feature, shape, property and colour types to those of
 * the engine. Tables pair each input with the exact engine value, and a log capture shows whether
 * the conversion complained. Three outcomes are kept apart: input too short for its type gives an
 * empty result and a warning, an unsupported property value or identifier becomes null with a
 * warning, and an unsupported feature type throws. Qt coordinates come as latitude, longitude,
 * whereas engine points are x, y, so every expected point has its numbers swapped.
 */
#include "support/log_lines.hpp"

#include <feature_conversion.hpp>

#include <vlr/util/color.hpp>

#include <QVellora/types.hpp>

#include <QColor>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using QVellora::Coordinates;
using QVellora::CoordinatesCollection;
using QVellora::CoordinatesCollections;
using QVellora::Feature;
using QVellora::ShapeAnnotationGeometry;

namespace {

using Point = vlr::Point<double>;

// The second number is ten times the first throughout, so a missing swap is visible at once: {1,
// 10} must come out as (10, 1).
const Coordinates lineA{{1.0, 10.0}, {2.0, 20.0}};
const Coordinates lineB{{3.0, 30.0}};
const Coordinates lineC{{4.0, 40.0}, {5.0, 50.0}};

vlr::Geometry geometryOf(Feature::Type type, const CoordinatesCollections& geometry) {
    auto converted = QVellora::toEngineFeature(Feature(type, geometry));
    EXPECT_TRUE(converted.has_value());
    // A failed conversion is recorded above and yields an empty geometry, so the remaining cases
    // of the table still run.
    return converted ? converted->geometry : vlr::Geometry();
}

} // namespace

TEST(FeatureConversion, GeometryByTypeAndCount) {
    struct Case {
        const char* name;
        Feature::Type type;
        CoordinatesCollections geometry;
        vlr::Geometry expected;
    };
    // The count decides between the single and the multi form. One point gives a Point, while two
    // or none give a MultiPoint; lines are counted within the first collection. For polygons each
    // collection is one polygon and each list in it a ring, so {{lineA, lineB}} is one polygon
    // with two rings and {{lineA}, {lineC}} is two polygons.
    const std::vector<Case> cases = {
        {"one point", Feature::PointType, {{{{10.0, 20.0}}}}, Point(20.0, 10.0)},
        {"two points", Feature::PointType, {{lineA}}, vlr::MultiPoint<double>{{10.0, 1.0}, {20.0, 2.0}}},
        {"no point in the first list", Feature::PointType, {{Coordinates()}}, vlr::MultiPoint<double>{}},
        // Only the first list of the first collection is read.
        {"points beyond the first list", Feature::PointType, {{lineB, lineA}, {lineC}}, Point(30.0, 3.0)},
        {"one line", Feature::LineStringType, {{lineA}}, vlr::LineString<double>{{10.0, 1.0}, {20.0, 2.0}}},
        {"lines of the first collection only",
         Feature::LineStringType,
         {{lineA, lineB}, {lineC}},
         vlr::MultiLineString<double>{{{10.0, 1.0}, {20.0, 2.0}}, {{30.0, 3.0}}}},
        {"one polygon",
         Feature::PolygonType,
         {{lineA, lineB}},
         vlr::Polygon<double>{{{10.0, 1.0}, {20.0, 2.0}}, {{30.0, 3.0}}}},
        {"two polygons",
         Feature::PolygonType,
         {{lineA}, {lineC}},
         vlr::MultiPolygon<double>{{{{10.0, 1.0}, {20.0, 2.0}}}, {{{40.0, 4.0}, {50.0, 5.0}}}}},
        {"no polygon", Feature::PolygonType, {}, vlr::MultiPolygon<double>{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(geometryOf(c.type, c.geometry), c.expected) << c.name;
    }
}

TEST(FeatureConversion, GeometryTooShortForItsTypeIsRefused) {
    struct Case {
        const char* name;
        Feature::Type type;
        CoordinatesCollections geometry;
    };
    // Points need a first list and lines a first collection. Polygons are missing here because no
    // collections at all is valid for them and gives an empty MultiPolygon.
    const std::vector<Case> cases = {
        {"point without a collection", Feature::PointType, {}},
        {"point without a list", Feature::PointType, {CoordinatesCollection()}},
        {"line without a collection", Feature::LineStringType, {}},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that the size of 1 below belongs to this case alone.
        vlr::test::LogLines log;
        EXPECT_FALSE(QVellora::toEngineFeature(Feature(c.type, c.geometry)).has_value()) << c.name;
        EXPECT_EQ(log.with("Unable to convert feature:").size(), 1u) << c.name;
    }
    // One refused feature refuses the collection.
    const QList<Feature> features{Feature(Feature::PointType, {{lineB}}), Feature(Feature::PointType)};
    // The first feature is fine and the second has no geometry; the result is empty rather than a
    // collection of one.
    EXPECT_FALSE(QVellora::toFeatureCollection(features).has_value());
}

TEST(FeatureConversion, UnsupportedTypeThrows) {
    for (const int type : {0, 4}) {
        try {
            QVellora::toEngineFeature(Feature(static_cast<Feature::Type>(type), {{lineA}}));
            // Reached if nothing was thrown. An unsupported type is reported by exception, unlike
            // geometry that is too short, which gives an empty result.
            FAIL() << type;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported feature type");
        }
    }
}

TEST(FeatureConversion, PropertyValues) {
    vlr::test::LogLines log;
    struct Case {
        const char* name;
        QVariant value;
        vlr::Value expected;
        bool warned;
    };
    // The variant's exact type matters and nothing is widened: qlonglong(-5) converts, but a plain
    // int 7 becomes null, as does a float. An invalid variant is also null but without a warning,
    // which is why the table records the two separately.
    const std::vector<Case> cases = {
        {"invalid", QVariant(), vlr::NullValue(), false},
        {"bool", QVariant(true), true, false},
        {"qlonglong", QVariant(qlonglong(-5)), std::int64_t(-5), false},
        {"qulonglong", QVariant(qulonglong(18446744073709551615ULL)), std::uint64_t(18446744073709551615ULL),
         false},
        {"double", QVariant(2.5), 2.5, false},
        {"string", QVariant(QStringLiteral("grün")), std::string("grün"), false},
        {"nested",
         QVariant(QVariantMap{{QStringLiteral("a"), QVariantList{qlonglong(1), QStringLiteral("x")}}}),
         vlr::PropertyMap{{"a", vlr::ValueArray{std::int64_t(1), std::string("x")}}}, false},
        {"int", QVariant(7), vlr::NullValue(), true},
        {"float", QVariant(1.5f), vlr::NullValue(), true},
        {"byte array", QVariant(QByteArray("x")), vlr::NullValue(), true},
        {"string list", QVariant(QStringList{QStringLiteral("x")}), vlr::NullValue(), true},
        {"colour", QVariant(QColor(Qt::red)), vlr::NullValue(), true},
    };
    for (const auto& c : cases) {
        // One capture serves the whole table, so each case compares the count before and after its
        // own conversion.
        const auto before = log.with("Unsupported feature property value:").size();
        EXPECT_EQ(QVellora::toFeatureValue(c.value), c.expected) << c.name;
        EXPECT_EQ(log.with("Unsupported feature property value:").size() - before, c.warned ? 1u : 0u)
            << c.name;
    }
    // The warning carries the variant's type and value, so the reader of a log can tell which
    // property was dropped.
    EXPECT_EQ(log.with("Unsupported feature property value: QVariant(int, 7)").size(), 1u);
}

TEST(FeatureConversion, PropertiesAndIdentifiers) {
    vlr::test::LogLines log;
    Feature feature(Feature::PointType, {{lineB}}, {{QStringLiteral("b"), 1.0}, {QStringLiteral("a"), true}});
    struct Case {
        QVariant id;
        vlr::FeatureIdentifier expected;
    };
    // Identifiers follow the same exact types as properties. The string "42" stays a string, and
    // the int 42 is dropped with a warning.
    const std::vector<Case> cases = {
        {QVariant(), vlr::NullValue()},
        {QVariant(qlonglong(-3)), std::int64_t(-3)},
        {QVariant(qulonglong(3)), std::uint64_t(3)},
        {QVariant(1.5), 1.5},
        {QVariant(QStringLiteral("42")), std::string("42")},
        {QVariant(42), vlr::NullValue()},
    };
    for (const auto& c : cases) {
        // The identifier is the one thing that changes between cases; geometry and properties are
        // reused.
        feature.id = c.id;
        const auto converted = QVellora::toEngineFeature(feature);
        // Holds for the int identifier too: it is lost, but the feature still converts.
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(converted->id, c.expected) << c.id.typeName();
        EXPECT_EQ(converted->properties, (vlr::PropertyMap{{"a", true}, {"b", 1.0}}));
    }
    EXPECT_EQ(log.with("Unsupported feature identifier: QVariant(int, 42)").size(), 1u);
}

TEST(FeatureConversion, ShapeGeometry) {
    // Lists and collections are both plural, so each type shows how much of the input it reads.
    const CoordinatesCollections twoCollections{{lineA, lineB}, {lineC}};
    struct Case {
        const char* name;
        // An int rather than the enumeration, to let the table hold 9, which names no type.
        int type;
        vlr::ShapeAnnotationGeometry expected;
    };
    // Here the type alone picks the result, never the count. The line takes the first list, the
    // polygon and the multi line take the whole first collection, and the multi polygon takes both
    // collections. An unknown type gives an empty line instead of throwing.
    const std::vector<Case> cases = {
        {"line string", ShapeAnnotationGeometry::LineStringType,
         vlr::LineString<double>{{10.0, 1.0}, {20.0, 2.0}}},
        {"polygon", ShapeAnnotationGeometry::PolygonType,
         vlr::Polygon<double>{{{10.0, 1.0}, {20.0, 2.0}}, {{30.0, 3.0}}}},
        {"multi line string", ShapeAnnotationGeometry::MultiLineStringType,
         vlr::MultiLineString<double>{{{10.0, 1.0}, {20.0, 2.0}}, {{30.0, 3.0}}}},
        {"multi polygon", ShapeAnnotationGeometry::MultiPolygonType,
         vlr::MultiPolygon<double>{{{{10.0, 1.0}, {20.0, 2.0}}, {{30.0, 3.0}}},
                                   {{{40.0, 4.0}, {50.0, 5.0}}}}},
        {"unknown type", 9, vlr::LineString<double>{}},
    };
    for (const auto& c : cases) {
        const auto converted = QVellora::toShapeGeometry(
            ShapeAnnotationGeometry(static_cast<ShapeAnnotationGeometry::Type>(c.type), twoCollections));
        ASSERT_TRUE(converted.has_value()) << c.name;
        EXPECT_EQ(*converted, c.expected) << c.name;
    }
}

TEST(FeatureConversion, ShapeGeometryTooShortIsRefused) {
    struct Case {
        int type;
        CoordinatesCollections geometry;
        bool refused;
    };
    // A type is refused when the part it reads first is missing: the line needs a first list, the
    // polygon and the multi line a first collection. The multi polygon reads all collections, so
    // having none is valid, and so is a polygon whose collection has no rings.
    const std::vector<Case> cases = {
        {ShapeAnnotationGeometry::LineStringType, {}, true},
        {ShapeAnnotationGeometry::LineStringType, {CoordinatesCollection()}, true},
        {ShapeAnnotationGeometry::PolygonType, {}, true},
        {ShapeAnnotationGeometry::MultiLineStringType, {}, true},
        {ShapeAnnotationGeometry::MultiPolygonType, {}, false},
        {ShapeAnnotationGeometry::PolygonType, {CoordinatesCollection()}, false},
    };
    for (const auto& c : cases) {
        vlr::test::LogLines log;
        const auto converted = QVellora::toShapeGeometry(
            ShapeAnnotationGeometry(static_cast<ShapeAnnotationGeometry::Type>(c.type), c.geometry));
        EXPECT_EQ(converted.has_value(), !c.refused) << c.type;
        // The warning must appear for refused shapes and stay away for accepted ones.
        EXPECT_EQ(log.contains("Unable to convert shape annotation:"), c.refused) << c.type;
    }
}

// Qt keeps 16 bits a channel: no 8-bit alpha, and not setAlphaF(0.5) either, prints 0.500000.
TEST(FeatureConversion, CssColourCarriesQtsAlpha) {
    QColor half(Qt::blue);
    half.setAlphaF(0.5f);
    struct Case {
        QColor colour;
        const char* expected;
    };
    // An 8-bit alpha is divided by 255: 128 gives 0.501961 and 127 gives 0.498039. Setting 0.5
    // stores 32768 of 65535, which prints as 0.500008.
    const std::vector<Case> cases = {
        {QColor(Qt::red), "rgba(255,0,0,1.000000)"},
        {QColor(0, 0, 255, 128), "rgba(0,0,255,0.501961)"},
        {QColor(0, 0, 255, 127), "rgba(0,0,255,0.498039)"},
        {half, "rgba(0,0,255,0.500008)"},
        {QColor(1, 2, 3, 0), "rgba(1,2,3,0.000000)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVellora::toCssColor(c.colour), c.expected);
    }
    // The engine reads the text back to the colour it was.
    const auto parsed = vlr::Color::parse(QVellora::toCssColor(QColor(0, 0, 255, 128)));
    ASSERT_TRUE(parsed.has_value());
    // The text has six decimals and so is off by at most 0.0000005, which the tolerance covers.
    EXPECT_NEAR(parsed->a, 128.0 / 255.0, 1e-6);
}

// The types travel in variants under their own names, with nothing but their lifetime
// operations registered.
TEST(FeatureConversion, MetaTypes) {
    const std::vector<std::pair<QMetaType, const char*>> types = {
        {QMetaType::fromType<QVellora::Feature>(), "QVellora::Feature"},
        {QMetaType::fromType<QVellora::SymbolAnnotation>(), "QVellora::SymbolAnnotation"},
        {QMetaType::fromType<QVellora::LineAnnotation>(), "QVellora::LineAnnotation"},
        {QMetaType::fromType<QVellora::FillAnnotation>(), "QVellora::FillAnnotation"},
    };
    for (const auto& [type, name] : types) {
        EXPECT_STREQ(type.name(), name);
        // Registered by name on first use.
        EXPECT_GT(type.id(), 0);
        // Looking a type up by name relies on its registration, which the id call above brings
        // about, so the order of these checks matters.
        EXPECT_EQ(QMetaType::fromName(name), type);
        EXPECT_FALSE(type.isEqualityComparable()) << name;
        EXPECT_FALSE(type.hasRegisteredDebugStreamOperator()) << name;
    }
    QVellora::LineAnnotation line;
    // A default line goes into a variant and back, so the checks below cover both the default
    // values and the copying.
    const auto held = QVariant::fromValue(line).value<QVellora::LineAnnotation>();
    EXPECT_EQ(held.color, QColor(Qt::black));
    EXPECT_EQ(held.opacity, 1.0f);
    EXPECT_EQ(held.geometry.type, ShapeAnnotationGeometry::LineStringType);
    // The outline colour is a variant, and an invalid one stands for no outline.
    EXPECT_FALSE(QVellora::FillAnnotation().outlineColor.isValid());
}
