#pragma once

#include <vlr/map/map_observer.hpp>

namespace vlr {

// What the transform reports of each camera change: will-change, is-changing once per animation
// frame, did-change. Map thread.
class TransformObserver {
public:
    virtual ~TransformObserver() = default;

    virtual void onCameraWillChange(MapObserver::CameraChangeMode) {}
    virtual void onCameraIsChanging() {}
    virtual void onCameraDidChange(MapObserver::CameraChangeMode) {}
};

// Ignores every call; for transforms that only compute.
class NullTransformObserver : public TransformObserver {
public:
    static NullTransformObserver& instance();
};

} // namespace vlr
