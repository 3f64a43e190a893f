#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/style/cross_faded.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/expression/image.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vlr {

class LayerGroupBase;
class PaintParameters;
class PaintPropertyBinders;
class RenderTile;

namespace gfx {
class Drawable;
} // namespace gfx

// Writes one render layer's per-frame uniform blocks just before its group draws. Render
// thread; owned by its render layer, held weakly by the layer group.
class LayerTweaker {
public:
    explicit LayerTweaker(std::string id, Immutable<EvaluatedLayer> properties = nullptr)
        : id_(std::move(id))
        , evaluatedProperties_(std::move(properties)) {}
    LayerTweaker(const LayerTweaker&) = delete;
    LayerTweaker& operator=(const LayerTweaker&) = delete;
    virtual ~LayerTweaker() = default;

    virtual void apply(LayerGroupBase&, const PaintParameters&) = 0;

    const std::string& getID() const { return id_; }
    // Set whenever the layer hands over new evaluated properties; a tweaker with a layer-wide
    // block rebuilds it while set and then clears it.
    bool propertiesUpdated() const { return propertiesUpdated_; }
    void setPropertiesUpdated(bool value) { propertiesUpdated_ = value; }

    const Immutable<EvaluatedLayer>& getEvaluatedProperties() const { return evaluatedProperties_; }
    void updateProperties(Immutable<EvaluatedLayer> properties) {
        evaluatedProperties_ = std::move(properties);
        propertiesUpdated_ = true;
    }

    // The matrix from a drawable's tile units to clip space, moved by a paint translation.
    static mat4 getTileMatrix(const UnwrappedTileID& tileID, const PaintParameters& parameters,
                              const std::array<float, 2>& translation, style::TranslateAnchorType anchor,
                              bool nearClipped, bool inViewportPixelUnits, const gfx::Drawable& drawable,
                              bool aligned = false);

    // Whether a tweaker writes this drawable's blocks: it has a tile and no other tweaker owns it.
    bool ownsTileDrawable(const gfx::Drawable& drawable) const;

    // The map zoom: log2 of the scale, snapped to a whole zoom within 1e-9.
    static double mapZoom(const PaintParameters& parameters);
    // Tile units per pixel of a tile of canonical zoom `tileZoom` drawn at `zoom`.
    static double pixelsToTileUnits(double zoom, std::uint8_t tileZoom);
    static std::array<float, 16> toFloats(const mat4& matrix);

protected:
    // Starts an apply: the inputs of the blocks of tile drawables, besides the drawables
    // themselves, are the view and the layer's properties; when either changed since the last
    // apply, a new generation begins.
    void beginTileBlocks(const PaintParameters& parameters);
    // Whether the drawable's blocks were written in this generation: written again, they would
    // come out the same. Only for blocks read from nothing but the drawable, its tile's id, its
    // binders, the view and the properties.
    bool tileBlocksCurrent(const gfx::Drawable& drawable) const;
    void markTileBlocksCurrent(gfx::Drawable& drawable) const;

    struct PatternPositions {
        std::optional<ImagePosition> from;
        std::optional<ImagePosition> to;
    };
    // Where the tile's atlas holds the two images of a pattern (absent for one it lacks), handed to
    // each of the drawable's binders with the fade between them.
    static PatternPositions placePattern(const PaintPropertyBinders& binders, const RenderTile& tile,
                                         const style::CrossFaded<style::expression::Image>& images,
                                         const CrossfadeParameters& crossfade);
    // An image's top-left and bottom-right inside its border, zeros when absent.
    static std::array<float, 4> patternCorners(const std::optional<ImagePosition>& position);
    // The size of the drawable's first texture, (0, 0) without one.
    static std::array<float, 2> textureSize(const gfx::Drawable& drawable);

    std::string id_;
    Immutable<EvaluatedLayer> evaluatedProperties_;
    bool propertiesUpdated_ = true;

private:
    struct TileBlockInputs {
        mat4 projection{};
        double scale = 0;
        double bearing = 0;
        std::array<float, 2> pixelsToGLUnits{};
        float pixelRatio = 0;
        bool operator==(const TileBlockInputs&) const = default;
    };
    TileBlockInputs tileBlockInputs_;
    // Held, so that properties made later at the same address are never taken for these.
    Immutable<EvaluatedLayer> tileBlockProperties_;
    std::uint64_t tileBlockGeneration_ = 0;
};

} // namespace vlr
