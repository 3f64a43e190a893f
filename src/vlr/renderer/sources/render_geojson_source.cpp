/*
 * Keeps GeoJSON tiles in step with the source's data and answers cluster queries from that same
 * data. Each update compares the data object with the one seen last; when it differs, continuous
 * mode passes new data to the existing tiles, while other modes drop them all. The pyramid is then
 * updated and makes further tiles from the new data. Queries use the data remembered by the last
 * update, through a weak pointer, so they yield the null value once nobody else holds it.
 */
#include <vlr/renderer/sources/render_geojson_source.hpp>

#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/tile/geojson_tile.hpp>

#include <exception>
#include <utility>

namespace vlr {

namespace {

// Gives null both for a missing key and for a value of another type, so a signed or floating-point
// number counts as not given. The pointer refers into the map and is valid only as long as its
// entry.
const std::uint64_t* unsignedEntry(const std::map<std::string, Value>& args, const std::string& key) {
    auto found = args.find(key);
    return found == args.end() ? nullptr : std::get_if<std::uint64_t>(&found->second);
}

std::vector<Feature> toFeatures(const FeatureCollection& collection) {
    std::vector<Feature> result;
    result.reserve(collection.size());
    for (const GeoJSONFeature& feature : collection) {
        // The last three fields are left empty; only geometry, properties and id come from the
        // collection.
        result.push_back(Feature{feature.geometry, feature.properties, feature.id, {}, {}, {}});
    }
    return result;
}

// Relies on the caller having checked the field: whatever is neither "children" nor "leaves" is
// answered with the expansion zoom. Exceptions from the data pass through to the caller.
FeatureExtensionValue clusterQuery(style::GeoJSONData& data, std::uint32_t id, const std::string& field,
                                   const std::optional<std::map<std::string, Value>>& args) {
    if (field == "children") {
        return toFeatures(data.getChildren(id));
    }
    if (field == "leaves") {
        // With {limit: 5, offset: 20} the query uses 5 and 20; with {offset: 20} alone it keeps 10
        // and 0.
        std::uint64_t limit = 10;
        std::uint64_t offset = 0;
        // An offset counts only beside a valid limit.
        if (const std::uint64_t* givenLimit = args ? unsignedEntry(*args, "limit") : nullptr) {
            limit = *givenLimit;
            if (const std::uint64_t* givenOffset = unsignedEntry(*args, "offset")) {
                offset = *givenOffset;
            }
        }
        return toFeatures(
            data.getLeaves(id, static_cast<std::uint32_t>(limit), static_cast<std::uint32_t>(offset)));
    }
    return Value(std::uint64_t(data.getClusterExpansionZoom(id)));
}

} // namespace

RenderGeoJSONSource::RenderGeoJSONSource(Immutable<style::Source::Impl> impl,
                                         const SchedulerHandle& threadPool)
    : RenderTileSource(std::move(impl), threadPool) {}

void RenderGeoJSONSource::update(Immutable<style::Source::Impl> impl,
                                 const std::vector<Immutable<EvaluatedLayer>>& layers, bool needsRendering,
                                 bool needsRelayout, const SourceUpdateParameters& parameters) {
    baseImpl = std::move(impl);
    enabled = needsRendering;
    const auto& source = static_cast<const style::GeoJSONSource::Impl&>(*baseImpl);
    // This shared pointer keeps the data alive for the whole update, since the member is only a
    // weak one.
    std::shared_ptr<style::GeoJSONData> newData = source.data;
    // Null on the first update and also when the earlier data has been freed; either way, non-null
    // data then counts as changed.
    std::shared_ptr<style::GeoJSONData> oldData = data_.lock();

    // Compares object identity, not content, so a new data object with equal features still
    // reloads the tiles.
    if (oldData != newData) {
        data_ = newData;
        // In these modes the tiles are built anew by the pyramid update below, or stay absent if
        // there is no data.
        if (parameters.mode != MapMode::Continuous) {
            tilePyramid.clearAll();
        } else if (newData) {
            // The tiles stay and load their features afresh.
            tilePyramid.clearCache();
            for (const auto& [id, tile] : tilePyramid.getTiles()) {
                // With a maxzoom of 14, a tile at canonical zoom 14 gets the new data and one at
                // 15 is passed over.
                if (id.canonical.z <= source.options->maxzoom) {
                    // The cast holds because the callback below makes nothing but GeoJSONTile.
                    static_cast<GeoJSONTile&>(*tile).updateData(newData, needsRelayout);
                }
            }
        }
    }
    // Without data the tiles stay, but none is made.
    if (!newData) {
        return;
    }
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl, 512,
                       {source.options->minzoom, source.options->maxzoom}, std::nullopt,
                       [&](const OverscaledTileID& id, TileObserver* tileObserver) -> std::unique_ptr<Tile> {
                           return std::make_unique<GeoJSONTile>(id, baseImpl->id, parameters, newData,
                                                                tileObserver);
                       });
}

FeatureExtensionValue
RenderGeoJSONSource::queryFeatureExtensions(const Feature& feature, const std::string& extension,
                                            const std::string& field,
                                            const std::optional<std::map<std::string, Value>>& args) const {
    // Unknown fields must be turned away here, because clusterQuery would take them for an
    // expansion zoom request.
    if (extension != "supercluster" ||
        (field != "children" && field != "leaves" && field != "expansion-zoom")) {
        return Value();
    }
    auto clusterIdEntry = feature.properties.find("cluster_id");
    if (clusterIdEntry == feature.properties.end()) {
        return Value();
    }
    // Only an unsigned 64-bit value is accepted; an id stored as another number type ends in the
    // null value.
    const auto* clusterId = std::get_if<std::uint64_t>(&clusterIdEntry->second);
    // Locking keeps the data alive until the query is done, even if the source lets go of it
    // meanwhile.
    std::shared_ptr<style::GeoJSONData> data = data_.lock();
    if (!clusterId || !data) {
        return Value();
    }
    const auto id = static_cast<std::uint32_t>(*clusterId);
    // An id that names no cluster is a failed query like any other.
    try {
        return clusterQuery(*data, id, field, args);
    } catch (const std::exception&) {
        return Value();
    }
}

} // namespace vlr
