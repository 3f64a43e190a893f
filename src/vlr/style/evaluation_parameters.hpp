#pragma once

#include <vlr/style/zoom_history.hpp>
#include <vlr/util/chrono.hpp>

namespace vlr {

// The inputs of one pass of property evaluation on the render thread.
class EvaluationParameters {
public:
    EvaluationParameters() = default;
    explicit EvaluationParameters(float zoom_)
        : zoom(zoom_) {}
    EvaluationParameters(float zoom_, TimePoint now_, ZoomHistory zoomHistory_ = {},
                         Duration defaultFadeDuration_ = Duration::zero())
        : zoom(zoom_)
        , now(now_)
        , zoomHistory(zoomHistory_)
        , defaultFadeDuration(defaultFadeDuration_) {}

    float zoom = 0.0f;
    TimePoint now{};
    ZoomHistory zoomHistory;
    Duration defaultFadeDuration = Duration::zero();
    bool zoomChanged = false;
    // The layer was added or changed this frame.
    bool layerChanged = false;
    bool crossFading = false;
};

} // namespace vlr
