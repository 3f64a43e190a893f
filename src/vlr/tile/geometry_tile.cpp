/*
 * Runs the render thread's side of a feature tile. Data, layers and settings go to the worker as
 * messages, and its answers come back through the mailbox to onLayout or onError, while its glyph
 * and image needs are passed on to the managers. The last layout result is what rendering, queries
 * and feature state work from, so they do nothing useful until the first one arrives. A counter
 * sent with the tile's own requests tells the latest answer from earlier ones. Separately, a small
 * state machine keeps a tile that is no longer ideal until its symbols have been through two
 * placements.
 */
#include <vlr/tile/geometry_tile.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/feature_query_options.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/source_query_options.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/geometry_tile_render_data.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <cmath>

namespace vlr {

namespace {

// A mask within debugOptions, so other options may be set beside it: 16 and 24 both show the
// boxes, 8 does not.
constexpr std::uint32_t collisionBoxesDebugBit = 16;

bool showsCollisionBoxes(const TileParameters& parameters) {
    return (parameters.debugOptions & collisionBoxesDebugBit) != 0;
}

} // namespace

// Must run on a thread that has a current scheduler, since the mailbox is bound to it and the
// worker's answers are handled there.
GeometryTile::GeometryTile(const OverscaledTileID& id_, std::string sourceID_,
                           const TileParameters& parameters, TileObserver* observer_)
    : Tile(Kind::Geometry, id_, std::move(sourceID_), observer_)
    , ImageRequestor(parameters.imageManager)
    , threadPool_(parameters.threadPool)
    , mailbox_(std::make_shared<Mailbox>(*Scheduler::getCurrent()))
    , fileSource_(parameters.fileSource)
    , glyphManager_(parameters.glyphManager)
    , mode_(parameters.mode)
    , showCollisionBoxes_(showsCollisionBoxes(parameters)) {
    std::shared_ptr<const FontFaces> fontFaces = glyphManager_ ? glyphManager_->getFontFaces() : nullptr;
    // Built in the body because the worker needs the finished mailbox and the font faces, which
    // are null when there is no glyph manager.
    worker_.emplace(*threadPool_.scheduler(), ActorRef<GeometryTile>(*this, mailbox_), threadPool_, id,
                    sourceID, obsolete_, mode_, parameters.pixelRatio, showCollisionBoxes_,
                    parameters.dynamicTextureAtlas, std::move(fontFaces));
}

// The order matters: the flag tells the worker to give up, closing the mailbox stops its answers
// from reaching a dying tile, and leaving the managers stops their callbacks. Only then are the
// members those callbacks would use released.
GeometryTile::~GeometryTile() {
    obsolete_ = true;
    mailbox_->close();
    if (glyphManager_) {
        glyphManager_->removeRequestor(*this);
    }
    if (imageManager) {
        imageManager->removeRequestor(*this);
    }
    // Balances the StartParse that was sent when the tile became pending.
    if (pending) {
        notifyTileAction(TileAction::Cancelled);
    }
    if (layoutResult_ && threadPool_) {
        // Buckets and the feature index are torn down on the pool.
        threadPool_.schedule([result = std::move(layoutResult_), textures = std::move(atlasTextures_)] {});
    }
    fileSource_.reset();
    glyphManager_.reset();
    // Waits for a message the worker is handling.
    worker_.reset();
}

// Both pointers are null until the first onLayout.
std::unique_ptr<TileRenderData> GeometryTile::createRenderData() {
    return std::make_unique<GeometryTileRenderData>(layoutResult_, atlasTextures_);
}

// Final for this tile: the flag is not cleared again, setData ignores later data, and with the
// mailbox closed no layout arrives. What was already laid out stays.
void GeometryTile::cancel() {
    obsolete_ = true;
    mailbox_->close();
}

void GeometryTile::setData(std::unique_ptr<const GeometryTileData> data) {
    if (obsolete_) {
        return;
    }
    // StartParse is sent once per pending period, so data that follows setLayers while the tile is
    // still pending does not announce a second parse.
    if (!pending) {
        notifyTileAction(TileAction::StartParse);
    }
    pending = true;
    ++correlationID_;
    std::set<std::string> availableImages =
        imageManager ? imageManager->getAvailableImageIDs() : std::set<std::string>();
    worker_->self().invoke(&TileWorker::setData, std::move(data), std::move(availableImages), correlationID_);
}

// Leaves pending and the correlation id alone, so a parse already under way can still finish and
// deliver its layout.
void GeometryTile::setError(std::exception_ptr error) {
    loaded = true;
    observer->onTileError(*this, std::move(error));
}

// The current layout and the renderable flag stay, so the tile can go on showing its old content
// until new data has been parsed.
void GeometryTile::resetWorker() {
    if (pending) {
        notifyTileAction(TileAction::Cancelled);
        pending = false;
    }
    loaded = false;
    // Without a new id, a late answer to the request just cancelled would match and end the
    // pending state of whatever is asked next.
    ++correlationID_;
    worker_->self().invoke(&TileWorker::reset, correlationID_);
}

void GeometryTile::setLayers(const std::vector<Immutable<EvaluatedLayer>>& layers) {
    if (!pending) {
        notifyTileAction(TileAction::StartParse);
        pending = true;
    }
    // The tile's whole zoom level is compared, not the map's fractional zoom.
    const auto zoom = static_cast<float>(id.overscaledZ);
    TileWorker::Layers admitted;
    for (const auto& layer : layers) {
        const style::LayerImpl& impl = *layer->layerImpl;
        // The range is widened to whole levels because a tile also serves the fractional zooms
        // above its own level. With a minimum of 5.5 and a maximum of 7.2, tiles at 5, 6 and 7 are
        // admitted, while 4 and 8 are not.
        if (std::floor(impl.minZoom) <= zoom && zoom < std::ceil(impl.maxZoom)) {
            admitted.push_back(layer);
        }
    }
    ++correlationID_;
    std::set<std::string> availableImages =
        imageManager ? imageManager->getAvailableImageIDs() : std::set<std::string>();
    worker_->self().invoke(&TileWorker::setLayers, std::move(admitted), std::move(availableImages),
                           correlationID_);
}

// An unchanged value returns early, which spares the worker a needless message.
void GeometryTile::setShowCollisionBoxes(bool showCollisionBoxes) {
    if (showCollisionBoxes == showCollisionBoxes_) {
        return;
    }
    showCollisionBoxes_ = showCollisionBoxes;
    ++correlationID_;
    worker_->self().invoke(&TileWorker::setShowCollisionBoxes, showCollisionBoxes, correlationID_);
}

void GeometryTile::onGlyphsAvailable(GlyphMap glyphs, FontFaceRuns) {
    // No face shapes runs here yet: the worker gets no results for them.
    worker_->self().invoke(&TileWorker::onGlyphsAvailable, std::move(glyphs), FaceShapingResults());
}

// The image id is passed on as received; it is separate from correlationID_, which does not
// advance here.
void GeometryTile::onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                                     std::uint64_t imageCorrelationID) {
    worker_->self().invoke(&TileWorker::onImagesAvailable, std::move(icons), std::move(patterns),
                           std::move(versions), imageCorrelationID);
}

