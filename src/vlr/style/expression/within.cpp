/*
 * Parses, evaluates, compares and writes back the test of a point or line feature against polygons
 * given as GeoJSON. Parsing checks the array's shape, reads the GeoJSON and picks one polygonal
 * geometry from it; evaluation passes that geometry, the feature's tile points and the tile's id
 * on to the geometry code. The helpers in detail are not tied to this operator: they receive its
 * name, messages and acceptance test as arguments.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/geojson.hpp>
#include <vlr/style/expression/within.hpp>
#include <vlr/style/expression/within_geometry.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/tile_id.hpp>

namespace vlr::style::expression {

using namespace conversion;

namespace {

const char* const invalidGeoJSON =
    "'within' expression requires valid geojson source that contains polygon geometry type.";

bool isPolygonal(const Geometry& geometry) {
    // Non-finite coordinates are refused here: projecting them would be
    // undefined.
    return (geometry.is<Polygon<double>>() || geometry.is<MultiPolygon<double>>()) &&
           within::hasFiniteCoordinates(geometry);
}

} // namespace

namespace detail {

std::optional<Geometry> acceptedGeometry(const GeoJSON& geojson, bool (*accept)(const Geometry&),
                                         const char* message, ExpressionParser& parser) {
    // Returns a copy of the geometry, so the result does not depend on the GeoJSON it came from.
    const auto one = [&](const Geometry& geometry) -> std::optional<Geometry> {
        if (accept(geometry)) {
            return geometry;
        }
        parser.error(message);
        return std::nullopt;
    };
    if (const auto* geometry = geojson.getIf<Geometry>()) {
        return one(*geometry);
    }
    if (const auto* feature = geojson.getIf<GeoJSONFeature>()) {
        return one(feature->geometry);
    }
    // Whatever is neither a bare geometry nor a feature is read as a collection. With a point
    // feature followed by a polygon feature, the point records one message and the polygon is
    // returned; later features are not looked at.
    for (const auto& feature : geojson.get<FeatureCollection>()) {
        // Refused features leave their message behind, so a parse that checks
        // an expected type still fails.
        if (auto geometry = one(feature.geometry)) {
            return geometry;
        }
    }
    return std::nullopt;
}

std::optional<GeoJSON> geojsonArgument(const GenericValue& value, const char* invalidMessage,
                                       ExpressionParser& parser) {
    ConversionError error;
    auto geojson = toGeoJSON(value, error);
    // A message counts as failure even when a GeoJSON value came back with it.
    if (!geojson || !error.message.empty()) {
        if (!error.message.empty()) {
            parser.error(error.message);
        }
        parser.error(invalidMessage);
        return std::nullopt;
    }
    return geojson;
}

vlr::Value serializeGeoJSON(const char* name, const GeoJSON& geojson, void (*failure)()) {
    // The document is here for its allocator, which backs the JSON tree. It is declared first so
    // that it is destroyed after the tree.
    rapidjson::Document document;
    const rapidjson::Value json = geojson::toJSONValue(geojson, document.GetAllocator());
    PropertyMap object;
    if (json.IsObject()) {
        for (const auto& member : json.GetObject()) {
            // Passing the length keeps text after an embedded null character.
            object.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                           jsonToValue(member.value));
        }
    } else {
        // Only reports the problem; the result is then the name followed by an empty object.
        failure();
    }
    return std::vector<vlr::Value>{std::string(name), std::move(object)};
}

} // namespace detail

vlr::Value jsonToValue(const rapidjson::Value& value) {
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return vlr::NullValue{};
    case rapidjson::kFalseType:
        return false;
    case rapidjson::kTrueType:
        return true;
    case rapidjson::kNumberType:
        // The order decides the number kind: 5 becomes a signed integer, 2^63 no longer fits and
        // becomes unsigned, and 1.5 matches neither test and becomes a double.
        if (value.IsInt64()) {
            return value.GetInt64();
        }
        if (value.IsUint64()) {
            return value.GetUint64();
        }
        return value.GetDouble();
    case rapidjson::kStringType:
        return std::string(value.GetString(), value.GetStringLength());
    case rapidjson::kArrayType: {
        std::vector<vlr::Value> array;
        array.reserve(value.Size());
        for (const auto& element : value.GetArray()) {
            // Recurses once per nesting level, so the depth of the JSON is the depth of the call
            // stack.
            array.push_back(jsonToValue(element));
        }
        return array;
    }
    case rapidjson::kObjectType: {
        PropertyMap object;
        for (const auto& member : value.GetObject()) {
            object.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                           jsonToValue(member.value));
        }
        return object;
    }
    }
    // Each of rapidjson's seven types returns above; this gives the function a result on the path
    // after the switch.
    return vlr::NullValue{};
}

Within::Within(GeoJSON geojson, Geometry polygons)
    : Expression(ExpressionKind::Within, type::Boolean, Dependency::Feature)
    , geojson_(std::move(geojson))
    , polygons_(std::move(polygons)) {}

ParseResult Within::parse(const GenericValue& value, ExpressionParser& parser) {
    if (!isArray(value)) {
        parser.error("'within' expression needs to be an array with exactly one argument.");
        return std::nullopt;
    }
    // The operator name fills index 0, so one argument means length 2; an array of length 3 is
    // reported as having 2 arguments.
    const std::size_t length = arrayLength(value);
    if (length != 2) {
        parser.error("'within' expression requires exactly one argument, but found " +
                     std::to_string(length - 1) + " instead.");
        return std::nullopt;
    }
    const GenericValue argument = arrayMember(value, 1);
    if (!isObject(argument)) {
        parser.error(invalidGeoJSON);
        return std::nullopt;
    }
    auto geojson = detail::geojsonArgument(argument, invalidGeoJSON, parser);
    // The helper has already recorded the messages, so nothing is added here.
    if (!geojson) {
        return std::nullopt;
    }
    auto polygons = detail::acceptedGeometry(*geojson, isPolygonal, invalidGeoJSON, parser);
    if (!polygons) {
        return std::nullopt;
    }
    // The polygons are a copy, so moving the GeoJSON away leaves them intact.
    return std::make_unique<Within>(std::move(*geojson), std::move(*polygons));
}

EvaluationResult Within::evaluate(const EvaluationContext& context) const {
    // Without the tile's id the feature's tile points cannot be placed in the world.
    if (!context.feature || !context.canonical) {
        return Value(false);
    }
    const CanonicalTileID& tile = *context.canonical;
    switch (context.feature->getType()) {
    case FeatureType::Point:
        return Value(
            within::pointsWithin(context.feature->getGeometries(), tile.z, tile.x, tile.y, polygons_));
    case FeatureType::LineString:
        return Value(
            within::linesWithin(context.feature->getGeometries(), tile.z, tile.x, tile.y, polygons_));
    // Polygon features end up here too, and the warning is logged on each such evaluation.
    default:
        Log::Warning(Event::General,
                     "within expression currently only support Point/LineString geometry type.");
        return Value(false);
    }
}

bool Within::operator==(const Expression& other) const {
    // The cast below is valid only once the kind is known to match.
    if (other.kind() != ExpressionKind::Within) {
        return false;
    }
    const auto& rhs = static_cast<const Within&>(other);
    return geojson_ == rhs.geojson_ && polygons_ == rhs.polygons_;
}

vlr::Value Within::serialize() const {
    // The lambda captures nothing, which lets it convert to the plain function pointer the helper
    // takes.
    return detail::serializeGeoJSON("within", geojson_, [] {
        Log::Error(Event::General,
                   "Failed to serialize 'within' expression, converted rapidJSON is not an object");
    });
}

} // namespace vlr::style::expression
