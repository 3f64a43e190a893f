/*
 * Turns RapidJSON values into the GeoJSON model and the model back into RapidJSON values. On the
 * way in, parse looks at the type member and hands over to parseFeature or parseGeometry, which
 * descend through the coordinate readers down to parsePoint; the first violation throws, so no
 * partial model is returned. Geometry collections and property values recurse with a depth that
 * checkNesting bounds. On the way out, toJSONValue picks the writer for the alternative held, and
 * the writers assemble their values bottom up in the caller's allocator, which has to outlive the
 * result.
 */
#include <vlr/style/conversion/geojson.hpp>
#include <vlr/util/variant.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlr::geojson {
namespace {

// Property values and geometry collections nest; the reader recurses on them,
// so a hostile document could otherwise exhaust a worker's stack.
constexpr unsigned maxNesting = 256;

// Because this throws, code after a failed check does not run, which is why pointers tested for
// null are dereferenced right after. The attribute lets parseGeometry end in a call to it without
// a return.
[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Depth starts at 0 and 256 itself still passes: 256 collections around a point put the point at
// depth 256, and one more collection makes 257 and throws.
void checkNesting(unsigned depth) {
    if (depth > maxNesting) {
        fail("GeoJSON is nested too deeply");
    }
}

// Gives the first member of that name, or null when there is none; a member holding JSON null
// still gives a pointer. Callers test IsObject beforehand, as FindMember asserts it.
const JSValue* member(const JSValue& object, const char* name) {
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

bool isString(const JSValue& value, std::string_view text) {
    return value.IsString() && std::string_view(value.GetString(), value.GetStringLength()) == text;
}

std::string stringOf(const JSValue& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// The unsigned test comes first, so 5 is stored as unsigned, -5 as signed and 5.0 as a double.
// Swapping the tests would put 5 into a different alternative of the variant.
template <class Number> Number numberOf(const JSValue& value) {
    // Integers the JSON library holds as such keep their exact value; any
    // number with a fraction or an exponent, or beyond 64 bits, is a double.
    if (value.IsUint64()) {
        return Number(value.GetUint64());
    }
    if (value.IsInt64()) {
        return Number(value.GetInt64());
    }
    return Number(value.GetDouble());
}

Value parsePropertyValue(const JSValue& value, unsigned depth);

// A nested object costs two levels, one in parsePropertyValue and one here: with the outermost
// object at depth 0, the values of an object nested once are at depth 3. An array costs one level.
PropertyMap parseProperties(const JSValue& value, unsigned depth) {
    checkNesting(depth);
    if (!value.IsObject()) {
        fail("properties must be an object");
    }
    PropertyMap properties;
    properties.reserve(value.MemberCount());
    for (const auto& entry : value.GetObject()) {
        // emplace keeps the first of repeated names.
        properties.emplace(stringOf(entry.name), parsePropertyValue(entry.value, depth + 1));
    }
    return properties;
}

Value parsePropertyValue(const JSValue& value, unsigned depth) {
    checkNesting(depth);
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return NullValue{};
    case rapidjson::kFalseType:
        return false;
    case rapidjson::kTrueType:
        return true;
    case rapidjson::kObjectType:
        return parseProperties(value, depth + 1);
    case rapidjson::kArrayType: {
        ValueArray array;
        array.reserve(value.Size());
        for (const auto& element : value.GetArray()) {
            array.push_back(parsePropertyValue(element, depth + 1));
        }
        return array;
    }
    case rapidjson::kStringType:
        return stringOf(value);
    case rapidjson::kNumberType:
        return numberOf<Value>(value);
    }
    return NullValue{};
}

// Elements of a collection come back here one level deeper, while the other types go to the public
// coordinate readers. JSON null is accepted as the empty geometry, also inside a collection.
Geometry parseGeometry(const JSValue& value, unsigned depth) {
    checkNesting(depth);
    if (value.IsNull()) {
        return EmptyGeometry{};
    }
    if (!value.IsObject()) {
        fail("Geometry must be an object");
    }
    const JSValue* type = member(value, "type");
    if (!type) {
        fail("Geometry must have a type property");
    }
    if (!type->IsString()) {
        fail("Geometry type must be a string");
    }
    const std::string typeName = stringOf(*type);

    // Handled before the coordinates member is looked up, because a collection carries geometries
    // instead and would fail that check.
    if (typeName == "GeometryCollection") {
        const JSValue* geometries = member(value, "geometries");
        if (!geometries) {
            fail("GeometryCollection must have a geometries property");
        }
        if (!geometries->IsArray()) {
            fail("GeometryCollection geometries property must be an array");
        }
        GeometryGroup group;
        group.reserve(geometries->Size());
        for (const auto& element : geometries->GetArray()) {
            group.push_back(parseGeometry(element, depth + 1));
        }
        return group;
    }

    // The member is required before the type is matched, so an unknown type Circle is reported as
    // lacking coordinates when it has none, and as not yet implemented when it has them.
    const JSValue* coordinates = member(value, "coordinates");
    if (!coordinates) {
        fail(typeName + " geometry must have a coordinates property");
    }
    if (!coordinates->IsArray()) {
        fail("coordinates property must be an array");
    }

    if (typeName == "Point") {
        return parsePoint(*coordinates);
    }
    if (typeName == "MultiPoint") {
        return parsePoints<MultiPoint<double>>(*coordinates);
    }
    if (typeName == "LineString") {
        // parsePoints accepts any number of positions, even none, so the minimum of two is
        // enforced here; a MultiPoint has no minimum.
        checkLineString(*coordinates);
        return parsePoints<LineString<double>>(*coordinates);
    }
    if (typeName == "MultiLineString") {
        return parseMultiLineString(*coordinates);
    }
    if (typeName == "Polygon") {
        return parsePolygon(*coordinates);
    }
    if (typeName == "MultiPolygon") {
        return parseMultiPolygon(*coordinates);
    }
    fail(typeName + " not yet implemented");
}

} // namespace

// A bare JSON null throws here, though parseGeometry accepts it. A type that is not a string
// matches neither comparison and falls through to parseGeometry, which reports it.
GeoJSON parse(const JSValue& value) {
    if (!value.IsObject()) {
        fail("GeoJSON must be an object");
    }
    const JSValue* type = member(value, "type");
    if (!type) {
        fail("GeoJSON must have a type property");
    }
    if (isString(*type, "FeatureCollection")) {
        const JSValue* features = member(value, "features");
        if (!features) {
            fail("FeatureCollection must have features property");
        }
        if (!features->IsArray()) {
            fail("FeatureCollection features property must be an array");
        }
        FeatureCollection collection;
        collection.reserve(features->Size());
        for (const auto& feature : features->GetArray()) {
            collection.push_back(parseFeature(feature));
        }
        return collection;
    }
    if (isString(*type, "Feature")) {
        return parseFeature(value);
    }
    return parseGeometry(value);
}

// The recursion uses only the overload that takes a depth; coming back through this one would
// restart the count at 0 and defeat the limit.
Geometry parseGeometry(const JSValue& value) {
    return parseGeometry(value, 0);
}

// The geometry member must be present but may be null; id and properties are optional. The type is
// checked even though parse may have done so, because collection elements and direct callers
// arrive unchecked.
GeoJSONFeature parseFeature(const JSValue& value) {
    if (!value.IsObject()) {
        fail("Feature must be an object");
    }
    const JSValue* type = member(value, "type");
    if (!type) {
        fail("Feature must have a type property");
    }
    if (!isString(*type, "Feature")) {
        fail("Feature type must be Feature");
    }
    const JSValue* geometry = member(value, "geometry");
    if (!geometry) {
        fail("Feature must have a geometry property");
    }

    GeoJSONFeature feature;
    feature.geometry = parseGeometry(*geometry, 0);

    // A missing id leaves the field as constructed, while an explicit null is neither string nor
    // number and throws. Numbers keep their kind, so the ids 7 and "7" stay different.
    if (const JSValue* id = member(value, "id")) {
        if (id->IsString()) {
            feature.id = stringOf(*id);
        } else if (id->IsNumber()) {
            feature.id = numberOf<FeatureIdentifier>(*id);
        } else {
            fail("Feature id must be a string or number");
        }
    }

    // Null and absent properties are treated alike and leave the map as constructed; anything else
    // that is not an object throws in parseProperties.
    if (const JSValue* properties = member(value, "properties"); properties && !properties->IsNull()) {
        feature.properties = parseProperties(*properties, 0);
    }
    return feature;
}

PropertyMap parseProperties(const JSValue& value) {
    return parseProperties(value, 0);
}

Value parsePropertyValue(const JSValue& value) {
    return parsePropertyValue(value, 0);
}

// Only the first two numbers are read: [10, 20, 5] gives x 10 and y 20, and further elements are
// neither kept nor checked.
Point<double> parsePoint(const JSValue& position) {
    if (!position.IsArray()) {
        fail("coordinates must be an array.");
    }
    if (position.Size() < 2) {
        fail("coordinates array must have at least 2 numbers");
    }
    // The size test above makes both indexes valid. In the condition below, IsNumber has to come
    // before GetDouble, which asserts on other types.
    const JSValue& x = position[0];
    const JSValue& y = position[1];
    // Anything but a finite number would poison every computation downstream.
    if (!x.IsNumber() || !y.IsNumber() || !std::isfinite(x.GetDouble()) || !std::isfinite(y.GetDouble())) {
        fail("coordinates must be finite numbers");
    }
    return {x.GetDouble(), y.GetDouble()};
}

template <class Container> Container parsePoints(const JSValue& positions) {
    if (!positions.IsArray()) {
        fail("coordinates must be an array.");
    }
    Container points;
    points.reserve(positions.Size());
    for (const auto& position : positions.GetArray()) {
        points.push_back(parsePoint(position));
    }
    return points;
}

// The template body is visible only in this source, so other sources link against these three
// instantiations; a further container type needs its own line here.
template LineString<double> parsePoints<LineString<double>>(const JSValue&);
template LinearRing<double> parsePoints<LinearRing<double>>(const JSValue&);
template MultiPoint<double> parsePoints<MultiPoint<double>>(const JSValue&);

void checkLineString(const JSValue& positions) {
    if (!positions.IsArray()) {
        fail("coordinates must be an array of points describing linestring or an array of arrays describing "
             "polygons and line strings.");
    }
    if (positions.Size() < 2) {
        fail("A line string must have two or more coordinate points.");
    }
}

// Looks at shape and counts only, leaving the positions to parsePoint. An empty list of rings
// passes, and parsePolygon then gives a polygon without rings.
void checkPolygon(const JSValue& rings) {
    if (!rings.IsArray()) {
        fail("Coordinates must be nested more deeply.");
    }
    for (const auto& ring : rings.GetArray()) {
        if (!ring.IsArray()) {
            fail("Coordinates must be an array of arrays, each describing a polygon.");
        }
        // Even a triangle takes four positions, because a GeoJSON ring repeats its first one at
        // the end: a, b, c, a.
        if (ring.Size() < 4) {
            fail(
                "Polygon must be described by 4 or more coordinate points. Improper nesting can also lead to "
                "this error. Double check that the coordinates are properly nested and there are 4 or more "
                "coordinates.");
        }
    }
}

Polygon<double> parsePolygon(const JSValue& rings) {
    checkPolygon(rings);
    Polygon<double> polygon;
    polygon.reserve(rings.Size());
    for (const auto& ring : rings.GetArray()) {
        polygon.push_back(parsePoints<LinearRing<double>>(ring));
    }
    return polygon;
}

MultiLineString<double> parseMultiLineString(const JSValue& lines) {
    if (!lines.IsArray()) {
        fail("coordinates property must be an array");
    }
    // All lines are checked before the first is converted, so a later line with a single position
    // is reported ahead of a bad number in an earlier one. parseMultiPolygon works the same way.
    for (const auto& line : lines.GetArray()) {
        checkLineString(line);
    }
    MultiLineString<double> result;
    result.reserve(lines.Size());
    for (const auto& line : lines.GetArray()) {
        result.push_back(parsePoints<LineString<double>>(line));
    }
    return result;
}

MultiPolygon<double> parseMultiPolygon(const JSValue& polygons) {
    if (!polygons.IsArray()) {
        fail("coordinates property must be an array");
    }
    for (const auto& polygon : polygons.GetArray()) {
        checkPolygon(polygon);
    }
    MultiPolygon<double> result;
    result.reserve(polygons.Size());
    for (const auto& polygon : polygons.GetArray()) {
        result.push_back(parsePolygon(polygon));
    }
    return result;
}

// Writer

namespace {

// This constructor copies the text into the allocator, and the explicit length keeps any embedded
// NUL.
JSValue string(std::string_view text, JSAllocator& allocator) {
    return JSValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// StringRef stores the pointer without copying, so type and member have to outlive the result; the
// callers pass literals, directly or from geometryTypeName. AddMember moves content into the
// object.
JSValue typed(const char* type, const char* member, JSValue content, JSAllocator& allocator) {
    JSValue object(rapidjson::kObjectType);
    object.AddMember("type", JSValue(rapidjson::StringRef(type)), allocator);
    object.AddMember(JSValue(rapidjson::StringRef(member)), content, allocator);
    return object;
}

} // namespace

JSValue writePoint(const Point<double>& point, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(2, allocator);
    array.PushBack(JSValue(point.x), allocator);
    array.PushBack(JSValue(point.y), allocator);
    return array;
}

// Serves line strings, multi points and polygon rings, as all three convert to a vector of points.
// Reserving the exact count keeps the array from being reallocated while it grows.
JSValue writePointList(const std::vector<Point<double>>& points, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(points.size()), allocator);
    for (const auto& point : points) {
        array.PushBack(writePoint(point, allocator), allocator);
    }
    return array;
}

JSValue writePolygon(const Polygon<double>& polygon, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(polygon.size()), allocator);
    for (const auto& ring : polygon) {
        array.PushBack(writePointList(ring, allocator), allocator);
    }
    return array;
}

JSValue writeMultiLineString(const MultiLineString<double>& lines, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(lines.size()), allocator);
    for (const auto& line : lines) {
        array.PushBack(writePointList(line, allocator), allocator);
    }
    return array;
}

