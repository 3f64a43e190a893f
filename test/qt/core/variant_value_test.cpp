/*
 * Checks how a QVariant looks to the style conversion code once variantValue has wrapped it. Each
 * test wraps Qt values, then reads them back through the free functions of the conversion
 * namespace: first the kind, then members, scalars and GeoJSON, and last whole converters that
 * build on those readers. Failures come back as an empty optional, with the reason in a
 * ConversionError where the function takes one.
 */
#include <variant_value.hpp>

#include <QVellora/types.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/filter.hpp>

#include <QColor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace conversion = vlr::style::conversion;
using QVellora::variantValue;

// Only the invalid variant counts as undefined; a variant holding a null QString is still a valid
// one. Scalars are neither arrays nor objects, which leaves all three flags false for them.
TEST(VariantValue, Kinds) {
    struct Case {
        const char* name;
        QVariant value;
        bool undefined;
        // Not exclusive with object: byte arrays and both feature lists answer true to both
        // questions. Code that branches on the kind therefore gets a different path depending on
        // which question it asks first.
        bool array;
        bool object;
    };
    const std::vector<Case> cases = {
        {"invalid", QVariant(), true, false, false},
        {"empty string", QVariant(QString()), false, false, false},
        {"string", QVariant(QStringLiteral("a,b")), false, false, false},
        {"string list", QVariant(QStringList{QStringLiteral("a")}), false, true, false},
        {"list", QVariant(QVariantList{1, 2}), false, true, false},
        {"map", QVariant(QVariantMap{{QStringLiteral("a"), 1}}), false, false, true},
        // Qt iterates a byte array as it does a list.
        {"byte array", QVariant(QByteArray("{}")), false, true, true},
        {"feature", QVariant::fromValue(QVellora::Feature()), false, false, true},
        {"feature list", QVariant::fromValue(QList<QVellora::Feature>()), false, true, true},
        {"std feature list", QVariant::fromValue(std::list<QVellora::Feature>()), false, true, true},
        {"int", QVariant(1), false, false, false},
    };
    for (const auto& c : cases) {
        const auto value = variantValue(c.value);
        EXPECT_EQ(conversion::isUndefined(value), c.undefined) << c.name;
        EXPECT_EQ(conversion::isArray(value), c.array) << c.name;
        EXPECT_EQ(conversion::isObject(value), c.object) << c.name;
    }
}

TEST(VariantValue, ArraysAndObjects) {
    // Members of one list may differ in type. Each is wrapped only as itself, so index 1 reads as
    // the number 2 between a string and a bool.
    const auto list = variantValue(QVariantList{QStringLiteral("a"), 2, true});
    ASSERT_EQ(conversion::arrayLength(list), 3u);
    EXPECT_EQ(conversion::toDouble(conversion::arrayMember(list, 1)), 2.0);

    // Inserted as b, a on purpose: QVariantMap sorts by key, so the walk below must meet a first
    // whatever the order of insertion.
    const auto map = variantValue(QVariantMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}});
    // A missing key gives an empty optional, which is distinct from a present member whose value
    // is undefined.
    EXPECT_FALSE(conversion::objectMember(map, "c").has_value());
    const auto member = conversion::objectMember(map, "b");
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(conversion::toDouble(*member), 2.0);

    // In key order; the first error stops the walk.
    std::vector<std::string> visited;
    // The callback returns an error for whichever key it sees. A walk that went on would also
    // record b and might return its message, so both the message and the visited list are checked.
    const auto error =
        conversion::eachMember(map, [&](const std::string& key, const conversion::GenericValue&) {
            visited.push_back(key);
            return std::optional<conversion::ConversionError>(conversion::ConversionError{"stop at " + key});
        });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "stop at a");
    EXPECT_EQ(visited, std::vector<std::string>{"a"});

    // A byte array is an object with no members.
    EXPECT_FALSE(conversion::objectMember(variantValue(QByteArray(R"({"a": 1})")), "a").has_value());

    // A moved value keeps the variant; the one moved from is left undefined.
    auto moved = variantValue(QVariant(QStringLiteral("kept")));
    // The source is read again after the move on purpose, as its state is part of what is tested.
    auto taker = std::move(moved);
    EXPECT_EQ(conversion::toString(taker), "kept");
    EXPECT_TRUE(conversion::isUndefined(moved));
}

