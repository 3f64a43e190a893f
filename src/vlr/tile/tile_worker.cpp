/*
 * Builds buckets and layouts from a tile's data and style layers, then posts them to the tile as
 * one result. Either input may arrive first: parse waits for both, asks the tile for missing
 * glyphs and images, and layoutSymbols finishes once nothing is pending, straight from parse or
 * later when an answer arrives. The setters, the answers and the marker steer one state value,
 * which decides whether to work now or to note what the next marker must do. A feature index
 * exists from a parse until its result is sent, so its absence means that new output needs a full
 * parse.
 */
#include <vlr/tile/tile_worker.hpp>

#include <vlr/geometry/fill_generator.hpp>
#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/geometry_tile_shared_layer.hpp>
#include <vlr/tile/layout_grouping_key.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/util/font_stack.hpp>

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace vlr {

namespace {

// Fills triangulate on this thread while a tile's buckets are built; what a large polygon made
// there is let go when the building is over, on every way out.
struct FillMemoryReleaser {
    FillMemoryReleaser() = default;
    // A copy would release the memory at its own end, while the first was still guarding a build.
    FillMemoryReleaser(const FillMemoryReleaser&) = delete;
    FillMemoryReleaser& operator=(const FillMemoryReleaser&) = delete;
    ~FillMemoryReleaser() { releaseFillWorkingMemory(); }
};

} // namespace

// The obsolete flag is held by reference, so it must outlive the worker; a change made by its
// owner is seen in the middle of a parse.
TileWorker::TileWorker(ActorRef<TileWorker> self, ActorRef<GeometryTile> parent, SchedulerHandle threadPool,
                       const OverscaledTileID& id, std::string sourceID, const std::atomic<bool>& obsolete,
                       MapMode mode, float pixelRatio, bool showCollisionBoxes,
                       std::shared_ptr<gfx::DynamicTextureAtlas> dynamicTextureAtlas,
                       std::shared_ptr<const FontFaces> fontFaces)
    : self_(std::move(self))
    , parent_(std::move(parent))
    , threadPool_(std::move(threadPool))
    , id_(id)
    , sourceID_(std::move(sourceID))
    , obsolete_(obsolete)
    , mode_(mode)
    , pixelRatio_(pixelRatio)
    , showCollisionBoxes_(showCollisionBoxes)
    , dynamicTextureAtlas_(std::move(dynamicTextureAtlas))
    , fontFaces_(std::move(fontFaces)) {}

TileWorker::~TileWorker() {
    // Buckets are freed on the pool, never on the thread that tears the tile down.
    if (!layerRenderData_.empty() && threadPool_) {
        // The task body is empty: dropping the capture is the work. The shared pointer keeps the
        // closure copyable without copying the map.
        threadPool_.schedule(
            [renderData = std::make_shared<LayerRenderDataMap>(std::move(layerRenderData_))] {});
    }
    destroyLayouts();
}

// Null data is still stored, as an engaged optional holding a null pointer, and gives a result
// without buckets; an empty optional makes parse return at once. While a marker is under way the
// input is only stored and a parse is noted, which outranks a symbol layout because layouts made
// from the old data are of no more use.
void TileWorker::setData(std::unique_ptr<const GeometryTileData> data, std::set<std::string> availableImages,
                         std::uint64_t correlationID) {
    correlationID_ = correlationID;
    data_ = std::move(data);
    availableImages_ = std::move(availableImages);
    switch (state_) {
    case State::Idle:
        // True even when the layers are still missing, so a lone first input opens a coalescing
        // pass too.
        if (tryParse()) {
            coalesce();
        }
        break;
    case State::Coalescing:
    case State::NeedsSymbolLayout:
        state_ = State::NeedsParse;
        break;
    case State::NeedsParse:
        break;
    }
}

// An empty list differs from no list: parse goes on and sends a result with no buckets. Glyphs
// received for earlier layers are kept, so the next parse waits just for those it lacks.
void TileWorker::setLayers(Layers layers, std::set<std::string> availableImages,
                           std::uint64_t correlationID) {
    correlationID_ = correlationID;
    layers_ = std::move(layers);
    availableImages_ = std::move(availableImages);
    switch (state_) {
    case State::Idle:
        if (tryParse()) {
            coalesce();
        }
        break;
    case State::Coalescing:
    case State::NeedsSymbolLayout:
        state_ = State::NeedsParse;
        break;
    case State::NeedsParse:
        // The parse already due will read what was just stored.
        break;
    }
}

// Layouts and glyphs stay in place: without layers and data layoutSymbols returns early, and the
// next full parse destroys the layouts.
void TileWorker::reset(std::uint64_t correlationID) {
    correlationID_ = correlationID;
    layers_.reset();
    data_.reset();
    switch (state_) {
    case State::Idle:
    case State::NeedsParse:
        break;
    case State::Coalescing:
    case State::NeedsSymbolLayout:
        // That parse returns at once unless both inputs have come back before the marker.
        state_ = State::NeedsParse;
        break;
    }
}

// The flag goes into buckets as they are created, so a change after the result was sent needs new
// buckets and, as the layouts are gone by then, a whole parse.
void TileWorker::setShowCollisionBoxes(bool showCollisionBoxes, std::uint64_t correlationID) {
    correlationID_ = correlationID;
    showCollisionBoxes_ = showCollisionBoxes;
    switch (state_) {
    case State::Idle:
        // A feature index still here means a result is still to come and will take the flag.
        if (!featureIndex_ && tryParse()) {
            coalesce();
        }
        break;
    case State::Coalescing:
        // Only a wish: onCoalesced turns it into a parse when the last result has already left.
        state_ = State::NeedsSymbolLayout;
        break;
    case State::NeedsParse:
    case State::NeedsSymbolLayout:
        break;
    }
}

// Deliveries are keyed by the hash of a font stack, pending sets by the stack itself, so each
// pending stack is hashed to find its match. Glyphs that no pending set names are dropped.
void TileWorker::onGlyphsAvailable(GlyphMap glyphs, FaceShapingResults faceShapingResults) {
    for (auto& [hash, delivered] : glyphs) {
        FontStackGlyphs& stored = glyphMap_[hash];
        for (auto& [fontStack, pending] : pendingGlyphDependencies_) {
            if (FontStackHasher()(fontStack) != hash) {
                continue;
            }
            for (const auto& [glyphID, glyph] : delivered) {
                if (!pending.contains(glyphID)) {
                    continue;
                }
                // A face marker only completes the dependency.
                const bool faceMarker = (glyphID & 0xFFFFu) == 0 && (glyphID >> 16) != 0;
                // By the test above 0x10000 is a marker, while 0x10041 and 0 are glyphs to store.
                if (!faceMarker) {
                    stored.emplace(glyphID, glyph);
                }
            }
            const FontStackGlyphs& answered = delivered;
            // Erases by what was delivered rather than by what was stored, so that face markers go
            // too; left pending, they would hold the layouts back.
            pending.eraseIf([&answered](GlyphID glyphID) { return answered.contains(glyphID); });
        }
    }
    // Must come before the state step below, which may shape the layouts and then destroy them.
    if (!faceShapingResults.empty()) {
        for (auto& layout : layouts_) {
            if (layout->needsFaceShaping()) {
                layout->applyFaceShaping(faceShapingResults);
            }
        }
    }
    onSymbolDependenciesChanged();
}

// One answer settles the whole request: the maps are replaced, not merged, and the pending set is
// emptied whatever the answer holds.
void TileWorker::onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                                   std::uint64_t imageCorrelationID) {
    if (imageCorrelationID != imageCorrelationID_) {
        return;
    }
    iconMap_ = std::move(icons);
    patternMap_ = std::move(patterns);
    versionMap_ = std::move(versions);
    pendingImageDependencies_.clear();
    onSymbolDependenciesChanged();
}

