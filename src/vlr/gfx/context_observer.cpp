/*
 * Holds the single shared do-nothing observer, created on first use.
 */
#include <vlr/gfx/context_observer.hpp>

namespace vlr::gfx {

ContextObserver& ContextObserver::nullObserver() {
    static ContextObserver observer;
    return observer;
}

} // namespace vlr::gfx