// Both the file source and the glyph manager are needed; if either is absent the request is
// dropped.
void GeometryTile::getGlyphs(GlyphDependencies dependencies) {
    if (fileSource_ && glyphManager_) {
        glyphManager_->requestGlyphs(*this, std::move(dependencies), *fileSource_);
    }
}

void GeometryTile::getImages(ImageDependencies dependencies, std::uint64_t imageCorrelationID) {
    if (imageManager) {
        imageManager->requestImages(*this, ImageRequest{std::move(dependencies), imageCorrelationID});
    }
}

// An answer is installed even when it is not the latest, so there is something to draw meanwhile.
// If setLayers sent id 1 and setData id 2, the answer to 1 is shown but the tile stays pending
// until the answer to 2. The result must not be null, since the bucket checks dereference it.
void GeometryTile::onLayout(std::shared_ptr<LayoutResult> result, std::uint64_t correlationID) {
    loaded = true;
    renderable = true;
    if (correlationID == correlationID_) {
        pending = false;
        notifyTileAction(TileAction::EndParse);
    }
    layoutResult_ = std::move(result);
    // Created once and kept across layouts; later results reuse the same object.
    if (!atlasTextures_) {
        atlasTextures_ = std::make_shared<AtlasTextures>();
    }
    checkBucketIntegrity(352);
    observer->onTileChanged(*this);
    checkBucketIntegrity(362);
}

