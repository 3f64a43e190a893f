/*
 * Turns the time since the last integer zoom crossing into image scales and a mix factor.
 */
#include <vlr/renderer/crossfade.hpp>

#include <vlr/style/evaluation_parameters.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vlr {

CrossfadeParameters crossfadeParameters(const EvaluationParameters& parameters) {
    const float z = parameters.zoom;
    const float fraction = z - std::floor(z);
    const float duration = std::chrono::duration<float>(parameters.defaultFadeDuration).count();
    float progress = 1.0f;
    // A zero duration counts as a finished fade and avoids the division.
    if (duration != 0.0f) {
        const float elapsed =
            std::chrono::duration<float>(parameters.now - parameters.zoomHistory.lastIntegerZoomTime).count();
        progress = std::min(1.0f, elapsed / duration);
    }
    // Halfway through, zoom 5.25 gives 0.625 coming from 5, but 0.875 coming from 6.
    if (z > parameters.zoomHistory.lastIntegerZoom) {
        return {2.0f, 1.0f, fraction + (1.0f - fraction) * progress};
    }
    return {0.5f, 1.0f, 1.0f - (1.0f - progress) * fraction};
}

} // namespace vlr
