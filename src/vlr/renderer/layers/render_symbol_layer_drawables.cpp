/*
 * Makes and maintains the drawables of symbols and of their collision shapes in two phases. The
 * walk over the tile buckets refreshes kept drawables and merely collects groups for those to be
 * made; once it is done, the groups of all tiles are sorted together and emitted, so that draw
 * order can cross tile borders. Drawing holds what one update shares and points into tiles and
 * buckets, so it lives only as long as that update. Collision drawables skip the sorting and go
 * straight into a second layer group, which the clearing, removal, index and visibility overrides
 * handle after calling the base class.
 */
#include <vlr/renderer/layers/render_symbol_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/collision_layer_tweaker.hpp>
#include <vlr/renderer/layers/symbol_draw_order.hpp>
#include <vlr/renderer/layers/symbol_drawable_data.hpp>
#include <vlr/renderer/layers/symbol_layer_tweaker.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/snap.hpp>
#include <vlr/util/source_location.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

namespace vlr {

namespace {

using Binder = SymbolBucket::Binder;

// Text leaves the switch for the return after it, so that the function has a result on each path.
const SymbolBuffer& bufferOf(const SymbolBucket& bucket, SymbolType type) {
    switch (type) {
    case SymbolType::Icon:
        return bucket.icon;
    case SymbolType::IconSDF:
        return bucket.sdfIcon;
    case SymbolType::Text:
        break;
    }
    return bucket.text;
}

// The paint values of one side, in the order of their attribute slots 5 to 9; a value that is
// not data-driven, or whose binder holds nothing, goes as a uniform.
template <class Opacity, class FillColor, class HaloColor, class HaloWidth, class HaloBlur>
std::array<BinderProperty, 5> sideProperties(const style::SymbolPaintProperties::Evaluated& values) {
    // Anything but a constant is marked per vertex.
    const auto perVertex = [](const auto& value) { return !value.isConstant(); };
    // The order is fixed by the slots: counted from 5, opacity takes 5, fill colour 6, halo colour
    // 7, halo width 8 and halo blur 9. Moving an entry moves its attribute.
    return {
        {{"opacity", Binder::Opacity, BinderValues::Float, perVertex(values.template get<Opacity>())},
         {"fill_color", Binder::Color, BinderValues::Color, perVertex(values.template get<FillColor>())},
         {"halo_color", Binder::HaloColor, BinderValues::Color, perVertex(values.template get<HaloColor>())},
         {"halo_width", Binder::HaloWidth, BinderValues::Float, perVertex(values.template get<HaloWidth>())},
         {"halo_blur", Binder::HaloBlur, BinderValues::Float, perVertex(values.template get<HaloBlur>())}}};
}

// Text and icons use the same property names and binder positions, so that the code after this
// point need not tell the sides apart.
std::array<BinderProperty, 5> textProperties(const style::SymbolPaintProperties::Evaluated& values) {
    return sideProperties<style::TextOpacity, style::TextColor, style::TextHaloColor, style::TextHaloWidth,
                          style::TextHaloBlur>(values);
}

std::array<BinderProperty, 5> iconProperties(const style::SymbolPaintProperties::Evaluated& values) {
    return sideProperties<style::IconOpacity, style::IconColor, style::IconHaloColor, style::IconHaloWidth,
                          style::IconHaloBlur>(values);
}

// Points a slot's attribute at a shared vertex vector. One that points there already, as a kept
// drawable's does every frame, is left alone: the copy the setter takes would cost the vector's
// reference count two atomic steps for nothing.
template <class Vector>
void shareVertices(gfx::VertexAttributeArray& attributes, std::size_t slot, gfx::AttributeDataType type,
                   const std::shared_ptr<Vector>& vertices, std::uint32_t offset) {
    // The slot number also serves as the attribute's index. Without an attribute there is nothing
    // to point at the vertices.
    const auto& attribute = attributes.keepOrSet(slot, static_cast<int>(slot), type, 0);
    if (!attribute) {
        return;
    }
    constexpr auto stride = static_cast<std::uint32_t>(sizeof(typename Vector::value_type));
    // Buffer, offsets, stride and type must all match; a single difference makes the attribute
    // bind again.
    if (attribute->getSharedRawData() == vertices && attribute->getSharedOffset() == offset &&
        attribute->getSharedVertexOffset() == 0 && attribute->getSharedStride() == stride &&
        attribute->getSharedType() == type) {
        return;
    }
    attribute->setSharedRawData(vertices, offset, 0, stride, type);
}

// Binds a symbol buffer's layout, dynamic and opacity vertices.
void bindVertexAttributes(gfx::VertexAttributeArray& attributes, const SymbolBuffer& buffer) {
    // The first three attributes lie in one layout vertex. Each is four 16-bit numbers, hence 8
    // bytes, which gives the offsets 0, 8 and 16. They have to follow the vertex struct. Slots 0
    // to 4 are used here, so paint values start at 5.
    shareVertices(attributes, 0, gfx::AttributeDataType::Short4, buffer.sharedVertices, 0);
    shareVertices(attributes, 1, gfx::AttributeDataType::UShort4, buffer.sharedVertices, 8);
    shareVertices(attributes, 2, gfx::AttributeDataType::Short4, buffer.sharedVertices, 16);
    shareVertices(attributes, 3, gfx::AttributeDataType::Float3, buffer.sharedDynamicVertices, 0);
    shareVertices(attributes, 4, gfx::AttributeDataType::Float, buffer.sharedOpacityVertices, 0);
}

// Binds a symbol buffer's vertices and the side's data-driven paint values; returns the paint
// values that go as uniforms.
gfx::PropertiesAsUniforms bindSymbolAttributes(gfx::VertexAttributeArray& attributes,
                                               const SymbolBuffer& buffer,
                                               const PaintPropertyBinders& binders,
                                               const std::array<BinderProperty, 5>& properties) {
    bindVertexAttributes(attributes, buffer);
    // Slot 5 is the first one after the layout, dynamic and opacity attributes bound above. The
    // returned set later selects the shader variant.
    return addBinderAttributes(attributes, binders, properties, 5, MissingBinder::AsUniform);
}

// Whether some paint value of the side reads its binder's vertex values; the others only name
// uniforms, which a drawable kept with its shader already has.
bool bindsPerVertex(const PaintPropertyBinders& binders, const std::array<BinderProperty, 5>& properties) {
    return std::any_of(properties.begin(), properties.end(), [&](const BinderProperty& property) {
        // The bounds check comes before the indexing, as a side may have fewer binders than the
        // property list names.
        return property.perVertex && property.binder < binders.size() &&
               binders[property.binder].getVertexCount() > 0;
    });
}

// "auto" alignments as the layout resolves them.
style::AlignmentType rotationAlignment(style::AlignmentType value, style::SymbolPlacementType placement) {
    if (value != style::AlignmentType::Auto) {
        return value;
    }
    // Symbols at points face the viewport, those along lines turn with the map.
    return placement == style::SymbolPlacementType::Point ? style::AlignmentType::Viewport
                                                          : style::AlignmentType::Map;
}

// Takes the rotation already resolved. With both on "auto" and line placement, rotation becomes
// Map and pitch follows it to Map.
style::AlignmentType pitchAlignment(style::AlignmentType value, style::AlignmentType rotation) {
    return value == style::AlignmentType::Auto ? rotation : value;
}

// The layout of one side of a bucket, as its drawables and their tweaker read it.
struct SideLayout {
    // Already resolved, as is the rotation: sideLayout leaves no "auto" in either.
    style::AlignmentType pitch;
    style::AlignmentType rotation;
    style::SymbolPlacementType placement;
    style::IconTextFitType textFit;
};

// Rotation is worked out first, because an "auto" pitch copies it. The text fit is read from the
// icon property for both sides.
SideLayout sideLayout(const SymbolBucket& bucket, bool text) {
    const auto& layout = *bucket.layout;
    const auto placement = layout.get<style::SymbolPlacement>();
    const auto rotation = rotationAlignment(text ? layout.get<style::TextRotationAlignment>()
                                                 : layout.get<style::IconRotationAlignment>(),
                                            placement);
    const auto pitch = pitchAlignment(
        text ? layout.get<style::TextPitchAlignment>() : layout.get<style::IconPitchAlignment>(), rotation);
    return {pitch, rotation, placement, layout.get<style::IconTextFit>()};
}

SymbolDrawableData::SizeAtZoom sizeAtZoom(const SizeBinder* binder) {
    // A side without a size binder gets an empty function, which whoever calls it has to test for.
    if (!binder) {
        return nullptr;
    }
    // The drawable keeps the bucket, and with it the binder.
    return [binder](float zoom) {
        // Evaluated at each call, so a drawable kept over many frames follows the zoom without
        // being rebuilt.
        const SizeUniforms values = binder->uniformValues(zoom);
        return SymbolSizeValues{values.isZoomConstant, values.isFeatureConstant, values.sizeT, values.size};
    };
}

// Used to decide whether a halo or fill drawable is made at all. Data-driven values count as
// showing; a constant colour needs alpha above 0, and a constant number must differ from 0.
template <class T> bool shows(const style::ZoomEvaluatedValue<T>& value) {
    if constexpr (std::is_same_v<T, Color>) {
        return !value.isConstant() || value.asConstant().a > 0;
    } else {
        return !value.isConstant() || value.asConstant() != 0;
    }
}

} // namespace

// One update's state: the groups of drawables to make, in draw order, and what every drawable
// of the update shares.
struct RenderSymbolLayer::Drawing {
    // One future drawable set, or two when halo and fill both show. The pointers are not owned and
    // must stay valid until emitAll, which runs after the walk that collected them.
    struct Group {
        SymbolDrawOrder order;
        // The segment to draw, or just the first of the list when the group spans its buffer.
        const Segment* segment;
        // The whole segment list for a group that spans its buffer; null for one segment.
        const SegmentVector* segments;
        const RenderTile* tile;
        const LayerRenderData* data;
        SymbolBucket* bucket;
        // Points into the bucket's own map of binders per layer.
        const SymbolBucket::PaintBinders* binders;
        SymbolType type;
    };

