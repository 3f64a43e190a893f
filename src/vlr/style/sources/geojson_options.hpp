#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace vlr::style {

namespace expression {
class Expression;
} // namespace expression

// How a GeoJSON source cuts its features into tiles or clusters its points. Shared read-only by the
// source's implementations and the data objects built from them.
struct GeoJSONOptions {
    using ClusterExpression =
        std::pair<std::shared_ptr<expression::Expression>, std::shared_ptr<expression::Expression>>;
    // Name of the aggregated property to its map and reduce expressions.
    using ClusterProperties = std::map<std::string, ClusterExpression>;

    std::uint8_t minzoom = 0;
    std::uint8_t maxzoom = 18;
    // Not read by the data object; GeoJSON tiles are 512 pixels wide.
    std::uint16_t tileSize = 512;
    // In pixels of a 512-pixel tile.
    std::uint16_t buffer = 128;
    double tolerance = 0.375;
    bool lineMetrics = false;
    bool cluster = false;
    std::uint16_t clusterRadius = 50;
    std::uint8_t clusterMaxZoom = 17;
    std::uint64_t clusterMinPoints = 2;
    ClusterProperties clusterProperties;

    // One object with the defaults, shared by every caller.
    static std::shared_ptr<const GeoJSONOptions> defaultOptions();
};

} // namespace vlr::style
