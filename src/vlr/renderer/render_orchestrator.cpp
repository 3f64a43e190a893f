/*
 * Turns the style's current lists of images, layers and sources into a frame that can be drawn,
 * keeping the render objects alive between frames. createRenderTree() diffs each list against the
 * one it kept, evaluates the layers that need it, updates the sources, prepares both and places
 * symbols. updateLayers() then lets the layers of that tree build drawables and queue change
 * requests, and processChanges() runs the queue, through which layer groups and render targets are
 * registered. orderedLayers_ holds raw pointers into renderLayers_, so it has to be rebuilt
 * whenever layers come or go.
 */
#include <vlr/renderer/render_orchestrator.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/layers/render_placeholder_layer.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/renderer/sources/render_placeholder_source.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/text/local_glyph_rasterizer.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/font_stack.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/snap.hpp>
#include <vlr/util/string.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace vlr {

namespace {

// The bit tested in a layer's style dependencies: with it set, a change of zoom alone is enough to
// evaluate the layer again.
constexpr std::uint32_t zoomDependency = 4;

// The orchestrator's own null observer, so that no observer pointer is ever tested.
RendererObserver& nullObserver() {
    // One instance serves every orchestrator in the process, and it is built on first use.
    static RendererObserver observer;
    return observer;
}

double steadySeconds() {
    // The steady clock does not jump when the system time is set, but its epoch is arbitrary, so
    // only differences between two such values mean something.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One frame's result. It owns its items and shares the placement, but refers to the orchestrator's
// atlases and render layers without owning them, so it must not outlive the orchestrator or be
// used after one of its layers has been removed.
class OrchestratorRenderTree final : public RenderTree {
public:
    OrchestratorRenderTree(std::unique_ptr<RenderTreeParameters> parameters, double startTime,
                           LayerRenderItems layerItems, std::vector<std::unique_ptr<RenderItem>> sourceItems,
                           PatternAtlas& patternAtlas, LineAtlas& lineAtlas,
                           std::vector<RenderLayer*> layersNeedPlacement,
                           std::shared_ptr<const Placement> placement, bool symbolBucketsChanged)
        : RenderTree(std::move(parameters), startTime)
        , layerItems_(std::move(layerItems))
        , sourceItems_(std::move(sourceItems))
        , patternAtlas_(patternAtlas)
        , lineAtlas_(lineAtlas)
        , layersNeedPlacement_(std::move(layersNeedPlacement))
        , placement_(std::move(placement))
        , symbolBucketsChanged_(symbolBucketsChanged) {}

    void prepare() override {
        // Goes from the last layer to the first, the same direction in which placeSymbols() hands
        // layers to the cross-tile index. The placement is touched only inside the loop, so a
        // frame with no layer to place does not need one.
        for (auto it = layersNeedPlacement_.rbegin(); it != layersNeedPlacement_.rend(); ++it) {
            placement_->updateLayerOpacities(**it, parameters_->transformParams.state, symbolBucketsChanged_);
        }
    }
    const LayerRenderItems& getLayerRenderItemMap() const override { return layerItems_; }
    std::vector<std::reference_wrapper<const RenderItem>> getLayerRenderItems() const override {
        // The references point into layerItems_, so the returned vector is valid only while the
        // tree lives.
        return {layerItems_.begin(), layerItems_.end()};
    }
    std::vector<std::reference_wrapper<const RenderItem>> getSourceRenderItems() const override {
        std::vector<std::reference_wrapper<const RenderItem>> items;
        items.reserve(sourceItems_.size());
        for (const auto& item : sourceItems_) {
            // Dereferenced without a test, because createSourceRenderItems() leaves out sources
            // that give no item.
            items.emplace_back(*item);
        }
        return items;
    }
    LineAtlas* getLineAtlas() const override { return &lineAtlas_; }
    PatternAtlas& getPatternAtlas() const override { return patternAtlas_; }

private:
    LayerRenderItems layerItems_;
    std::vector<std::unique_ptr<RenderItem>> sourceItems_;
    PatternAtlas& patternAtlas_;
    LineAtlas& lineAtlas_;
    std::vector<RenderLayer*> layersNeedPlacement_;
    // Shared, so the placement this frame was built with stays alive even if the orchestrator
    // commits a newer one before the tree is gone.
    std::shared_ptr<const Placement> placement_;
    bool symbolBucketsChanged_;
};

} // namespace

RenderOrchestrator::RenderOrchestrator(bool backgroundLayerAsColor, SchedulerHandle threadPool,
                                       std::optional<std::string> localFontFamily)
    : observer_(&nullObserver())
    , glyphManager_(std::make_shared<GlyphManager>(std::make_unique<LocalGlyphRasterizer>(localFontFamily)))
    , imageManager_(std::make_shared<ImageManager>())
    , patternAtlas_(std::make_unique<PatternAtlas>())
    , lineAtlas_(std::make_unique<LineAtlas>())
    , imageList_(std::make_shared<const std::vector<Immutable<style::Image::Impl>>>())
    , sourceList_(std::make_shared<const std::vector<Immutable<style::Source::Impl>>>())
    , layerList_(std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>())
    , renderLight_(std::make_shared<const style::Light::Impl>())
    , backgroundLayerAsColor_(backgroundLayerAsColor)
    , threadPool_(std::move(threadPool)) {
    // Both managers report back to this object, which is why the destructor takes the observer
    // away again.
    glyphManager_->setObserver(this);
    imageManager_->setObserver(this);
    renderSources_.max_load_factor(1.0f);
    renderLayers_.max_load_factor(1.0f);
}

RenderOrchestrator::~RenderOrchestrator() {
    // No tile work of this map may still run while its sources go.
    if (threadPool_) {
        threadPool_.waitUntilDrained();
    }
    // Goes from users to owners: groups, targets and queued requests first, then the lists of raw
    // layer pointers, and only then the maps that own the layers and the sources.
    debugLayerGroups_.clear();
    renderTargets_.clear();
    layerGroups_.clear();
    pendingChanges_.clear();
    layersNeedPlacement_.clear();
    orderedLayers_.clear();
    filteredLayers_.clear();
    renderLayers_.clear();
    renderSources_.clear();
    // The sources' tiles hand their buckets to the pool to be torn down, and the buckets' GL
    // buffers refer to the backend's context, which goes after the renderer.
    if (threadPool_) {
        threadPool_.waitUntilDrained();
    }
    // The managers are shared with the source updates and may outlive this object, so they must
    // not keep a pointer to it.
    imageManager_->setObserver(nullptr);
    glyphManager_->setObserver(nullptr);
}

void RenderOrchestrator::setObserver(RendererObserver* observer) {
    observer_ = observer ? observer : &nullObserver();
}

RenderLayer* RenderOrchestrator::getRenderLayer(const std::string& id) const {
    const auto found = renderLayers_.find(id);
    return found != renderLayers_.end() ? found->second.get() : nullptr;
}

RenderSource* RenderOrchestrator::getRenderSource(const std::string& id) const {
    const auto found = renderSources_.find(id);
    return found != renderSources_.end() ? found->second.get() : nullptr;
}

// Never returns null. A type that the layer manager cannot build gets a placeholder, so that the
// layer still holds its place in the order and the indices of the others do not shift.
std::unique_ptr<RenderLayer> RenderOrchestrator::makeRenderLayer(const Immutable<style::Layer::Impl>& impl) {
    if (auto layer = LayerManager::get().createRenderLayer(impl)) {
        return layer;
    }
    const LayerTypeInfo* info = impl->getTypeInfo();
    const std::string type = info ? info->type : "unknown";
    // The set remembers each type, so a style with fifty layers of one unsupported type logs one
    // line.
    if (reportedLayerTypes_.insert(type).second) {
        Log::Info(Event::General, "Layers of type " + type + " are not drawn yet");
    }
    return std::make_unique<RenderPlaceholderLayer>(impl);
}

std::unique_ptr<RenderSource>
RenderOrchestrator::makeRenderSource(const Immutable<style::Source::Impl>& impl) {
    // Null means the type has no render source. A placeholder then stands in, so that callers
    // always get a source they can update.
    std::unique_ptr<RenderSource> source = RenderSource::create(impl, threadPool_);
    if (!source) {
        if (reportedSourceTypes_.insert(static_cast<std::uint8_t>(impl->type)).second) {
            Log::Info(Event::General, "Sources of type " + std::to_string(static_cast<int>(impl->type)) +
                                          " are not drawn yet; source " + impl->id + " draws nothing");
        }
        source = std::make_unique<RenderPlaceholderSource>(impl);
    }
    // Set for real sources and placeholders alike. Through the observer, tile changes and tile
    // errors reach this object.
    source->setObserver(this);
    source->setCacheEnabled(true);
    return source;
}

// The diffs keep the maps in step with the lists; should one ever miss, the item gets its render
// counterpart here instead of the frame failing on it.
RenderLayer& RenderOrchestrator::renderLayerFor(const Immutable<style::Layer::Impl>& impl) {
    auto found = renderLayers_.find(impl->id);
    if (found == renderLayers_.end()) {
        // emplace() gives an iterator and a flag; the iterator is kept so that the new layer is
        // returned without a second lookup.
        found = renderLayers_.emplace(impl->id, makeRenderLayer(impl)).first;
    }
    return *found->second;
}

RenderSource& RenderOrchestrator::renderSourceFor(const Immutable<style::Source::Impl>& impl) {
    auto found = renderSources_.find(impl->id);
    if (found == renderSources_.end()) {
        found = renderSources_.emplace(impl->id, makeRenderSource(impl)).first;
    }
    return *found->second;
}

// The order of the steps matters. Layers are evaluated before the sources take over their
// properties, sources are updated before their load state is read, and layers are prepared before
// symbols are placed from their placement data. Outside continuous mode an incomplete frame gives
// null, yet what has been updated by then is kept, so a later call goes on from there.
std::unique_ptr<RenderTree>
RenderOrchestrator::createRenderTree(const std::shared_ptr<UpdateParameters>& parameters,
                                     const std::shared_ptr<gfx::DynamicTextureAtlas>& atlas) {
    const double startTime = steadySeconds();
    const bool continuous = parameters->mode == MapMode::Continuous;
    if (!continuous) {
        // Outside continuous mode each call starts with a new zoom history, so updateZoomHistory()
        // reports a change and zoom-dependent layers are evaluated regardless of the frame before.
        zoomHistory_.first = true;
    }
    updateAnnotations(*parameters);

    const TransformState& state = parameters->transformState;
    // A scale of 8 gives zoom 3. The value is snapped because updateZoomHistory() truncates it: a
    // rounding error that left 2.9999999 would otherwise count as floor zoom 2.
    const auto zoom = static_cast<float>(util::snapToInteger(std::log2(state.getScale())));
    const bool zoomChanged = updateZoomHistory(*parameters, zoom);

    TransitionParameters transitionParameters;
    transitionParameters.now = parameters->timePoint;
    transitionParameters.transition = continuous ? parameters->transitionOptions
                                                 : style::TransitionOptions(std::nullopt, std::nullopt, true);
    // A duration given by the style wins in both modes. Without one, fades take 300 ms in
    // continuous mode and no time at all otherwise, since a single picture has no later frame to
    // finish a fade in.
    const Duration fadeDuration = parameters->transitionOptions.duration.value_or(
        continuous ? Duration(std::chrono::milliseconds(300)) : Duration::zero());
    EvaluationParameters evaluationParameters(zoom, parameters->timePoint, zoomHistory_, fadeDuration);
    evaluationParameters.zoomChanged = zoomChanged;

    glyphManager_->setURL(parameters->glyphURL);
    glyphManager_->setFontFaces(parameters->fontFiles);
    // Has to come before the tree parameters are built, because they are given evaluatedLight_.
    updateLight(*parameters, transitionParameters, evaluationParameters, zoomChanged);
    const bool imagesChanged = updateImages(*parameters);

    // Gathers the requests of the layer update and of the source update in one queue;
    // updateSources() moves them on to pendingChanges_, also for a frame that ends in null.
    UniqueChangeRequestVec changes;
    const LayerDifference layerDiff = updateLayerList(*parameters, transitionParameters, changes);
    const std::unordered_set<std::string> changedProperties =
        evaluateLayers(layerDiff, evaluationParameters, zoomChanged);
    updateSourceList(*parameters);

    transformState_ = state;
    auto treeParameters = std::make_unique<RenderTreeParameters>(
        state, parameters->mode, parameters->debugOptions, parameters->timePoint, evaluatedLight_);
    const FrameLayers frame{zoom, layerDiff, changedProperties, imagesChanged};
    LayerRenderItems layerItems = updateSources(*parameters, atlas, frame, *treeParameters, changes);

    treeParameters->loaded = isLoaded(*parameters);
    if (!treeParameters->loaded && !continuous) {
        return nullptr;
    }
    // Sources go first: a layer's prepare() asks its source for the render tiles of this frame.
    prepareSources(*parameters, *treeParameters);
    prepareLayers(layerItems, state, *treeParameters);
    observer_->onWillStartPlacingSymbols();
    const bool symbolBucketsChanged = placeSymbols(parameters, zoom, *treeParameters);
    // Asked after placement, because the answer depends on whether placeSymbols() committed a
    // placement or put it off.
    if (continuous && hasTransitions(*parameters)) {
        treeParameters->needsRepaint = true;
    } else {
        treeParameters->needsRepaint = false;
        // Images are released only in a loaded frame that asks for no repaint, so that nothing is
        // dropped while tiles are still arriving or properties are moving.
        if (treeParameters->loaded && imageManager_->shouldReleaseUnusedImages()) {
            imageManager_->releaseUnusedImages();
        }
    }

    std::vector<std::unique_ptr<RenderItem>> sourceItems = createSourceRenderItems();
    // Moving the placement list out is possible because placement and the transition check are
    // done with it, and prepareLayers() clears it before the next frame fills it.
    return std::make_unique<OrchestratorRenderTree>(
        std::move(treeParameters), startTime, std::move(layerItems), std::move(sourceItems), *patternAtlas_,
        *lineAtlas_, std::move(layersNeedPlacement_), placementHolder_.get(), symbolBucketsChanged);
}

void RenderOrchestrator::updateAnnotations(const UpdateParameters& parameters) {
    // The guard is declared in the if statement itself, so the lock is held while updateData()
    // runs and is released right after. A manager that is gone gives null and is skipped.
    if (auto guard = parameters.annotationManager.lock();
        auto* annotations = parameters.annotationManager.get()) {
        annotations->updateData();
    }
}

// Returns whether the zoom differs from that of the previous call, and records when and at which
// whole zoom the last level was crossed. The first call fills in all fields and counts as a
// change.
bool RenderOrchestrator::updateZoomHistory(const UpdateParameters& parameters, float zoom) {
    const float floorZoom = std::trunc(zoom);
    if (zoomHistory_.first) {
        zoomHistory_.first = false;
        zoomHistory_.lastIntegerZoom = floorZoom;
        zoomHistory_.lastIntegerZoomTime = TimePoint{};
        zoomHistory_.lastZoom = zoom;
        zoomHistory_.lastFloorZoom = floorZoom;
        return true;
    }
    if (zoomHistory_.lastFloorZoom != floorZoom) {
        // Records the whole zoom that was passed, which depends on the direction. From 4.8 to 5.1
        // the floor rises to 5 and 5 is stored; from 5.2 to 4.8 the floor falls to 4, but the
        // level crossed is 4 + 1 = 5.
        zoomHistory_.lastIntegerZoom = zoomHistory_.lastFloorZoom > floorZoom ? floorZoom + 1 : floorZoom;
        // A time point at the maximum would put the crossing in the far future, so the epoch is
        // stored in its place.
        zoomHistory_.lastIntegerZoomTime =
            parameters.timePoint == TimePoint::max() ? TimePoint{} : parameters.timePoint;
    }
    if (zoomHistory_.lastZoom != zoom) {
        zoomHistory_.lastZoom = zoom;
        // Updating the floor only here is enough: two zooms with different floors are different
        // zooms, so this branch runs whenever the one above did.
        zoomHistory_.lastFloorZoom = floorZoom;
        return true;
    }
    return false;
}

void RenderOrchestrator::updateLight(const UpdateParameters& parameters,
                                     const TransitionParameters& transitionParameters,
                                     const EvaluationParameters& evaluationParameters, bool zoomChanged) {
    if (parameters.light != renderLight_.getImpl()) {
        // The new light has to be set first, because transition() reads its properties from it.
        // The values in force until now become the start of the transition.
        renderLight_.setImpl(parameters.light);
        renderLight_.transition(transitionParameters);
        // When neither this nor the branch below applies, evaluatedLight_ keeps the result of an
        // earlier frame.
        evaluatedLight_ = renderLight_.evaluate(evaluationParameters);
    } else if (zoomChanged || renderLight_.hasTransition()) {
        evaluatedLight_ = renderLight_.evaluate(evaluationParameters);
    }
}

// Returns whether tiles have to be laid out again, which updateSources() then asks of each source
// that a layer uses. Removing an image does so, and so does a change for which updateImage()
// returns true; adding one does not.
bool RenderOrchestrator::updateImages(const UpdateParameters& parameters) {
    const ImageDifference imageDiff = diffImages(imageList_, parameters.images);
    imageList_ = parameters.images;
    bool imagesChanged = !imageDiff.removed.empty();
    for (const auto& [id, image] : imageDiff.removed) {
        imageManager_->removeImage(id);
        patternAtlas_->removePattern(id);
    }
    for (const auto& [id, image] : imageDiff.added) {
        imageManager_->addImage(image);
    }
    for (const auto& [id, change] : imageDiff.changed) {
        // The pattern atlas holds copies of the pixels, also of an image replaced in place, which
        // tiles patch without a new layout: placed again, it shows the new ones.
        patternAtlas_->removePattern(id);
        if (imageManager_->updateImage(change.after)) {
            imagesChanged = true;
        }
    }
    // Runs once the whole difference is applied, so that a request answered now finds the images
    // this update brought.
    imageManager_->answerParkedRequests();
    imageManager_->setLoaded(parameters.spriteLoaded);
    return imagesChanged;
}

LayerDifference RenderOrchestrator::updateLayerList(const UpdateParameters& parameters,
                                                    const TransitionParameters& transitionParameters,
                                                    UniqueChangeRequestVec& changes) {
    // Taken before layerList_ is replaced, since the old list is one side of the comparison.
    LayerDifference layerDiff = diffLayers(layerList_, parameters.layers);
    layerList_ = parameters.layers;
    const bool layersAddedOrRemoved = !layerDiff.added.empty() || !layerDiff.removed.empty();

    for (const auto& [id, impl] : layerDiff.removed) {
        if (const auto found = renderLayers_.find(id); found != renderLayers_.end()) {
            // The layer has to queue the removal of its group while it still exists. After the
            // erase, orderedLayers_ holds a dangling pointer until it is rebuilt below, which any
            // removal forces.
            found->second->onLayerRemoved(changes);
            renderLayers_.erase(found);
        }
    }
    for (const auto& [id, impl] : layerDiff.added) {
        // Added layers follow the removed ones because emplace() does nothing for a key that
        // exists: an id that was removed and added again would otherwise keep its old render
        // layer.
        std::unique_ptr<RenderLayer> layer = makeRenderLayer(impl);
        layer->transition(transitionParameters);
        renderLayers_.emplace(id, std::move(layer));
    }
    for (const auto& [id, change] : layerDiff.changed) {
        RenderLayer& layer = renderLayerFor(change.before);
        // The layer is told of the new style layer while baseImpl is still the old one, so an
        // override can compare the two. Only then is baseImpl replaced, and the transition starts
        // after that.
        layer.layerChanged(transitionParameters, change.after, changes);
        layer.baseImpl = change.after;
        layer.transition(transitionParameters);
    }

    const auto& layerImpls = *layerList_;
    // The size is compared as well, so that a list out of step with the style is rebuilt even when
    // the difference reports nothing added or removed.
    if (layersAddedOrRemoved || orderedLayers_.size() != layerImpls.size()) {
        orderedLayers_.clear();
        orderedLayers_.reserve(layerImpls.size());
        for (std::size_t i = 0; i < layerImpls.size(); ++i) {
            RenderLayer& layer = renderLayerFor(layerImpls[i]);
            // The index is the position in the whole style list, hidden layers included: the third
            // layer gets 2. A layer queues a move only if its group stands at another index.
            layer.setLayerIndex(static_cast<std::int32_t>(i), changes);
            orderedLayers_.push_back(&layer);
        }
    }
    if (layersAddedOrRemoved || !layerDiff.changed.empty()) {
        // The font stacks in use can differ only when a layer was added, removed or changed, so
        // the collecting is skipped in other frames.
        glyphManager_->dropUnusedFontStacks(collectFontStacks(layerImpls));
    }
    return layerDiff;
}

// Evaluates the layers that can have changed and returns the ids of those whose
// constantPaintMask() came out different. updateSources() has the tiles of these layers laid out
// again, while for other new values the existing layout is kept.
std::unordered_set<std::string> RenderOrchestrator::evaluateLayers(const LayerDifference& layerDiff,
                                                                   EvaluationParameters& evaluationParameters,
                                                                   bool zoomChanged) {
    std::unordered_set<std::string> changedProperties;
    changedProperties.max_load_factor(1.0f);
    for (RenderLayer* layer : orderedLayers_) {
        const std::string& id = layer->getID();
        const bool layerChanged = layerDiff.added.contains(id) || layerDiff.changed.contains(id);
        // The parameters are shared by the whole loop, so both per-layer flags have to be set
        // again for each layer before evaluate() reads them.
        evaluationParameters.layerChanged = layerChanged;
        evaluationParameters.crossFading = layer->isCrossfading();
        if (layerChanged || evaluationParameters.crossFading ||
            (zoomChanged && (layer->getStyleDependencies() & zoomDependency) != 0) ||
            layer->hasTransition()) {
            // Read before evaluate(), which may replace the evaluated properties.
            const std::uint32_t before = layer->getEvaluatedProperties()->constantPaintMask();
            layer->evaluate(evaluationParameters);
            if (layer->getEvaluatedProperties()->constantPaintMask() != before) {
                changedProperties.insert(id);
            }
        }
    }
    return changedProperties;
}

// Handles only sources that come and go. A source that changed in place receives its new
// description in updateSources(), which passes it to update() in each frame.
void RenderOrchestrator::updateSourceList(const UpdateParameters& parameters) {
    const SourceDifference sourceDiff = diffSources(sourceList_, parameters.sources);
    sourceList_ = parameters.sources;
    // Removal comes first, so that an id listed on both sides gets a new render source; emplace()
    // would leave an existing one untouched.
    for (const auto& [id, impl] : sourceDiff.removed) {
        renderSources_.erase(id);
    }
    for (const auto& [id, impl] : sourceDiff.added) {
        renderSources_.emplace(id, makeRenderSource(impl));
    }
}

// For each source, collects the properties of the visible layers that use it, updates the source
// with them and returns the items to draw. It also tells layers when they start or stop being
// drawn, and fills in the tree's background colour and 3D flag.
LayerRenderItems RenderOrchestrator::updateSources(const UpdateParameters& parameters,
                                                   const std::shared_ptr<gfx::DynamicTextureAtlas>& atlas,
                                                   const FrameLayers& frame,
                                                   RenderTreeParameters& treeParameters,
                                                   UniqueChangeRequestVec& changes) {
    const SourceUpdateParameters updateParameters{parameters.pixelRatio,
                                                  parameters.debugOptions,
                                                  parameters.transformState,
                                                  parameters.fileSource,
                                                  parameters.mode,
                                                  parameters.annotationManager,
                                                  imageManager_,
                                                  glyphManager_,
                                                  parameters.parentPrefetchDepth,
                                                  threadPool_,
                                                  parameters.detailMinRadius,
                                                  parameters.detailScale,
                                                  parameters.detailPitchThreshold,
                                                  parameters.tileZoomShift,
                                                  atlas,
                                                  maxTextureSize_};
    const auto& sourceImpls = *sourceList_;
    if (!sourceImpls.empty()) {
        filteredLayers_.reserve(orderedLayers_.size());
    }
    // One flag per layer for the whole call, indexed like orderedLayers_. It is not cleared
    // between sources, because each source adds its own layers.
    std::vector<bool> rendered(orderedLayers_.size(), false);
    LayerRenderItems layerItems;

    // Layers that read no source are visited with the first source; a style without sources still
    // visits them once, so that its background is drawn.
    auto visitLayers = [&](const Immutable<style::Source::Impl>* sourceImpl, RenderSource* source, bool first,
                           bool& needsRendering, bool& needsRelayout) {
        for (std::size_t i = 0; i < orderedLayers_.size(); ++i) {
            RenderLayer& layer = *orderedLayers_[i];
            const style::Layer::Impl& impl = *layer.baseImpl;
            const LayerTypeInfo* info = impl.getTypeInfo();
            const bool zoomFits = impl.minZoom <= frame.zoom && frame.zoom <= impl.maxZoom;
            const bool visible = impl.visibility == style::VisibilityType::Visible;
            // Depends on the type alone: the flag is set before visibility and zoom are looked at,
            // so a hidden layer counts too.
            if (info && info->pass3d == LayerTypeInfo::Pass3D::Required) {
                treeParameters.has3D = true;
            }
            // A layer without type information counts as needing a source, so it is matched by
            // source id like any other.
            const bool needsSource = !info || info->source == LayerTypeInfo::Source::Required;
            if (needsSource) {
                if (!sourceImpl || impl.source != (*sourceImpl)->id) {
                    continue;
                }
                // Worked out before visibility is checked, so a hidden layer whose layout changed
                // also causes a new layout of its source's tiles.
                needsRelayout = needsRelayout || frame.imagesChanged ||
                                frame.changedProperties.contains(impl.id) ||
                                frame.layerDiff.hasLayoutDifference(impl.id);
                // The zoom range decides about drawing, not about layout. With a minimum zoom of
                // 10 and the map at 9.5, a visible layer is passed to the source, so that tiles
                // can have its buckets ready, but gets no item. Both ends of the range are
                // included.
                if (visible) {
                    // A stand-in holds untyped properties, which a tile's layout of that type would
                    // read as its own; it draws nothing, so its tiles need no buckets for it.
                    if (dynamic_cast<const RenderPlaceholderLayer*>(&layer) == nullptr) {
                        filteredLayers_.push_back(layer.getEvaluatedProperties());
                    }
                    if (zoomFits) {
                        layerItems.emplace(layer, source, static_cast<std::uint32_t>(i));
                        rendered[i] = true;
                        needsRendering = true;
                    }
                }
            } else if (first && zoomFits && visible) {
                std::optional<Color> solid;
                // Only the bottom layer can become the clear colour, since nothing lies beneath
                // it. It then gets no item and stays marked as not rendered, so a group it had is
                // taken out.
                if (backgroundLayerAsColor_ && i == 0) {
                    solid = layer.solidBackgroundColor();
                }
                if (solid) {
                    treeParameters.backgroundColor = *solid;
                } else {
                    layerItems.emplace(layer, nullptr, static_cast<std::uint32_t>(i));
                    rendered[i] = true;
                }
            }
        }
    };
    // Tells only the layers whose state differs from the flags. Each path through updateSources()
    // gets here at least once, which is also what moves the requests of updateLayerList() on to
    // pendingChanges_.
    auto announceRenderable = [&] {
        for (std::size_t i = 0; i < orderedLayers_.size(); ++i) {
            if (orderedLayers_[i]->isRenderable() != rendered[i]) {
                orderedLayers_[i]->setRenderable(rendered[i], changes);
            }
        }
        addChanges(changes);
    };

    for (std::size_t s = 0; s < sourceImpls.size(); ++s) {
        const auto& sourceImpl = sourceImpls[s];
        RenderSource& source = renderSourceFor(sourceImpl);
        bool needsRendering = false;
        bool needsRelayout = false;
        visitLayers(&sourceImpl, &source, s == 0, needsRendering, needsRelayout);
        // Called also for a source that no layer draws; needsRendering tells it so.
        source.update(sourceImpl, filteredLayers_, needsRendering, needsRelayout, updateParameters);
        // The list is a reused member and has to be empty before the next source, which would
        // otherwise be given the layers of this one.
        filteredLayers_.clear();
        announceRenderable();
    }
    if (sourceImpls.empty()) {
        bool needsRendering = false;
        bool needsRelayout = false;
        visitLayers(nullptr, nullptr, true, needsRendering, needsRelayout);
        announceRenderable();
    }
    return layerItems;
}

// Stops at the first thing still missing. A listed source that has no render source does not hold
// the frame back.
bool RenderOrchestrator::isLoaded(const UpdateParameters& parameters) const {
    bool loaded = parameters.styleLoaded && imageManager_->isLoaded();
    const auto& sourceImpls = *sourceList_;
    for (std::size_t s = 0; loaded && s < sourceImpls.size(); ++s) {
        const RenderSource* source = getRenderSource(sourceImpls[s]->id);
        loaded = !source || source->isLoaded();
    }
    return loaded;
}

void RenderOrchestrator::prepareSources(const UpdateParameters& parameters,
                                        const RenderTreeParameters& treeParameters) {
    for (const auto& sourceImpl : *sourceList_) {
        RenderSource* source = getRenderSource(sourceImpl->id);
        // Sources that are not enabled are passed over here and in createSourceRenderItems(), so
        // no item is made from a source that was not prepared.
        if (source && source->isEnabled()) {
            source->prepare(SourcePrepareParameters{treeParameters.transformParams, parameters.debugOptions,
                                                    imageManager_.get(), sourceImpl->id});
        }
    }
}

// Prepares the layers in item order, collects those that have symbols to place and finds where the
// 3D layers begin.
void RenderOrchestrator::prepareLayers(const LayerRenderItems& layerItems, const TransformState& state,
                                       RenderTreeParameters& treeParameters) {
    layersNeedPlacement_.clear();
    const std::size_t itemCount = layerItems.size();
    std::size_t position = 0;
    bool cutoffFound = false;
    for (const LayerRenderItem& item : layerItems) {
        RenderLayer& layer = item.layer.get();
        layer.prepare(LayerPrepareParameters{item.source, imageManager_.get(), patternAtlas_.get(),
                                             lineAtlas_.get(), state});
        const LayerTypeInfo* info = layer.baseImpl->getTypeInfo();
        // Checked after prepare(), so that the placement data belongs to this frame's tiles.
        if (info && info->crossTileIndex == LayerTypeInfo::CrossTileIndex::Required &&
            !layer.getPlacementData().empty()) {
            layersNeedPlacement_.push_back(&layer);
        }
        if (!cutoffFound && layer.rendersIn3DPass()) {
            cutoffFound = true;
            // Counts the items that follow the first 3D layer. With five items and that layer at
            // position 1, the result is 5 - 1 - 1 = 3. It cannot wrap below zero, as the position
            // is always less than the item count.
            treeParameters.opaquePassCutoff = static_cast<std::uint32_t>(itemCount - 1 - position);
        }
        ++position;
    }
}

// Registers the frame's symbol layers in the cross-tile index, then either keeps the current
// placement or commits a new one. Returns whether the symbol opacities have to take changed
// buckets or a changed placement into account.
bool RenderOrchestrator::placeSymbols(const std::shared_ptr<UpdateParameters>& parameters, float zoom,
                                      RenderTreeParameters& treeParameters) {
    const bool continuous = parameters->mode == MapMode::Continuous;
    const TransformState& state = parameters->transformState;
    const auto longitude = static_cast<float>(state.getLatLng().longitude());
    std::uint32_t symbolBits = 0;
    bool symbolBucketsChanged = false;
    for (auto it = layersNeedPlacement_.rbegin(); it != layersNeedPlacement_.rend(); ++it) {
        const std::uint32_t result = crossTileSymbolIndex_.addLayer(**it, longitude);
        if (continuous) {
            // Any bit in the low byte marks the buckets as changed, and one such layer is enough
            // for the whole frame. The combined bits are kept for the decision about an early
            // placement.
            symbolBucketsChanged = symbolBucketsChanged || (result & 0xff) != 0;
            symbolBits |= result;
        }
    }

    if (!continuous) {
        treeParameters.placementChanged = !layersNeedPlacement_.empty();
        if (!layersNeedPlacement_.empty()) {
            // Outside continuous mode a placement starts without a predecessor, so there is
            // nothing to fade from. The index is reset and the fade change set to 1, so symbols
            // are fully shown at once and the next picture inherits nothing.
            auto placement = Placement::create(parameters, nullptr);
            placement->setCollectPlacedSymbols(false);
            placement->placeAllLayers(layersNeedPlacement_);
            placementHolder_.set(std::move(placement));
            placementSkipped_ = false;
        }
        crossTileSymbolIndex_.reset();
        treeParameters.symbolFadeChange = 1.0f;
        return treeParameters.placementChanged;
    }

    // Bit 0 from any layer asks for an early placement, granted only while the map is not pitched.
    // The holder is then given a limit of 30 ms; otherwise the limit is zero.
    const bool forced = (symbolBits & 1) != 0 && state.getPitch() == 0;
    const Duration maximum = forced ? Duration(std::chrono::milliseconds(30)) : Duration::zero();
    const bool recent = placementHolder_.isStillFading(parameters->timePoint, maximum, forced, zoom);
    treeParameters.placementChanged = !recent;
    if (recent) {
        // Remembers that placement was put off. hasTransitions() then asks for another frame as
        // long as the placement allows transitions, so the postponed work is not forgotten on a
        // map that stands still.
        placementSkipped_ = true;
    } else {
        // Built on the current placement, so that symbols can fade from the state they are in.
        auto placement = Placement::create(parameters, placementHolder_.get());
        placement->placeAllLayers(layersNeedPlacement_);
        placementHolder_.set(std::move(placement));
        placementSkipped_ = false;
        // Only a committed placement lets the index forget layers, so only then are they named.
        std::set<std::string> usedSymbolLayers;
        for (const RenderLayer* layer : layersNeedPlacement_) {
            usedSymbolLayers.insert(layer->getID());
        }
        crossTileSymbolIndex_.removeUnusedLayers(usedSymbolLayers);
        // Sources hear of each committed placement, so that they can review the tiles they kept
        // for fading symbols.
        for (const auto& sourceImpl : *sourceList_) {
            if (RenderSource* source = getRenderSource(sourceImpl->id)) {
                source->updateFadingTiles();
            }
        }
    }
    // Read after the branch above, so it refers to the new placement if one was committed.
    treeParameters.symbolFadeChange = placementHolder_.get()->fadeProgress(parameters->timePoint);
    return symbolBucketsChanged || treeParameters.placementChanged;
}

bool RenderOrchestrator::hasTransitions(const UpdateParameters& parameters) const {
    bool transitions = renderLight_.hasTransition();
    for (const RenderLayer* layer : orderedLayers_) {
        transitions = transitions || layer->hasTransition();
    }
    // Dereferenced without a test, so this must run after placeSymbols(), as createRenderTree()
    // does in continuous mode.
    const Placement& placement = *placementHolder_.get();
    transitions = transitions || (placement.transitionsEnabled() &&
                                  (placementSkipped_ || placement.hasTransitions(parameters.timePoint)));
    for (const auto& sourceImpl : *sourceList_) {
        const RenderSource* source = getRenderSource(sourceImpl->id);
        transitions = transitions || (source && source->hasFadingTiles());
    }
    return transitions;
}

std::vector<std::unique_ptr<RenderItem>> RenderOrchestrator::createSourceRenderItems() {
    std::vector<std::unique_ptr<RenderItem>> sourceItems;
    for (const auto& sourceImpl : *sourceList_) {
        RenderSource* source = getRenderSource(sourceImpl->id);
        if (source && source->isEnabled()) {
            // A source may have nothing to draw and give null; leaving it out lets the tree
            // dereference its items freely.
            if (auto item = source->createRenderItem()) {
                sourceItems.push_back(std::move(item));
            }
        }
    }
    return sourceItems;
}

// Groups are keyed by layer index, and several groups may share one. Only the same group under its
// index is refused, so a repeated request does no harm and returns false.
bool RenderOrchestrator::addLayerGroup(std::shared_ptr<LayerGroupBase> group) {
    if (!group) {
        return false;
    }
    const std::int32_t index = group->getLayerIndex();
    const auto [begin, end] = layerGroups_.equal_range(index);
    for (auto it = begin; it != end; ++it) {
        if (it->second == group) {
            return false;
        }
    }
    layerGroups_.emplace(index, std::move(group));
    return true;
}

bool RenderOrchestrator::removeLayerGroup(const std::shared_ptr<LayerGroupBase>& group) {
    if (!group) {
        return false;
    }
    // Searches only under the index the group reports now, so a registered group must change its
    // index through updateLayerIndex(), or it would not be found here.
    const auto [begin, end] = layerGroups_.equal_range(group->getLayerIndex());
    for (auto it = begin; it != end; ++it) {
        if (it->second == group) {
            layerGroups_.erase(it);
            return true;
        }
    }
    return false;
}

// The index is both the map's key and a value in the group, and the two have to stay equal. Moving
// a group from 2 to 5 erases the entry under 2, sets the group to 5 and enters it under 5.
void RenderOrchestrator::updateLayerIndex(std::shared_ptr<LayerGroupBase> group, std::int32_t newIndex) {
    if (!group || group->getLayerIndex() == newIndex) {
        return;
    }
    const auto [begin, end] = layerGroups_.equal_range(group->getLayerIndex());
    for (auto it = begin; it != end; ++it) {
        if (it->second == group) {
            layerGroups_.erase(it);
            // Set before the emplace, which moves the pointer away. The return is needed as well,
            // because the iterator is invalid after the erase.
            group->setLayerIndex(newIndex);
            layerGroups_.emplace(newIndex, std::move(group));
            return;
        }
    }
    // A group that is not registered still gets the index, so that adding it later files it in the
    // right place.
    group->setLayerIndex(newIndex);
}

bool RenderOrchestrator::addRenderTarget(std::shared_ptr<RenderTarget> target) {
    // Refuses null and a target already in the list. Targets keep the order in which they were
    // added.
    if (!target || std::find(renderTargets_.begin(), renderTargets_.end(), target) != renderTargets_.end()) {
        return false;
    }
    renderTargets_.push_back(std::move(target));
    return true;
}

bool RenderOrchestrator::removeRenderTarget(const std::shared_ptr<RenderTarget>& target) {
    const auto found = std::find(renderTargets_.begin(), renderTargets_.end(), target);
    if (found == renderTargets_.end()) {
        return false;
    }
    renderTargets_.erase(found);
    return true;
}

void RenderOrchestrator::addChanges(UniqueChangeRequestVec& changes) {
    // Appends, so requests run in the order they were queued: a removal followed by an add leaves
    // the group in. The caller's vector comes back empty, which lets updateSources() use the same
    // one for each source.
    std::move(changes.begin(), changes.end(), std::back_inserter(pendingChanges_));
    changes.clear();
}

void RenderOrchestrator::updateLayers(gfx::ShaderRegistry& shaders, gfx::Context& context,
                                      const TransformState& state,
                                      const std::shared_ptr<UpdateParameters>& parameters,
                                      const RenderTree& tree) {
    UniqueChangeRequestVec changes;
    // An estimate of three requests per layer to avoid regrowth, not a limit.
    changes.reserve(3 * tree.getLayerRenderItemMap().size());
    for (const LayerRenderItem& item : tree.getLayerRenderItemMap()) {
        // Layers build drawables in their groups here but only queue the arrival or departure of a
        // group, so layerGroups_ stays unchanged until processChanges().
        item.layer.get().update(shaders, context, state, parameters, tree, changes);
    }
    addChanges(changes);
}

void RenderOrchestrator::processChanges() {
    // The queue is moved out before it runs. A request that queues another while executing then
    // adds to pendingChanges_ for the next call and does not disturb the vector being walked.
    UniqueChangeRequestVec changes = std::move(pendingChanges_);
    pendingChanges_.clear();
    for (auto& change : changes) {
        change->execute(*this);
    }
}

void RenderOrchestrator::updateDebugLayerGroups(const RenderTree& tree, PaintParameters& parameters) {
    for (const RenderItem& item : tree.getSourceRenderItems()) {
        // The sources' items share one set of debug groups, which the orchestrator keeps from
        // frame to frame.
        item.updateDebugDrawables(debugLayerGroups_, parameters);
    }
}

void RenderOrchestrator::onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) {
    observer_->onGlyphsLoaded(fontStack, range);
}

