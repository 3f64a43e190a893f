/*
 * Converts the members of a GeoJSON source object into GeoJSONOptions. The converter first reads
 * the plain members, numbers into optional floats and flags straight into the options, and stops
 * at the first one of the wrong type. It then stores the numbers, most of them truncated and
 * clamped to their fields, and last parses clusterProperties into pairs of map and reduce
 * expressions. A member that is absent keeps the default of its field, and on failure the caller
 * gets no options, only the message in error.
 */
#include <vlr/style/conversion/geojson_options.hpp>

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr::style::conversion {

namespace {

// Buffers and radii are multiplied by 16 into 16-bit tile units.
constexpr double maxTilePixels = 4095.0;

// A present member that is a number; false (with the message) when it is something else.
bool readNumber(const GenericValue& object, const char* name, const char* message,
                std::optional<float>& number, ConversionError& error) {
    // True means that reading may go on, not that a number was found: an absent member leaves
    // number empty, and the caller tells the two apart by that.
    const auto member = presentMember(object, name);
    if (!member) {
        return true;
    }
    number = toNumber(*member);
    if (!number) {
        error.message = message;
        return false;
    }
    return true;
}

bool readBool(const GenericValue& object, const char* name, const char* message, bool& flag,
              ConversionError& error) {
    // An absent member leaves flag untouched, so the caller can pass a field of the options
    // directly and keep its default.
    const auto member = presentMember(object, name);
    if (!member) {
        return true;
    }
    const std::optional<bool> value = toBool(*member);
    if (!value) {
        error.message = message;
        return false;
    }
    flag = *value;
    return true;
}

// Truncated toward zero and clamped to [0, upper]; NaN leaves the field as it is.
template <class Field> void store(std::optional<float> number, double upper, Field& field) {
    if (!number || std::isnan(*number)) {
        return;
    }
    // With an upper limit of 255, 12.9 becomes 12, -3 becomes 0 and 300 becomes 255; infinity also
    // ends at the limit. Clamping has to precede the cast, since converting a double outside the
    // range of an integer type is undefined, as it is for NaN.
    const double clamped = std::clamp(std::trunc(static_cast<double>(*number)), 0.0, upper);
    field = static_cast<Field>(clamped);
}

// Gives null on failure and drops the parser's own errors; readClusterProperty reports a fixed
// text instead. Ownership of the expression moves out of the parse result.
std::shared_ptr<expression::Expression> parseExpression(const GenericValue& value) {
    expression::ExpressionParser parser;
    auto parsed = parser.parse(value);
    if (!parsed) {
        return nullptr;
    }
    return std::shared_ptr<expression::Expression>(std::move(*parsed));
}

// [op, ["accumulated"], ["get", name]], built as a value so that any name stays one string.
rapidjson::Document reduceOf(const std::string& op, const std::string& name) {
    // The document owns the memory of all the parts, so returning it keeps them alive. For the
    // operator max and the name peak it holds ["max", ["accumulated"], ["get", "peak"]].
    rapidjson::Document document(rapidjson::kArrayType);
    auto& allocator = document.GetAllocator();
    rapidjson::Value accumulated(rapidjson::kArrayType);
    accumulated.PushBack(rapidjson::Value("accumulated", allocator), allocator);
    rapidjson::Value get(rapidjson::kArrayType);
    get.PushBack(rapidjson::Value("get", allocator), allocator);
    get.PushBack(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator),
                 allocator);
    document.PushBack(rapidjson::Value(op.data(), static_cast<rapidjson::SizeType>(op.size()), allocator),
                      allocator);
    document.PushBack(accumulated, allocator);
    document.PushBack(get, allocator);
    return document;
}

// The text of a failing member, or nothing when the pair was read.
std::optional<std::string> readClusterProperty(const std::string& name, const GenericValue& member,
                                               GeoJSONOptions::ClusterProperties& properties) {
    // A member looks like ["+", ["get", "x"]]: the reduce operation first, the map expression
    // second.
    if (!isArray(member) || arrayLength(member) != 2) {
        return "GeoJSON source clusterProperties member must be an array with length of 2";
    }
    // The map is parsed ahead of the operation, so its message is the one given when both are bad.
    auto map = parseExpression(arrayMember(member, 1));
    if (!map) {
        return "Failed to convert GeoJSON source clusterProperties map expression";
    }
    // An array is taken as a complete reduce expression, while a plain string is only an operator
    // name that reduceOf expands around the accumulated value and the property.
    const GenericValue operation = arrayMember(member, 0);
    std::shared_ptr<expression::Expression> reduce;
    if (isArray(operation)) {
        reduce = parseExpression(operation);
    } else if (const std::optional<std::string> op = toString(operation)) {
        // Kept in a named variable because GenericValue only points at the document, which has to
        // live until the parse is done.
        const rapidjson::Document built = reduceOf(*op, name);
        reduce = parseExpression(GenericValue(built));
    } else {
        return "GeoJSON source clusterProperties member must contain a valid operator";
    }
    if (!reduce) {
        return "Failed to convert GeoJSON source clusterProperties reduce expression";
    }
    properties.emplace(name, GeoJSONOptions::ClusterExpression(std::move(map), std::move(reduce)));
    return std::nullopt;
}

} // namespace

