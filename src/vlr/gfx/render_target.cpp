/*
 * Draws a set of layer groups, keyed by layer index, into an offscreen texture that others can
 * then sample. render() runs the tweakers first, then draws the groups twice, opaque and
 * translucent, and presents the texture. It works through the shared paint parameters, whose pass,
 * layer counter and depth range it overwrites.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/renderer/paint_parameters.hpp>

namespace vlr {

namespace {
constexpr float depthEpsilon = 1.0f / (1 << 16);
} // namespace

RenderTarget::RenderTarget(gfx::Context& context, Size size, gfx::TextureChannelDataType type)
    : context_(context)
    , type_(type)
    , offscreenTexture_(context.createOffscreenTexture(size, type)) {}

RenderTarget::~RenderTarget() = default;

const std::shared_ptr<gfx::Texture2D>& RenderTarget::getTexture() const {
    return offscreenTexture_->getTexture();
}

void RenderTarget::resize(Size size) {
    // An unchanged size keeps the texture and what was drawn in it; a new size replaces the
    // texture, so getTexture() must be asked again.
    if (offscreenTexture_->getSize() != size) {
        offscreenTexture_ = context_.createOffscreenTexture(size, type_);
    }
}

bool RenderTarget::addLayerGroup(std::shared_ptr<LayerGroupBase> group, bool replace) {
    if (!group) {
        return false;
    }
    const auto index = group->getLayerIndex();
    // The map gets a copy of the pointer, so group is still intact for the replacement below.
    // Without replace, an index already taken keeps its old group and the answer is false.
    const auto [it, inserted] = layerGroups_.try_emplace(index, group);
    if (inserted) {
        return true;
    }
    if (replace) {
        it->second = std::move(group);
        return true;
    }
    return false;
}

bool RenderTarget::removeLayerGroup(std::int32_t layerIndex) {
    return layerGroups_.erase(layerIndex) > 0;
}

void RenderTarget::upload(gfx::UploadPass& uploadPass) {
    for (const auto& [index, group] : layerGroups_) {
        group->upload(uploadPass);
    }
}

void RenderTarget::render(PaintParameters& parameters) {
    // Closes the pass that was open before a new one is created on the same encoder.
    parameters.renderPass.reset();
    parameters.renderPass = parameters.encoder->createRenderPass(
        "render target", {*offscreenTexture_, Color{0.0f, 0.0f, 0.0f, 1.0f}, {}, {}});

    parameters.currentLayer = 0;
    for (const auto& [index, group] : layerGroups_) {
        group->runTweakers(parameters);
        parameters.currentLayer++;
    }

    const auto count = static_cast<std::uint32_t>(layerGroups_.size());
    parameters.pass = RenderPass::Opaque;
    // Sets aside 3 depth steps per group and 6 more: with 2 groups that is 12 / 65536, leaving
    // about 0.99982.
    parameters.depthRangeSize = 1.0f - static_cast<float>(3 * count + 6) * depthEpsilon;
    parameters.currentLayer = 0;
    // Opaque drawing walks the groups backwards, so the last one gets layer 0.
    for (auto it = layerGroups_.rbegin(); it != layerGroups_.rend(); ++it) {
        it->second->render(parameters);
        parameters.currentLayer++;
    }

    parameters.pass = RenderPass::Translucent;
    // Counts down while walking forwards, so a group has the same layer number in both passes: of
    // 3 groups, the first has 2 each time. Without groups it stays 0 instead of wrapping.
    parameters.currentLayer = count > 0 ? count - 1 : 0;
    for (const auto& [index, group] : layerGroups_) {
        group->render(parameters);
        if (parameters.currentLayer > 0) {
            parameters.currentLayer--;
        }
    }

    // The pass has to end before its target is presented.
    parameters.renderPass.reset();
    parameters.encoder->present(*offscreenTexture_);
}

} // namespace vlr
