#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/source_query_options.hpp>
#include <vlr/style/source.hpp>
#include <vlr/tile/tile_cache.hpp>
#include <vlr/tile/tile_observer.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/screen_coordinate.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlr {

class EvaluatedLayer;
class RenderLayer;
class SourceFeatureState;
class Tile;
class TransformState;

// The tiles of one tiled render source. Each frame's update decides which tiles the camera
// needs, makes or revives them, lets loaded parents and children stand in while they load, keeps
// the ones still fading out and moves the rest into the cache. Render thread; owned by the source.
class TilePyramid {
public:
    using CreateTile = std::function<std::unique_ptr<Tile>(const OverscaledTileID&, TileObserver*)>;
    using Layers = std::vector<Immutable<EvaluatedLayer>>;

    explicit TilePyramid(SchedulerHandle threadPool);
    TilePyramid(const TilePyramid&) = delete;
    TilePyramid& operator=(const TilePyramid&) = delete;
    ~TilePyramid();

    void update(const Layers& layers, bool needsRendering, bool needsRelayout,
                const TileParameters& parameters, const style::Source::Impl& source, std::uint16_t tileSize,
                std::pair<std::uint8_t, std::uint8_t> zoomRange, const std::optional<LatLngBounds>& bounds,
                const CreateTile& createTile);

    // In the live tiles, else in the cache, where it stays.
    Tile* getTile(const OverscaledTileID& id);
    Tile* getRenderedTile(const UnwrappedTileID& id) const;
    // Draw order: wrap, then canonical zoom, x and y.
    const std::map<UnwrappedTileID, std::reference_wrapper<Tile>>& getRenderedTiles() const {
        return renderedTiles_;
    }
    const std::map<OverscaledTileID, std::unique_ptr<Tile>>& getTiles() const { return tiles_; }
    const TileCache& getCache() const { return cache_; }

    bool isLoaded() const;
    bool hasFadingTiles() const { return fadingTiles_; }
    void updateFadingTiles();
    void clearAll();
    void clearCache() { cache_.clear(); }
    void setCacheEnabled(bool enabled) { cacheEnabled_ = enabled; }
    void setObserver(TileObserver* observer);

    std::unordered_map<std::string, std::vector<Feature>>
    queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry, const TransformState& state,
                          const std::unordered_map<std::string, const RenderLayer*>& layers,
                          const FeatureQueryOptions& options, const mat4& projMatrix,
                          const SourceFeatureState& featureState) const;
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions& options) const;
    void dumpDebugLogs() const;

private:
    // Declared so that the rendered references go first and the tiles last.
    std::map<OverscaledTileID, std::unique_ptr<Tile>> tiles_;
    TileCache cache_;
    std::map<UnwrappedTileID, std::reference_wrapper<Tile>> renderedTiles_;
    TileObserver* observer_;
    float previousLongitude_ = 0;
    bool fadingTiles_ = false;
    bool cacheEnabled_ = true;
};

} // namespace vlr