    // The atlas tweakers of one tile, shared by its drawables of each side.
    struct TileTweakers {
        // Used for text; plain and SDF icons share the other one.
        std::shared_ptr<gfx::TextureDrawableTweaker> text;
        std::shared_ptr<gfx::TextureDrawableTweaker> icon;
    };

    RenderSymbolLayer& layer;
    gfx::Context& context;
    UniqueChangeRequestVec& changes;
    TileLayerGroup& group;
    RenderPass pass;
    // The map's zoom in this update, which atlasTweaker uses to ask whether the text size is
    // constant.
    float zoom;
    // Filled during the walk in tile order, then sorted by emitAll.
    std::vector<Group> groups;
    std::unordered_map<UnwrappedTileID, TileTweakers> tileTweakers;
    // Made on first use, so an update that only keeps drawables creates none.
    std::unique_ptr<gfx::DrawableBuilder> builder;
    std::unique_ptr<gfx::DrawableBuilder> collisionBuilder;
    // The attributes refreshed in this update: a group's halo and fill drawables share theirs.
    std::vector<const gfx::VertexAttributeArray*> refreshedAttributes;

    const EvaluatedSymbolLayer& tileProperties(const LayerRenderData& data) const {
        // A tile may still carry the properties it was given earlier; they win over the layer's
        // current ones, so that its paint and binders are read together.
        return data.layerProperties ? static_cast<const EvaluatedSymbolLayer&>(*data.layerProperties)
                                    : layer.evaluated();
    }

