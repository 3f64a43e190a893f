/*
 * Lets a test play the renderer's part: it inspects the recorded updates and can call back through
 * the stored observer, while a reset drops that observer but keeps the updates.
 */
#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/renderer/renderer_observer.hpp>

#include <memory>
#include <vector>

namespace vlr::test {

// Keeps every snapshot the map sends and the observer it installs, and renders nothing.
class RecordingFrontend : public RendererFrontend {
public:
    void reset() override {
        resets++;
        observer = nullptr;
    }
    void setObserver(RendererObserver& observer_) override { observer = &observer_; }
    void update(std::shared_ptr<UpdateParameters> parameters) override {
        updates.push_back(std::move(parameters));
    }
    SchedulerHandle getThreadPool() const override { return pool; }

    // Needs at least one recorded update, since back() on an empty vector is undefined.
    const UpdateParameters& last() const { return *updates.back(); }

    // Borrowed, so the installed observer must outlive its use here.
    RendererObserver* observer = nullptr;
    std::vector<std::shared_ptr<UpdateParameters>> updates;
    int resets = 0;
    SchedulerHandle pool;
};

} // namespace vlr::test