void GeometryTile::checkBucketIntegrity(std::uint32_t line) const {
    // The records name the tile's layout installation, whichever of the two checks failed.
    const util::SourceLocation location{
        "src/vlr/tile/geometry_tile",
        "void vlr::GeometryTile::onLayout(std::shared_ptr<LayoutResult>, const uint64_t)", line};
    for (const auto& [layerID, entry] : layoutResult_->layerRenderData) {
        if (entry.bucket) {
            entry.bucket->checkIntegrity(location);
        }
    }
}

// The previous layout is kept, so a tile that was renderable remains so. The observer hears of the
// error even when it belongs to an older request.
void GeometryTile::onError(std::exception_ptr error, std::uint64_t correlationID) {
    loaded = true;
    if (correlationID == correlationID_) {
        pending = false;
        notifyTileAction(TileAction::Error);
    }
    observer->onTileError(*this, std::move(error));
}

// False means this tile has no entry for the layer, or one of a different layer type. True does
// not promise that the new properties were taken: if the set of constant paint properties changed,
// the entry keeps its old ones.
bool GeometryTile::layerPropertiesUpdated(const Immutable<EvaluatedLayer>& layerProperties) {
    if (!layoutResult_) {
        return false;
    }
    auto found = layoutResult_->layerRenderData.find(layerProperties->layerImpl->id);
    if (found == layoutResult_->layerRenderData.end() ||
        found->second.layerProperties->layerImpl->getTypeInfo() !=
            layerProperties->layerImpl->getTypeInfo()) {
        return false;
    }
    LayerRenderData& entry = found->second;
    if (entry.layerProperties != layerProperties &&
        entry.layerProperties->constantPaintMask() == layerProperties->constantPaintMask()) {
        // The bucket's binders hold constants only for the paint properties that were constant.
        entry.layerProperties = layerProperties;
    }
    return true;
}

// One margin serves all the queried layers, so the largest radius wins: radii of 3 and 8 give 8.
// Layers without a bucket or without data add nothing.
float GeometryTile::getQueryPadding(const std::unordered_map<std::string, const RenderLayer*>& layers) {
    float padding = 0;
    if (!layoutResult_) {
        return padding;
    }
    for (const auto& [layerID, layer] : layers) {
        auto found = layoutResult_->layerRenderData.find(layerID);
        if (found == layoutResult_->layerRenderData.end() || !found->second.bucket) {
            continue;
        }
        if (found->second.bucket->hasData()) {
            padding = std::max(padding, found->second.bucket->getQueryRadius(*layer));
        }
    }
    return padding;
}

void GeometryTile::queryRenderedFeatures(std::unordered_map<std::string, std::vector<Feature>>& result,
                                         const GeometryCoordinates& queryGeometry,
                                         const TransformState& transformState,
                                         const std::unordered_map<std::string, const RenderLayer*>& layers,
                                         const FeatureQueryOptions& options, const mat4& projMatrix,
                                         const SourceFeatureState* featureState) {
    if (!layoutResult_ || !layoutResult_->featureIndex || !layoutResult_->featureIndex->getData()) {
        return;
    }
    const float margin = getQueryPadding(layers);
    mat4 tileMatrix;
    matrix::multiply(tileMatrix, projMatrix, transformState.matrixFor(id.toUnwrapped()));

    // The logarithm can miss a whole zoom by a rounding error. A result such as 13.9999999996 is
    // snapped to 14, so that a tile at level 14 gets a scale of exactly 1.
    double zoom = std::log2(transformState.getScale());
    const double nearest = std::round(zoom);
    if (zoom != nearest && std::abs(zoom - nearest) < 1e-9) {
        zoom = nearest;
    }
    // An overscaled tile covers more screen for the same data: with canonical level 14 shown as
    // 16, the size is 4 times 512, or 2048. The scale then covers the remaining difference, about
    // 1.41 for zoom 16.5.
    const double tileSize = std::exp2(id.overscaledZ - id.canonical.z) * 512.0;
    const double scale = std::exp2(zoom - id.overscaledZ);
    layoutResult_->featureIndex->query(result, queryGeometry, transformState, tileMatrix, options,
                                       id.toUnwrapped(), layers, tileSize, scale,
                                       margin * transformState.maxPitchScaleFactor(), featureState);
}

