/*
 * Lets a custom layer add its own triangles and icons to a tile layer group without handling
 * buffers or shaders itself. Both adders check their input, copy it into a shared vertex vector
 * and pass it to addDrawable, which builds the drawables with the current options and files them
 * under the current tile. Each drawable carries a tweaker that recomputes its uniforms from the
 * frame's camera, so geometry is uploaded once and stays valid as the map moves. A tile has to be
 * set before anything is added.
 */
#include <vlr/renderer/layers/custom_drawable_layer_interface.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/drawable_tweaker.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/shaders/custom_drawable_ubo.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace vlr {

namespace {

using Vertex = CustomDrawableLayerInterface::Vertex;
// Three position floats and two uv floats make 20 bytes. The size serves as the attribute stride,
// and padding or a new field would change the layout the attributes describe.
static_assert(sizeof(Vertex) == 20);

// One corner of an icon. The position holds the icon's centre and the corner packed together, as
// addSymbols writes them.
struct IconVertex {
    std::array<float, 2> position;
    std::array<float, 2> uv;
};

// Places the geometry of its tile every frame: the tile matrix follows the camera.
class CustomGeometryTweaker final : public gfx::DrawableTweaker {
public:
    CustomGeometryTweaker(OverscaledTileID tileID, const Color& color)
        : tileID_(tileID)
        , color_(color) {}

    // Nothing to prepare: the whole block depends on the camera and is written in execute.
    void init(gfx::Drawable&) override {}

    void execute(gfx::Drawable& drawable, PaintParameters& parameters) override {
        const mat4 tileMatrix = parameters.state.matrixFor(tileID_.toUnwrapped());
        mat4 matrix;
        // Projection times tile matrix, so a vertex goes from tile units to the world and then to
        // clip space. The order can't be swapped.
        matrix::multiply(matrix, parameters.transformParams.projMatrix, tileMatrix);
        shaders::CustomGeometryDrawableUBO ubo{};
        std::copy(matrix.begin(), matrix.end(), ubo.u_matrix.begin());
        ubo.u_color = {color_.r, color_.g, color_.b, color_.a};
        drawable.mutableUniformBuffers().createOrUpdate(shaders::CustomGeometryDrawableUBO::bindingPoint,
                                                        &ubo, sizeof(ubo), parameters.context);
    }

private:
    // Copies, so that a tile or colour chosen later for other geometry doesn't alter drawables
    // already added.
    OverscaledTileID tileID_;
    Color color_;
};

// Sizes the icons for the frame's camera: in clip space when they face the viewer, in tile units
// when they lie in the map.
class CustomSymbolTweaker final : public gfx::DrawableTweaker {
public:
    CustomSymbolTweaker(OverscaledTileID tileID, const CustomDrawableLayerInterface::SymbolOptions& symbol)
        : tileID_(tileID)
        , symbol_(symbol) {}

    void init(gfx::Drawable&) override {}

    void execute(gfx::Drawable& drawable, PaintParameters& parameters) override {
        const TransformState& state = parameters.state;
        const mat4 tileMatrix = state.matrixFor(tileID_.toUnwrapped());
        mat4 matrix;
        matrix::multiply(matrix, parameters.transformParams.projMatrix, tileMatrix);
        const Size size = state.getSize();
        shaders::CustomSymbolIconDrawableUBO ubo{};
        std::copy(matrix.begin(), matrix.end(), ubo.u_matrix.begin());
        // Half sizes, because the scale reaches from the icon's centre to its edge.
        const float halfWidth = symbol_.size[0] / 2;
        const float halfHeight = symbol_.size[1] / 2;
        if (symbol_.pitchWithMap) {
            // Pixels at the tile's own zoom when scaling with the map, else at the camera's.
            const double zoom = symbol_.scaleWithMap ? tileID_.canonical.z : state.getZoom();
            // A tile is 8192 units and 512 pixels wide at its own zoom, which makes 16 units per
            // pixel. An icon 32 pixels wide then has a half width of 256 units. When it doesn't
            // scale with the map and the camera is one zoom further in, the factor is 8 and the
            // half width 128, so it keeps its size on screen.
            const auto pixelsToTileUnits =
                static_cast<float>(8192.0 / (512.0 * std::exp2(zoom - tileID_.canonical.z)));
            ubo.u_extrude_scale = {halfWidth * pixelsToTileUnits, halfHeight * pixelsToTileUnits};
        } else {
            // Facing the viewer, the half size goes straight from pixels to clip space, and the
            // tile's zoom plays no part.
            ubo.u_extrude_scale = {halfWidth * parameters.pixelsToGLUnits[0],
                                   halfHeight * parameters.pixelsToGLUnits[1]};
        }
        ubo.u_anchor = symbol_.anchor;
        ubo.u_angle_degrees = symbol_.angleDegrees;
        ubo.u_scale_with_map = symbol_.scaleWithMap ? 1 : 0;
        ubo.u_pitch_with_map = symbol_.pitchWithMap ? 1 : 0;
        // The distance in pixels at which the viewport's height fills the field of view: a height
        // of 600 and a half-angle tangent of 1/3 give 300 / (1/3) = 900.
        ubo.u_camera_to_center_distance =
            static_cast<float>((size.height / 2.0) / std::tan(state.getFieldOfView() / 2.0));
        // A viewport without height would divide by zero, so it counts as square.
        ubo.u_aspect_ratio = size.height > 0 ? float(size.width) / float(size.height) : 1.0f;
        drawable.mutableUniformBuffers().createOrUpdate(shaders::CustomSymbolIconDrawableUBO::bindingPoint,
                                                        &ubo, sizeof(ubo), parameters.context);
    }

private:
    OverscaledTileID tileID_;
    CustomDrawableLayerInterface::SymbolOptions symbol_;
};

} // namespace