std::optional<GeoJSONOptions> Converter<GeoJSONOptions>::operator()(const GenericValue& value,
                                                                    ConversionError& error) const {
    GeoJSONOptions options;
    std::optional<float> minzoom;
    std::optional<float> maxzoom;
    std::optional<float> buffer;
    std::optional<float> tolerance;
    std::optional<float> clusterMaxZoom;
    std::optional<float> clusterRadius;
    std::optional<float> clusterMinPoints;
    // The chain stops at the first reader that returns false, so error holds the message of that
    // member and the order here decides which one is reported.
    if (!readNumber(value, "minzoom", "GeoJSON source minzoom value must be a number", minzoom, error) ||
        !readNumber(value, "maxzoom", "GeoJSON source maxzoom value must be a number", maxzoom, error) ||
        !readNumber(value, "buffer", "GeoJSON source buffer value must be a number", buffer, error) ||
        !readNumber(value, "tolerance", "GeoJSON source tolerance value must be a number", tolerance,
                    error) ||
        !readBool(value, "cluster", "GeoJSON source cluster value must be a boolean", options.cluster,
                  error) ||
        !readNumber(value, "clusterMaxZoom", "GeoJSON source clusterMaxZoom value must be a number",
                    clusterMaxZoom, error) ||
        !readNumber(value, "clusterRadius", "GeoJSON source clusterRadius value must be a number",
                    clusterRadius, error) ||
        !readNumber(value, "clusterMinPoints", "GeoJSON source clusterMinPoints value must be a number",
                    clusterMinPoints, error) ||
        !readBool(value, "lineMetrics", "GeoJSON source lineMetrics value must be a boolean",
                  options.lineMetrics, error)) {
        return std::nullopt;
    }
    constexpr double zoomLimit = std::numeric_limits<std::uint8_t>::max();
    store(minzoom, zoomLimit, options.minzoom);
    store(maxzoom, zoomLimit, options.maxzoom);
    store(buffer, maxTilePixels, options.buffer);
    // Tolerance is a fractional quantity, so it bypasses store, which would truncate 0.375 to 0.
    if (tolerance) {
        options.tolerance = static_cast<double>(*tolerance);
    }
    store(clusterMaxZoom, zoomLimit, options.clusterMaxZoom);
    store(clusterRadius, maxTilePixels, options.clusterRadius);
    // The largest double below 2^64, so that the conversion to 64 bits is defined.
    store(clusterMinPoints, std::nextafter(18446744073709551616.0, 0.0), options.clusterMinPoints);

    if (const auto properties = presentMember(value, "clusterProperties")) {
        if (!isObject(*properties)) {
            error.message = "GeoJSON source clusterProperties value must be an object";
            return std::nullopt;
        }
        bool failed = false;
        // The callback returns no error even for a bad member, so the walk goes through all of
        // them and failed carries the outcome. With several bad members, the text of the last one
        // remains.
        eachMember(*properties, [&](const std::string& name, const GenericValue& member) {
            if (auto text = readClusterProperty(name, member, options.clusterProperties)) {
                error.message = std::move(*text);
                failed = true;
            }
            return std::optional<ConversionError>();
        });
        if (failed) {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace vlr::style::conversion
