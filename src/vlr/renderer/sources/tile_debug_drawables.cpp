/*
 * Keeps the debug borders and texts of a source's tiles as drawables that last from frame to
 * frame. The layer groups are shared between sources, so each drawable is named after its source,
 * and the code touches only drawables of its own name, except when an option is off and whole
 * groups go. In a frame, drawables of vanished tiles are removed first, then outdated texts; those
 * that remain get a new uniform buffer, and drawables are built only for tiles left without one.
 */
#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/shaders/debug_ubo.hpp>
#include <vlr/tile/tile.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace vlr {

namespace {

constexpr std::uint32_t tileBorders = 0x2;
// Either bit turns the text on.
constexpr std::uint32_t textOptions = 0x4 | 0x8;

// Each value is both the key in the group map and the first argument when the layer group is made.
// The outline comes before the text that is drawn over it.
enum DebugGroup : std::int32_t {
    TextOutline = 0,
    Text = 1,
    Border = 2,
};

const char* groupName(DebugGroup key) {
    switch (key) {
    case TextOutline:
        return "debug-text-outline";
    case Text:
        return "debug-text";
    default:
        return "debug-border";
    }
}

using DebugLayerGroups = std::map<std::int32_t, std::shared_ptr<LayerGroupBase>>;

TileLayerGroup* fetchGroup(DebugLayerGroups& groups, DebugGroup key, gfx::Context& context) {
    // Indexing inserts a null entry for a missing key, which is filled at once. The cast below
    // needs the map to hold nothing but tile layer groups under these keys.
    auto& group = groups[key];
    if (!group) {
        group = context.createTileLayerGroup(key, 64, groupName(key));
    }
    return static_cast<TileLayerGroup*>(group.get());
}

shaders::DebugUBO debugUBO(const RenderTile& tile, const std::array<float, 4>& color) {
    shaders::DebugUBO ubo{};
    std::copy(tile.matrix.begin(), tile.matrix.end(), ubo.u_matrix.begin());
    ubo.u_color = color;
    ubo.u_overlay_scale = 1.0f;
    return ubo;
}

// The debug text a drawable shows.
class DebugTextData final : public gfx::DrawableData {
public:
    explicit DebugTextData(std::weak_ptr<const DebugBucket> bucket_)
        : bucket(std::move(bucket_)) {}
    // Weak, so that a drawable does not keep a replaced bucket alive. An expired one locks to
    // null, which differs from the tile's current bucket, so the drawable counts as outdated.
    std::weak_ptr<const DebugBucket> bucket;
};

// A tile's text changes when its status does: the drawables of an older text go, so that the
// tile gets new ones.
void dropOutdatedText(TileLayerGroup& group, const OverscaledTileID& id, const std::string& prefix,
                      const std::shared_ptr<const DebugBucket>& bucket) {
    group.removeDrawablesIf([&](RenderPass, const OverscaledTileID& tile, const gfx::Drawable& drawable) {
        if (tile != id || drawable.getName() != prefix) {
            return false;
        }
        const auto* data = dynamic_cast<const DebugTextData*>(drawable.getData().get());
        return !data || data->bucket.lock() != bucket;
    });
}

// Gives the source's drawables of the tile new colours; false when it has none. Sources share the
// groups and their tiles' ids: another source's drawables of the same tile are not this one's.
bool updateExisting(TileLayerGroup& group, const OverscaledTileID& id, const std::string& prefix,
                    const shaders::DebugUBO& ubo, gfx::Context& context) {
    bool found = false;
    group.visitDrawables(RenderPass::Translucent, id, [&](gfx::Drawable& drawable) {
        if (drawable.getName() != prefix) {
            return;
        }
        found = true;
        // The buffer holds the tile's matrix as well as the colour, so this has to happen in every
        // frame for the drawable to follow the camera.
        drawable.mutableUniformBuffers().createOrUpdate(shaders::DebugUBO::bindingPoint, &ubo, sizeof(ubo),
                                                        context);
    });
    return found;
}

} // namespace

