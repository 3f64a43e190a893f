/*
 * Turns a style's ["distance", GeoJSON] array into an expression and measures, per feature, how
 * far the feature lies from that fixed geometry. parse checks the shape of the array and has the
 * GeoJSON reduced to one geometry, so that evaluate has no parsing left to do. evaluate converts
 * the tile geometry to longitude and latitude, and distanceOf picks the measuring function by the
 * feature's kind. NaN is the shared signal for unusable geometry: it passes up unchanged through
 * the helpers and becomes an evaluation error only at the end.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/distance.hpp>
#include <vlr/style/expression/distance_algorithms.hpp>
#include <vlr/style/expression/within.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/tile_id.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::expression {

using namespace conversion;

namespace {

const char* const invalidArgument =
    R"('distance' expression needs to be an array with format ["distance", GeoJSONObj].)";
const char* const invalidGeometryType = "'distance' expression requires valid geojson object with valid "
                                        "geometry type: Point, LineString or Polygon.";
const char* const invalidGeometry =
    "distance expression currently only evaluates valid Point/LineString/Polygon geometries.";

// Predicate that parse hands to the geometry helper; the kinds it refuses have no branch in
// distanceOf and would come out there as NaN.
bool isMeasurable(const Geometry& geometry) {
    return !geometry.is<EmptyGeometry>() && !geometry.is<GeometryGroup>();
}

// The members in order; 0 or NaN ends the walk, no member gives +infinity.
template <class Members, class Measure> double nearestMember(const Members& members, Measure measure) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& member : members) {
        const double d = measure(member);
        if (d == 0 || std::isnan(d)) {
            return d;
        }
        best = std::min(best, d);
    }
    return best;
}

// Each function called here builds its ruler from the first position it receives, so the members
// of a multi feature are each measured at their own latitude.
double distanceOf(const Geometry& feature, const Geometry& argument) {
    if (const auto* point = feature.getIf<Point<double>>()) {
        // A single point becomes a list of one and shares the multi point path.
        return distanceFromPoints(Positions{*point}, argument);
    }
    if (const auto* points = feature.getIf<MultiPoint<double>>()) {
        return distanceFromPoints(*points, argument);
    }
    if (const auto* line = feature.getIf<LineString<double>>()) {
        return distanceFromLine(*line, argument);
    }
    if (const auto* polygon = feature.getIf<Polygon<double>>()) {
        return distanceFromPolygon(*polygon, argument);
    }
    if (const auto* lines = feature.getIf<MultiLineString<double>>()) {
        return nearestMember(*lines, [&](const auto& line) { return distanceFromLine(line, argument); });
    }
    if (const auto* polygons = feature.getIf<MultiPolygon<double>>()) {
        return nearestMember(*polygons,
                             [&](const auto& polygon) { return distanceFromPolygon(polygon, argument); });
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Both forms are kept: serialize writes the GeoJSON back, while evaluate measures against the
// geometry.
Distance::Distance(GeoJSON geojson, Geometry geometry)
    : Expression(ExpressionKind::Distance, type::Number, Dependency::Feature)
    , geojson_(std::move(geojson))
    , geometry_(std::move(geometry)) {}

ParseResult Distance::parse(const GenericValue& value, ExpressionParser& parser) {
    if (!isArray(value)) {
        parser.error(invalidArgument);
        return std::nullopt;
    }
    const std::size_t length = arrayLength(value);
    // The operator name counts as an element, so ["distance", a, b] has length 3 and is reported
    // as 2 arguments.
    if (length != 2) {
        parser.error("'distance' expression requires one argument, but found " + std::to_string(length - 1) +
                     " instead.");
        return std::nullopt;
    }
    const GenericValue argument = arrayMember(value, 1);
    if (!isObject(argument)) {
        parser.error(invalidArgument);
        return std::nullopt;
    }
    auto geojson = detail::geojsonArgument(argument, invalidArgument, parser);
    if (!geojson) {
        return std::nullopt;
    }
    auto geometry = detail::acceptedGeometry(*geojson, isMeasurable, invalidGeometryType, parser);
    if (!geometry) {
        return std::nullopt;
    }
    return std::make_unique<Distance>(std::move(*geojson), std::move(*geometry));
}

EvaluationResult Distance::evaluate(const EvaluationContext& context) const {
    // The canonical tile id is needed as well as the feature, because tile coordinates have no
    // longitude or latitude without it.
    if (!context.feature || !context.canonical) {
        return EvaluationError{"distance expression requirs valid feature and canonical information."};
    }
    const FeatureType type = context.feature->getType();
    if (type != FeatureType::Point && type != FeatureType::LineString && type != FeatureType::Polygon) {
        return EvaluationError{invalidGeometry};
    }
    const double distance =
        distanceOf(tileGeometryToLatLngGeometry(*context.feature, *context.canonical), geometry_);
    // Only NaN is an error here; 0 is an ordinary result for geometries that touch or overlap.
    if (std::isnan(distance)) {
        return EvaluationError{invalidGeometry};
    }
    return Value(distance);
}

bool Distance::operator==(const Expression& other) const {
    // The kind must be compared first, since the static_cast below does no check of its own.
    if (other.kind() != ExpressionKind::Distance) {
        return false;
    }
    const auto& rhs = static_cast<const Distance&>(other);
    return geojson_ == rhs.geojson_ && geometry_ == rhs.geometry_;
}

vlr::Value Distance::serialize() const {
    return detail::serializeGeoJSON("distance", geojson_, [] {
        Log::Error(Event::Style,
                   "Failed to serialize 'distance' expression, converted rapidJSON is not an object");
    });
}

} // namespace vlr::style::expression