// Source layers must be named here, since the data may hold several; a name the data does not know
// is skipped.
void GeometryTile::querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options) {
    const GeometryTileData* data = queryData();
    if (!data) {
        return;
    }
    if (!options.sourceLayers) {
        Log::Warning(Event::General, "At least one sourceLayer required");
        return;
    }
    for (const std::string& sourceLayer : *options.sourceLayers) {
        if (std::unique_ptr<GeometryTileLayer> layer = data->getLayer(sourceLayer)) {
            appendSourceFeatures(result, *layer, options);
        }
    }
}

// Null also when the current result's index holds no data. The pointer belongs to the layout
// result, so it should not be kept past the next onLayout.
const GeometryTileData* GeometryTile::queryData() const {
    if (!layoutResult_ || !layoutResult_->featureIndex) {
        return nullptr;
    }
    return layoutResult_->featureIndex->getData();
}

void GeometryTile::appendSourceFeatures(std::vector<Feature>& result, const GeometryTileLayer& layer,
                                        const SourceQueryOptions& options) const {
    const std::size_t count = layer.featureCount();
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<GeometryTileFeature> feature = layer.getFeature(i);
        if (options.filter) {
            style::expression::EvaluationContext context;
            // The filter sees the tile's level rather than the map's current zoom, so results do
            // not vary while zooming within one level.
            context.zoom = static_cast<float>(id.overscaledZ);
            context.feature = feature.get();
            if (!options.filter->evaluate(context)) {
                continue;
            }
        }
        // Coordinates are relative to the canonical tile, whatever the overscaling. Nothing is
        // deduplicated here.
        result.push_back(tileFeatureToFeature(*feature, id.canonical));
    }
}

// Outside continuous mode a tile is not held, whatever its fade state.
bool GeometryTile::holdForFade() const {
    return mode_ == MapMode::Continuous &&
           (fadeState_ == FadeState::NeedsFirstPlacement || fadeState_ == FadeState::NeedsSecondPlacement);
}

// Starts over from any state, so a tile that becomes ideal again midway through fading is no
// longer on its way out.
void GeometryTile::markRenderedIdeal() {
    fadeState_ = FadeState::Loaded;
}

// Acts on a loaded tile alone; repeated calls must not restart a fade already in progress.
void GeometryTile::markRenderedPreviously() {
    if (fadeState_ == FadeState::Loaded) {
        fadeState_ = FadeState::NeedsFirstPlacement;
    }
}

// Two calls after markRenderedPreviously lead to CanRemove; in the other states a placement
// changes nothing.
void GeometryTile::performedFadePlacement() {
    if (fadeState_ == FadeState::NeedsFirstPlacement) {
        fadeState_ = FadeState::NeedsSecondPlacement;
    } else if (fadeState_ == FadeState::NeedsSecondPlacement) {
        fadeState_ = FadeState::CanRemove;
    }
}

// Applies to the buckets of the current layout alone and stores nothing in the tile, so buckets
// from a later onLayout need the states given again.
void GeometryTile::setFeatureState(const FeatureStates& states) {
    if (!layoutResult_ || !layoutResult_->featureIndex || !layoutResult_->featureIndex->getData() ||
        states.empty()) {
        return;
    }
    const GeometryTileData& data = *layoutResult_->featureIndex->getData();
    for (auto& [layerID, entry] : layoutResult_->layerRenderData) {
        const std::string& sourceLayerName = entry.layerProperties->layerImpl->sourceLayer;
        std::unique_ptr<GeometryTileLayer> sourceLayer = data.getLayer(sourceLayerName);
        if (!sourceLayer) {
            continue;
        }
        auto found = states.find(sourceLayerName);
        if (found == states.end() || found->second.empty() || !entry.bucket || !entry.bucket->hasData()) {
            continue;
        }
        entry.bucket->updateFeatureStates(found->second, *sourceLayer, layerID,
                                          layoutResult_->patternPositions);
    }
}

} // namespace vlr