    // The shader of the group with these uniforms; none when the group is missing or its variant
    // does not compile (reported once, through the context's observer, then skipped).
    std::shared_ptr<gfx::Shader> shaderOf(const std::shared_ptr<gfx::ShaderGroup>& shaders,
                                          const gfx::PropertiesAsUniforms& uniforms, std::string_view first) {
        if (!shaders) {
            return nullptr;
        }
        // Copied and sorted because the key must not depend on the order in which the set is
        // walked: {7, 5} and {5, 7} have to name the same variant.
        std::vector<std::uint64_t> indices(uniforms.indices.begin(), uniforms.indices.end());
        std::sort(indices.begin(), indices.end());
        auto key = std::make_pair(static_cast<const gfx::ShaderGroup*>(shaders.get()), std::move(indices));
        // Checked before compiling, or a broken variant would be compiled and reported again for
        // each group that needs it.
        if (layer.failedShaders_.count(key) != 0) {
            return nullptr;
        }
        try {
            return shaders->getOrCreateShader(context, uniforms, first);
        } catch (const std::exception&) {
            // The exception ends here: this drawable is left out and the rest of the update goes
            // on.
            layer.failedShaders_.insert(std::move(key));
            return nullptr;
        }
    }

    void collectGroups(const TileBucket<SymbolBucket>& tile, const SymbolBucket::PaintBinders& binders) {
        // Collision drawables outlive a tile whose symbols could not be drawn: they are made anew.
        if (layer.collisionGroup_) {
            layer.statistics_.drawablesRemoved +=
                layer.collisionGroup_->removeDrawables(pass, tile.id()).size();
        }
        const auto& atlas = tile.tile.renderData ? tile.tile.renderData->getAtlasTextures() : nullptr;
        // Without atlas textures neither symbols nor collision shapes are made for the tile.
        if (!atlas) {
            return;
        }
        SymbolBucket& bucket = tile.bucket;
        // A defined sort key switches from one group per buffer to one per segment.
        const bool sorted = !layer.impl().layout.get<style::SymbolSortKey>().isUndefined();
        // Stands in for the sort key when there is none, and grows only for buffers that are used:
        // a tile with plain icons and text gets 1 for the icons and 2 for the text.
        float bufferKey = 1;
        for (const SymbolType type : {SymbolType::Icon, SymbolType::IconSDF, SymbolType::Text}) {
            const SymbolBuffer& buffer = bufferOf(bucket, type);
            const bool text = type == SymbolType::Text;
            // A buffer is skipped when it has no segments or when the atlas page it would sample
            // is missing: glyphs for text, icons for both icon types.
            if (buffer.segments.empty() || !(text ? atlas->glyph : atlas->icon)) {
                continue;
            }
            if (sorted) {
                // Each segment carries its own key, so segments of different tiles can interleave:
                // keys 1 and 4 of one tile let key 2 of another in between.
                for (const Segment& segment : buffer.segments) {
                    groups.push_back({{segment.sortKey, text, tile.tile.id},
                                      &segment,
                                      nullptr,
                                      &tile.tile,
                                      &tile.data,
                                      &bucket,
                                      &binders,
                                      type});
                }
            } else {
                // A non-null segment list tells emit to put the whole buffer into one set of
                // drawables.
                groups.push_back({{bufferKey, text, tile.tile.id},
                                  &buffer.segments.front(),
                                  &buffer.segments,
                                  &tile.tile,
                                  &tile.data,
                                  &bucket,
                                  &binders,
                                  type});
                bufferKey += 1;
            }
        }
        // Icons first, then text. Reached even when no symbol group was collected above.
        addCollisionDrawables(tile, false);
        addCollisionDrawables(tile, true);
    }