// Every row goes through all five readers. An empty expectation is a check too: the reader must
// return nothing instead of converting, so the string "1" is no number and the int 3 is no bool.
TEST(VariantValue, ScalarsNeverConvertBetweenKinds) {
    struct Case {
        const char* name;
        QVariant value;
        std::optional<bool> boolean;
        std::optional<float> number;
        std::optional<double> real;
        std::optional<std::string> string;
        // Accepts more than the readers above: the unsigned int 8 and the float 1.5 give nothing
        // as number or real, yet become doubles here. Of the numbers listed only the int stays an
        // integer; the long 4 becomes 4.0. The bytes "2.5" turn into a number, while the string
        // "1" remains a string.
        std::optional<vlr::Value> generic;
    };
    const std::vector<Case> cases = {
        {"bool", QVariant(true), true, {}, {}, {}, vlr::Value(true)},
        {"int", QVariant(3), {}, 3.0f, 3.0, {}, vlr::Value(std::int64_t(3))},
        {"long", QVariant::fromValue(long(4)), {}, 4.0f, 4.0, {}, vlr::Value(4.0)},
        {"qlonglong", QVariant(qlonglong(5)), {}, 5.0f, 5.0, {}, vlr::Value(5.0)},
        {"qulonglong", QVariant(qulonglong(6)), {}, 6.0f, 6.0, {}, vlr::Value(6.0)},
        {"unsigned long",
         QVariant::fromValue(static_cast<unsigned long>(7)),
         {},
         7.0f,
         7.0,
         {},
         vlr::Value(7.0)},
        {"double", QVariant(1e300), {}, std::numeric_limits<float>::infinity(), 1e300, {}, vlr::Value(1e300)},
        {"unsigned int", QVariant(8u), {}, {}, {}, {}, vlr::Value(8.0)},
        {"float", QVariant(1.5f), {}, {}, {}, {}, vlr::Value(1.5)},
        {"string of a digit",
         QVariant(QStringLiteral("1")),
         {},
         {},
         {},
         std::string("1"),
         vlr::Value(std::string("1"))},
        {"colour",
         QVariant(QColor(Qt::red)),
         {},
         {},
         {},
         std::string("rgba(255,0,0,1.000000)"),
         vlr::Value(std::string("rgba(255,0,0,1.000000)"))},
        {"byte array", QVariant(QByteArray("2.5")), {}, {}, {}, {}, vlr::Value(2.5)},
        {"invalid", QVariant(), {}, {}, {}, {}, std::nullopt},
        {"list", QVariant(QVariantList{1}), {}, {}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = variantValue(c.value);
        EXPECT_EQ(conversion::toBool(value), c.boolean) << c.name;
        EXPECT_EQ(conversion::toNumber(value), c.number) << c.name;
        EXPECT_EQ(conversion::toDouble(value), c.real) << c.name;
        EXPECT_EQ(conversion::toString(value), c.string) << c.name;
        EXPECT_EQ(conversion::toValue(value), c.generic) << c.name;
    }
}

TEST(VariantValue, GeoJSON) {
    conversion::ConversionError error;
    // The type of the variant decides, not its text: the same JSON is refused as a QString before
    // any parsing.
    EXPECT_FALSE(conversion::toGeoJSON(variantValue(QStringLiteral("{}")), error).has_value());
    EXPECT_EQ(error.message, "JSON data must be in QByteArray");

    // Reset so that the message left by the previous failure cannot satisfy the next check.
    error = {};
    EXPECT_FALSE(conversion::toGeoJSON(variantValue(QByteArray("{\"type\":")), error).has_value());
    // Only the presence of a message is checked, since its wording belongs to the parser.
    EXPECT_FALSE(error.message.empty());

    const auto text = conversion::toGeoJSON(
        variantValue(QByteArray(R"({"type": "Point", "coordinates": [20, 10]})")), error);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, vlr::GeoJSON(vlr::Geometry(vlr::Point<double>(20.0, 10.0))));

    // A feature lists latitude first, GeoJSON has x first: {10, 20} here must come out as the
    // point (20, 10).
    const QVellora::Feature point(QVellora::Feature::PointType, {{{{10.0, 20.0}}}}, {}, QStringLiteral("p"));
    const auto one = conversion::toGeoJSON(variantValue(QVariant::fromValue(point)), error);
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(one->is<vlr::GeoJSONFeature>());
    EXPECT_EQ(one->get<vlr::GeoJSONFeature>().geometry, vlr::Geometry(vlr::Point<double>(20.0, 10.0)));

    // Both list types must give a collection, unlike the single feature above, which stays a
    // feature. The same point twice must count as two, so nothing is merged.
    for (const auto& list : {QVariant::fromValue(QList<QVellora::Feature>{point, point}),
                             QVariant::fromValue(std::list<QVellora::Feature>{point, point})}) {
        const auto collection = conversion::toGeoJSON(variantValue(list), error);
        ASSERT_TRUE(collection.has_value());
        ASSERT_TRUE(collection->is<vlr::FeatureCollection>());
        EXPECT_EQ(collection->get<vlr::FeatureCollection>().size(), 2u);
    }

    // A feature too short for its type is an error of the conversion, not a read past its lists.
    error = {};
    EXPECT_FALSE(
        conversion::toGeoJSON(
            variantValue(QVariant::fromValue(QVellora::Feature(QVellora::Feature::LineStringType))), error)
            .has_value());
    EXPECT_EQ(error.message, "Unable to convert feature: its geometry is too short for its type");
}

// The style converters read variants as they read JSON.
TEST(VariantValue, ConvertersReadVariants) {
    conversion::ConversionError error;
    // An array position is longitude first: {20, 10} becomes latitude 10 and longitude 20.
    const auto latLng = conversion::convert<vlr::LatLng>(variantValue(QVariantList{20.0, 10.0}), error);
    ASSERT_TRUE(latLng.has_value());
    EXPECT_EQ(latLng->latitude(), 10.0);
    EXPECT_EQ(latLng->longitude(), 20.0);

    // The nested list makes this an expression, ["==", ["get", "a"], 1], so the converter has to
    // descend through variants inside variants to build it.
    const auto filter = conversion::convert<vlr::style::Filter>(
        variantValue(
            QVariantList{QStringLiteral("=="), QVariantList{QStringLiteral("get"), QStringLiteral("a")}, 1}),
        error);
    ASSERT_TRUE(filter.has_value()) << error.message;
    EXPECT_TRUE(filter->expression.has_value());
}
