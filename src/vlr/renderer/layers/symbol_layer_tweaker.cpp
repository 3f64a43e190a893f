/*
 * Fills the uniform blocks that symbol drawables are drawn with. One block per layer holds the
 * evaluated paint values and goes to the group; two more per drawable hold its matrices, texture
 * sizes, symbol size and interpolation factors. Serial numbers record which view and which
 * properties a drawable's blocks were made from, so a drawable whose inputs still match is passed
 * over. The layer block and the view have to be checked before the drawables are visited, since
 * both may take a new serial that the visit compares.
 */
#include <vlr/renderer/layers/symbol_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/layout/symbol_projection.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/symbol_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

namespace vlr {

using namespace shaders;

namespace {

std::array<float, 4> toArray(const Color& color) {
    return {color.r, color.g, color.b, color.a};
}

// With no texture in slot 1 the size is zero, so the block and the comparison of inputs hold a
// defined value either way.
std::array<float, 2> secondTextureSize(const gfx::Drawable& drawable) {
    const auto& texture = drawable.getTexture(1);
    if (!texture) {
        return {0, 0};
    }
    return {static_cast<float>(texture->getSize().width), static_cast<float>(texture->getSize().height)};
}

// Shared by all symbol tweakers, so that a drawable taken over from a replaced tweaker cannot
// match the new one's serials by coincidence. Counting up before returning makes 1 the first
// serial, which leaves 0 for "none taken yet".
std::atomic<std::uint64_t> blockSerials{0};

std::uint64_t nextBlockSerial() {
    return ++blockSerials;
}

// Tile units 0..8192 onto the whole render target, y down, leaving the camera out.
mat4 screenSpaceMatrix(const std::array<float, 2>& translate) {
    // Scale and offset take x = 0 to 0 / 4096 - 1 = -1 and x = 8192 to 8192 / 4096 - 1 = 1, the
    // two edges of clip space.
    mat4 m{};
    m[0] = 1.0 / 4096;
    m[5] = 1.0 / 4096;
    m[10] = -2;
    m[12] = -1;
    m[13] = 1;
    m[14] = -1;
    m[15] = 1;
    mat4 moved;
    matrix::translate(moved, m, 0, -8192, 0);
    matrix::translate(moved, moved, translate[0], translate[1], 0);
    return moved;
}

} // namespace

void SymbolLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    // Leaving here keeps propertiesUpdated_ as it is, so a change of properties is still written
    // by the next call that finds drawables.
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& properties = static_cast<const EvaluatedSymbolLayer&>(*evaluatedProperties_);
    const auto& evaluated = properties.evaluated;
    gfx::Context& context = parameters.context;
    const TransformState& state = parameters.state;
    const auto zoom = static_cast<float>(mapZoom(parameters));