    // Brings a drawable kept from an earlier update to the bucket's current vertices, which
    // placement rewrites.
    void refresh(const TileBucket<SymbolBucket>& tile, gfx::Drawable& drawable,
                 const SymbolBucket::PaintBinders& binders) {
        auto* data = dynamic_cast<SymbolDrawableData*>(drawable.getData().get());
        // Only drawables that emit gave symbol data can be matched to a buffer; others are left
        // untouched.
        if (!data) {
            return;
        }
        const SymbolBucket& bucket = tile.bucket;
        // Copied again each time, since the bucket's flag may have changed since the drawable was
        // built.
        data->bucketVariablePlacement = (bucket.flags & SymbolBucket::hasVariablePlacement) != 0;
        const SymbolBuffer& buffer = bufferOf(bucket, data->symbolType);
        drawable.setVertices({}, buffer.vertices.elements(), gfx::AttributeDataType::Short4);
        // Halo and fill of one group hold the same attribute array. The first of them rebinds it
        // and notes its address, the second finds it listed and skips the work.
        const auto& attributes = drawable.getVertexAttributes();
        if (attributes && std::find(refreshedAttributes.begin(), refreshedAttributes.end(),
                                    attributes.get()) == refreshedAttributes.end()) {
            refreshedAttributes.push_back(attributes.get());
            const bool text = data->symbolType == SymbolType::Text;
            const auto& values = tileProperties(tile.data).evaluated;
            const PaintPropertyBinders& sideBinders = text ? binders.text : binders.icon;
            const auto properties = text ? textProperties(values) : iconProperties(values);
            bindVertexAttributes(*attributes, buffer);
            // With constants alone there is nothing to bind, so the paint binders are left out for
            // most of the cost of a kept drawable.
            if (bindsPerVertex(sideBinders, properties)) {
                addBinderAttributes(*attributes, sideBinders, properties, 5, MissingBinder::AsUniform);
            }
        }
    }

    void emitAll() {
        // The sort is stable, so groups that compare equal keep the order in which the walk met
        // them, and the picture does not flicker between updates.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return drawsBefore(a.order, b.order); });
        for (const Group& g : groups) {
            emitGroup(g);
        }
    }

    void emitGroup(const Group& g) {
        const SymbolBuffer& buffer = bufferOf(*g.bucket, g.type);
        const auto& atlas = g.tile->renderData ? g.tile->renderData->getAtlasTextures() : nullptr;
        // An empty index buffer or a missing atlas gives no drawables. The check also covers
        // atlasTweaker, which reads the tile's render data without testing it.
        if (buffer.triangles.elements() == 0 || !atlas) {
            return;
        }
        if (builder) {
            builder->clearTweakers();
        }
        const bool text = g.type == SymbolType::Text;
        const auto& properties = tileProperties(*g.data);
        const auto& values = properties.evaluated;
        const PaintPropertyBinders& binders = text ? g.binders->text : g.binders->icon;
        // One array for the whole group: halo and fill draw the same vertices with the same paint
        // attributes.
        auto attributes = context.createVertexAttributeArray();
        const gfx::PropertiesAsUniforms uniforms = bindSymbolAttributes(
            *attributes, buffer, binders, text ? textProperties(values) : iconProperties(values));

        // A constant fill with alpha 0 saves its drawable; a data-driven one is always made.
        const bool fillShows =
            text ? shows(values.get<style::TextColor>()) : shows(values.get<style::IconColor>());
        // A halo needs both colour and width. An opaque halo colour with a constant width of 0
        // yields no halo drawable.
        const bool haloShows =
            text ? shows(values.get<style::TextHaloColor>()) && shows(values.get<style::TextHaloWidth>())
                 : shows(values.get<style::IconHaloColor>()) && shows(values.get<style::IconHaloWidth>());
        switch (g.type) {
        case SymbolType::Text: {
            // Text with icons among its glyphs uses the shader family that handles both; other
            // text shares the SDF family with SDF icons.
            const bool iconsInText = (g.bucket->flags & SymbolBucket::iconsInText) != 0;
            const auto& shaders = iconsInText ? layer.textAndIconShaders_ : layer.sdfShaders_;
            // The halo is emitted ahead of the fill, as it has to lie beneath it.
            if (haloShows) {
                emit(g, shaders, uniforms, attributes, "halo", true);
            }
            if (fillShows) {
                emit(g, shaders, uniforms, attributes, "fill", false);
            }
            break;
        }
        case SymbolType::IconSDF:
            if (haloShows) {
                emit(g, layer.sdfShaders_, uniforms, attributes, "halo", true);
            }
            if (fillShows) {
                emit(g, layer.sdfShaders_, uniforms, attributes, "fill", false);
            }
            break;
        // Plain icons have neither halo nor fill, so they give one drawable set whatever their
        // colours are.
        case SymbolType::Icon:
            emit(g, layer.iconShaders_, uniforms, attributes, "icon", false);
            break;
        }
    }