void TileSourceRenderItem::updateDebugDrawables(DebugLayerGroups& groups, PaintParameters& parameters) const {
    // The options hold for the whole frame, so the drawables of the other sources go as well.
    if ((parameters.debugOptions & (tileBorders | textOptions)) == 0) {
        groups.clear();
        return;
    }
    gfx::Context& context = parameters.context;
    const auto shader = context.getGenericShader(*parameters.staticData.shaders, "DebugShader");
    // Without the shader nothing can be built, and the groups stay as they are.
    if (!shader) {
        return;
    }
    const std::string prefix = "debug-" + name_;
    auto builder = context.createDrawableBuilder("debug-builder");
    builder->setShader(shader);
    builder->setRenderPass(RenderPass::Translucent);
    builder->setEnableDepth(false);
    builder->setColorMode(gfx::ColorMode::unblended());
    builder->setCullFaceMode(gfx::CullFaceMode::disabled());
    builder->setDrawableName(prefix);

    std::unordered_set<OverscaledTileID> rendered;
    for (const RenderTile& tile : *renderTiles_) {
        rendered.insert(tile.tile.id);
    }
    // A drawable without a tile id counts as stale too. The name check spares the drawables of
    // other sources, whose tiles are not in the rendered set.
    const auto stale = [&](RenderPass, const OverscaledTileID&, const gfx::Drawable& drawable) {
        return drawable.getName() == prefix &&
               (!drawable.getTileID() || !rendered.contains(*drawable.getTileID()));
    };

    // One transparent texel, so that the shader's overlay adds nothing to the colour; made only
    // when some tile needs new drawables.
    std::shared_ptr<gfx::Texture2D> texture;
    const auto overlay = [&] {
        if (!texture) {
            const std::array<std::uint8_t, 4> transparent{0, 0, 0, 0};
            texture = context.createTexture2D();
            texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
            texture->upload(transparent.data(), {1, 1});
            texture->setSamplerConfiguration({gfx::TextureFilterType::Linear, gfx::TextureWrapType::Clamp,
                                              gfx::TextureWrapType::Clamp, false, false});
        }
        return texture;
    };

    // Builds the drawables of one tile and files them under the translucent pass and the tile's
    // id, the pair by which updateExisting finds them in the next frame. One builder serves all
    // tiles: its shader, states and name are set above, and only the geometry changes here.
    const auto addDrawables = [&](TileLayerGroup& group, const OverscaledTileID& id,
                                  const shaders::DebugUBO& ubo, gfx::DrawMode mode,
                                  const std::vector<std::uint8_t>& vertices, std::size_t vertexCount,
                                  std::vector<std::uint16_t> indices, const SegmentVector& segments,
                                  const std::shared_ptr<const DebugBucket>& text) {
        builder->setRawVertices(std::vector<std::uint8_t>(vertices), vertexCount,
                                gfx::AttributeDataType::Short2);
        builder->setSegments(mode, std::move(indices), segments.data(), segments.size());
        builder->setTexture(overlay(), 0);
        builder->flush(context);
        // A flush can give more than one drawable, so each gets the tile id, the text and a
        // uniform buffer of its own.
        for (auto& drawable : builder->takeDrawables()) {
            drawable->setTileID(id);
            if (text) {
                drawable->setData(std::make_unique<DebugTextData>(text));
            }
            drawable->mutableUniformBuffers().createOrUpdate(shaders::DebugUBO::bindingPoint, &ubo,
                                                             sizeof(ubo), context);
            group.addDrawable(RenderPass::Translucent, id, std::move(drawable));
        }
    };
    // Copies the vertices as raw bytes: 4 vertices of 4 bytes each give 16. The operand of sizeof
    // is not evaluated, so front() is not called even for an empty vector.
    const auto bytesOf = [](const auto& vector) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(vector.vector().data());
        return std::vector<std::uint8_t>(data, data + vector.elements() * sizeof(vector.vector().front()));
    };

    const float ratio = parameters.pixelRatio;
    if ((parameters.debugOptions & textOptions) != 0) {
        TileLayerGroup& outline = *fetchGroup(groups, TextOutline, context);
        TileLayerGroup& text = *fetchGroup(groups, Text, context);
        outline.removeDrawablesIf(stale);
        text.removeDrawablesIf(stale);
        for (const RenderTile& tile : *renderTiles_) {
            if (!tile.debugBucket) {
                continue;
            }
            const DebugBucket& bucket = *tile.debugBucket;
            const OverscaledTileID& id = tile.tile.id;
            // Must come before updateExisting, which would otherwise find the old text, recolour
            // it and report that nothing new is needed.
            dropOutdatedText(outline, id, prefix, tile.debugBucket);
            dropOutdatedText(text, id, prefix, tile.debugBucket);
            const auto white = debugUBO(tile, {1, 1, 1, 1});
            // The same lines are drawn twice, in white at 4 and in black at 2 times the pixel
            // ratio. At a ratio of 2 the widths are 8 and 4, which leaves 2 of white on each side
            // of the black.
            if (!updateExisting(outline, id, prefix, white, context)) {
                addDrawables(outline, id, white, gfx::DrawMode::lines(ratio * 4), bytesOf(bucket.vertices),
                             bucket.vertices.elements(), bucket.indices.vector(), bucket.segments,
                             tile.debugBucket);
            }
            const auto black = debugUBO(tile, {0, 0, 0, 1});
            if (!updateExisting(text, id, prefix, black, context) && tile.needsRendering) {
                addDrawables(text, id, black, gfx::DrawMode::lines(ratio * 2), bytesOf(bucket.vertices),
                             bucket.vertices.elements(), bucket.indices.vector(), bucket.segments,
                             tile.debugBucket);
            }
        }
    } else {
        // Turning the text on again makes new groups and builds all drawables anew.
        groups.erase(TextOutline);
        groups.erase(Text);
    }

    if ((parameters.debugOptions & tileBorders) != 0) {
        TileLayerGroup& border = *fetchGroup(groups, Border, context);
        border.removeDrawablesIf(stale);
        // The tiles share this geometry; the matrix in the uniform buffer puts each border in its
        // place.
        const auto corners = RenderStaticData::tileVertices();
        const auto outline = RenderStaticData::tileLineStripIndices();
        const auto segments = RenderStaticData::tileBorderSegments();
        for (const RenderTile& tile : *renderTiles_) {
            if (!tile.debugBucket) {
                continue;
            }
            const OverscaledTileID& id = tile.tile.id;
            const auto red = debugUBO(tile, {1, 0, 0, 1});
            // needsRendering matters only for building: a border that exists is updated either
            // way.
            if (!updateExisting(border, id, prefix, red, context) && tile.needsRendering) {
                // The text is null because a border looks the same whatever the tile's status, so
                // it is never outdated.
                addDrawables(border, id, red, gfx::DrawMode::lineStrip(ratio * 4), bytesOf(*corners),
                             corners->elements(), outline->vector(), segments, nullptr);
            }
        }
    } else {
        groups.erase(Border);
    }
}

} // namespace vlr
