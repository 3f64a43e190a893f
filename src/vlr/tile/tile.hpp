#pragma once

#include <vlr/tile/feature_state.hpp>
#include <vlr/tile/tile_action.hpp>
#include <vlr/tile/tile_mask.hpp>
#include <vlr/tile/tile_necessity.hpp>
#include <vlr/tile/tile_observer.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/tile/tile_update_parameters.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vlr {

class EvaluatedLayer;
class RenderLayer;
class SourceFeatureState;
class TransformState;
struct FeatureQueryOptions;
struct SourceQueryOptions;

// One tile of a tiled render source: its identity, the loading flags the tile
// pyramid reads each frame, and the observer it reports to. The kinds fill
// in the slots. Lives on the render thread.
class Tile {
public:
    enum class Kind : std::uint8_t {
        Geometry = 0,
        Raster = 1,
        RasterDEM = 2,
    };

    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;
    virtual ~Tile() = default;

    // Tells the observer; the kinds call it from their own paths.
    virtual void notifyTileAction(TileAction action);
    virtual std::unique_ptr<TileRenderData> createRenderData() = 0;
    virtual void setNecessity(TileNecessity) {}
    virtual void setUpdateParameters(const TileUpdateParameters&) {}
    virtual void cancel() = 0;
    // Whether the tile holds data for that layer.
    virtual bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>& layerProperties) = 0;
    virtual void setShowCollisionBoxes(bool) {}
    virtual void setLayers(const std::vector<Immutable<EvaluatedLayer>>&) {}
    virtual void setMask(TileMask&&) {}
    virtual void queryRenderedFeatures(std::unordered_map<std::string, std::vector<Feature>>& result,
                                       const GeometryCoordinates& queryGeometry, const TransformState&,
                                       const std::unordered_map<std::string, const RenderLayer*>& layers,
                                       const FeatureQueryOptions& options, const mat4& projMatrix,
                                       const SourceFeatureState* featureState);
    virtual void querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options);
    virtual float getQueryPadding(const std::unordered_map<std::string, const RenderLayer*>&) { return 0; }
    virtual bool holdForFade() const { return false; }
    virtual void markRenderedIdeal() {}
    virtual void markRenderedPreviously() {}
    virtual void performedFadePlacement() {}
    virtual void setFeatureState(const FeatureStates&) {}

    bool isRenderable() const { return renderable; }
    bool isLoaded() const { return loaded; }
    bool isPending() const { return pending; }
    // Loaded and not pending; not stored.
    bool isComplete() const { return loaded && !pending; }
    bool hasTriedOptional() const { return triedOptional; }
    // Whether the first answer to the tile's request arrived, whatever it held.
    bool hasResponded() const { return responded; }

    // Five Info records: kind, id, renderable, complete, loaded.
    void logDebugState() const;

    const Kind kind;
    // The tile pyramid moves it to another world copy when the camera jumps by whole turns.
    OverscaledTileID id;
    const std::string sourceID;
    std::optional<Timestamp> modified;
    std::optional<Timestamp> expires;
    // Written by the tile pyramid on every update.
    bool usedByRenderedLayers = false;

protected:
    // A null observer stands for one that ignores everything.
    Tile(Kind kind, OverscaledTileID id, std::string sourceID, TileObserver* observer);

    bool triedOptional = false;
    bool responded = false;
    bool renderable = false;
    bool pending = false;
    bool loaded = false;

    TileObserver* observer;
};

} // namespace vlr