// Layouts are held only while a result is waiting for them, so an answer that comes after the
// result changes the stored maps and starts no work.
void TileWorker::onSymbolDependenciesChanged() {
    switch (state_) {
    case State::Idle:
        if (!layouts_.empty() && tryLayoutSymbols()) {
            coalesce();
        }
        break;
    case State::Coalescing:
        if (!layouts_.empty()) {
            state_ = State::NeedsSymbolLayout;
        }
        break;
    case State::NeedsParse:
    case State::NeedsSymbolLayout:
        break;
    }
}

// For example, setData parses and posts a marker, then setLayers and a second setData arrive and
// note a parse. The marker runs one parse for both and posts another marker; if nothing comes
// before that one, the state returns to Idle.
void TileWorker::onCoalesced() {
    bool ran = false;
    switch (state_) {
    case State::Idle:
        return;
    case State::Coalescing:
        state_ = State::Idle;
        return;
    case State::NeedsParse:
        ran = tryParse();
        break;
    case State::NeedsSymbolLayout:
        // Without a feature index the last result took the index and the layouts went with it, so
        // there is nothing to lay out again.
        ran = featureIndex_ ? tryLayoutSymbols() : tryParse();
        break;
    }
    if (ran) {
        coalesce();
    } else {
        // The next input from the tile starts afresh.
        state_ = State::Idle;
    }
}