JSValue writeMultiPolygon(const MultiPolygon<double>& polygons, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(polygons.size()), allocator);
    for (const auto& polygon : polygons) {
        array.PushBack(writePolygon(polygon, allocator), allocator);
    }
    return array;
}

// Calls back into writeGeometry, so it recurses as deep as the collections in the model nest. An
// empty geometry becomes a null element, which parseGeometry reads back as empty.
JSValue writeGeometryCollection(const GeometryGroup& geometries, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(geometries.size()), allocator);
    for (const auto& geometry : geometries) {
        array.PushBack(writeGeometry(geometry, allocator), allocator);
    }
    return array;
}

// These are the names parseGeometry compares with, so a new geometry type has to be added in both
// places to survive a round trip. They are literals, which typed relies on.
const char* geometryTypeName(const Geometry& geometry) {
    return util::match(
        geometry, [](const EmptyGeometry&) { return ""; }, [](const Point<double>&) { return "Point"; },
        [](const LineString<double>&) { return "LineString"; },
        [](const Polygon<double>&) { return "Polygon"; },
        [](const MultiPoint<double>&) { return "MultiPoint"; },
        [](const MultiLineString<double>&) { return "MultiLineString"; },
        [](const MultiPolygon<double>&) { return "MultiPolygon"; },
        [](const GeometryGroup&) { return "GeometryCollection"; });
}

