#pragma once

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlr {

class LayerGroupBase;
class RenderLayer;
class RenderTree;
class TileLayerGroup;
class TransformState;
struct UpdateParameters;

namespace gfx {
class Context;
class DrawableTweaker;
class Shader;
class VertexAttributeArray;
class ShaderRegistry;
class Texture2D;
} // namespace gfx

// What the host of a custom-drawable layer builds its drawables through, for one update: it
// puts textured triangles and icons, in the coordinates of one tile at a time, into the layer's
// tile layer group, where they stay across frames until the host removes them. Render thread.
class CustomDrawableLayerInterface {
public:
    // Applied to the geometry added after they are set.
    struct DrawOptions {
        RenderPass renderPass = RenderPass::Translucent;
        // Multiplied with the texture's colour, premultiplied.
        Color color{1, 1, 1, 1};
        // None draws the colour alone.
        std::shared_ptr<gfx::Texture2D> texture;
        bool depthTest = false;
    };

    // How the icons added next are drawn: each the whole current texture.
    struct SymbolOptions {
        // In pixels.
        std::array<float, 2> size{16, 16};
        // The point of the icon that sits on its position, 0 to 1 across and down.
        std::array<float, 2> anchor{0.5f, 0.5f};
        // Clockwise.
        float angleDegrees = 0;
        // Grow and shrink with the map from the tile's zoom, rather than keep their size.
        bool scaleWithMap = false;
        // Lie in the map's plane, rather than face the viewer.
        bool pitchWithMap = false;
    };

    // One corner of a triangle: x and y in tile units (0 to 8192 across the tile), z in the
    // same units upwards, and the texture position.
    struct Vertex {
        std::array<float, 3> position;
        std::array<float, 2> uv;
    };

    CustomDrawableLayerInterface(RenderLayer& layer, std::shared_ptr<LayerGroupBase>& layerGroup,
                                 gfx::ShaderRegistry& shaders, gfx::Context& context,
                                 const TransformState& state,
                                 const std::shared_ptr<UpdateParameters>& updateParameters,
                                 const RenderTree& renderTree, UniqueChangeRequestVec& changes);
    CustomDrawableLayerInterface(const CustomDrawableLayerInterface&) = delete;
    CustomDrawableLayerInterface& operator=(const CustomDrawableLayerInterface&) = delete;
    ~CustomDrawableLayerInterface();

    gfx::Context& getContext() const { return context_; }
    const TransformState& getTransformState() const { return state_; }
    const std::shared_ptr<UpdateParameters>& getUpdateParameters() const { return updateParameters_; }
    const RenderTree& getRenderTree() const { return renderTree_; }

    DrawOptions& drawOptions() { return options_; }
    // The tile whose coordinates the geometry added next is in.
    void setTileID(const OverscaledTileID& id) { tileID_ = id; }

    // Triangles of indices into the vertices, drawn with the current options; false, adding
    // nothing, without a tile, a shader, or with indices out of range or not in threes.
    bool addTriangles(const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices);
    // One icon at each position (tile units), drawn with the current texture and the colour
    // ignored; false, adding nothing, without a tile, a shader or a position, or with more
    // positions than one drawable holds (16383).
    bool addSymbols(const std::vector<std::array<float, 2>>& positions, const SymbolOptions& symbol);
    // What the host added for the tile (in any pass) goes; answers how many drawables went.
    std::size_t removeTile(const OverscaledTileID& id);
    std::size_t clear();
    std::size_t drawableCount() const;

private:
    TileLayerGroup* group();
    std::shared_ptr<gfx::Texture2D> texture();
    // Builds one drawable of the current options from the vertex attributes and triangles.
    void addDrawable(const std::shared_ptr<gfx::Shader>& shader,
                     std::shared_ptr<gfx::VertexAttributeArray> attributes,
                     gfx::AttributeDataType positionType, std::size_t vertexCount,
                     const std::vector<std::uint16_t>& indices,
                     std::shared_ptr<gfx::DrawableTweaker> tweaker);

    RenderLayer& layer_;
    std::shared_ptr<LayerGroupBase>& layerGroup_;
    gfx::ShaderRegistry& shaders_;
    gfx::Context& context_;
    const TransformState& state_;
    const std::shared_ptr<UpdateParameters>& updateParameters_;
    const RenderTree& renderTree_;
    UniqueChangeRequestVec& changes_;
    DrawOptions options_;
    std::optional<OverscaledTileID> tileID_;
    std::shared_ptr<gfx::Texture2D> white_;
};

} // namespace vlr
