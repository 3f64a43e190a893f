/*
 * Declares an observer that can be given to the renderer in place of the real one and that relays
 * its callbacks to it as messages. A callback that is not overridden here runs the base class's
 * version on the calling thread and does not reach the delegate, so a new report has to be added
 * both here and in the source file.
 */
#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/renderer/renderer_observer.hpp>

#include <memory>

namespace QVellora {

// Carries the renderer's reports from the render thread to the map's thread, in order, through
// a mailbox on the map thread's scheduler. Reports made after the forwarder is gone are dropped.
// The shader registry is not carried: it belongs to the render thread.
class RendererObserverForwarder final : public vlr::RendererObserver {
public:
    // Both arguments are taken by reference, and ownership of them stays with the caller.
    RendererObserverForwarder(vlr::RendererObserver& delegate, vlr::Scheduler& scheduler);
    ~RendererObserverForwarder() override;

    void onInvalidate() override;
    void onResourceError(std::exception_ptr error) override;
    void onWillStartRenderingMap() override;
    void onWillStartRenderingFrame() override;
    // The three overloads are relayed separately, each to the delegate's overload with the same
    // parameters, so the delegate sees the form that the renderer used.
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged) override;
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                   double encodingTime, double renderingTime) override;
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                   const vlr::gfx::RenderingStats& stats) override;
    void onDidFinishRenderingMap() override;
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override;
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override;
    void onPreCompileShader(vlr::gfx::ShaderID shader, vlr::gfx::BackendType backend,
                            const std::string& defines) override;
    void onPostCompileShader(vlr::gfx::ShaderID shader, vlr::gfx::BackendType backend,
                             const std::string& defines) override;
    void onShaderCompileFailed(vlr::gfx::ShaderID shader, vlr::gfx::BackendType backend,
                               const std::string& defines) override;
    void onGlyphsLoaded(const vlr::FontStack& fontStack, const vlr::GlyphRange& range) override;
    void onGlyphsError(const vlr::FontStack& fontStack, const vlr::GlyphRange& range,
                       std::exception_ptr error) override;
    void onGlyphsRequested(const vlr::FontStack& fontStack, const vlr::GlyphRange& range) override;
    void onTileAction(vlr::TileAction action, const vlr::OverscaledTileID& tileID,
                      const std::string& sourceID) override;

private:
    // Must stay declared before delegate_: members are initialised in the order of declaration,
    // and delegate_ is constructed from this pointer.
    std::shared_ptr<vlr::Mailbox> mailbox_;
    vlr::ActorRef<vlr::RendererObserver> delegate_;
};

} // namespace QVellora
