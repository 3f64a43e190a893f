/*
 * Turns the decisions of a label placement pass into opacities and tells how far their fade has
 * come. A placement takes its time, zoom and options when built, gathers decisions while the
 * layers are walked, and is then committed against the previous placement. Committing carries
 * earlier opacities on by the time elapsed, keeps symbols that left until they have faded out, and
 * then lets go of the previous placement. The fade queries read the times and the zoom adjustment
 * that these steps left behind.
 */
#include <vlr/text/placement.hpp>

#include <vlr/map/update_parameters.hpp>
#include <vlr/text/tile_placement.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace vlr {

namespace {

constexpr Duration defaultFadeDuration = std::chrono::milliseconds(300);

// Shared by all placements and incremented before it is read, so the first serial is 1.
std::atomic<std::uint64_t> placementCounter{0};

} // namespace

// The parameters must not be null. Only continuous mode uses the previous placement; the other
// modes ignore it.
std::shared_ptr<Placement> Placement::create(std::shared_ptr<const UpdateParameters> parameters,
                                             std::shared_ptr<const Placement> previous) {
    switch (parameters->mode) {
    case MapMode::Continuous:
        return std::make_shared<Placement>(std::move(parameters), std::move(previous));
    case MapMode::Static:
        return std::make_shared<StaticPlacement>(std::move(parameters));
    case MapMode::Tile:
        return std::make_shared<TilePlacement>(std::move(parameters));
    }
    return createEmpty();
}

std::uint64_t Placement::nextSerial() {
    return ++placementCounter;
}

// The default constructor is private, which std::make_shared could not reach, hence the plain new.
std::shared_ptr<Placement> Placement::createEmpty() {
    return std::shared_ptr<Placement>(new Placement());
}

// No parameters are held here, and both times stay at the clock's epoch. With no opacities either,
// the next placement finds no earlier state for its symbols.
Placement::Placement()
    : collisionIndex_(TransformState(), MapMode::Static)
    , collisionGroups_(true) {}

// The argument is moved into parameters_ first and the other members read it from there, so
// parameters_ must stay declared before them. The zoom is the base-2 logarithm of the scale: a
// scale of 8 gives zoom 3.
Placement::Placement(std::shared_ptr<const UpdateParameters> parameters,
                     std::shared_ptr<const Placement> previous)
    : parameters_(std::move(parameters))
    , collisionIndex_(parameters_->transformState, parameters_->mode)
    , transitionOptions_(parameters_->transitionOptions)
    , placementTime_(parameters_->timePoint)
    , placementZoom_(
          static_cast<float>(util::snapToInteger(std::log2(parameters_->transformState.getScale()))))
    , collisionGroups_(parameters_->crossSourceCollisions)
    , prevPlacement_(std::move(previous))
    , collisionDebug_((parameters_->debugOptions & debugCollision) != 0) {
    // A pass mostly decides the symbols the previous one did: its maps grow once.
    if (prevPlacement_) {
        placements_.reserve(prevPlacement_->placements_.size());
    }
}

void Placement::placeAllLayers(const std::vector<RenderLayer*>& layers) {
    placeLayers(layers, nullptr);
    commit();
}

