// Reads arbitrary text as GeoJSON and cuts whatever reads into every tile of
// zooms 0 to 3, through the index and through the single-tile steps, and
// clusters its points. None of it may throw, crash or read out of bounds.
// The first byte picks the options; the rest is the text.

#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/geometry/point_cluster.hpp>
#include <vlr/geometry/tiling_steps.hpp>
#include <vlr/style/conversion/generic_value.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Drives GeoJSON text through three consumers: the tiler, the separate tiling steps and, if a flag
// asks for it, the point clusterer. The entry point parses the text and featuresOf() brings a
// collection, a single feature or a bare geometry into one collection that they all start from.
// Resulting tiles go to touch(), which reads their features so that bad memory shows up. Text that
// does not parse ends the run early.
vlr::FeatureCollection featuresOf(const vlr::GeoJSON& geojson) {
    if (const auto* collection = geojson.getIf<vlr::FeatureCollection>()) {
        return *collection;
    }
    if (const auto* feature = geojson.getIf<vlr::GeoJSONFeature>()) {
        return {*feature};
    }
    return {{geojson.get<vlr::Geometry>(), {}, {}}};
}

void touch(const vlr::TileFeatures& features) {
    // Being volatile, the sink keeps the compiler from dropping the reads as unused.
    volatile std::size_t sink = 0;
    for (const auto& feature : features) {
        sink = sink + feature.geometry.index() + feature.properties.size();
    }
}

void cluster(const vlr::FeatureCollection& features, bool reduce) {
    vlr::FeatureCollection points;
    for (const auto& feature : features) {
        // Only single points are kept; multi-points, lines and polygons are left out.
        if (feature.geometry.is<vlr::Point<double>>()) {
            points.push_back(feature);
        }
    }
    vlr::PointClusterOptions options;
    options.maxZoom = 4;
    if (reduce) {
        // Both callbacks must agree on "n" holding a double, since reduce reads it from either
        // side. Members with 2 and 3 properties map to 2.0 and 3.0 and reduce to 5.0.
        options.map = [](const vlr::PropertyMap& properties) {
            return vlr::PropertyMap{{"n", double(properties.size())}};
        };
        options.reduce = [](vlr::PropertyMap& accumulated, const vlr::PropertyMap& member) {
            accumulated["n"] = accumulated["n"].get<double>() + member.at("n").get<double>();
        };
    }
    const vlr::PointClusterer clusterer(points, options);
    // Runs one zoom past the maxZoom of 4 set above, so tiles beyond the clustered zooms are
    // requested too.
    for (std::uint8_t z = 0; z <= 5; ++z) {
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                const auto tile = clusterer.getTile(z, x, y);
                touch(tile);
                for (const auto& feature : tile) {
                    const auto id = feature.properties.find("cluster_id");
                    // Features without a cluster_id are plain points, which have no children or
                    // leaves to ask for.
                    if (id == feature.properties.end()) {
                        continue;
                    }
                    const auto clusterId = std::uint32_t(id->second.get<std::uint64_t>());
                    (void)clusterer.getChildren(clusterId);
                    (void)clusterer.getLeaves(clusterId, 3, 1);
                    (void)clusterer.getClusterExpansionZoom(clusterId);
                }
            }
        }
    }
    // An id that names no cluster must raise std::runtime_error. Returning normally hits the trap,
    // which the fuzzer reports as a crash, and any other exception type escapes.
    try {
        (void)clusterer.getChildren(0xffffffffu);
        __builtin_trap();
    } catch (const std::runtime_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // Each bit is an independent switch, except that 32 only counts together with 16. A value of
    // 51 is 32 + 16 + 2 + 1: line metrics, the shallow index, and clustering with map and reduce.
    const std::uint8_t flags = data[0];
    vlr::style::conversion::ConversionError error;
    const auto geojson = vlr::style::conversion::parseGeoJSON(
        std::string(reinterpret_cast<const char*>(data + 1), size - 1), error);
    if (!geojson) {
        return 0;
    }
    const auto features = featuresOf(*geojson);

    vlr::GeoJSONTilerOptions options;
    options.lineMetrics = (flags & 1) != 0;
    if (flags & 2) {
        // A shallow index, so that most tiles are cut on demand.
        options.indexMaxZoom = 1;
        options.indexMaxPoints = 8;
    }
    if (flags & 4) {
        // The loop below still asks for zoom 3, so this also covers requests past the maximum.
        options.maxZoom = 2;
    }
    if (flags & 8) {
        options.buffer = 0;
    }
    vlr::GeoJSONTiler tiler(features, options);
    for (std::uint8_t z = 0; z <= 3; ++z) {
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                touch(tiler.getTile(z, x, y));
            }
        }
    }
    // Zoom 4 has columns 0 to 15, so this asks for a column just outside the grid.
    touch(tiler.getTile(4, 16, 0));

    // One tile cut alone from the whole set, as custom geometry tiles are.
    const double tolerance = 6.0 / 8192 / 4;
    // The steps depend on this order: convert, wrap, clip by X, clip that result by Y, then build.
    auto projected = vlr::tiling::convert(features, tolerance, options.lineMetrics);
    projected = vlr::tiling::wrap(projected, 0.25, options.lineMetrics);
    // Tile 2/1/1 spans 0.25 to 0.5 of the world on each axis. The bounds add a quarter tile on
    // both sides, giving 0.1875 to 0.5625, and must change together with the tile numbers passed
    // to buildTile.
    const auto columns = vlr::tiling::clip(projected, 0.75 / 4, 2.25 / 4, vlr::tiling::Axis::X, -1, 2, false);
    const auto cell = vlr::tiling::clip(columns, 0.75 / 4, 2.25 / 4, vlr::tiling::Axis::Y, -1, 2, false);
    touch(vlr::tiling::buildTile(cell, 2, 1, 1, 8192, tolerance, options.lineMetrics));

    if (flags & 16) {
        cluster(features, (flags & 32) != 0);
    }
    return 0;
}
