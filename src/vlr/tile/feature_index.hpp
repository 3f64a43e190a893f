#pragma once

#include <vlr/geometry/grid_index.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vlr {

class RenderLayer;
class SourceFeatureState;
class TransformState;
struct FeatureQueryOptions;

// (min x, min y, max x, max y); an empty ring gives (32767, 32767, -32768, -32768).
struct RingEnvelope {
    std::int16_t minX, minY, maxX, maxY;
};
RingEnvelope ringEnvelope(const GeometryCoordinates& ring);

// The point rotated by angle radians, in single precision, truncated to tile units.
GeometryCoordinate rotatePoint(const GeometryCoordinate& point, float angle);

// Where in a tile each rendered feature lies and which layers drew it, with
// a copy of the tile data to read the features back from. Filled by one
// worker, then only queried on the render thread.
class FeatureIndex {
public:
    using QueryResult = std::unordered_map<std::string, std::vector<Feature>>;
    using Layers = std::unordered_map<std::string, const RenderLayer*>;

    // Null tile data makes every query answer nothing.
    explicit FeatureIndex(std::unique_ptr<const GeometryTileData> tileData);
    FeatureIndex(const FeatureIndex&) = delete;
    FeatureIndex& operator=(const FeatureIndex&) = delete;

    // Indexes the rings of one feature that reach into the tile; the feature
    // takes the next sort index even when none does.
    void insert(const GeometryCollection& geometry, std::size_t index, const std::string& sourceLayerName,
                const std::string& bucketLeaderID);
    void setBucketLayerIDs(const std::string& bucketLeaderID, const std::vector<std::string>& layerIDs);

    // Appends, per layer id, the features under the query geometry (tile
    // units), those drawn last first, each at most once per layer.
    void query(QueryResult& result, const GeometryCoordinates& queryGeometry,
               const TransformState& transformState, const mat4& tileMatrix,
               const FeatureQueryOptions& options, const UnwrappedTileID& tileID, const Layers& layers,
               double tileSize, double scale, float additionalQueryRadius,
               const SourceFeatureState* sourceFeatureState) const;

    // The query geometry moved against a layer's translation, or nothing when
    // the translation is zero; bearing in radians.
    static std::optional<GeometryCoordinates> offsetQueryGeometry(const GeometryCoordinates& queryGeometry,
                                                                  const std::array<float, 2>& translate,
                                                                  bool viewportAnchored, float bearing,
                                                                  float pixelsToTileUnits);

    const GeometryTileData* getData() const { return tileData_.get(); }

private:
    using Grid = GridIndex<IndexedSubfeatureView>;
    Grid grid_;
    // Rings whose box spans much of the tile (land and water, long lines): kept beside the grid
    // rather than listed in each of the many cells they reach, and tested one by one.
    std::vector<IndexedSubfeatureView> largeKeys_;
    std::vector<Grid::Box> largeBoxes_;
    std::size_t nextSortIndex_ = 0;
    // Node-based, so the names that entries refer to never move.
    std::unordered_map<std::string, std::vector<std::string>> bucketLayerIDs_;
    std::unordered_set<std::string> sourceLayerNames_;
    // The stored names of the last insertion.
    const std::string* lastSourceLayer_ = nullptr;
    const std::string* lastLeader_ = nullptr;
    std::unique_ptr<const GeometryTileData> tileData_;
};

} // namespace vlr
