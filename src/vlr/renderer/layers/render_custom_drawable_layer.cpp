/*
 * Lets a host object supply the drawables of a map layer, and stands between that host and the
 * frame so its exceptions do not escape. The constructor initializes the host, each update passes
 * it a drawing interface over the layer group, and the destructor deinitializes it. The impl may
 * come to hold another host between updates, so update compares the two and swaps before it draws.
 * All host calls go through one wrapper, which shares a single flag to keep the log to one message
 * per host.
 */
#include <vlr/renderer/layers/render_custom_drawable_layer.hpp>

#include <vlr/gfx/layer_group.hpp>
#include <vlr/renderer/layers/custom_drawable_layer_interface.hpp>
#include <vlr/util/logging.hpp>

#include <exception>
#include <string>
#include <utility>

namespace vlr {

namespace {

// The cast is unchecked, so the impl passed in must belong to a custom-drawable layer.
const style::CustomDrawableLayerImpl& drawableImpl(const Immutable<style::Layer::Impl>& impl) {
    return static_cast<const style::CustomDrawableLayerImpl&>(*impl);
}

// The host may throw: the call is then skipped for this frame and the frame goes on.
template <class Call>
void callHost(const std::string& layerID, bool& reported, const char* what, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        if (!reported) {
            reported = true;
            Log::Error(Event::Render,
                       "Custom drawable layer " + layerID + ": " + what + " failed: " + e.what());
        }
    } catch (...) {
        if (!reported) {
            reported = true;
            Log::Error(Event::Render, "Custom drawable layer " + layerID + ": " + what + " failed");
        }
    }
}

} // namespace

RenderCustomDrawableLayer::RenderCustomDrawableLayer(Immutable<style::CustomDrawableLayerImpl> impl)
    : RenderLayer(std::make_shared<const EvaluatedCustomDrawableLayer>(impl))
    , host_(impl->host) {
    if (host_) {
        callHost(getID(), reported_, "initialize", [&] { host_->initialize(); });
    }
}

RenderCustomDrawableLayer::~RenderCustomDrawableLayer() {
    if (host_) {
        callHost(getID(), reported_, "deinitialize", [&] { host_->deinitialize(); });
    }
}

void RenderCustomDrawableLayer::evaluate(const EvaluationParameters&) {
    renderPasses_ = static_cast<std::uint8_t>(RenderPass::Translucent);
}

void RenderCustomDrawableLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context,
                                       const TransformState& state,
                                       const std::shared_ptr<UpdateParameters>& updateParameters,
                                       const RenderTree& renderTree, UniqueChangeRequestVec& changes) {
    // The impl names the wanted host, while host_ is the one already initialized. Deinitializing
    // must go to host_, before the assignment below drops it.
    const std::shared_ptr<style::CustomDrawableLayerHost>& host = drawableImpl(baseImpl).host;
    if (host != host_) {
        if (host_) {
            callHost(getID(), reported_, "deinitialize", [&] { host_->deinitialize(); });
        }
        // What the old host drew is not the new one's to keep.
        if (layerGroup_) {
            statistics_.drawablesRemoved += layerGroup_->clearDrawables();
        }
        host_ = host;
        // Without this reset, a failure of the old host would silence the first one of the new
        // host.
        reported_ = false;
        if (host_) {
            callHost(getID(), reported_, "initialize", [&] { host_->initialize(); });
        }
    }
    if (!host_) {
        return;
    }
    // The interface lives on the stack for this call alone, so a host must not hold on to it after
    // its update returns.
    CustomDrawableLayerInterface drawing(*this, layerGroup_, shaders, context, state, updateParameters,
                                         renderTree, changes);
    callHost(getID(), reported_, "update", [&] { host_->update(drawing); });
}

} // namespace vlr