    std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker(const Group& g) {
        TileTweakers& tweakers = tileTweakers[g.tile->id];
        const bool text = g.type == SymbolType::Text;
        // A reference into the map, so the assignment further down also stores the tweaker for the
        // tile's next group of this side.
        auto& tweaker = text ? tweakers.text : tweakers.icon;
        if (tweaker) {
            return tweaker;
        }
        const SideLayout side = sideLayout(*g.bucket, text);
        gfx::TextureDrawableTweaker::Options options;
        // Both drawable types see the two atlas pages in fixed slots, 0 and 1; preferFirst tells
        // text, which leads with the first, from icons.
        options.textureSlot = 0;
        options.secondTextureSlot = 1;
        options.useTwoTextures = true;
        options.preferFirst = text;
        // Icons turned with the map or scaled are filtered linearly; otherwise only while the
        // camera moves or the map is pitched.
        options.pitchAware = side.rotation != style::AlignmentType::Map;
        if (text) {
            // A missing size binder counts as not constant, and the text then does without nearest
            // filtering.
            options.nearestWhenStill =
                g.bucket->textSizeBinder && g.bucket->textSizeBinder->uniformValues(zoom).isZoomConstant;
        } else {
            const auto& iconSize = g.bucket->layout->get<style::IconSize>();
            // A constant size is scaled unless it is exactly 1, so 1.5 asks for linear filtering.
            // For other sizes the bucket's flag decides, as no single number is known here.
            const bool scaled = iconSize.isConstant()
                                    ? iconSize.asConstant() != 1.0f
                                    : (g.bucket->flags & SymbolBucket::iconsNeedLinear) != 0;
            options.linearA = scaled;
            options.linearB = g.type == SymbolType::IconSDF;
        }
        tweaker =
            std::make_shared<gfx::TextureDrawableTweaker>(g.tile->renderData->getAtlasTextures(), options);
        return tweaker;
    }

    // The settings are made once and stay on the builder; emit changes only what differs between
    // groups.
    gfx::DrawableBuilder& drawableBuilder() {
        if (!builder) {
            builder = context.createDrawableBuilder(layer.getID() + "/");
            builder->setRenderPass(pass);
            builder->setSubLayerIndex(0);
            builder->setEnableDepth(true);
            // Symbols are tested against depth but do not write it, so overlapping labels can
            // blend.
            builder->setDepthType(gfx::DepthMaskType::ReadOnly);
            builder->setCullFaceMode(gfx::CullFaceMode::disabled());
            builder->setColorMode(any(pass & RenderPass::Translucent) ? gfx::ColorMode::alphaBlended()
                                                                      : gfx::ColorMode::unblended());
            builder->setEnableColor(true);
        }
        return *builder;
    }

    void emit(const Group& g, const std::shared_ptr<gfx::ShaderGroup>& shaders,
              const gfx::PropertiesAsUniforms& uniforms,
              const std::shared_ptr<gfx::VertexAttributeArray>& attributes, const char* kind, bool halo) {
        // The shader family was not found, so the group is passed over.
        if (!shaders) {
            return;
        }
        const bool text = g.type == SymbolType::Text;
        const auto tweaker = atlasTweaker(g);
        // The uniforms pick the variant: a paint value bound per vertex needs another shader than
        // the same value as a uniform.
        const auto shader = shaderOf(shaders, uniforms, "a_pos_offset");
        if (!shader) {
            return;
        }
        const SymbolBuffer& buffer = bufferOf(*g.bucket, g.type);
        gfx::DrawableBuilder& b = drawableBuilder();
        b.setShader(shader);
        // The builder is reused, so the tweaker of the group before must go, or it would be
        // carried over to this one.
        b.clearTweakers();
        b.addTweaker(tweaker);
        // Only the vertex count is given; the bytes come from the shared buffers bound in the
        // attributes.
        b.setRawVertices({}, buffer.vertices.elements(), gfx::AttributeDataType::Short4);
        b.setDrawableName(layer.getID() + "/" + kind);
        b.setVertexAttributes(attributes);
        // Both forms index into the same triangle buffer. A sorted group draws one segment of it,
        // an unsorted one the full list.
        if (g.segments) {
            b.setSegments(gfx::DrawMode::triangles(), buffer.sharedTriangles, g.segments->data(),
                          g.segments->size());
        } else {
            b.setSegments(gfx::DrawMode::triangles(), buffer.sharedTriangles, g.segment, 1);
        }
        b.flush(context);

        const SideLayout side = sideLayout(*g.bucket, text);
        const bool variablePlacement = (g.bucket->flags & SymbolBucket::hasVariablePlacement) != 0;
        for (auto& drawable : b.takeDrawables()) {
            // The priority carries the order fixed by the sort into the layer group, from the same
            // key that emitAll compared.
            drawable->setDrawPriority(symbolDrawPriority(g.order.sortKey, text));
            // The data holds a pointer to the binders of this side and the resolved layout, from
            // which the tweaker later works out the uniforms.
            layer.addTileDrawable(
                group, pass, *g.tile, *g.data, std::move(drawable),
                std::make_unique<SymbolDrawableData>(
                    text ? &g.binders->text : &g.binders->icon, halo, variablePlacement, g.type, side.pitch,
                    side.rotation, side.placement, side.textFit,
                    sizeAtZoom(text ? g.bucket->textSizeBinder.get() : g.bucket->iconSizeBinder.get())));
        }
    }

