#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/gfx/render_tiles.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/source_query_options.hpp>
#include <vlr/style/source.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/tile/tile_action.hpp>
#include <vlr/tile/tile_observer.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/screen_coordinate.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vlr {

class EvaluatedLayer;
class ImageManager;
class LayerGroupBase;
class PaintParameters;
class RenderLayer;
class RenderSource;
class RenderTile;
class Tile;
class TransformParameters;
class TransformState;

namespace gfx {
class UploadPass;
} // namespace gfx

// What every render source reads of the frame when it updates; also what each new tile gets.
using SourceUpdateParameters = TileParameters;

// What a render source prepares its render tiles with.
struct SourcePrepareParameters {
    const TransformParameters& transform;
    MapDebugOptions debugOptions;
    const ImageManager* imageManager = nullptr;
    std::string sourceID;
};

// The answer of a feature extension: one value or a collection of features.
using FeatureExtensionValue = std::variant<Value, std::vector<Feature>>;

// What render sources report; the orchestrator listens. Every slot of the base does nothing.
class RenderSourceObserver {
public:
    virtual ~RenderSourceObserver() = default;
    virtual void onTileChanged(RenderSource&, const OverscaledTileID&) {}
    virtual void onTileError(RenderSource&, const OverscaledTileID&, std::exception_ptr) {}
    virtual void onTileAction(RenderSource&, TileAction, const OverscaledTileID&, const std::string&) {}

    static RenderSourceObserver& null();
};

// What a render source or render layer adds to a frame's render tree.
class RenderItem {
public:
    virtual ~RenderItem() = default;
    virtual void upload(gfx::UploadPass&) const = 0;
    virtual void render(PaintParameters&) const = 0;
    virtual bool hasRenderPass(RenderPass) const = 0;
    virtual const std::string& getName() const = 0;
    virtual void updateDebugDrawables(std::map<std::int32_t, std::shared_ptr<LayerGroupBase>>&,
                                      PaintParameters&) const {}
};

// The render-thread counterpart of one style source. Tiles report to the source that made them.
// Render thread; owned by the render orchestrator.
class RenderSource : public TileObserver {
public:
    using RenderTileStorage = std::shared_ptr<const std::vector<RenderTile>>;
    using FeaturesByLayer = std::unordered_map<std::string, std::vector<Feature>>;

    // Null for a type without a render source; the caller decides what stands in.
    static std::unique_ptr<RenderSource> create(const Immutable<style::Source::Impl>& impl,
                                                const SchedulerHandle& threadPool);

    RenderSource(const RenderSource&) = delete;
    RenderSource& operator=(const RenderSource&) = delete;
    ~RenderSource() override;

    void onTileChanged(Tile& tile) override;
    void onTileError(Tile& tile, std::exception_ptr error) override;
    void onTileAction(const OverscaledTileID& id, const std::string& sourceID, TileAction action) override;

    virtual bool isLoaded() const = 0;
    virtual void update(Immutable<style::Source::Impl> impl,
                        const std::vector<Immutable<EvaluatedLayer>>& layers, bool needsRendering,
                        bool needsRelayout, const SourceUpdateParameters& parameters) = 0;
    virtual std::unique_ptr<RenderItem> createRenderItem() = 0;
    virtual void prepare(const SourcePrepareParameters& parameters) = 0;
    virtual void updateFadingTiles() = 0;
    virtual bool hasFadingTiles() const = 0;
    virtual RenderTiles getRenderTilesWithoutFading() const { return nullptr; }
    virtual RenderTiles getRenderTilesSortedByRotatedY() const { return nullptr; }
    virtual Tile* getRenderedTile(const UnwrappedTileID&) const { return nullptr; }
    // Never null.
    virtual RenderTileStorage getRenderTiles() const;
    virtual FeaturesByLayer
    queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry, const TransformState& state,
                          const std::unordered_map<std::string, const RenderLayer*>& layers,
                          const FeatureQueryOptions& options, const mat4& projMatrix) const = 0;
    virtual std::vector<Feature> querySourceFeatures(const SourceQueryOptions& options) const = 0;
    virtual FeatureExtensionValue
    queryFeatureExtensions(const Feature&, const std::string& /*extension*/, const std::string& /*field*/,
                           const std::optional<std::map<std::string, Value>>&) const {
        return Value();
    }
    virtual void setFeatureState(const std::optional<std::string>&, const std::string&, const FeatureState&) {
    }
    virtual void getFeatureState(FeatureState&, const std::optional<std::string>&, const std::string&) const {
    }
    virtual void removeFeatureState(const std::optional<std::string>&, const std::optional<std::string>&,
                                    const std::optional<std::string>&) {}
    virtual void setCacheEnabled(bool) {}
    virtual void reduceMemoryUse() = 0;
    virtual void dumpDebugLogs() const = 0;
    virtual std::uint8_t getMaxZoom() const { return 15; }

    const std::string& getID() const { return baseImpl->id; }
    style::SourceType getType() const { return baseImpl->type; }
    bool isEnabled() const { return enabled; }
    void setObserver(RenderSourceObserver* value) {
        observer = value ? value : &RenderSourceObserver::null();
    }

    Immutable<style::Source::Impl> baseImpl;

protected:
    explicit RenderSource(Immutable<style::Source::Impl> impl);

    RenderSourceObserver* observer;
    bool enabled = false;
};

} // namespace vlr