// The marker queues behind the messages already in the mailbox, so those are handled first and
// merge into one step.
void TileWorker::coalesce() {
    state_ = State::Coalescing;
    self_.invoke(&TileWorker::onCoalesced);
}

// An early return from parse counts as success; only an exception gives false. It is passed on as
// an error under the latest correlation id instead of leaving the message handler.
bool TileWorker::tryParse() {
    try {
        parse();
        return true;
    } catch (...) {
        parent_.invoke(&GeometryTile::onError, std::current_exception(), correlationID_);
        return false;
    }
}

bool TileWorker::tryLayoutSymbols() {
    try {
        layoutSymbols();
        return true;
    } catch (...) {
        parent_.invoke(&GeometryTile::onError, std::current_exception(), correlationID_);
        return false;
    }
}

// Goes from the last layout to the first, an order that clear() does not promise.
void TileWorker::destroyLayouts() {
    while (!layouts_.empty()) {
        layouts_.pop_back();
    }
}

void TileWorker::parse() {
    if (!layers_ || !data_) {
        return;
    }
    const FillMemoryReleaser releaser;
    const GeometryTileData* data = data_->get();

    // What a stopped or still waiting parse left behind goes first: emplace would not replace an
    // old entry under the same layer id.
    layerRenderData_.clear();
    destroyLayouts();
    // The index leaves with the result while the data stays for later parses, hence its own clone.
    featureIndex_ = std::make_unique<FeatureIndex>(data ? data->clone() : nullptr);

    GlyphDependencies glyphDependencies;
    ImageDependencies imageDependencies;
    if (data) {
        const LayerParse layerParse{id_,        mode_,      pixelRatio_,        availableImages_,
                                    fontFaces_, firstLoad_, showCollisionBoxes_};
        if (!parseLayers(layerParse, *data, *layers_, obsolete_, *featureIndex_, layerRenderData_, layouts_,
                         glyphDependencies, imageDependencies)) {
            // No request and no result is sent; the next parse clears what was filled so far.
            return;
        }
    } else if (obsolete_ && !layers_->empty()) {
        // Agrees with parseLayers, which tests the flag once per group and so runs to its end when
        // there are no layers.
        return;
    }

    // With glyph 65 held and 65 and 66 wanted, only 66 becomes pending. The stack gets an entry
    // even when nothing is missing, which is why hasPendingDependencies looks inside the sets.
    for (const auto& [fontStack, glyphIDs] : glyphDependencies.glyphs) {
        const auto held = glyphMap_.find(FontStackHasher()(fontStack));
        GlyphIDs& pending = pendingGlyphDependencies_[fontStack];
        for (const GlyphID glyphID : glyphIDs) {
            if (held == glyphMap_.end() || !held->second.contains(glyphID)) {
                pending.insert(glyphID);
            }
        }
    }
    for (auto& [fontStack, faces] : glyphDependencies.faceRuns) {
        auto& pendingFaces = pendingFontFaceRuns_[fontStack];
        for (auto& [key, runs] : faces) {
            pendingFaces[key].insert(runs.begin(), runs.end());
        }
    }
    if (!pendingGlyphDependencies_.empty()) {
        // Sends copies: the pending sets stay here for the answers to tick off.
        parent_.invoke(&GeometryTile::getGlyphs,
                       GlyphDependencies{pendingGlyphDependencies_, pendingFontFaceRuns_});
    }

    pendingImageDependencies_ = imageDependencies;
    if (!pendingImageDependencies_.empty()) {
        // Raised before sending, so that older answers no longer match. If request 1 is open when
        // a new parse sends request 2, the answer to 1 is dropped and the worker waits for 2.
        ++imageCorrelationID_;
        parent_.invoke(&GeometryTile::getImages, pendingImageDependencies_, imageCorrelationID_);
    }

    // Finishes at once when nothing is pending; otherwise it returns quietly, and the answers lead
    // back to it.
    layoutSymbols();
}