void Placement::commit() {
    // Without a previous placement nothing is written and opacities_ stays empty. A second call
    // also ends here, because the first one drops the previous placement.
    if (!prevPlacement_) {
        return;
    }
    const Placement& previous = *prevPlacement_;
    // Zooming out by 1.5 levels or more since the previous placement completes a fade at once.
    prevZoomAdjustment_ = std::max((previous.placementZoom_ - placementZoom_) / 1.5f, 0.0f);
    // The share of a fade that passed between the two placements, plus the previous one's zoom
    // adjustment. With a 300 ms fade, no adjustment and 150 ms between them it is 0.5.
    const float increment = previous.fadeProgress(placementTime_);
    bool changed = false;

    // Mostly the same symbols as before; a table sized for every decision and every earlier state
    // at once would be twice as large to write into.
    opacities_.reserve(std::max(placements_.size(), previous.opacities_.size()));
    std::size_t stillPlaced = 0;
    for (const auto& [id, decision] : placements_) {
        auto found = previous.opacities_.find(id);
        if (found != previous.opacities_.end()) {
            ++stillPlaced;
            const JointOpacityState& before = found->second;
            // The step follows the direction the symbol had so far; the new decision only sets
            // where the next step goes. With an increment of 0.5, a placed symbol at 0.2 reaches
            // 0.7 even if it is now rejected, and falls from the next commit on.
            opacities_.emplace(id,
                               JointOpacityState{OpacityState::faded(before.icon, increment, decision.icon),
                                                 OpacityState::faded(before.text, increment, decision.text)});
            // Compares targets, not opacities, so a fade that merely continues does not count as a
            // change.
            changed = changed || decision.icon != before.icon.placed || decision.text != before.text.placed;
        } else {
            opacities_.emplace(id,
                               JointOpacityState{OpacityState::initial(decision.icon, decision.skipFade),
                                                 OpacityState::initial(decision.text, decision.skipFade)});
            changed = changed || decision.icon || decision.text;
        }
    }
    // Symbols that left the placement fade out from where they were until both are gone. Those
    // are the earlier states not decided again: the walk ends with the last of them.
    std::size_t left = previous.opacities_.size() - stillPlaced;
    for (auto it = previous.opacities_.begin(); left != 0 && it != previous.opacities_.end(); ++it) {
        const auto& [id, before] = *it;
        if (placements_.contains(id)) {
            continue;
        }
        --left;
        const JointOpacityState fading{OpacityState::faded(before.icon, increment, false),
                                       OpacityState::faded(before.text, increment, false)};
        // A symbol with both parts at 0 is not carried over, which ends its tracking.
        if (fading.icon.opacity != 0 || fading.text.opacity != 0) {
            opacities_.emplace(id, fading);
            changed = changed || before.icon.placed || before.text.placed;
        }
    }
    // ... and where they were put.
    auto stillShown = [&](std::uint32_t id) {
        auto found = opacities_.find(id);
        return found != opacities_.end() && !found->second.isHidden();
    };
    for (const auto& [id, offset] : previous.variableOffsets_) {
        if (!variableOffsets_.contains(id) && stillShown(id)) {
            variableOffsets_.emplace(id, offset);
        }
    }
    for (const auto& [id, orientation] : previous.placedOrientations_) {
        if (!placedOrientations_.contains(id) && stillShown(id)) {
            placedOrientations_.emplace(id, orientation);
        }
    }

    // An unchanged pass keeps the older commit time, so repeated placements do not prolong
    // hasTransitions().
    commitTime_ = changed ? placementTime_ : previous.commitTime_;
    // May free the object that the local reference points to, so it has to come last.
    prevPlacement_.reset();
}

const std::vector<PlacedSymbolRecord>& Placement::placedSymbolRecords() const {
    // Static because a reference is returned; the base class records nothing.
    static const std::vector<PlacedSymbolRecord> none;
    return none;
}

Duration Placement::fadeDuration() const {
    return transitionOptions_.duration.value_or(defaultFadeDuration);
}

float Placement::fadeProgress(TimePoint now) const {
    const Duration duration = fadeDuration();
    // Leaving early also avoids dividing by a zero duration.
    if (!transitionsEnabled() || duration < std::chrono::nanoseconds(1)) {
        return 1.0f;
    }
    // With an adjustment of 0.4, 150 ms into a 300 ms fade gives 0.9.
    return prevZoomAdjustment_ +
           std::chrono::duration<float>(now - placementTime_) / std::chrono::duration<float>(duration);
}

bool Placement::hasTransitions(TimePoint now) const {
    // Counted from the last commit that changed something, not from the last placement.
    return std::chrono::duration<float>(now - commitTime_) < std::chrono::duration<float>(fadeDuration());
}

bool Placement::isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const {
    if (!transitionsEnabled()) {
        return false;
    }
    Duration duration = maximum;
    if (!useMaximum) {
        // A configured duration shorter than the default does not shorten this window.
        const Duration base = transitionOptions_.duration
                                  ? std::max(*transitionOptions_.duration, defaultFadeDuration)
                                  : defaultFadeDuration;
        // Zooming out shortens the window: from zoom 10 to 9.25 the factor is 0.5, so 300 ms
        // become 150 ms. Past 1.5 levels it turns negative and the answer is false once the
        // placement time is reached. Zooming in leaves it at 1.
        const double factor = 1.0 - std::max((placementZoom_ - zoom) / 1.5, 0.0);
        duration = Duration(static_cast<Duration::rep>(static_cast<double>(base.count()) * factor));
    }
    return util::saturatingAdd(placementTime_, duration) > now;
}

void StaticPlacement::commit() {
    commitTime_ = placementTime_;
    opacities_.reserve(placements_.size());
    for (const auto& [id, decision] : placements_) {
        // Opacity starts at 1 only for placed parts that skip the fade. Other placed parts are
        // stored as 0 with placed set, while fadeProgress() reports 1.
        opacities_[id] = {OpacityState::initial(decision.icon, decision.skipFade),
                          OpacityState::initial(decision.text, decision.skipFade)};
    }
}

} // namespace vlr
