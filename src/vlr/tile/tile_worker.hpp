#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/scheduler.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/sprite/image_map.hpp>
#include <vlr/sprite/image_request.hpp>
#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_dependencies.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/tile_id.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlr {

class EvaluatedLayer;
class FeatureIndex;
class GeometryTile;
class GeometryTileData;
class Layout;

namespace gfx {
class DynamicTextureAtlas;
}

// Turns one geometry tile's data and layers into buckets and layouts on the pool, and sends the
// tile one layout result once every glyph and image its layouts need has arrived. Bursts of input
// are coalesced: at most one parse or symbol step runs per pass of a marker message through its own
// mailbox. Runs one message at a time; shares only the obsolete flag with its tile.
class TileWorker {
public:
    using Layers = std::vector<Immutable<EvaluatedLayer>>;

    TileWorker(ActorRef<TileWorker> self, ActorRef<GeometryTile> parent, SchedulerHandle threadPool,
               const OverscaledTileID& id, std::string sourceID, const std::atomic<bool>& obsolete,
               MapMode mode, float pixelRatio, bool showCollisionBoxes,
               std::shared_ptr<gfx::DynamicTextureAtlas> dynamicTextureAtlas,
               std::shared_ptr<const FontFaces> fontFaces);
    TileWorker(const TileWorker&) = delete;
    TileWorker& operator=(const TileWorker&) = delete;
    ~TileWorker();

    // Each message from the tile carries the tile's latest correlation id.
    void setData(std::unique_ptr<const GeometryTileData> data, std::set<std::string> availableImages,
                 std::uint64_t correlationID);
    void setLayers(Layers layers, std::set<std::string> availableImages, std::uint64_t correlationID);
    void reset(std::uint64_t correlationID);
    void setShowCollisionBoxes(bool showCollisionBoxes, std::uint64_t correlationID);
    void onGlyphsAvailable(GlyphMap glyphs, FaceShapingResults faceShapingResults);
    // Answers to an image request other than the last are ignored.
    void onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                           std::uint64_t imageCorrelationID);

    // The marker that ends a pass of coalescing.
    void onCoalesced();

    // What a parse of a tile's layers takes beside the data and the layers.
    struct LayerParse {
        const OverscaledTileID& id;
        MapMode mode;
        float pixelRatio;
        const std::set<std::string>& availableImages;
        std::shared_ptr<const FontFaces> fontFaces;
        bool firstLoad;
        bool showCollisionBoxes;
    };
    // The parse short of the symbol phase: groups the layers, puts each group's bucket into
    // renderData, or appends its layout to layouts when it has features, in the order of the
    // groups' leaders, and gathers the glyphs and images the layouts need. False when obsolete
    // stopped it. Static, so that a benchmark runs the worker's own path.
    static bool parseLayers(const LayerParse& parse, const GeometryTileData& data, const Layers& layers,
                            const std::atomic<bool>& obsolete, FeatureIndex& featureIndex,
                            LayerRenderDataMap& renderData, std::vector<std::unique_ptr<Layout>>& layouts,
                            GlyphDependencies& glyphDependencies, ImageDependencies& imageDependencies);

private:
    enum class State : std::uint32_t {
        Idle = 0,
        Coalescing = 1,
        NeedsParse = 2,
        NeedsSymbolLayout = 3,
    };

    void coalesced();
    void coalesce();
    void onSymbolDependenciesChanged();
    bool hasPendingDependencies() const;
    // Both report a failure to the tile and answer false.
    bool tryParse();
    bool tryLayoutSymbols();
    void parse();
    void layoutSymbols();
    void destroyLayouts();

    ActorRef<TileWorker> self_;
    ActorRef<GeometryTile> parent_;
    SchedulerHandle threadPool_;
    const OverscaledTileID id_;
    const std::string sourceID_;
    const std::atomic<bool>& obsolete_;
    const MapMode mode_;
    const float pixelRatio_;

    std::unique_ptr<FeatureIndex> featureIndex_;
    LayerRenderDataMap layerRenderData_;

    State state_ = State::Idle;
    std::uint64_t correlationID_ = 0;
    std::uint64_t imageCorrelationID_ = 0;

    std::optional<Layers> layers_;
    // Present with a null pointer once the tile said it has no data.
    std::optional<std::unique_ptr<const GeometryTileData>> data_;

    std::vector<std::unique_ptr<Layout>> layouts_;

    std::map<FontStack, GlyphIDs> pendingGlyphDependencies_;
    FontFaceRuns pendingFontFaceRuns_;
    ImageDependencies pendingImageDependencies_;
    GlyphMap glyphMap_;
    ImageMap iconMap_;
    ImageMap patternMap_;
    ImageVersionMap versionMap_;
    std::set<std::string> availableImages_;
    bool showCollisionBoxes_;
    bool firstLoad_ = true;
    std::shared_ptr<gfx::DynamicTextureAtlas> dynamicTextureAtlas_;
    std::shared_ptr<const FontFaces> fontFaces_;
};

} // namespace vlr
