#include <vlr/text/placement.hpp>

#include <vlr/map/update_parameters.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vlr {

namespace {

constexpr Duration defaultFadeDuration = std::chrono::milliseconds(300);

} // namespace

std::shared_ptr<Placement> Placement::create(std::shared_ptr<const UpdateParameters> parameters,
                                             std::shared_ptr<const Placement> previous) {
    switch (parameters->mode) {
    case MapMode::Continuous:
        return std::make_shared<Placement>(std::move(parameters), std::move(previous));
    case MapMode::Static:
    case MapMode::Tile:
        return std::make_shared<Placement>(std::move(parameters), nullptr);
    }
    return createEmpty();
}

std::shared_ptr<Placement> Placement::createEmpty() {
    return std::shared_ptr<Placement>(new Placement());
}

Placement::Placement() = default;

Placement::Placement(std::shared_ptr<const UpdateParameters> parameters,
                     std::shared_ptr<const Placement> previous)
    : parameters_(std::move(parameters))
    , collisionIndex_(std::make_unique<CollisionIndex>(parameters_->transformState, parameters_->mode))
    , transitionOptions_(parameters_->transitionOptions)
    , placementTime_(parameters_->timePoint)
    , placementZoom_(
          static_cast<float>(util::snapToInteger(std::log2(parameters_->transformState.getScale()))))
    , prevPlacement_(std::move(previous)) {}

void Placement::placeAllLayers(const std::vector<RenderLayer*>&) {
    // No layer carries labels yet; the pass only commits.
    commit();
}

void Placement::commit() {
    if (!prevPlacement_) {
        return;
    }
    prevZoomAdjustment_ = std::max((prevPlacement_->placementZoom_ - placementZoom_) / 1.5f, 0.0f);
    // Nothing is placed, so nothing changed what is shown.
    commitTime_ = prevPlacement_->commitTime_;
    // Only the previous placement's own fade is needed; older ones are not kept alive.
    prevPlacement_.reset();
}

Duration Placement::fadeDuration() const {
    return transitionOptions_.duration.value_or(defaultFadeDuration);
}

float Placement::fadeProgress(TimePoint now) const {
    const Duration duration = fadeDuration();
    if (!transitionsEnabled() || duration < std::chrono::nanoseconds(1)) {
        return 1.0f;
    }
    return prevZoomAdjustment_ +
           std::chrono::duration<float>(now - placementTime_) / std::chrono::duration<float>(duration);
}

bool Placement::hasTransitions(TimePoint now) const {
    return std::chrono::duration<float>(now - commitTime_) < std::chrono::duration<float>(fadeDuration());
}

bool Placement::isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const {
    if (!transitionsEnabled()) {
        return false;
    }
    Duration duration = maximum;
    if (!useMaximum) {
        const Duration base = transitionOptions_.duration
                                  ? std::max(*transitionOptions_.duration, defaultFadeDuration)
                                  : defaultFadeDuration;
        const double factor = 1.0 - std::max((placementZoom_ - zoom) / 1.5, 0.0);
        duration = Duration(static_cast<Duration::rep>(static_cast<double>(base.count()) * factor));
    }
    return util::saturatingAdd(placementTime_, duration) > now;
}

} // namespace vlr
