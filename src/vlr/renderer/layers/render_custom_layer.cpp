/*
 * Gives a host with its own GL calls a place in the layer order by wrapping it in one drawable.
 * Update sets the host up and adds a drawable whose tweaker holds that host. When the drawable's
 * tweakers are executed, the tweaker sets the GL state, calls the host's render and then makes the
 * context distrust its cached state. The drawable stays from frame to frame and is rebuilt when
 * the host changes or the group is empty. The lost-context flag decides which farewell the host
 * gets.
 */
#include <vlr/renderer/layers/render_custom_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/drawable_tweaker.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace vlr {

namespace {

// One step is 1/65536, about 0.000015, the unit in which layers are set apart in depth below.
constexpr float depthEpsilon = 1.0f / (1 << 16);

// The cast is unchecked, so the impl must be a custom layer's.
const style::CustomLayerImpl& customImpl(const Immutable<style::Layer::Impl>& impl) {
    return static_cast<const style::CustomLayerImpl&>(*impl);
}

// Calls the host, which may throw: the layer then draws nothing this time, and the first
// failure of each host is logged.
template <class Call>
void callHost(const std::string& layerID, bool& reported, const char* what, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        if (!reported) {
            reported = true;
            Log::Error(Event::Render, "Custom layer " + layerID + ": " + what + " failed: " + e.what());
        }
    } catch (...) {
        if (!reported) {
            reported = true;
            Log::Error(Event::Render, "Custom layer " + layerID + ": " + what + " failed");
        }
    }
}

// Draws the host in the drawable's place: the GL state the host finds is the layer's, and what it
// leaves behind is the context's to forget.
class CustomLayerTweaker final : public gfx::DrawableTweaker {
public:
    // The tweaker shares ownership of the host, so the host outlives any drawable that can still
    // call it.
    CustomLayerTweaker(std::shared_ptr<style::CustomLayerHost> host, std::string layerID)
        : host_(std::move(host))
        , layerID_(std::move(layerID)) {}

    void init(gfx::Drawable&) override {}

    void execute(gfx::Drawable&, PaintParameters& parameters) override {
        gfx::Context& context = parameters.context;
        // Layers lie three steps apart. For currentLayer 2 the factor is 2 * 3 + 3 = 9, so z is
        // depthRangeSize plus 9/65536, about 0.000137 more. The fused multiply-add rounds once,
        // which helps to keep such small offsets distinct.
        const float z = std::fma(static_cast<float>(parameters.currentLayer * 3 + 3), depthEpsilon,
                                 parameters.depthRangeSize);
        gfx::ColorMode colorMode = gfx::ColorMode::alphaBlended();
        // For the overdraw inspector, each fragment adds an eighth of its colour to what is there.
        // A white fragment adds 1/8 per channel, so eight of them on one pixel reach full white.
        if ((parameters.debugOptions & PaintParameters::overdrawInspectorOption) != 0) {
            colorMode.srcFactor = gfx::BlendFactor::ConstantColor;
            colorMode.dstFactor = gfx::BlendFactor::One;
            colorMode.blendColor = Color(1.0f / 8, 1.0f / 8, 1.0f / 8, 0);
        }
        // Both ends of the depth range are the same z, so all the host draws lands at the layer's
        // depth whatever its own vertex depths. Depth is tested but not written.
        context.resetState({gfx::CompareFunction::LessEqual, gfx::DepthMaskType::ReadOnly, z, z}, colorMode);
        const style::CustomLayerFrameParameters frame = style::customLayerFrameParameters(parameters.state);
        callHost(layerID_, reported_, "render", [&] { host_->render(frame); });
        // Whatever the host did, and even when it failed halfway, the GL state is no longer the
        // one the context has cached.
        context.setDirtyState();
        // The host may have bound its own buffers over the global ones, so these are bound again
        // for the drawables that follow. Without a render pass there is nothing to bind them to.
        if (parameters.renderPass) {
            context.bindGlobalUniformBuffers(*parameters.renderPass);
        }
    }

private:
    std::shared_ptr<style::CustomLayerHost> host_;
    std::string layerID_;
    // This flag is separate from the local ones used around initialize, so a host that failed
    // there still gets its first render failure logged.
    bool reported_ = false;
};

} // namespace

RenderCustomLayer::RenderCustomLayer(Immutable<style::CustomLayerImpl> impl)
    : RenderLayer(std::make_shared<const EvaluatedLayer>(impl))
    , host_(impl->host) {
    if (host_) {
        bool reported = false;
        callHost(getID(), reported, "initialize", [&] { host_->initialize(); });
    }
}

RenderCustomLayer::~RenderCustomLayer() {
    if (host_) {
        bool reported = false;
        // The host's GL objects went with the lost context, so it must not try to delete them in
        // deinitialize.
        if (contextLost_) {
            callHost(getID(), reported, "contextLost", [&] { host_->contextLost(); });
        } else {
            callHost(getID(), reported, "deinitialize", [&] { host_->deinitialize(); });
        }
    }
}

void RenderCustomLayer::evaluate(const EvaluationParameters&) {
    renderPasses_ = static_cast<std::uint8_t>(RenderPass::Translucent);
}

void RenderCustomLayer::update(gfx::ShaderRegistry&, gfx::Context& context, const TransformState&,
                               const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                               UniqueChangeRequestVec& changes) {
    if (!layerGroup_) {
        if (auto group = context.createLayerGroup(layerIndex_, 1, getID())) {
            replaceLayerGroup(std::move(group), changes);
        } else {
            // Without a group the host is not swapped either; a later update tries both again.
            return;
        }
    }
    const std::shared_ptr<style::CustomLayerHost>& host = customImpl(baseImpl).host;
    const bool hostChanged = host != host_;
    if (hostChanged) {
        bool reported = false;
        if (host_ && !contextLost_) {
            callHost(getID(), reported, "deinitialize", [&] { host_->deinitialize(); });
        }
        host_ = host;
        if (host_) {
            callHost(getID(), reported, "initialize", [&] { host_->initialize(); });
        }
    }
    auto& group = static_cast<LayerGroup&>(*layerGroup_);
    // The tweaker calls the host whenever the drawable is drawn, so an unchanged host with its
    // drawable in place needs no work here.
    if (!hostChanged && group.getDrawableCount() > 0) {
        return;
    }
    // The old drawable's tweaker still holds the previous host, so it has to go even when no new
    // host follows.
    group.clearDrawables();
    if (!host_) {
        return;
    }
    std::unique_ptr<gfx::DrawableBuilder> builder = context.createDrawableBuilder(getID());
    gfx::UniqueDrawable& current = builder->getCurrentDrawable(true);
    // Moving out of the builder's slot hands the drawable to this function and then to the group.
    // It gets no geometry, since the host does the drawing.
    gfx::UniqueDrawable drawable = std::move(current);
    drawable->setIsCustom(true);
    drawable->setRenderPass(RenderPass::Translucent);
    drawable->addTweaker(std::make_shared<CustomLayerTweaker>(host_, getID()));
    group.addDrawable(std::move(drawable));
    ++statistics_.drawablesAdded;
}

} // namespace vlr