// The outputs are added to, not cleared, and hold part of a parse when the answer is false.
bool TileWorker::parseLayers(const LayerParse& parse, const GeometryTileData& data, const Layers& layers,
                             const std::atomic<bool>& obsolete, FeatureIndex& featureIndex,
                             LayerRenderDataMap& renderData, std::vector<std::unique_ptr<Layout>>& layouts,
                             GlyphDependencies& glyphDependencies, ImageDependencies& imageDependencies) {
    const OverscaledTileID& id = parse.id;
    // Layers with equal keys share one bucket or layout; groups keep the order of their leaders.
    // A key begins with the type, the source and the source layer: only a layer that shares
    // those with a leader needs the keys compared, and most layers share them with none.
    // At most a group per layer: room for all at once, inside the parse when they are few.
    boost::container::small_vector<Layers, 8> groups;
    // A null entry is a key not yet needed; it is looked up at the first comparison and then kept.
    boost::container::small_vector<const std::string*, 8> leaderKeys;
    groups.reserve(layers.size());
    leaderKeys.reserve(layers.size());
    // If the first and third of three layers have equal keys, the groups become first with third,
    // then second.
    for (const auto& layer : layers) {
        const style::LayerImpl& impl = *layer->layerImpl;
        const std::string* key = nullptr;
        std::size_t found = groups.size();
        for (std::size_t g = 0; g < groups.size() && found == groups.size(); ++g) {
            const style::LayerImpl& leader = *groups[g].front()->layerImpl;
            if (leader.getTypeInfo() != impl.getTypeInfo() || leader.sourceLayer != impl.sourceLayer ||
                leader.source != impl.source) {
                continue;
            }
            if (!key) {
                key = &layoutGroupingKey(impl);
            }
            if (!leaderKeys[g]) {
                leaderKeys[g] = &layoutGroupingKey(leader);
            }
            if (*leaderKeys[g] == *key) {
                found = g;
            }
        }
        if (found == groups.size()) {
            groups.emplace_back();
            // Still null when no earlier leader had the same type, source and source layer.
            leaderKeys.push_back(key);
        }
        groups[found].push_back(layer);
    }

    // A source layer that several groups read (a fill and the line around it) decodes each
    // feature's rings once for all of them.
    // Counted by name rather than group against group when there are many (a basemap style has
    // hundreds of groups); a few are compared pairwise, cheaper than hashing their names.
    constexpr std::size_t comparedPairwise = 8;
    // The first layer speaks for its group, whose members were matched on the source layer.
    const auto sourceLayerOf = [&](std::size_t g) -> const std::string& {
        return groups[g].front()->layerImpl->sourceLayer;
    };
    boost::container::small_vector<bool, comparedPairwise> sharesSourceLayer(groups.size(), false);
    // Eight groups cost at most 28 comparisons; nine are counted by name.
    if (groups.size() <= comparedPairwise) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t h = g + 1; h < groups.size(); ++h) {
                if (sourceLayerOf(g) == sourceLayerOf(h)) {
                    sharesSourceLayer[g] = sharesSourceLayer[h] = true;
                }
            }
        }
    } else {
        // The views point at names owned by the layers, which the groups keep alive for as long as
        // the map is used.
        boost::unordered_flat_map<std::string_view, std::size_t> readersOfSourceLayer;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            ++readersOfSourceLayer[sourceLayerOf(g)];
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            sharesSourceLayer[g] = readersOfSourceLayer[sourceLayerOf(g)] > 1;
        }
    }
    // Held in place: only their share()s leave the parse.
    boost::container::small_vector<std::pair<const std::string*, SharedGeometryTileLayer>, 4>
        sharedSourceLayers;
    // At most a layout per group: one allocation of pointers rather than growing step by step.
    layouts.reserve(layouts.size() + groups.size());

    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (obsolete) {
            return false;
        }
        const Layers& group = groups[g];
        const style::LayerImpl& leader = *group.front()->layerImpl;
        const LayerTypeInfo* typeInfo = leader.getTypeInfo();
        const BucketParameters parameters{id, parse.mode, parse.pixelRatio, typeInfo};

        std::unique_ptr<GeometryTileLayer> sourceLayer;
        if (sharesSourceLayer[g]) {
            auto found =
                std::find_if(sharedSourceLayers.begin(), sharedSourceLayers.end(),
                             [&](const auto& shared) { return *shared.first == leader.sourceLayer; });
            if (found == sharedSourceLayers.end()) {
                std::unique_ptr<GeometryTileLayer> layer = data.getLayer(leader.sourceLayer);
                if (!layer) {
                    // Nothing is remembered for an absent source layer, so another group reading
                    // it asks the data again.
                    continue;
                }
                sharedSourceLayers.emplace_back(std::piecewise_construct,
                                                std::forward_as_tuple(&leader.sourceLayer),
                                                std::forward_as_tuple(std::move(layer)));
                found = sharedSourceLayers.end() - 1;
            }
            // Each group needs a handle of its own, because createLayout takes ownership of the
            // one it is given.
            sourceLayer = found->second.share();
        } else {
            sourceLayer = data.getLayer(leader.sourceLayer);
        }
        if (!sourceLayer) {
            continue;
        }
        boost::container::small_vector<const std::string*, 8> layerIDs;
        layerIDs.reserve(group.size());
        for (const auto& layer : group) {
            layerIDs.push_back(&layer->layerImpl->id);
        }
        // Features are indexed under the leader's id alone; this entry ties that id to every layer
        // of the group.
        featureIndex.setBucketLayerIDs(leader.id,
                                       std::span<const std::string* const>(layerIDs.data(), layerIDs.size()));

        // Such a group waits for no glyphs or images: its bucket is filled here, feature by
        // feature, and needs no symbol step.
        if (typeInfo->layout == LayerTypeInfo::Layout::NotRequired) {
            std::shared_ptr<Bucket> bucket = LayerManager::get().createBucket(parameters, group);
            if (!bucket) {
                continue;
            }
            const std::size_t count = sourceLayer->featureCount();
            const auto zoom = static_cast<float>(id.overscaledZ);
            // The flag is read per feature as well, so that one large source layer does not delay
            // the stop.
            for (std::size_t i = 0; i < count && !obsolete; ++i) {
                std::unique_ptr<GeometryTileFeature> feature = sourceLayer->getFeature(i);
                style::expression::EvaluationContext context;
                context.zoom = zoom;
                context.feature = feature.get();
                context.canonical = &id.canonical;
                // The leader's filter decides for the whole group.
                if (!leader.filter(context)) {
                    continue;
                }
                const GeometryCollection& geometry = feature->getGeometries();
                // The index counts filtered features too, so it remains the feature's place in the
                // source layer: if feature 0 is filtered out, the first one added has index 1.
                bucket->addFeature(*feature, geometry, {}, {}, i, id.canonical);
                featureIndex.insert(geometry, i, leader.sourceLayer, leader.id);
            }
            if (bucket->hasData()) {
                // All layers of the group share the one bucket, each under its own id and with its
                // own evaluated layer. An empty bucket leaves no entry.
                for (const auto& layer : group) {
                    renderData.emplace(layer->layerImpl->id, LayerRenderData{bucket, layer});
                }
            }
            continue;
        }

        // The two dependency sets are handed over for writing: what the layouts ask for gathers in
        // them across all groups.
        LayoutParameters layoutParameters{parameters, imageDependencies, parse.availableImages,
                                          &glyphDependencies, parse.fontFaces};
        std::unique_ptr<Layout> layout =
            LayerManager::get().createLayout(layoutParameters, std::move(sourceLayer), group);
        if (!layout) {
            continue;
        }
        if (layout->hasFeatures()) {
            layouts.push_back(std::move(layout));
        } else {
            // With no features there is nothing to shape, so the bucket is made now, without
            // pattern positions, instead of joining the symbol step.
            layout->createBucket({}, featureIndex, renderData, parse.firstLoad, parse.showCollisionBoxes,
                                 id.canonical);
        }
    }
    return true;
}

