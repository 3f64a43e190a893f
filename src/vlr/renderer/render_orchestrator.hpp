#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/change_request.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/renderer/render_light.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/style_difference.hpp>
#include <vlr/sprite/image_manager_observer.hpp>
#include <vlr/style/zoom_history.hpp>
#include <vlr/text/cross_tile_symbol_index.hpp>
#include <vlr/text/glyph_manager_observer.hpp>
#include <vlr/text/placement.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vlr {

class GlyphManager;
class ImageManager;
class LayerGroupBase;
class RenderLayer;
class RenderTarget;
class EvaluationParameters;
class RendererObserver;
class TransitionParameters;
struct UpdateParameters;

namespace gfx {
class Context;
class DynamicTextureAtlas;
class ShaderRegistry;
} // namespace gfx

// The render side's model of the style: one render source per style source, one render layer per
// style layer, the light, the images and the label placement. Each frame it brings them in line
// with the map's snapshot and builds the frame's render tree. Layers change its registry of layer
// groups and render targets only through queued change requests. Render thread; owned by the
// renderer.
class RenderOrchestrator final : public GlyphManagerObserver,
                                 public ImageManagerObserver,
                                 public RenderSourceObserver,
                                 public LayerGroupRegistry {
public:
    using LayerGroupMap = std::multimap<std::int32_t, std::shared_ptr<LayerGroupBase>>;
    using DebugLayerGroupMap = std::map<std::int32_t, std::shared_ptr<LayerGroupBase>>;

    RenderOrchestrator(bool backgroundLayerAsColor, SchedulerHandle threadPool,
                       std::optional<std::string> localFontFamily = std::nullopt);
    RenderOrchestrator(const RenderOrchestrator&) = delete;
    RenderOrchestrator& operator=(const RenderOrchestrator&) = delete;
    ~RenderOrchestrator() override;

    void setObserver(RendererObserver* observer);
    // The largest texture side of the GPU, handed to new tiles; 0 when unknown.
    void setMaxTextureSize(std::uint32_t size) { maxTextureSize_ = size; }

    // None while a still image is not fully loaded.
    std::unique_ptr<RenderTree> createRenderTree(const std::shared_ptr<UpdateParameters>& parameters,
                                                 const std::shared_ptr<gfx::DynamicTextureAtlas>& atlas);

    bool addLayerGroup(std::shared_ptr<LayerGroupBase> group) override;
    bool removeLayerGroup(const std::shared_ptr<LayerGroupBase>& group) override;
    void updateLayerIndex(std::shared_ptr<LayerGroupBase> group, std::int32_t newIndex) override;
    bool addRenderTarget(std::shared_ptr<RenderTarget> target) override;
    bool removeRenderTarget(const std::shared_ptr<RenderTarget>& target) override;

    void addChanges(UniqueChangeRequestVec& changes);
    void updateLayers(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                      const std::shared_ptr<UpdateParameters>& parameters, const RenderTree& tree);
    // Requests queued while these run wait for the next frame.
    void processChanges();
    void updateDebugLayerGroups(const RenderTree& tree, PaintParameters& parameters);

    const LayerGroupMap& getLayerGroups() const { return layerGroups_; }
    const std::vector<std::shared_ptr<RenderTarget>>& getRenderTargets() const { return renderTargets_; }
    const DebugLayerGroupMap& getDebugLayerGroups() const { return debugLayerGroups_; }
    std::size_t numLayerGroups() const { return layerGroups_.size(); }
    RenderLayer* getRenderLayer(const std::string& id) const;
    RenderSource* getRenderSource(const std::string& id) const;
    PatternAtlas& getPatternAtlas() { return *patternAtlas_; }
    GlyphManager& getGlyphManager() { return *glyphManager_; }
    // The placement of the last frame that placed labels.
    const std::shared_ptr<const Placement>& getPlacement() const { return placementHolder_.get(); }
    const ZoomHistory& getZoomHistory() const { return zoomHistory_; }

    // GlyphManagerObserver
    void onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) override;
    void onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                       std::exception_ptr error) override;
    void onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) override;

    // RenderSourceObserver
    void onTileChanged(RenderSource&, const OverscaledTileID&) override;
    void onTileError(RenderSource&, const OverscaledTileID&, std::exception_ptr) override;
    void onTileAction(RenderSource&, TileAction, const OverscaledTileID&, const std::string&) override;

    // ImageManagerObserver
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override;
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override;