// A collection puts its content under geometries and the other types under coordinates, matching
// what parseGeometry looks up. The empty geometry becomes JSON null and its type name goes unused.
JSValue writeGeometry(const Geometry& geometry, JSAllocator& allocator) {
    const char* type = geometryTypeName(geometry);
    return util::match(
        geometry, [](const EmptyGeometry&) { return JSValue(rapidjson::kNullType); },
        [&](const Point<double>& point) {
            return typed(type, "coordinates", writePoint(point, allocator), allocator);
        },
        [&](const LineString<double>& line) {
            return typed(type, "coordinates", writePointList(line, allocator), allocator);
        },
        [&](const Polygon<double>& polygon) {
            return typed(type, "coordinates", writePolygon(polygon, allocator), allocator);
        },
        [&](const MultiPoint<double>& points) {
            return typed(type, "coordinates", writePointList(points, allocator), allocator);
        },
        [&](const MultiLineString<double>& lines) {
            return typed(type, "coordinates", writeMultiLineString(lines, allocator), allocator);
        },
        [&](const MultiPolygon<double>& polygons) {
            return typed(type, "coordinates", writeMultiPolygon(polygons, allocator), allocator);
        },
        [&](const GeometryGroup& geometries) {
            return typed(type, "geometries", writeGeometryCollection(geometries, allocator), allocator);
        });
}

