/*
 * Adapts GeoJSON clustering options to the point clusterer and answers tile and cluster queries
 * from the index it builds. The constructor does the costly work: clusterOptions turns the options
 * into clusterer settings, and the index is built from them. Cluster properties become two
 * functions, one that derives values from a point's properties and one that folds a member's
 * values into a running total.
 */
#include <vlr/style/sources/geojson_clustering_data.hpp>

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/style/sources/geojson_options.hpp>

#include <algorithm>
#include <limits>

namespace vlr::style {
namespace {

// A failed evaluation, or a result with no property form, gives null.
vlr::Value evaluateProperty(const expression::Expression& expression,
                            const std::optional<vlr::Value>& accumulated, const GeoJSONFeature& feature) {
    const expression::EvaluationResult result =
        expression::evaluateOnFeature(expression, accumulated, feature);
    if (!result) {
        return NullValue{};
    }
    std::optional<vlr::Value> value = expression::valueAs<vlr::Value>(*result);
    return value ? std::move(*value) : vlr::Value(NullValue{});
}

} // namespace

GeoJSONClusteringData::GeoJSONClusteringData(const FeatureCollection& features,
                                             std::shared_ptr<const GeoJSONOptions> options)
    : index_(features, clusterOptions(std::move(options))) {}

PointClusterOptions GeoJSONClusteringData::clusterOptions(std::shared_ptr<const GeoJSONOptions> options) {
    PointClusterOptions result;
    result.minZoom = 0;
    result.maxZoom = options->clusterMaxZoom;
    // Saturates rather than wraps when a radius set in code is too wide for 16 bits.
    result.radius = std::uint16_t(std::min<std::uint32_t>(std::uint32_t(options->clusterRadius) * 16,
                                                          std::numeric_limits<std::uint16_t>::max()));
    // Extent 8192 over a 512-pixel tile explains the factor 16 on the radius: 50 pixels become 800
    // units, while 4096 pixels would give 65536 and are held at 65535.
    result.extent = 8192;
    result.minPoints = options->clusterMinPoints;
    // Without cluster properties, map and reduce stay unset. Otherwise each function captures the
    // shared options, which keeps the expressions alive for as long as the function exists.
    if (options->clusterProperties.empty()) {
        return result;
    }
    // The functions run only while the index is built, on that one thread.
    result.map = [options](const PropertyMap& properties) {
        PropertyMap mapped;
        // A point without properties maps to an empty result, not to nulls, so reduce skips each
        // name if it is given this map as a member.
        if (properties.empty()) {
            return mapped;
        }
        const GeoJSONFeature feature{{}, properties, {}};
        for (const auto& [name, expressions] : options->clusterProperties) {
            mapped[name] = expressions.first ? evaluateProperty(*expressions.first, std::nullopt, feature)
                                             : vlr::Value(NullValue{});
        }
        return mapped;
    };
    // The expression sees the running total as its accumulated value and the member's values as
    // feature properties. For an expression that adds the two, a total of 3 and a member value of
    // 4 store 7.
    result.reduce = [options](PropertyMap& accumulated, const PropertyMap& member) {
        const GeoJSONFeature feature{{}, member, {}};
        for (const auto& [name, expressions] : options->clusterProperties) {
            if (!member.contains(name)) {
                continue;
            }
            // A name not yet in the total starts as null. The old value is copied into the
            // optional argument, so the evaluation does not read the entry being assigned.
            vlr::Value& value = accumulated.try_emplace(name, NullValue{}).first->second;
            value = expressions.second ? evaluateProperty(*expressions.second, value, feature)
                                       : vlr::Value(NullValue{});
        }
    };
    return result;
}

// The callback must hold a function, since calling an empty std::function throws
// std::bad_function_call.
void GeoJSONClusteringData::getTile(const CanonicalTileID& id, TileCallback callback) {
    callback(index_.getTile(id.z, id.x, id.y));
}

FeatureCollection GeoJSONClusteringData::getChildren(std::uint32_t clusterId) {
    return index_.getChildren(clusterId);
}

FeatureCollection GeoJSONClusteringData::getLeaves(std::uint32_t clusterId, std::uint32_t limit,
                                                   std::uint32_t offset) {
    return index_.getLeaves(clusterId, limit, offset);
}

std::uint8_t GeoJSONClusteringData::getClusterExpansionZoom(std::uint32_t clusterId) {
    return index_.getClusterExpansionZoom(clusterId);
}

} // namespace vlr::style