    gfx::DrawableBuilder& collisionDrawableBuilder() {
        // Separate from the symbol builder because its settings differ: no depth test, and
        // blending in any pass.
        if (!collisionBuilder) {
            collisionBuilder = context.createDrawableBuilder(layer.getID() + "-collision/");
            collisionBuilder->setRenderPass(pass);
            collisionBuilder->setSubLayerIndex(0);
            collisionBuilder->setEnableDepth(false);
            collisionBuilder->setCullFaceMode(gfx::CullFaceMode::disabled());
            collisionBuilder->setColorMode(gfx::ColorMode::alphaBlended());
            collisionBuilder->setEnableColor(true);
        }
        return *collisionBuilder;
    }

    // The collision boxes and circles of one side of a tile's bucket, when it has any.
    void addCollisionDrawables(const TileBucket<SymbolBucket>& tile, bool text) {
        const SymbolBucket& bucket = tile.bucket;
        const CollisionDebugBuffer* boxes =
            text ? bucket.textCollisionBox.get() : bucket.iconCollisionBox.get();
        const CollisionDebugBuffer* circles =
            text ? bucket.textCollisionCircle.get() : bucket.iconCollisionCircle.get();
        // A missing buffer and one without vertices are treated alike, so the usual tile returns
        // here before a group is made.
        const bool showBoxes = boxes && boxes->vertices.elements() != 0;
        const bool showCircles = circles && circles->vertices.elements() != 0;
        if (!showBoxes && !showCircles) {
            return;
        }
        // Made when the first box or circle turns up, so layers that show no collision shapes
        // never have this group.
        if (!layer.collisionGroup_) {
            layer.collisionGroup_ =
                context.createTileLayerGroup(layer.layerIndex_, 64, layer.getID() + "-collision");
            if (!layer.collisionGroup_) {
                return;
            }
            changes.emplace_back(std::make_unique<AddLayerGroupRequest>(layer.collisionGroup_));
        }
        // Made once and kept in the layer, and attached to the group at that moment.
        if (!layer.collisionTweaker_) {
            layer.collisionTweaker_ =
                std::make_shared<CollisionLayerTweaker>(layer.getID(), layer.evaluatedProperties_);
            layer.collisionGroup_->addLayerTweaker(layer.collisionTweaker_);
        }
        const auto& values = tileProperties(tile.data).evaluated;
        // Symbols of a side may be shifted by their translate; the same shift goes into the data
        // of its boxes and circles.
        const std::array<float, 2> translate =
            text ? values.get<style::TextTranslate>() : values.get<style::IconTranslate>();
        const auto anchor =
            text ? values.get<style::TextTranslateAnchor>() : values.get<style::IconTranslateAnchor>();
        // Gives names such as "labels-collision/text/box" for a layer with the id "labels".
        const std::string side = layer.getID() + "-collision/" + (text ? "text/" : "icon/");
        if (showBoxes) {
            addCollision(tile, *boxes, layer.collisionBoxShaders_, side + "box", gfx::DrawMode::lines(1),
                         translate, anchor);
        }
        if (showCircles) {
            addCollision(tile, *circles, layer.collisionCircleShaders_, side + "circle",
                         gfx::DrawMode::triangles(), translate, anchor);
        }
    }

