/*
 * Chooses the index for a GeoJSON value: clustering if the options ask for it and the value allows
 * it, tiling otherwise. Null options are replaced first, because both paths read them.
 */
#include <vlr/style/sources/geojson_data.hpp>

#include <vlr/style/conversion/feature_collection.hpp>
#include <vlr/style/sources/geojson_clustering_data.hpp>
#include <vlr/style/sources/geojson_options.hpp>
#include <vlr/style/sources/geojson_tiling_data.hpp>

namespace vlr::style {

std::shared_ptr<GeoJSONData> GeoJSONData::create(const GeoJSON& geojson, std::shared_ptr<Scheduler> scheduler,
                                                 std::shared_ptr<const GeoJSONOptions> options) {
    if (!options) {
        options = GeoJSONOptions::defaultOptions();
    }
    if (options->cluster) {
        // A bare geometry, a single feature or an empty collection fails this test and is tiled
        // even with clustering on.
        const auto* features = geojson.getIf<FeatureCollection>();
        if (features && !features->empty()) {
            return std::make_shared<GeoJSONClusteringData>(*features, std::move(options));
        }
    }
    return std::make_shared<GeoJSONTilingData>(conversion::toFeatureCollection(geojson),
                                               GeoJSONTilingData::tilerOptions(*options),
                                               std::move(scheduler));
}

} // namespace vlr::style