private:
    // What the source update of a frame needs of its layers.
    struct FrameLayers {
        float zoom;
        const LayerDifference& layerDiff;
        // The layers whose data-driven properties became constant, or stopped being.
        const std::unordered_set<std::string>& changedProperties;
        bool imagesChanged;
    };

    // The steps of createRenderTree, in their order.
    void updateAnnotations(const UpdateParameters& parameters);
    // True when the zoom changed since the last frame.
    bool updateZoomHistory(const UpdateParameters& parameters, float zoom);
    void updateLight(const UpdateParameters& parameters, const TransitionParameters& transitionParameters,
                     const EvaluationParameters& evaluationParameters, bool zoomChanged);
    // True when an image went or was replaced in place.
    bool updateImages(const UpdateParameters& parameters);
    // Makes, replaces and drops render layers as the style's layers changed, and orders them.
    LayerDifference updateLayerList(const UpdateParameters& parameters,
                                    const TransitionParameters& transitionParameters,
                                    UniqueChangeRequestVec& changes);
    // The layers evaluated whose constant paint mask changed.
    std::unordered_set<std::string> evaluateLayers(const LayerDifference& layerDiff,
                                                   EvaluationParameters& evaluationParameters,
                                                   bool zoomChanged);
    void updateSourceList(const UpdateParameters& parameters);
    // Hands each source its visible layers, and makes the frame's layer items.
    LayerRenderItems updateSources(const UpdateParameters& parameters,
                                   const std::shared_ptr<gfx::DynamicTextureAtlas>& atlas,
                                   const FrameLayers& frame, RenderTreeParameters& treeParameters,
                                   UniqueChangeRequestVec& changes);
    bool isLoaded(const UpdateParameters& parameters) const;
    void prepareSources(const UpdateParameters& parameters, const RenderTreeParameters& treeParameters);
    void prepareLayers(const LayerRenderItems& layerItems, const TransformState& state,
                       RenderTreeParameters& treeParameters);
    // Indexes the symbol layers across tiles and places them; true when their buckets changed.
    bool placeSymbols(const std::shared_ptr<UpdateParameters>& parameters, float zoom,
                      RenderTreeParameters& treeParameters);
    // Whether a running transition or fade asks for another frame.
    bool hasTransitions(const UpdateParameters& parameters) const;
    std::vector<std::unique_ptr<RenderItem>> createSourceRenderItems();

    std::unique_ptr<RenderLayer> makeRenderLayer(const Immutable<style::Layer::Impl>& impl);
    std::unique_ptr<RenderSource> makeRenderSource(const Immutable<style::Source::Impl>& impl);
    RenderLayer& renderLayerFor(const Immutable<style::Layer::Impl>& impl);
    RenderSource& renderSourceFor(const Immutable<style::Source::Impl>& impl);

    RendererObserver* observer_;
    ZoomHistory zoomHistory_;
    TransformState transformState_;
    std::shared_ptr<GlyphManager> glyphManager_;
    std::shared_ptr<ImageManager> imageManager_;
    std::unique_ptr<PatternAtlas> patternAtlas_;
    // Dash patterns of the line layers, made as they prepare and uploaded with each frame.
    std::unique_ptr<LineAtlas> lineAtlas_;
    ImmutableList<style::Image::Impl> imageList_;
    ImmutableList<style::Source::Impl> sourceList_;
    ImmutableList<style::Layer::Impl> layerList_;
    std::unordered_map<std::string, std::unique_ptr<RenderSource>> renderSources_;
    std::unordered_map<std::string, std::unique_ptr<RenderLayer>> renderLayers_;
    RenderLight renderLight_;
    EvaluatedLight evaluatedLight_;
    CrossTileSymbolIndex crossTileSymbolIndex_;
    PlacementHolder placementHolder_;
    bool placementSkipped_ = false;
    const bool backgroundLayerAsColor_;
    std::vector<Immutable<EvaluatedLayer>> filteredLayers_;
    std::vector<RenderLayer*> orderedLayers_;
    std::vector<RenderLayer*> layersNeedPlacement_;
    SchedulerHandle threadPool_;
    std::uint32_t maxTextureSize_ = 0;
    // Each kind without a render counterpart is reported once.
    std::set<std::string> reportedLayerTypes_;
    std::set<std::uint8_t> reportedSourceTypes_;

    UniqueChangeRequestVec pendingChanges_;
    LayerGroupMap layerGroups_;
    std::vector<std::shared_ptr<RenderTarget>> renderTargets_;
    DebugLayerGroupMap debugLayerGroups_;
};

} // namespace vlr
