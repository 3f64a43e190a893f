/*
 * Supplies the one shared do-nothing observer, built on first use.
 */
#include <vlr/renderer/renderer_observer.hpp>

namespace vlr {

RendererObserver& RendererObserver::null() {
    static RendererObserver observer;
    return observer;
}

} // namespace vlr