CustomDrawableLayerInterface::CustomDrawableLayerInterface(
    RenderLayer& layer, std::shared_ptr<LayerGroupBase>& layerGroup, gfx::ShaderRegistry& shaders,
    gfx::Context& context, const TransformState& state,
    const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
    UniqueChangeRequestVec& changes)
    : layer_(layer)
    , layerGroup_(layerGroup)
    , shaders_(shaders)
    , context_(context)
    , state_(state)
    , updateParameters_(updateParameters)
    , renderTree_(renderTree)
    , changes_(changes) {
    // The group goes to the orchestrator at once, renderable or not yet.
    if (!layerGroup_) {
        // A group the layer already has is reused and not announced again. If creation fails, the
        // pointer stays null, and the adders then return false.
        if (auto made = context_.createTileLayerGroup(layer_.getLayerIndex(), 64, layer_.getID())) {
            layerGroup_ = std::move(made);
            changes_.emplace_back(std::make_unique<AddLayerGroupRequest>(layerGroup_));
        }
    }
}

CustomDrawableLayerInterface::~CustomDrawableLayerInterface() = default;

// The cast is unchecked, so a group passed in by the layer has to be a TileLayerGroup like the one
// made in the constructor. A null pointer stays null, and callers test for it.
TileLayerGroup* CustomDrawableLayerInterface::group() {
    return static_cast<TileLayerGroup*>(layerGroup_.get());
}

// The caller's texture wins. Otherwise a single white pixel is made on first use and kept for
// later drawables; sampling it gives 1 in each channel, which leaves a colour multiplied by it
// unchanged.
std::shared_ptr<gfx::Texture2D> CustomDrawableLayerInterface::texture() {
    if (options_.texture) {
        return options_.texture;
    }
    if (!white_) {
        const std::uint8_t white[4] = {255, 255, 255, 255};
        white_ = context_.createTexture2D();
        white_->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
        white_->upload(white, {1, 1});
    }
    return white_;
}

// The shared last step of both adders. It relies on their checks: the group must exist and tileID_
// must be set, as both are dereferenced here. The options are read at the time of the call, so
// changing them later affects only drawables added afterwards.
void CustomDrawableLayerInterface::addDrawable(const std::shared_ptr<gfx::Shader>& shader,
                                               std::shared_ptr<gfx::VertexAttributeArray> attributes,
                                               gfx::AttributeDataType positionType, std::size_t vertexCount,
                                               const std::vector<std::uint16_t>& indices,
                                               std::shared_ptr<gfx::DrawableTweaker> tweaker) {
    auto builder = context_.createDrawableBuilder(layer_.getID());
    builder->setShader(shader);
    builder->setRenderPass(options_.renderPass);
    builder->setEnableDepth(options_.depthTest);
    // The geometry can be hidden by what is in the depth buffer but doesn't write to it, so
    // blended shapes don't block what is drawn after them.
    builder->setDepthType(gfx::DepthMaskType::ReadOnly);
    builder->setEnableStencil(false);
    builder->setColorMode(gfx::ColorMode::alphaBlended());
    builder->setCullFaceMode(gfx::CullFaceMode::disabled());
    builder->setVertexAttributes(std::move(attributes));
    // No raw bytes are handed over, only the count and type, because the attributes read the
    // vertices from the shared vector.
    builder->setRawVertices({}, vertexCount, positionType);
    // One segment spans all vertices and indices, which is why the adders limit the vertex count
    // to what a segment can hold.
    const Segment segment{0, 0, vertexCount, indices.size(), 0, {}};
    builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>(indices), &segment, 1);
    builder->setTexture(texture(), 0);
    builder->addTweaker(std::move(tweaker));
    builder->flush(context_);
    for (auto& drawable : builder->takeDrawables()) {
        // The tile is set before the drawable is moved into the group, after which the local
        // pointer is empty.
        drawable->setTileID(*tileID_);
        group()->addDrawable(options_.renderPass, *tileID_, std::move(drawable));
    }
}