    void addCollision(const TileBucket<SymbolBucket>& tile, const CollisionDebugBuffer& buffer,
                      const std::shared_ptr<gfx::ShaderGroup>& shaders, const std::string& name,
                      gfx::DrawMode mode, const std::array<float, 2>& translate,
                      style::TranslateAnchorType anchor) {
        // Collision shapes have no paint values, so the variant with an empty uniform set is asked
        // for.
        const auto shader = shaderOf(shaders, {}, "a_pos");
        if (!shader) {
            return;
        }
        auto attributes = context.createVertexAttributeArray();
        constexpr std::uint32_t stride = sizeof(CollisionBoxVertex);
        // Three pairs of 16-bit numbers follow each other in the vertex, 4 bytes apiece, at the
        // offsets 0, 4 and 8.
        for (std::uint32_t slot = 0; slot < 3; ++slot) {
            if (const auto& attribute =
                    attributes->set(slot, static_cast<int>(slot), gfx::AttributeDataType::Short2, 0)) {
                attribute->setSharedRawData(buffer.sharedVertices, slot * 4, 0, stride,
                                            gfx::AttributeDataType::Short2);
            }
        }
        constexpr std::uint32_t dynamicStride = sizeof(CollisionBoxDynamicVertex);
        // The dynamic vertex starts with two 16-bit numbers, 4 bytes, which puts the two floats of
        // slot 4 at offset 4. Both attributes step by the size of the whole struct.
        if (const auto& attribute = attributes->set(3, 3, gfx::AttributeDataType::UShort2, 0)) {
            attribute->setSharedRawData(buffer.sharedDynamicVertices, 0, 0, dynamicStride,
                                        gfx::AttributeDataType::UShort2);
        }
        if (const auto& attribute = attributes->set(4, 4, gfx::AttributeDataType::Float2, 0)) {
            attribute->setSharedRawData(buffer.sharedDynamicVertices, 4, 0, dynamicStride,
                                        gfx::AttributeDataType::Float2);
        }
        gfx::DrawableBuilder& b = collisionDrawableBuilder();
        b.setShader(shader);
        b.setDrawableName(name);
        b.setRawVertices({}, buffer.vertices.elements(), gfx::AttributeDataType::Short2);
        b.setVertexAttributes(attributes);
        // Boxes are drawn from line indices and circles from triangle indices; the segments must
        // go with the index buffer chosen here.
        if (mode.kind == gfx::DrawMode::Lines) {
            b.setSegments(mode, buffer.sharedLines, buffer.segments.data(), buffer.segments.size());
        } else {
            b.setSegments(mode, buffer.sharedTriangles, buffer.segments.data(), buffer.segments.size());
        }
        b.flush(context);
        for (auto& drawable : b.takeDrawables()) {
            // addTileDrawable is used for the main group, so here the tile id, the tweaker, the
            // data and the count are set by hand.
            drawable->setTileID(tile.id());
            drawable->setLayerTweaker(layer.collisionTweaker_);
            drawable->setData(std::make_unique<SymbolCollisionDrawableData>(translate, anchor));
            layer.collisionGroup_->addDrawable(pass, tile.id(), std::move(drawable));
            layer.statistics_.drawablesAdded++;
        }
    }
};

void RenderSymbolLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context,
                               const TransformState& state, const std::shared_ptr<UpdateParameters>&,
                               const RenderTree&, UniqueChangeRequestVec& changes) {
    // With no tiles or no pass nothing may remain on screen, and both groups are emptied.
    if (!renderTiles_ || renderTiles_->empty() || renderPasses_ == 0) {
        clearAllDrawables();
        return;
    }
    TileLayerGroup* group = tileLayerGroup<SymbolLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    // Pairs each member that holds a shader family with its registry name, so that one loop can
    // fill them all.
    const struct {
        std::shared_ptr<gfx::ShaderGroup>* slot;
        const char* name;
    } families[] = {{&iconShaders_, "SymbolIconShader"},
                    {&sdfShaders_, "SymbolSDFShader"},
                    {&textAndIconShaders_, "SymbolTextAndIconShader"},
                    {&collisionBoxShaders_, "CollisionBoxShader"},
                    {&collisionCircleShaders_, "CollisionCircleShader"}};
    for (const auto& family : families) {
        // Looked up only while still null: a family found once is kept, a missing one is tried
        // again in the next update.
        if (!*family.slot) {
            *family.slot = shaders.getShaderGroup(family.name);
        }
    }

    // The mask is used as a single pass, which holds as long as evaluate sets at most one bit.
    const auto pass = static_cast<RenderPass>(renderPasses_);
    if (collisionGroup_) {
        // Collected first and removed afterwards, because removing during the visit would change
        // the group being walked. A tile with two drawables is listed twice, and its second
        // removal finds nothing.
        std::vector<std::pair<RenderPass, OverscaledTileID>> stale;
        collisionGroup_->visitTileDrawables(
            [&](RenderPass drawablePass, const OverscaledTileID& id, const gfx::Drawable&) {
                if (drawablePass != pass || !findTileBucketSlot(id)) {
                    stale.emplace_back(drawablePass, id);
                }
            });
        for (const auto& [stalePass, id] : stale) {
            statistics_.drawablesRemoved += collisionGroup_->removeDrawables(stalePass, id).size();
        }
    }

    // The zoom is the base-2 logarithm of the scale: a scale of 8 gives 3. Snapping keeps rounding
    // noise from turning a whole zoom into a fraction.
    Drawing drawing{*this,  context, changes,
                    *group, pass,    static_cast<float>(util::snapToInteger(std::log2(state.getScale())))};
    // Looked up once per tile, which asks for them for each of its drawables.
    const SymbolBucket* bindersBucket = nullptr;
    const SymbolBucket::PaintBinders* binders = nullptr;
    const auto bindersOf = [&](const SymbolBucket& bucket) {
        // Remembers the last bucket only, which is enough while the calls for one tile follow each
        // other. A missing entry is remembered as null too.
        if (&bucket != bindersBucket) {
            const auto found = bucket.layerPaintBinders.find(getID());
            binders = found == bucket.layerPaintBinders.end() ? nullptr : &found->second;
            bindersBucket = &bucket;
        }
        return binders;
    };
    std::vector<OverscaledTileID> refreshedTiles;
    walkTileBuckets<SymbolBucket>(
        *group, {.pass = pass,
                 .typeName = "Symbol",
                 .dropOtherPasses = true,
                 .draws =
                     [](const SymbolBucket& bucket) {
                         return bucket.hasData() && bucket.checkIntegrityOnce(VLR_SOURCE_LOCATION);
                     },
                 .prepare =
                     [&](const TileBucket<SymbolBucket>& tile) {
                         // Buckets without binders for this layer are reported and skipped here;
                         // refresh and build rely on that when they dereference the result.
                         if (!bindersOf(tile.bucket)) {
                             reportBucketWithoutBinders(tile.bucket.identity, pass, tile.id(), "Symbol");
                             return TilePreparation::Skipped;
                         }
                         return TilePreparation::Ready;
                     },
                 .refresh =
                     [&](const TileBucket<SymbolBucket>& tile, gfx::Drawable& drawable) {
                         drawing.refresh(tile, drawable, *bindersOf(tile.bucket));
                         // Only the last tile is compared, which works while the walk hands over a
                         // tile's drawables one after another. A tile with a halo and a fill
                         // drawable gets its collision shapes once.
                         if (refreshedTiles.empty() || refreshedTiles.back() != tile.id()) {
                             // The tile's collision drawables are made again: placement moves them.
                             refreshedTiles.push_back(tile.id());
                             if (collisionGroup_) {
                                 collisionGroup_->removeDrawables(pass, tile.id());
                             }
                             drawing.addCollisionDrawables(tile, false);
                             drawing.addCollisionDrawables(tile, true);
                         }
                         return DrawableRefresh::Kept;
                     },
                 .build =
                     [&](const TileBucket<SymbolBucket>& tile) {
                         // Nothing is drawn into the main group yet; the groups wait until all
                         // tiles have been seen.
                         drawing.collectGroups(tile, *bindersOf(tile.bucket));
                     }});
    // Must follow the walk, as sorting needs the groups of all tiles.
    drawing.emitAll();
}

