/*
 * Turns direct calls on an observer into messages for another one: each callback passes a pointer
 * to the matching RendererObserver method, with its arguments, to delegate_, which goes through
 * mailbox_. The callbacks keep no state of their own and return nothing, so the caller learns
 * neither when nor whether the delegate handled a report. Closing the mailbox in the destructor
 * ends the forwarding.
 */
#include "renderer_observer_forwarder.hpp"

namespace QVellora {

using vlr::RendererObserver;

// The mailbox has to exist before delegate_, which is built from it.
RendererObserverForwarder::RendererObserverForwarder(RendererObserver& delegate, vlr::Scheduler& scheduler)
    : mailbox_(std::make_shared<vlr::Mailbox>(scheduler))
    , delegate_(delegate, mailbox_) {}

// Closes the mailbox explicitly because it is held by a shared pointer: releasing this reference
// alone would not end it if another holder remained.
RendererObserverForwarder::~RendererObserverForwarder() {
    mailbox_->close();
}

void RendererObserverForwarder::onInvalidate() {
    delegate_.invoke(&RendererObserver::onInvalidate);
}

// Copying an exception_ptr shares the exception it refers to, so the delegate can still rethrow it
// after the renderer's catch block has ended.
void RendererObserverForwarder::onResourceError(std::exception_ptr error) {
    delegate_.invoke(&RendererObserver::onResourceError, error);
}

void RendererObserverForwarder::onWillStartRenderingMap() {
    delegate_.invoke(&RendererObserver::onWillStartRenderingMap);
}

void RendererObserverForwarder::onWillStartRenderingFrame() {
    delegate_.invoke(&RendererObserver::onWillStartRenderingFrame);
}

void RendererObserverForwarder::onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint,
                                                          bool placementChanged) {
    // The name has three overloads, so its address is ambiguous as a template argument; the typed
    // pointer picks the one with two flags. The flags are neighbouring bools, so swapping them
    // would compile: a needsRepaint of true with a placementChanged of false would arrive the
    // other way round.
    void (RendererObserver::*method)(RenderMode, bool, bool) = &RendererObserver::onDidFinishRenderingFrame;
    delegate_.invoke(method, mode, needsRepaint, placementChanged);
}

void RendererObserverForwarder::onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint,
                                                          bool placementChanged, double encodingTime,
                                                          double renderingTime) {
    // Picks the overload with the two times. Both are doubles, so here too the compiler would not
    // notice a changed order.
    void (RendererObserver::*method)(RenderMode, bool, bool, double, double) =
        &RendererObserver::onDidFinishRenderingFrame;
    delegate_.invoke(method, mode, needsRepaint, placementChanged, encodingTime, renderingTime);
}

void RendererObserverForwarder::onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint,
                                                          bool placementChanged,
                                                          const vlr::gfx::RenderingStats& stats) {
    // Picks the overload that takes the statistics object in place of separate times.
    void (RendererObserver::*method)(RenderMode, bool, bool, const vlr::gfx::RenderingStats&) =
        &RendererObserver::onDidFinishRenderingFrame;
    delegate_.invoke(method, mode, needsRepaint, placementChanged, stats);
}

void RendererObserverForwarder::onDidFinishRenderingMap() {
    delegate_.invoke(&RendererObserver::onDidFinishRenderingMap);
}

// The callback is moved into the message and is not called here; answering is left to the
// delegate.
void RendererObserverForwarder::onStyleImageMissing(const std::string& id, std::function<void()> done) {
    delegate_.invoke(&RendererObserver::onStyleImageMissing, id, std::move(done));
}

void RendererObserverForwarder::onRemoveUnusedStyleImages(const std::vector<std::string>& ids) {
    delegate_.invoke(&RendererObserver::onRemoveUnusedStyleImages, ids);
}

// The three shader callbacks share one signature, so naming the wrong method in a copied body
// would still compile and report the wrong event.
void RendererObserverForwarder::onPreCompileShader(vlr::gfx::ShaderID shader, vlr::gfx::BackendType backend,
                                                   const std::string& defines) {
    delegate_.invoke(&RendererObserver::onPreCompileShader, shader, backend, defines);
}

void RendererObserverForwarder::onPostCompileShader(vlr::gfx::ShaderID shader, vlr::gfx::BackendType backend,
                                                    const std::string& defines) {
    delegate_.invoke(&RendererObserver::onPostCompileShader, shader, backend, defines);
}

void RendererObserverForwarder::onShaderCompileFailed(vlr::gfx::ShaderID shader,
                                                      vlr::gfx::BackendType backend,
                                                      const std::string& defines) {
    delegate_.invoke(&RendererObserver::onShaderCompileFailed, shader, backend, defines);
}

void RendererObserverForwarder::onGlyphsLoaded(const vlr::FontStack& fontStack,
                                               const vlr::GlyphRange& range) {
    delegate_.invoke(&RendererObserver::onGlyphsLoaded, fontStack, range);
}

void RendererObserverForwarder::onGlyphsError(const vlr::FontStack& fontStack, const vlr::GlyphRange& range,
                                              std::exception_ptr error) {
    delegate_.invoke(&RendererObserver::onGlyphsError, fontStack, range, error);
}

// Takes the same arguments as onGlyphsLoaded; just the method pointer tells a request from a
// completed load.
void RendererObserverForwarder::onGlyphsRequested(const vlr::FontStack& fontStack,
                                                  const vlr::GlyphRange& range) {
    delegate_.invoke(&RendererObserver::onGlyphsRequested, fontStack, range);
}

void RendererObserverForwarder::onTileAction(vlr::TileAction action, const vlr::OverscaledTileID& tileID,
                                             const std::string& sourceID) {
    delegate_.invoke(&RendererObserver::onTileAction, action, tileID, sourceID);
}

} // namespace QVellora
