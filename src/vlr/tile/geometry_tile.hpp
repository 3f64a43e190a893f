#pragma once

#include <vlr/actor/actor.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/actor/scheduler.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/sprite/image_requestor.hpp>
#include <vlr/text/glyph_dependencies.hpp>
#include <vlr/text/glyph_requestor.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_worker.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class FileSource;
class GlyphManager;
class GeometryTileData;
class GeometryTileLayer;
class ImageManager;
struct LayoutResult;
struct TileParameters;

// The tile of every source whose tiles hold features. Its worker parses data and layers on the
// pool and answers with layout results through the tile's own mailbox; the tile fetches the glyphs
// and images the worker asks for. Every request to the worker carries a new correlation id, and
// only the answer to the latest ends the pending state. Render thread; the worker reads only the
// obsolete flag.
class GeometryTile : public Tile, public GlyphRequestor, public ImageRequestor {
public:
    enum class FadeState : std::uint32_t {
        Loaded = 0,
        NeedsFirstPlacement = 1,
        NeedsSecondPlacement = 2,
        CanRemove = 3,
    };

    GeometryTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
                 TileObserver* observer = nullptr);
    ~GeometryTile() override;

    std::unique_ptr<TileRenderData> createRenderData() override;
    void cancel() override;
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>& layerProperties) override;
    void setShowCollisionBoxes(bool showCollisionBoxes) override;
    // Sends only the layers whose zoom range admits the tile.
    void setLayers(const std::vector<Immutable<EvaluatedLayer>>& layers) override;
    void queryRenderedFeatures(std::unordered_map<std::string, std::vector<Feature>>& result,
                               const GeometryCoordinates& queryGeometry, const TransformState& transformState,
                               const std::unordered_map<std::string, const RenderLayer*>& layers,
                               const FeatureQueryOptions& options, const mat4& projMatrix,
                               const SourceFeatureState* featureState) override;
    void querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options) override;
    float getQueryPadding(const std::unordered_map<std::string, const RenderLayer*>& layers) override;
    bool holdForFade() const override;
    void markRenderedIdeal() override;
    void markRenderedPreviously() override;
    void performedFadePlacement() override;
    void setFeatureState(const FeatureStates& states) override;

    void onGlyphsAvailable(GlyphMap glyphs, FontFaceRuns faceStrings) override;
    void onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                           std::uint64_t imageCorrelationID) override;

    // Null data makes an empty tile. Dropped once the tile is obsolete.
    void setData(std::unique_ptr<const GeometryTileData> data);
    // A load error; the tile becomes loaded and keeps what it had.
    void setError(std::exception_ptr error);

    // From the worker.
    void onLayout(std::shared_ptr<LayoutResult> result, std::uint64_t correlationID);
    void onError(std::exception_ptr error, std::uint64_t correlationID);
    void getGlyphs(GlyphDependencies dependencies);
    void getImages(ImageDependencies dependencies, std::uint64_t imageCorrelationID);

    const std::shared_ptr<LayoutResult>& getLayoutResult() const { return layoutResult_; }
    FadeState getFadeState() const { return fadeState_; }
    bool isObsolete() const { return obsolete_; }

protected:
    // Forgets what the worker was given; the tile is no longer loaded.
    void resetWorker();
    // The data of the current layout result, for queries; null before the first one.
    const GeometryTileData* queryData() const;
    // Appends the layer's features that pass the options' filter.
    void appendSourceFeatures(std::vector<Feature>& result, const GeometryTileLayer& layer,
                              const SourceQueryOptions& options) const;

private:
    // The buckets of the result check themselves around the observer's call.
    void checkBucketIntegrity(std::uint32_t line) const;

    std::atomic<bool> obsolete_{false};
    SchedulerHandle threadPool_;
    std::shared_ptr<Mailbox> mailbox_;
    std::optional<Actor<TileWorker>> worker_;
    std::shared_ptr<FileSource> fileSource_;
    std::shared_ptr<GlyphManager> glyphManager_;
    std::uint64_t correlationID_ = 0;
    std::shared_ptr<LayoutResult> layoutResult_;
    std::shared_ptr<AtlasTextures> atlasTextures_;
    const MapMode mode_;
    bool showCollisionBoxes_;
    FadeState fadeState_ = FadeState::Loaded;
};

} // namespace vlr
