#pragma once

#include <vlr/style/transition_options.hpp>
#include <vlr/text/collision_index.hpp>
#include <vlr/util/chrono.hpp>

#include <memory>
#include <vector>

namespace vlr {

class RenderLayer;
class TransformState;
struct UpdateParameters;

// One label placement pass and how far its fade has come. Layers have no labels yet, so a pass
// places nothing; the fade arithmetic is what the orchestrator schedules passes by.
// Render thread; shared by the orchestrator's holder and the render tree.
class Placement {
public:
    // Chosen by the map mode; continuous maps fade from the previous placement.
    static std::shared_ptr<Placement> create(std::shared_ptr<const UpdateParameters> parameters,
                                             std::shared_ptr<const Placement> previous = nullptr);
    // What the orchestrator holds before its first pass.
    static std::shared_ptr<Placement> createEmpty();

    Placement(std::shared_ptr<const UpdateParameters> parameters, std::shared_ptr<const Placement> previous);
    virtual ~Placement() = default;

    void placeAllLayers(const std::vector<RenderLayer*>& layers);
    void setCollectPlacedSymbols(bool collect) { collectPlacedSymbols_ = collect; }
    void updateLayerOpacities(const RenderLayer&, const TransformState&, bool /*updateOpacities*/) const {}

    // Not clamped: past 1 once the fade is over.
    float fadeProgress(TimePoint now) const;
    bool hasTransitions(TimePoint now) const;
    bool transitionsEnabled() const { return transitionOptions_.placementFade; }
    // Whether a placement made at placementTime is still recent enough to keep at zoom.
    bool isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const;

    TimePoint getCommitTime() const { return commitTime_; }
    TimePoint getPlacementTime() const { return placementTime_; }
    float getPlacementZoom() const { return placementZoom_; }
    float getPrevZoomAdjustment() const { return prevZoomAdjustment_; }

private:
    Placement();
    void commit();
    Duration fadeDuration() const;

    std::shared_ptr<const UpdateParameters> parameters_;
    std::unique_ptr<CollisionIndex> collisionIndex_;
    style::TransitionOptions transitionOptions_;
    TimePoint commitTime_{};
    TimePoint placementTime_{};
    float placementZoom_ = 0;
    float prevZoomAdjustment_ = 0;
    std::shared_ptr<const Placement> prevPlacement_;
    bool collectPlacedSymbols_ = false;
};

// The current placement of the render orchestrator.
class PlacementHolder {
public:
    PlacementHolder()
        : placement_(Placement::createEmpty()) {}

    const std::shared_ptr<const Placement>& get() const { return placement_; }
    void set(std::shared_ptr<const Placement> placement) { placement_ = std::move(placement); }
    bool isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const {
        return placement_->isStillFading(now, maximum, useMaximum, zoom);
    }

private:
    std::shared_ptr<const Placement> placement_;
};

} // namespace vlr
