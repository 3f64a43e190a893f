#include <QVellora/vellora.hpp>

#include <vlr/storage/network_status.hpp>

namespace QVellora {

NetworkMode networkMode() {
    return vlr::NetworkStatus::get() == vlr::NetworkStatus::Status::Online ? NetworkOnline : NetworkOffline;
}

void setNetworkMode(NetworkMode mode) {
    // Only the low byte counts, as in the status itself. Going online wakes the waiting requests
    // once per transition, never when already online.
    if ((static_cast<unsigned>(mode) & 0xffU) == NetworkOffline) {
        vlr::NetworkStatus::set(vlr::NetworkStatus::Status::Offline);
    } else {
        vlr::NetworkStatus::set(vlr::NetworkStatus::Status::Online);
    }
}

} // namespace QVellora