// A font stack whose set is empty has been answered in full and does not count; images are pending
// until their one answer clears them.
bool TileWorker::hasPendingDependencies() const {
    for (const auto& [fontStack, glyphIDs] : pendingGlyphDependencies_) {
        if (!glyphIDs.empty()) {
            return true;
        }
    }
    return !pendingImageDependencies_.empty();
}

// Does nothing until both inputs, a feature index and all dependencies are there, so callers may
// try it after each arrival. Uploads come before the layouts because shaping takes glyph and icon
// positions and bucket creation takes pattern positions.
void TileWorker::layoutSymbols() {
    if (!layers_ || !data_ || !featureIndex_ || hasPendingDependencies()) {
        return;
    }
    // Needed here as well as in parse, since an answer can start this step on its own.
    const FillMemoryReleaser releaser;

    gfx::ImageAtlas images;
    if (dynamicTextureAtlas_) {
        images = dynamicTextureAtlas_->uploadIconsAndPatterns(iconMap_, patternMap_, versionMap_);
    }
    gfx::GlyphAtlas glyphs;
    // Without layouts no glyphs are uploaded, but the buckets parse made still go out in the
    // result.
    if (!layouts_.empty()) {
        if (dynamicTextureAtlas_) {
            glyphs = dynamicTextureAtlas_->uploadGlyphs(glyphMap_);
        }
        for (auto& layout : layouts_) {
            if (obsolete_) {
                if (dynamicTextureAtlas_) {
                    // No result will carry these handles to the tile, so the textures just taken
                    // are given back here.
                    dynamicTextureAtlas_->removeTextures(glyphs.textureHandles, glyphs.dynamicTexture);
                    dynamicTextureAtlas_->removeTextures(images.textureHandles, images.dynamicTexture);
                }
                return;
            }
            layout->shapeFeatures(glyphMap_, glyphs.glyphPositions, iconMap_, images.iconPositions);
            // A layout that shaped to nothing adds no bucket.
            if (layout->hasInstances()) {
                layout->createBucket(images.patternPositions, *featureIndex_, layerRenderData_, firstLoad_,
                                     showCollisionBoxes_, id_.canonical);
            }
        }
    }
    // From here on later answers find no layouts and cannot send a second result.
    destroyLayouts();
    // Reached only by a full pass; one stopped above leaves the flag set for the next.
    firstLoad_ = false;

    auto result = std::make_shared<LayoutResult>();
    result->layerRenderData = std::move(layerRenderData_);
    // A moved-from map has no promised content, so it is emptied for the next parse.
    layerRenderData_.clear();
    // Leaves the member null, the sign that this parse has delivered.
    result->featureIndex = std::move(featureIndex_);
    result->glyphPositions = std::move(glyphs.glyphPositions);
    result->glyphTextureHandles = std::move(glyphs.textureHandles);
    result->glyphTexture = std::move(glyphs.dynamicTexture);
    result->iconPositions = std::move(images.iconPositions);
    result->patternPositions = std::move(images.patternPositions);
    result->imageTextureHandles = std::move(images.textureHandles);
    result->imageTexture = std::move(images.dynamicTexture);
    // Travels with the texture handles, so that their holder can also reach the atlas they came
    // from.
    result->atlas = dynamicTextureAtlas_;
    // The id is that of the latest message, which may be newer than the one that started the
    // parse.
    parent_.invoke(&GeometryTile::onLayout, std::move(result), correlationID_);
}

} // namespace vlr