// The integer and double cases are separate so that a number keeps its kind: 18446744073709551615
// is written with all its digits, where a double would round it.
JSValue writePropertyValue(const Value& value, JSAllocator& allocator) {
    return util::match(
        value, [](const NullValue&) { return JSValue(rapidjson::kNullType); },
        [](bool b) { return JSValue(b); }, [](std::uint64_t n) { return JSValue(n); },
        [](std::int64_t n) { return JSValue(n); }, [](double n) { return JSValue(n); },
        [&](const std::string& s) { return string(s, allocator); },
        [&](const ValueArray& array) {
            JSValue result(rapidjson::kArrayType);
            result.Reserve(static_cast<rapidjson::SizeType>(array.size()), allocator);
            for (const auto& element : array) {
                result.PushBack(writePropertyValue(element, allocator), allocator);
            }
            return result;
        },
        [&](const PropertyMap& object) { return writeProperties(object, allocator); });
}

JSValue writeProperties(const PropertyMap& properties, JSAllocator& allocator) {
    JSValue object(rapidjson::kObjectType);
    for (const auto& [name, value] : properties) {
        object.AddMember(string(name, allocator), writePropertyValue(value, allocator), allocator);
    }
    return object;
}

JSValue writeFeature(const GeoJSONFeature& feature, JSAllocator& allocator) {
    JSValue object(rapidjson::kObjectType);
    object.AddMember("type", "Feature", allocator);
    // Without an id no member is written at all, because parseFeature rejects an id of null.
    util::match(
        feature.id, [](const NullValue&) {},
        [&](std::uint64_t id) { object.AddMember("id", JSValue(id), allocator); },
        [&](std::int64_t id) { object.AddMember("id", JSValue(id), allocator); },
        [&](double id) { object.AddMember("id", JSValue(id), allocator); },
        [&](const std::string& id) { object.AddMember("id", string(id, allocator), allocator); });
    // Written even when the geometry is empty, then as null, because parseFeature requires the
    // member. Properties that were null on input come out as an object.
    object.AddMember("geometry", writeGeometry(feature.geometry, allocator), allocator);
    object.AddMember("properties", writeProperties(feature.properties, allocator), allocator);
    return object;
}

JSValue writeFeatureCollection(const FeatureCollection& features, JSAllocator& allocator) {
    JSValue array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(features.size()), allocator);
    for (const auto& feature : features) {
        array.PushBack(writeFeature(feature, allocator), allocator);
    }
    // The move is needed because typed takes its content by value and RapidJSON values have no
    // copy constructor.
    return typed("FeatureCollection", "features", std::move(array), allocator);
}

// Mirrors parse, with the alternative held by the variant in the role of the type member. An empty
// geometry at the top gives JSON null, which parse would not take back, as it wants an object.
JSValue toJSONValue(const GeoJSON& geojson, JSAllocator& allocator) {
    return util::match(
        geojson, [&](const Geometry& geometry) { return writeGeometry(geometry, allocator); },
        [&](const GeoJSONFeature& feature) { return writeFeature(feature, allocator); },
        [&](const FeatureCollection& features) { return writeFeatureCollection(features, allocator); });
}

} // namespace vlr::geojson
