/*
 * Checks conversion between GeoJSON text and the geojson model in both directions. Reading goes
 * from text through RapidJSON into geojson::parse; writing goes from a model through
 * geojson::toJSONValue and back to text. The table from readCases serves both, so a row added
 * there is tested for reading and for the round trip. Exact output text and error messages have
 * tables of their own. Tests build their own documents, whose allocators own the memory of the
 * values written with them.
 */
#include <vlr/style/conversion/geojson.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// A parse failure is recorded with the text but does not stop the caller, because the ASSERT
// macros cannot be used in a function that returns a value. The document then stays null and is
// passed on. Strings are copied into the document, so text may die first.
rapidjson::Document parseJSON(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

std::string stringify(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Turns the outcome of a read into text for comparison. Only std::runtime_error and types derived
// from it are caught; another exception leaves the function and fails the calling test. The
// fallback text matches no expected message, so wrongly accepted input shows as a readable
// mismatch.
std::string readError(const std::string& text) {
    const rapidjson::Document document = parseJSON(text);
    try {
        geojson::parse(document);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

using P = Point<double>;

// Walks the corners along x first and repeats the start, giving a closed ring of five points:
// square(5, 5, 1) is (5,5), (6,5), (6,6), (5,6), (5,5).
LinearRing<double> square(double x, double y, double size) {
    return {P(x, y), P(x + size, y), P(x + size, y + size), P(x, y + size), P(x, y)};
}

// The model is the expected result of reading and also the input of the round trip. The text is
// only read, so it may hold extra numbers or repeated keys that the writer would not reproduce.
struct ReadCase {
    std::string json;
    GeoJSON expected;
};

std::vector<ReadCase> readCases() {
    // The C++ types of the numbers matter: 7 is expected as std::uint64_t, -7 as std::int64_t, and
    // both 7.5 and the whole-valued 1.0 as double, because a decimal point makes RapidJSON store a
    // double.
    GeoJSONFeature withProperties;
    withProperties.geometry = P(1, 2);
    withProperties.id = std::string("a");
    withProperties.properties = {
        {"null", NullValue{}},
        {"t", true},
        {"f", false},
        {"u", std::uint64_t{7}},
        {"i", std::int64_t{-7}},
        {"d", 7.5},
        {"s", std::string("text")},
        {"array", ValueArray{std::uint64_t{1}, std::string("x"), ValueArray{}}},
        {"object", PropertyMap{{"inner", PropertyMap{{"k", 1.0}}}}},
    };

    auto idFeature = [](FeatureIdentifier id) {
        GeoJSONFeature feature;
        feature.id = std::move(id);
        return GeoJSON(feature);
    };

    GeoJSONFeature first;
    first.geometry = P(0, 0);
    first.id = std::uint64_t{1};
    GeoJSONFeature second;
    second.geometry = MultiPoint<double>{P(1, 1), P(2, 2)};
    second.properties = {{"name", std::string("b")}};

    // Identifier rows follow the way RapidJSON types numbers: 7e0 is a double because of its
    // exponent, and 18446744073709551616 is 2 to the 64th, one more than std::uint64_t can hold,
    // so it arrives as a double too. Empty coordinate arrays are accepted for the multi-part types
    // and for Polygon, and null inside a GeometryCollection keeps its place as an empty geometry.
    return {
        {R"({"type": "Point", "coordinates": [1.5, -2.25]})", Geometry(P(1.5, -2.25))},
        // Only the first two numbers of a position count.
        {R"({"type": "Point", "coordinates": [1, 2, 3, 4]})", Geometry(P(1, 2))},
        {R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]})",
         Geometry(MultiPoint<double>{P(1, 2), P(3, 4)})},
        {R"({"type": "MultiPoint", "coordinates": []})", Geometry(MultiPoint<double>{})},
        {R"({"type": "LineString", "coordinates": [[1, 2], [3, 4]]})",
         Geometry(LineString<double>{P(1, 2), P(3, 4)})},
        {R"({"type": "MultiLineString", "coordinates": [[[1, 2], [3, 4]], [[5, 6], [7, 8], [9, 10]]]})",
         Geometry(MultiLineString<double>{{P(1, 2), P(3, 4)}, {P(5, 6), P(7, 8), P(9, 10)}})},
        {R"({"type": "MultiLineString", "coordinates": []})", Geometry(MultiLineString<double>{})},
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]],
                                                [[2, 2], [2, 3], [3, 3], [3, 2], [2, 2]]]})",
         Geometry(Polygon<double>{square(0, 0, 10), {P(2, 2), P(2, 3), P(3, 3), P(3, 2), P(2, 2)}})},
        // Rings are not tested for closure.
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1]]]})",
         Geometry(Polygon<double>{{P(0, 0), P(1, 0), P(1, 1), P(0, 1)}})},
        {R"({"type": "Polygon", "coordinates": []})", Geometry(Polygon<double>{})},
        {R"({"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]],
                                                     [[[5, 5], [6, 5], [6, 6], [5, 6], [5, 5]]]]})",
         Geometry(MultiPolygon<double>{{square(0, 0, 1)}, {square(5, 5, 1)}})},
        {R"({"type": "MultiPolygon", "coordinates": []})", Geometry(MultiPolygon<double>{})},
        {R"({"type": "GeometryCollection", "geometries": [
                {"type": "Point", "coordinates": [1, 2]},
                null,
                {"type": "GeometryCollection", "geometries": []}]})",
         Geometry(GeometryGroup{Geometry(P(1, 2)), Geometry(), Geometry(GeometryGroup{})})},
        {R"({"type": "Feature", "id": "a", "geometry": {"type": "Point", "coordinates": [1, 2]},
             "properties": {"null": null, "t": true, "f": false, "u": 7, "i": -7, "d": 7.5, "s": "text",
                            "array": [1, "x", []], "object": {"inner": {"k": 1.0}}}})",
         GeoJSON(withProperties)},
        // A repeated property keeps its first value.
        {R"({"type": "Feature", "geometry": null, "properties": {"k": 1, "k": 2}})",
         [] {
             GeoJSONFeature feature;
             // RapidJSON keeps both members named k in the document, so the choice of 1 over 2 is
             // made while the properties are read.
             feature.properties = {{"k", std::uint64_t{1}}};
             return GeoJSON(feature);
         }()},
        {R"({"type": "Feature", "geometry": null, "properties": null})", GeoJSON(GeoJSONFeature{})},
        {R"({"type": "Feature", "geometry": null})", GeoJSON(GeoJSONFeature{})},
        {R"({"type": "Feature", "geometry": null, "id": 7})", idFeature(std::uint64_t{7})},
        {R"({"type": "Feature", "geometry": null, "id": -7})", idFeature(std::int64_t{-7})},
        {R"({"type": "Feature", "geometry": null, "id": 7.5})", idFeature(7.5)},
        {R"({"type": "Feature", "geometry": null, "id": 7e0})", idFeature(7.0)},
        {R"({"type": "Feature", "geometry": null, "id": 18446744073709551616})",
         idFeature(18446744073709551616.0)},
        {R"({"type": "Feature", "geometry": null, "id": "7"})", idFeature(std::string("7"))},
        {R"({"type": "FeatureCollection", "features": [
                {"type": "Feature", "id": 1, "geometry": {"type": "Point", "coordinates": [0, 0]}},
                {"type": "Feature", "geometry": {"type": "MultiPoint", "coordinates": [[1, 1], [2, 2]]},
                 "properties": {"name": "b"}}]})",
         GeoJSON(FeatureCollection{first, second})},
        {R"({"type": "FeatureCollection", "features": []})", GeoJSON(FeatureCollection{})},
    };
}

} // namespace