    // A property that is not constant puts its fallback into the block, for instance opacity 1 or
    // halo width 0. The new serial also outdates the drawables' own blocks, because their matrices
    // depend on the evaluated translation.
    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        const SymbolEvaluatedPropsUBO block{
            toArray(evaluated.get<style::TextColor>().constantOr(Color(0, 0, 0, 1))),
            toArray(evaluated.get<style::TextHaloColor>().constantOr(Color(0, 0, 0, 0))),
            evaluated.get<style::TextOpacity>().constantOr(1.0f),
            evaluated.get<style::TextHaloWidth>().constantOr(0.0f),
            evaluated.get<style::TextHaloBlur>().constantOr(0.0f),
            0,
            toArray(evaluated.get<style::IconColor>().constantOr(Color(0, 0, 0, 1))),
            toArray(evaluated.get<style::IconHaloColor>().constantOr(Color(0, 0, 0, 0))),
            evaluated.get<style::IconOpacity>().constantOr(1.0f),
            evaluated.get<style::IconHaloWidth>().constantOr(0.0f),
            evaluated.get<style::IconHaloBlur>().constantOr(0.0f),
            0};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
        propertiesSerial_ = nextBlockSerial();
    }
    // Set on every call and not just after a write, so that a group which does not hold the buffer
    // yet gets it too.
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    // Half the viewport height over the tangent of half the field of view: at height 600 and a
    // tangent of 0.5 this is 300 / 0.5 = 600 pixels.
    const auto cameraToCenterDistance =
        static_cast<float>(state.getSize().height / 2.0 / std::tan(state.getFieldOfView() / 2));
    const auto& screenSpace = static_cast<const style::SymbolLayerImpl&>(*properties.layerImpl)
                                  .layout.get<style::SymbolScreenSpace>();
    // A value that is not constant counts as false here, so such a layer is drawn with the
    // camera's matrices.
    const bool inScreenSpace = screenSpace.isConstant() && screenSpace.asConstant();
    const Size viewSize = state.getSize();
    const View view{parameters.transformParams.projMatrix,
                    state.getScale(),
                    state.getBearing(),
                    state.getPitch(),
                    state.getFieldOfView(),
                    viewSize.width,
                    viewSize.height};
    // An empty view_ differs from any view, so the first call takes a serial. Further groups drawn
    // with the same view find it equal and share that serial.
    if (view_ != view) {
        view_ = view;
        viewSerial_ = nextBlockSerial();
    }

    // The halo and the fill of a tile's text (or icons) share their matrices; the drawables of
    // one tile come one after another.
    struct MatrixKey {
        // Everything the three matrices depend on within one call. The unwrapped id keeps copies
        // of a tile in different worlds apart, and text is included because it selects the
        // translation and its anchor.
        UnwrappedTileID tile;
        std::optional<std::pair<double, double>> origin;
        bool text;
        bool pitchWithMap;
        bool rotateWithMap;
        bool inLabelPlane;

        bool operator==(const MatrixKey&) const = default;
    };
    struct Matrices {
        MatrixKey key;
        std::array<float, 16> matrix;
        std::array<float, 16> labelPlane;
        std::array<float, 16> coordMatrix;
    };
    // Holds just the latest result. Drawables in another order would cost repeated computation but
    // still get the right matrices, since the key is compared each time.
    std::optional<Matrices> last;

    // Symbols are drawn whichever tweaker built them: a replaced tweaker's drawables take the
    // new one's blocks.
    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        auto* data = dynamic_cast<SymbolDrawableData*>(drawable.getData().get());
        const RenderTile* tile = drawable.tileData().renderTile;
        // A drawable lacking any of these is passed over and keeps the blocks it has.
        if (!drawable.getTileID() || !data || !data->binders || !drawable.tileData().bucket || !tile) {
            return;
        }
        // A steady frame finds the blocks made from what it would make them from.
        const SymbolBlockInputs inputs{viewSerial_, propertiesSerial_, textureSize(drawable),
                                       secondTextureSize(drawable), data->bucketVariablePlacement};
        // Checked before any matrix is computed, so an unchanged drawable costs only this
        // comparison. Whatever else the blocks come to depend on has to be covered by a serial or
        // added to the inputs, or a change to it would go unnoticed here.
        if (data->blockInputs == inputs) {
            return;
        }
        const PaintPropertyBinders& binders = *data->binders;
        const bool isText = data->symbolType == SymbolType::Text;
        const auto& translate =
            isText ? evaluated.get<style::TextTranslate>() : evaluated.get<style::IconTranslate>();
        const auto anchor = isText ? evaluated.get<style::TextTranslateAnchor>()
                                   : evaluated.get<style::IconTranslateAnchor>();

        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const bool pitchWithMap = data->pitchAlignment == style::AlignmentType::Map;
        const bool rotateWithMap = data->rotationAlignment == style::AlignmentType::Map;
        // True for labels that turn with the map and are placed by anything other than a single
        // point.
        const bool alongLine = rotateWithMap && data->placement != style::SymbolPlacementType::Point;
        // Text moved to a variable anchor has its vertices in the label plane already; an icon
        // only when it is fitted to such text.
        const bool moved =
            data->bucketVariablePlacement && (isText || data->textFit != style::IconTextFitType::None);

        const MatrixKey key{tileID,       drawable.getOrigin(), isText,
                            pitchWithMap, rotateWithMap,        alongLine || moved};
        if (!last || !(last->key == key)) {
            // In screen space the translation is applied directly, and its anchor plays no part.
            const mat4 matrix = inScreenSpace ? screenSpaceMatrix(translate)
                                              : getTileMatrix(tileID, parameters, translate, anchor, false,
                                                              false, drawable, false);
            const auto unitsPerPixel = static_cast<float>(pixelsToTileUnits(zoom, tileID.canonical.z));
            mat4 labelPlane;
            // The identity leaves these vertices where they are, so a second projection into the
            // label plane is avoided. The matrix from the label plane to clip space is still
            // computed for them below.
            if (alongLine || moved) {
                matrix::identity(labelPlane);
            } else {
                labelPlane = SymbolProjection::labelPlaneMatrix(matrix, pitchWithMap, rotateWithMap, state,
                                                                unitsPerPixel);
            }
            const mat4 coordMatrix = SymbolProjection::labelPlaneToClipMatrix(
                matrix, pitchWithMap, rotateWithMap, state, unitsPerPixel);
            last = Matrices{key, toFloats(matrix), toFloats(labelPlane), toFloats(coordMatrix)};
        }
        // Labels lying on the map scale by the camera distance, shortened by the pitch: at 60
        // degrees and a distance of 600 this gives 0.5 * 600 = 300. Labels facing the viewport use
        // 1.
        const float gammaScale =
            pitchWithMap ? static_cast<float>(std::cos(state.getPitch())) * cameraToCenterDistance : 1.0f;
        const SymbolSizeValues size = data->size ? data->size(zoom) : SymbolSizeValues{};
        // An index past the end of the binders gives a factor of 0 instead of reading beyond them.
        const auto factor = [&](std::size_t binder) {
            return binder < binders.size() ? binders[binder].interpolationFactor(zoom) : 0.0f;
        };

        // Values are given by position, so their order has to follow the struct's fields. The flag
        // after isText is set only for symbols that face the viewport, turn with the map and do
        // not follow a line.
        const SymbolDrawableUBO block{last->matrix,
                                      last->labelPlane,
                                      last->coordMatrix,
                                      inputs.textureSize,
                                      inputs.secondTextureSize,
                                      isText ? 1u : 0u,
                                      !pitchWithMap && rotateWithMap && !alongLine ? 1u : 0u,
                                      pitchWithMap ? 1u : 0u,
                                      size.zoomConstant ? 1u : 0u,
                                      size.featureConstant ? 1u : 0u,
                                      size.sizeT,
                                      size.size,
                                      factor(SymbolBucket::Color),
                                      factor(SymbolBucket::HaloColor),
                                      factor(SymbolBucket::Opacity),
                                      factor(SymbolBucket::HaloWidth),
                                      factor(SymbolBucket::HaloBlur)};
        const SymbolTilePropsUBO tileBlock{isText ? 1u : 0u, data->isHalo ? 1u : 0u, gammaScale, 0};
        auto& buffers = drawable.mutableUniformBuffers();
        // Slots 1 and 2 belong to the drawable, while slot 3 was set on the group above, so the
        // layer's block is shared and these are not.
        buffers.createOrUpdate(1, &block, sizeof(block), context, false);
        buffers.createOrUpdate(2, &tileBlock, sizeof(tileBlock), context, false);
        // Recorded only after both buffers are written, so the inputs never describe blocks that
        // were not made from them.
        data->blockInputs = inputs;
    });
}

} // namespace vlr
