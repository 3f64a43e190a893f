/*
 * Builds the default options once, on first use and thread-safely, and gives every caller that
 * same read-only object.
 */
#include <vlr/style/sources/geojson_options.hpp>

#include <vlr/style/expression/expression.hpp>

namespace vlr::style {

std::shared_ptr<const GeoJSONOptions> GeoJSONOptions::defaultOptions() {
    static const std::shared_ptr<const GeoJSONOptions> options = std::make_shared<const GeoJSONOptions>();
    return options;
}

} // namespace vlr::style