TEST(GeoJSON, ReadsEveryKind) {
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.json);
        const rapidjson::Document document = parseJSON(c.json);
        EXPECT_EQ(geojson::parse(document), c.expected);
    }
}

TEST(GeoJSON, WritingAndReadingAgainGivesEqualValues) {
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.json);
        rapidjson::Document written;
        // Document has no assignment from a plain Value, so the cast selects the one of its base
        // class. Using the allocator of written itself keeps the tree's memory alive as long as
        // that document.
        static_cast<rapidjson::Value&>(written) = geojson::toJSONValue(c.expected, written.GetAllocator());
        const rapidjson::Document reread = parseJSON(stringify(written));
        EXPECT_EQ(geojson::parse(reread), c.expected);
    }
}

// Pins the exact compact text, including the member order type, id, geometry, properties. An
// absent id is left out, while a missing geometry is written as null and empty properties as an
// empty object, so a feature read without properties is written with them.
TEST(GeoJSON, WriterLayout) {
    struct Case {
        GeoJSON geojson;
        std::string json;
    };
    GeoJSONFeature feature;
    feature.id = std::int64_t{-3};
    feature.geometry = P(1, 2);
    GeoJSONFeature nullGeometry;
    nullGeometry.id = std::string("x");
    const std::vector<Case> cases = {
        // Coordinates are always written as doubles.
        {Geometry(P(1, 2)), R"({"type":"Point","coordinates":[1.0,2.0]})"},
        {Geometry(GeometryGroup{Geometry(), Geometry(LineString<double>{P(0, 0), P(1, 1)})}),
         R"({"type":"GeometryCollection","geometries":[null,{"type":"LineString","coordinates":[[0.0,0.0],[1.0,1.0]]}]})"},
        {Geometry(), "null"},
        {GeoJSON(feature),
         R"({"type":"Feature","id":-3,"geometry":{"type":"Point","coordinates":[1.0,2.0]},"properties":{}})"},
        {GeoJSON(nullGeometry), R"({"type":"Feature","id":"x","geometry":null,"properties":{}})"},
        {GeoJSON(GeoJSONFeature{}), R"({"type":"Feature","geometry":null,"properties":{}})"},
        {GeoJSON(FeatureCollection{}), R"({"type":"FeatureCollection","features":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Serves only as owner of the allocator and stays null itself. It has to outlive the
        // returned value while stringify walks it.
        rapidjson::Document document;
        EXPECT_EQ(stringify(geojson::toJSONValue(c.geojson, document.GetAllocator())), c.json);
    }
}

// Shows that the writer copies identifiers, names and values into the allocator instead of
// pointing into the model. The feature is destroyed with the inner block, and only afterwards is
// the result printed.
TEST(GeoJSON, WrittenValueOutlivesTheModel) {
    rapidjson::Document document;
    rapidjson::Value written;
    {
        GeoJSONFeature feature;
        // Texts this long sit in heap memory that is released with the feature. Short ones may be
        // held inside the string object, where stale bytes could still look right and hide a
        // borrowed pointer.
        feature.id = std::string("a fairly long identifier that is not stored inline");
        feature.properties = {{"a fairly long property name that is not stored inline",
                               std::string("a fairly long property value that is not stored inline")}};
        written = geojson::writeFeature(feature, document.GetAllocator());
    }
    EXPECT_EQ(
        stringify(written),
        R"({"type":"Feature","id":"a fairly long identifier that is not stored inline","geometry":null,)"
        R"("properties":{"a fairly long property name that is not stored inline":)"
        R"("a fairly long property value that is not stored inline"}})");
}

TEST(GeoJSON, MalformedInputIsAnError) {
    // Expected for a ring with fewer than four positions, in a Polygon or within a MultiPolygon.
    // The Polygon row ending in 7 has four entries, which satisfies the count, so its error is
    // about the 7 not being an array.
    const std::string fourPoints =
        "Polygon must be described by 4 or more coordinate points. Improper nesting can also lead to this "
        "error. "
        "Double check that the coordinates are properly nested and there are 4 or more coordinates.";
    const std::string lineNesting =
        "coordinates must be an array of points describing linestring or an array of "
        "arrays describing polygons and line strings.";
    struct Case {
        std::string json;
        std::string message;
    };
    // Several rows fix which check answers first: Circle without coordinates is told about the
    // coordinates, and only with them about the unknown type. Type names are case-sensitive, so
    // point is unknown too. A bare Point is valid at the top level but refused as an element of a
    // FeatureCollection.
    const std::vector<Case> cases = {
        {"[]", "GeoJSON must be an object"},
        {"1", "GeoJSON must be an object"},
        {"{}", "GeoJSON must have a type property"},
        {R"({"type": "FeatureCollection"})", "FeatureCollection must have features property"},
        {R"({"type": "FeatureCollection", "features": {}})",
         "FeatureCollection features property must be an array"},
        {R"({"type": "FeatureCollection", "features": [1]})", "Feature must be an object"},
        {R"({"type": "FeatureCollection", "features": [{}]})", "Feature must have a type property"},
        {R"({"type": "FeatureCollection", "features": [{"type": "Point", "coordinates": [1, 2]}]})",
         "Feature type must be Feature"},
        {R"({"type": "Feature"})", "Feature must have a geometry property"},
        {R"({"type": "Feature", "geometry": null, "id": null})", "Feature id must be a string or number"},
        {R"({"type": "Feature", "geometry": null, "id": [1]})", "Feature id must be a string or number"},
        {R"({"type": "Feature", "geometry": null, "properties": []})", "properties must be an object"},
        {R"({"type": "Feature", "geometry": 5})", "Geometry must be an object"},
        {R"({"type": "Feature", "geometry": {}})", "Geometry must have a type property"},
        {R"({"type": 5, "coordinates": []})", "Geometry type must be a string"},
        {R"({"type": "GeometryCollection"})", "GeometryCollection must have a geometries property"},
        {R"({"type": "GeometryCollection", "geometries": {}})",
         "GeometryCollection geometries property must be an array"},
        {R"({"type": "GeometryCollection", "geometries": [5]})", "Geometry must be an object"},
        {R"({"type": "Point"})", "Point geometry must have a coordinates property"},
        {R"({"type": "Circle"})", "Circle geometry must have a coordinates property"},
        {R"({"type": "Circle", "coordinates": []})", "Circle not yet implemented"},
        {R"({"type": "point", "coordinates": [1, 2]})", "point not yet implemented"},
        {R"({"type": "Point", "coordinates": 1})", "coordinates property must be an array"},
        {R"({"type": "Point", "coordinates": []})", "coordinates array must have at least 2 numbers"},
        {R"({"type": "Point", "coordinates": [1]})", "coordinates array must have at least 2 numbers"},
        {R"({"type": "Point", "coordinates": ["1", 2]})", "coordinates must be finite numbers"},
        {R"({"type": "Point", "coordinates": [1, null]})", "coordinates must be finite numbers"},
        {R"({"type": "MultiPoint", "coordinates": [1]})", "coordinates must be an array."},
        {R"({"type": "LineString", "coordinates": []})",
         "A line string must have two or more coordinate points."},
        {R"({"type": "LineString", "coordinates": [[1, 2]]})",
         "A line string must have two or more coordinate points."},
        {R"({"type": "LineString", "coordinates": [[1, 2], 3]})", "coordinates must be an array."},
        {R"({"type": "MultiLineString", "coordinates": [1]})", lineNesting},
        {R"({"type": "MultiLineString", "coordinates": [[[1, 2], [3, 4]], [[1, 2]]]})",
         "A line string must have two or more coordinate points."},
        {R"({"type": "Polygon", "coordinates": [1]})",
         "Coordinates must be an array of arrays, each describing a polygon."},
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [0, 0]]]})", fourPoints},
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], 7]]})",
         "coordinates must be an array."},
        {R"({"type": "MultiPolygon", "coordinates": [1]})", "Coordinates must be nested more deeply."},
        {R"({"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 0]]], [[[0, 0]]]]})",
         fourPoints},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readError(c.json), c.message);
    }
}

