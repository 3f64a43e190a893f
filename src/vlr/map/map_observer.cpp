/*
 * Lends out one shared observer that ignores notifications, built on first use.
 */
#include <vlr/map/map_observer.hpp>

namespace vlr {

MapObserver& MapObserver::null() {
    static MapObserver observer;
    return observer;
}

} // namespace vlr
