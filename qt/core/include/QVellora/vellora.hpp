#pragma once

#include <QVellora/export_core.hpp>

namespace QVellora {

enum NetworkMode {
    NetworkOnline = 0,
    NetworkOffline = 1,
};

// Process-wide; any thread. Going offline refuses new network requests; coming back online
// wakes the requests that wait for the network.
VELLORA_CORE_EXPORT NetworkMode networkMode();
VELLORA_CORE_EXPORT void setNetworkMode(NetworkMode mode);

} // namespace QVellora