// Builds the document by hand, since JSON has no notation for NaN or infinity and parseJSON would
// report such text as a parse error.
TEST(GeoJSON, NonFiniteCoordinatesAreRejected) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        rapidjson::Document document;
        auto& allocator = document.GetAllocator();
        rapidjson::Value position(rapidjson::kArrayType);
        // The first number is valid and the second is not, so checking the first alone would let
        // this position through.
        position.PushBack(rapidjson::Value(1.0), allocator).PushBack(rapidjson::Value(bad), allocator);
        document.SetObject();
        document.AddMember("type", "Point", allocator);
        document.AddMember("coordinates", position, allocator);
        // EXPECT_THROW looks only at the exception type. The inner handler compares the message
        // and rethrows, because swallowing the exception would make the outer check report that
        // nothing was thrown.
        EXPECT_THROW(
            {
                try {
                    geojson::parse(document);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "coordinates must be finite numbers");
                    throw;
                }
            },
            std::runtime_error);
    }
}

TEST(GeoJSON, DeeplyNestedCollectionsAreAnError) {
    std::string json;
    // The two loops open and close 1000 collections, which gives valid JSON that parseJSON
    // accepts, so the refusal comes from geojson::parse. The exact depth limit is not pinned, only
    // that 1000 levels exceed it.
    for (int i = 0; i < 1000; ++i) {
        json += R"({"type": "GeometryCollection", "geometries": [)";
    }
    for (int i = 0; i < 1000; ++i) {
        json += "]}";
    }
    EXPECT_EQ(readError(json), "GeoJSON is nested too deeply");
}
