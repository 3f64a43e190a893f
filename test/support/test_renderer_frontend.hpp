#pragma once

#include <vlr/gfx/backend_scope.hpp>
#include <vlr/gfx/renderer_backend.hpp>
#include <vlr/renderer/renderer.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/renderer/renderer_observer.hpp>

#include <memory>
#include <utility>

namespace vlr::test {

// Renders an engine map without the Qt map API: keeps the newest update and hands it to a
// renderer on the calling thread when the test asks for a frame. One thread only.
class TestRendererFrontend final : public RendererFrontend {
public:
    TestRendererFrontend(gfx::RendererBackend& backend, float pixelRatio = 1.0f)
        : backend_(backend)
        , renderer_(std::make_unique<Renderer>(backend, pixelRatio)) {}

    void reset() override { renderer_.reset(); }
    void setObserver(RendererObserver& observer) override {
        if (renderer_) {
            renderer_->setObserver(&observer);
        }
    }
    void update(std::shared_ptr<UpdateParameters> parameters) override { pending_ = std::move(parameters); }
    SchedulerHandle getThreadPool() const override { return backend_.getThreadPool(); }

    // Renders the newest update once; false when there was none.
    bool render() {
        if (!renderer_ || !pending_) {
            return false;
        }
        const gfx::BackendScope scope(backend_);
        renderer_->render(pending_);
        pending_.reset();
        return true;
    }
    bool hasPendingUpdate() const { return pending_ != nullptr; }
    Renderer* getRenderer() const { return renderer_.get(); }

private:
    gfx::RendererBackend& backend_;
    std::unique_ptr<Renderer> renderer_;
    std::shared_ptr<UpdateParameters> pending_;
};

} // namespace vlr::test
