/*
 * Builds the graphics context on first use, through the factory of the derived backend.
 */
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/renderer_backend.hpp>

namespace vlr::gfx {

RendererBackend::RendererBackend(ContextMode contextMode)
    : id_(util::makeUniqueIdentity())
    , contextMode_(contextMode)
    , threadPool_(id_, Scheduler::getBackground()) {}

RendererBackend::~RendererBackend() {
    // Destroyed here, while the scheduler handle and the identity are still alive.
    context_.reset();
}

Context& RendererBackend::getContext() {
    std::call_once(initialized_, [this] { context_ = createContext(); });
    return *context_;
}

} // namespace vlr::gfx
