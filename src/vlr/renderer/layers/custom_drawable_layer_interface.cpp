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
#include <cstddef>
#include <utility>

namespace vlr {

namespace {

using Vertex = CustomDrawableLayerInterface::Vertex;
static_assert(sizeof(Vertex) == 20);

// Places the geometry of its tile every frame: the tile matrix follows the camera.
class CustomGeometryTweaker final : public gfx::DrawableTweaker {
public:
    CustomGeometryTweaker(OverscaledTileID tileID, const Color& color)
        : tileID_(tileID)
        , color_(color) {}

    void init(gfx::Drawable&) override {}

    void execute(gfx::Drawable& drawable, PaintParameters& parameters) override {
        const mat4 tileMatrix = parameters.state.matrixFor(tileID_.toUnwrapped());
        mat4 matrix;
        matrix::multiply(matrix, parameters.transformParams.projMatrix, tileMatrix);
        shaders::CustomGeometryDrawableUBO ubo{};
        std::copy(matrix.begin(), matrix.end(), ubo.u_matrix.begin());
        ubo.u_color = {color_.r, color_.g, color_.b, color_.a};
        drawable.mutableUniformBuffers().createOrUpdate(shaders::CustomGeometryDrawableUBO::bindingPoint,
                                                        &ubo, sizeof(ubo), parameters.context);
    }

private:
    OverscaledTileID tileID_;
    Color color_;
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
        if (auto made = context_.createTileLayerGroup(layer_.getLayerIndex(), 64, layer_.getID())) {
            layerGroup_ = std::move(made);
            changes_.emplace_back(std::make_unique<AddLayerGroupRequest>(layerGroup_));
        }
    }
}

CustomDrawableLayerInterface::~CustomDrawableLayerInterface() = default;

TileLayerGroup* CustomDrawableLayerInterface::group() {
    return static_cast<TileLayerGroup*>(layerGroup_.get());
}

bool CustomDrawableLayerInterface::addTriangles(const std::vector<Vertex>& vertices,
                                                const std::vector<std::uint16_t>& indices) {
    TileLayerGroup* target = group();
    if (!target || !tileID_ || vertices.empty() || indices.empty() || indices.size() % 3 != 0 ||
        vertices.size() > Segment::kMaxVertices) {
        return false;
    }
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint16_t i) { return i >= vertices.size(); })) {
        return false;
    }
    const auto shader = context_.getGenericShader(shaders_, "CustomGeometryShader");
    if (!shader) {
        return false;
    }
    std::shared_ptr<gfx::Texture2D> texture = options_.texture;
    if (!texture) {
        if (!white_) {
            const std::uint8_t white[4] = {255, 255, 255, 255};
            white_ = context_.createTexture2D();
            white_->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
            white_->upload(white, {1, 1});
        }
        texture = white_;
    }

    auto shared = std::make_shared<gfx::VertexVector<Vertex>>();
    shared->reserve(vertices.size());
    for (const Vertex& vertex : vertices) {
        shared->emplace_back(vertex);
    }
    auto attributes = context_.createVertexAttributeArray();
    attributes->set(0, 0, gfx::AttributeDataType::Float3, 0)
        ->setSharedRawData(shared, offsetof(Vertex, position), 0, sizeof(Vertex),
                           gfx::AttributeDataType::Float3);
    attributes->set(1, 1, gfx::AttributeDataType::Float2, 0)
        ->setSharedRawData(shared, offsetof(Vertex, uv), 0, sizeof(Vertex), gfx::AttributeDataType::Float2);

    auto builder = context_.createDrawableBuilder(layer_.getID());
    builder->setShader(shader);
    builder->setRenderPass(options_.renderPass);
    builder->setEnableDepth(options_.depthTest);
    builder->setDepthType(gfx::DepthMaskType::ReadOnly);
    builder->setEnableStencil(false);
    builder->setColorMode(gfx::ColorMode::alphaBlended());
    builder->setCullFaceMode(gfx::CullFaceMode::disabled());
    builder->setVertexAttributes(std::move(attributes));
    builder->setRawVertices({}, vertices.size(), gfx::AttributeDataType::Float3);
    const Segment segment{0, 0, vertices.size(), indices.size(), 0, {}};
    builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>(indices), &segment, 1);
    builder->setTexture(texture, 0);
    builder->addTweaker(std::make_shared<CustomGeometryTweaker>(*tileID_, options_.color));
    builder->flush(context_);
    for (auto& drawable : builder->takeDrawables()) {
        drawable->setTileID(*tileID_);
        target->addDrawable(options_.renderPass, *tileID_, std::move(drawable));
    }
    return true;
}

std::size_t CustomDrawableLayerInterface::removeTile(const OverscaledTileID& id) {
    TileLayerGroup* target = group();
    if (!target) {
        return 0;
    }
    return target->removeDrawablesIf(
        [&](RenderPass, const OverscaledTileID& tile, const gfx::Drawable&) { return tile == id; });
}

std::size_t CustomDrawableLayerInterface::clear() {
    TileLayerGroup* target = group();
    return target ? target->clearDrawables() : 0;
}

std::size_t CustomDrawableLayerInterface::drawableCount() const {
    return layerGroup_ ? layerGroup_->getDrawableCount() : 0;
}

} // namespace vlr
