#pragma once

#include <vlr/actor/scheduler.hpp>

#include <memory>

namespace vlr {

class RendererObserver;
struct UpdateParameters;

// The engine map's way to its renderer, implemented by the host that owns the render thread.
// Map thread.
class RendererFrontend {
public:
    virtual ~RendererFrontend() = default;

    // Drops the renderer's resources before the map goes away.
    virtual void reset() = 0;
    // The renderer's notifications come to the observer on the map's thread.
    virtual void setObserver(RendererObserver&) = 0;
    // The newest snapshot replaces any not yet rendered.
    virtual void update(std::shared_ptr<UpdateParameters>) = 0;
    // Where the style does its background work.
    virtual SchedulerHandle getThreadPool() const = 0;
};

} // namespace vlr
