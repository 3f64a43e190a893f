#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/style/layers/pattern_dependency.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/source_location.hpp>
#include <vlr/util/tile_id.hpp>
#include <vlr/util/unique_identity.hpp>

#include <atomic>
#include <cstddef>
#include <string>

namespace vlr {

class GeometryTileFeature;
class GeometryTileLayer;
class RenderLayer;

// The draw-ready geometry of one layer group in one tile: vertex and index
// vectors cut into segments, and per layer the binders of its data-driven
// paint values. Built on one worker thread, then used only on the render
// thread, which changes it through upload and updateFeatureStates alone; no
// lock is taken.
class Bucket {
public:
    Bucket()
        : identity(util::makeUniqueIdentity()) {}
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;
    virtual ~Bucket() = default;

    // One feature that passed the layer filter, with the geometry already read
    // from it; the caller then enters it into the feature index.
    virtual void addFeature(const GeometryTileFeature& /*feature*/, const GeometryCollection& /*geometry*/,
                            const ImagePositions& /*patternPositions*/,
                            const PatternLayerMap& /*patternDependencies*/, std::size_t /*index*/,
                            const CanonicalTileID& /*canonical*/) {}
    // Re-evaluates the vertex ranges of the features whose state changed, for
    // the binders of one layer.
    virtual void updateFeatureStates(const LayerFeatureStates& /*states*/,
                                     const GeometryTileLayer& /*sourceLayer*/, const std::string& /*layerID*/,
                                     const ImagePositions& /*imagePositions*/) {}
    virtual void upload() = 0;
    virtual bool hasData() const = 0;
    // How far beyond its geometry, in tile pixels, a feature of this bucket
    // may be drawn; rendered-feature queries search that much further.
    virtual float getQueryRadius(const RenderLayer& /*layer*/) const { return 0; }
    virtual bool addToCrossTileIndex() { return false; }
    virtual void placeSymbols() {}
    virtual void updatePlacement() {}
    // Whether nothing wrote over the bucket's records; failures name the caller's location.
    virtual bool checkIntegrity(const util::SourceLocation& /*location*/) const { return true; }

    bool isUploaded() const { return uploaded.load(std::memory_order_acquire); }

    // Cleared whenever the draw data changes, so that the next upload pass
    // visits the bucket again.
    std::atomic<bool> uploaded{false};
    const util::UniqueIdentity identity;

protected:
    void setUploaded(bool value) { uploaded.store(value, std::memory_order_release); }

    // The feature-state update of every bucket with binders, over its map of binders by layer id
    // and its vertex vector: a layer without binders here changes nothing.
    template <class BinderMap, class Vertices>
    void updateBinderFeatureStates(BinderMap& binders, Vertices& vertices, const LayerFeatureStates& states,
                                   const GeometryTileLayer& sourceLayer, const std::string& layerID,
                                   const ImagePositions& imagePositions) {
        auto found = binders.find(layerID);
        if (found == binders.end()) {
            return;
        }
        found->second.updateVertexVectors(states, sourceLayer, imagePositions);
        setUploaded(false);
        vertices.stampIfDirty();
    }
};

} // namespace vlr
