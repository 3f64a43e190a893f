#pragma once

#include <vlr/tile/feature_state.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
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

    // The source layer and bucket a feature is inserted under, as numbers: a layout looks its
    // names up once for all its features.
    struct InsertKey {
        std::uint32_t sourceLayer;
        std::uint32_t bucket;
    };
    InsertKey insertKey(const std::string& sourceLayerName, const std::string& bucketLeaderID);

    // Indexes the rings of one feature that reach into the tile; the feature
    // takes the next sort index even when none does.
    void insert(const GeometryCollection& geometry, std::size_t index, const std::string& sourceLayerName,
                const std::string& bucketLeaderID) {
        insert(geometry, index, insertKey(sourceLayerName, bucketLeaderID));
    }
    void insert(const GeometryCollection& geometry, std::size_t index, InsertKey key);
    void setBucketLayerIDs(const std::string& bucketLeaderID, const std::vector<std::string>& layerIDs);
    // The same from the ids where they live (a group's layers), with no list made for them.
    void setBucketLayerIDs(const std::string& bucketLeaderID, std::span<const std::string* const> layerIDs);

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
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    // A ring of the tile and the feature whose rings it is one of.
    struct Ring {
        RingEnvelope box;
        std::uint32_t geometry;
    };
    // One feature's rings, stored once for every insertion of the feature under its source layer
    // whose rings have the same boxes (a fill and the line around it): the index only ever looks at
    // the boxes. The first insertion is kept here, further ones are chained through uses_.
    struct Geometry {
        std::size_t index;
        std::size_t sortIndex;
        std::uint32_t sourceLayer;
        std::uint32_t bucket;
        std::uint32_t firstRing;
        std::uint32_t ringCount;
        std::uint32_t moreUses = none;
    };
    struct Use {
        std::size_t sortIndex;
        std::uint32_t bucket;
        std::uint32_t next;
    };
    // Names in the order first met, found by a scan while they are few and through a map once many.
    class Names {
    public:
        std::uint32_t findOrAdd(const std::string& name);
        const std::string& operator[](std::uint32_t i) const { return names_[i]; }
        std::size_t size() const { return names_.size(); }

    private:
        static constexpr std::size_t scanned = 16;
        boost::container::small_vector<std::string, 4> names_;
        boost::unordered_flat_map<std::string, std::uint32_t> index_;
        // A layout inserts all its features under one pair of names.
        std::uint32_t last_ = none;
    };
    struct SourceLayer {
        // Until a second bucket inserts into the source layer, nothing can be shared and its
        // features are not looked up.
        std::uint32_t firstBucket = none;
        bool shared = false;
    };
    // The cells of the grid over the tile, and the rings listed in each, chained through one array.
    static constexpr std::size_t cellsPerSide = 16;
    struct Link {
        std::uint32_t ring;
        std::uint32_t next;
    };

    // The stored feature of this source layer and index whose rings have the boxes of the rings
    // from firstRing on.
    std::uint32_t sharedGeometry(std::uint32_t sourceLayer, std::size_t index, std::uint32_t firstRing) const;
    void storeGeometry(std::size_t index, std::size_t sortIndex, std::uint32_t sourceLayer,
                       std::uint32_t bucket, std::uint32_t firstRing);

    // A tile's index takes a few dozen rings, most in a few cells: the index holds that much
    // itself rather than allocating each vector and growing it step by step.
    template <class T, std::size_t N> using Vector = boost::container::small_vector<T, N>;
    Vector<Ring, 32> rings_;
    Vector<Geometry, 32> geometries_;
    Vector<Use, 16> uses_;
    std::array<std::uint32_t, cellsPerSide * cellsPerSide> cellFirst_;
    Vector<Link, 128> links_;
    // Rings whose box spans much of the tile (land and water, long lines): kept beside the grid
    // rather than listed in each of the many cells they reach, and tested one by one.
    Vector<std::uint32_t, 16> largeRings_;
    std::size_t nextSortIndex_ = 0;
    Names sourceLayerNames_;
    Vector<SourceLayer, 4> sourceLayers_;
    Names bucketLeaderIDs_;
    // Each bucket's layer ids, a run of layerIDs_; setting them again starts a new run.
    struct LayerIDs {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    Vector<LayerIDs, 4> bucketLayerIDs_;
    Vector<std::string, 4> layerIDs_;
    // Feature of a shared source layer (source layer and index, mixed) to its stored geometry.
    boost::unordered_flat_map<std::uint64_t, std::uint32_t> sharedIndex_;
    std::unique_ptr<const GeometryTileData> tileData_;
};

} // namespace vlr