// Adds a triangle list to the current tile and returns false, with nothing added, if any check
// fails. The indices must come in threes.
bool CustomDrawableLayerInterface::addTriangles(const std::vector<Vertex>& vertices,
                                                const std::vector<std::uint16_t>& indices) {
    if (!group() || !tileID_ || vertices.empty() || indices.empty() || indices.size() % 3 != 0 ||
        vertices.size() > Segment::kMaxVertices) {
        return false;
    }
    // An index past the last vertex would make the GPU read outside the buffer. With 4 vertices, 3
    // is the highest index accepted.
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint16_t i) { return i >= vertices.size(); })) {
        return false;
    }
    const auto shader = context_.getGenericShader(shaders_, "CustomGeometryShader");
    if (!shader) {
        return false;
    }
    // Copied into a vector that the attributes share, so the caller's own may go away after the
    // call.
    auto shared = std::make_shared<gfx::VertexVector<Vertex>>();
    shared->reserve(vertices.size());
    for (const Vertex& vertex : vertices) {
        shared->emplace_back(vertex);
    }
    auto attributes = context_.createVertexAttributeArray();
    // Both attributes read the same interleaved vector, each from its own offset and with the
    // whole vertex as stride.
    attributes->set(0, 0, gfx::AttributeDataType::Float3, 0)
        ->setSharedRawData(shared, offsetof(Vertex, position), 0, sizeof(Vertex),
                           gfx::AttributeDataType::Float3);
    attributes->set(1, 1, gfx::AttributeDataType::Float2, 0)
        ->setSharedRawData(shared, offsetof(Vertex, uv), 0, sizeof(Vertex), gfx::AttributeDataType::Float2);
    addDrawable(shader, std::move(attributes), gfx::AttributeDataType::Float3, vertices.size(), indices,
                std::make_shared<CustomGeometryTweaker>(*tileID_, options_.color));
    return true;
}

// Adds one quad per position, all in a single drawable with the same symbol options. An empty list
// or too many icons returns false before anything is built.
bool CustomDrawableLayerInterface::addSymbols(const std::vector<std::array<float, 2>>& positions,
                                              const SymbolOptions& symbol) {
    // Each icon takes four vertices, and all of them have to fit in one segment.
    constexpr std::size_t maxIcons = Segment::kMaxVertices / 4;
    if (!group() || !tileID_ || positions.empty() || positions.size() > maxIcons) {
        return false;
    }
    const auto shader = context_.getGenericShader(shaders_, "CustomSymbolIconShader");
    if (!shader) {
        return false;
    }
    auto shared = std::make_shared<gfx::VertexVector<IconVertex>>();
    shared->reserve(positions.size() * 4);
    std::vector<std::uint16_t> indices;
    indices.reserve(positions.size() * 6);
    for (const auto& [x, y] : positions) {
        // Taken before the corners are appended, so it is the index of this icon's first corner.
        const auto first = static_cast<std::uint16_t>(shared->elements());
        // The corner's two bits ride on the doubled centre; the texture's first row is its top.
        for (const auto& [ex, ey] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
            // Rounding down frees the lowest bit for the corner: x 10.7 on the right side gives 10
            // * 2 + 1 = 21, from which halving returns 10 and the remainder 1. The fraction of the
            // position is lost, so icons sit on whole tile units.
            shared->emplace_back(IconVertex{{std::floor(x) * 2 + ex, std::floor(y) * 2 + ey}, {ex, ey}});
        }
        // Two triangles share the diagonal between the second and third corners. The second icon,
        // with first at 4, gives 4, 5, 6 and 5, 7, 6.
        indices.insert(indices.end(),
                       {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                        static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 3),
                        static_cast<std::uint16_t>(first + 2)});
    }
    auto attributes = context_.createVertexAttributeArray();
    attributes->set(0, 0, gfx::AttributeDataType::Float2, 0)
        ->setSharedRawData(shared, offsetof(IconVertex, position), 0, sizeof(IconVertex),
                           gfx::AttributeDataType::Float2);
    attributes->set(1, 1, gfx::AttributeDataType::Float2, 0)
        ->setSharedRawData(shared, offsetof(IconVertex, uv), 0, sizeof(IconVertex),
                           gfx::AttributeDataType::Float2);
    addDrawable(shader, std::move(attributes), gfx::AttributeDataType::Float2, shared->elements(), indices,
                std::make_shared<CustomSymbolTweaker>(*tileID_, symbol));
    return true;
}

// Compares the full overscaled id, so the same canonical tile at another overscaled zoom is kept.
// The render pass is ignored, which removes the tile's drawables from whichever pass they were
// added to.
std::size_t CustomDrawableLayerInterface::removeTile(const OverscaledTileID& id) {
    TileLayerGroup* target = group();
    if (!target) {
        return 0;
    }
    return target->removeDrawablesIf(
        [&](RenderPass, const OverscaledTileID& tile, const gfx::Drawable&) { return tile == id; });
}

// Empties the group but keeps it, so drawables can be added again without a new request to the
// orchestrator.
std::size_t CustomDrawableLayerInterface::clear() {
    TileLayerGroup* target = group();
    return target ? target->clearDrawables() : 0;
}

// Counts the drawables of all tiles in the group, not just the current one, and gives 0 while
// there is no group.
std::size_t CustomDrawableLayerInterface::drawableCount() const {
    return layerGroup_ ? layerGroup_->getDrawableCount() : 0;
}

} // namespace vlr