void RenderOrchestrator::onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                                       std::exception_ptr error) {
    // A range with a face other than 0 is named by that number and marked as a font file; one with
    // face 0 by its ends, such as 0-255.
    const std::string rangeText = range.face != 0
                                      ? util::toString(static_cast<std::uint32_t>(range.face)) + "(font file)"
                                      : util::toString(static_cast<std::uint32_t>(range.first)) + "-" +
                                            util::toString(static_cast<std::uint32_t>(range.last));
    Log::Error(Event::Style, "Failed to load glyph range " + rangeText + " for font stack " +
                                 util::join(fontStack, ",") + ":( " + util::toString(error) + ")");
    // The error is moved only after the log text has been made from it.
    observer_->onResourceError(std::move(error));
}

void RenderOrchestrator::onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) {
    observer_->onGlyphsRequested(fontStack, range);
}

void RenderOrchestrator::onTileChanged(RenderSource&, const OverscaledTileID&) {
    // Passes on only that the picture is out of date. Which tile changed is not needed, because
    // the next frame asks the sources for their tiles again.
    observer_->onInvalidate();
}

void RenderOrchestrator::onTileError(RenderSource& source, const OverscaledTileID& id,
                                     std::exception_ptr error) {
    Log::Error(Event::Style, "Failed to load tile " + util::toString(id) + " for source " + source.getID() +
                                 ": " + util::toString(error));
    observer_->onResourceError(std::move(error));
}

void RenderOrchestrator::onTileAction(RenderSource&, TileAction action, const OverscaledTileID& id,
                                      const std::string& sourceID) {
    observer_->onTileAction(action, id, sourceID);
}

void RenderOrchestrator::onStyleImageMissing(const std::string& id, std::function<void()> done) {
    // The callback is handed on to the observer, so this object keeps nothing to wait for.
    observer_->onStyleImageMissing(id, std::move(done));
}

void RenderOrchestrator::onRemoveUnusedStyleImages(const std::vector<std::string>& ids) {
    observer_->onRemoveUnusedStyleImages(ids);
}

} // namespace vlr