std::size_t RenderSymbolLayer::clearAllDrawables() {
    std::size_t count = RenderLayer::clearAllDrawables();
    if (collisionGroup_) {
        // Counted before the group is cleared, since afterwards the number would be 0.
        const std::size_t collisions = collisionGroup_->getDrawableCount();
        collisionGroup_->clearDrawables();
        statistics_.drawablesRemoved += collisions;
        count += collisions;
    }
    return count;
}

// Removes the tile from both groups for the given pass and returns the sum: 3 symbol and 2
// collision drawables give 5.
std::size_t RenderSymbolLayer::clearTileDrawables(RenderPass pass, const OverscaledTileID& id) {
    std::size_t count = RenderLayer::clearTileDrawables(pass, id);
    if (collisionGroup_) {
        const std::size_t collisions = collisionGroup_->removeDrawables(pass, id).size();
        statistics_.drawablesRemoved += collisions;
        count += collisions;
    }
    return count;
}

void RenderSymbolLayer::onLayerRemoved(UniqueChangeRequestVec& changes) {
    RenderLayer::onLayerRemoved(changes);
    // The collision group was added by a request of its own, so it needs its own removal as well.
    if (collisionGroup_) {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(collisionGroup_));
    }
}

void RenderSymbolLayer::setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes) {
    RenderLayer::setLayerIndex(index, changes);
    // Keeps the collision group at the layer's index, and queues nothing if it is there already.
    if (collisionGroup_ && collisionGroup_->getLayerIndex() != index) {
        changes.emplace_back(std::make_unique<UpdateLayerGroupIndexRequest>(collisionGroup_, index));
    }
}

void RenderSymbolLayer::setRenderable(bool renderable, UniqueChangeRequestVec& changes) {
    RenderLayer::setRenderable(renderable, changes);
    // The collision group appears and disappears with the layer; with none made so far there is
    // nothing to queue.
    if (!collisionGroup_) {
        return;
    }
    if (renderable) {
        changes.emplace_back(std::make_unique<AddLayerGroupRequest>(collisionGroup_));
    } else {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(collisionGroup_));
    }
}

} // namespace vlr
