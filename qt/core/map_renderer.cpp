#include "map_renderer.hpp"

#include "scheduler.hpp"

#include <vlr/gfx/backend_scope.hpp>
#include <vlr/renderer/renderer.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/util/logging.hpp>

#include <QThreadStorage>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace QVellora {

namespace {

// Decided by the first map renderer of a thread: whether the thread lacked an engine scheduler
// and so drains the Qt-signal scheduler after each frame.
QThreadStorage<bool>& threadUsesScheduler() {
    static QThreadStorage<bool> storage;
    return storage;
}

std::optional<std::string> fontFamily(const QString& family) {
    if (family.isEmpty()) {
        return std::nullopt;
    }
    return family.toStdString();
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception type";
    }
}

} // namespace

MapRenderer::MapRenderer(Settings::GLContextMode mode, const QString& localFontFamily, double pixelRatio)
    : backend_(mode)
    , renderer_(std::make_unique<vlr::Renderer>(backend_, static_cast<float>(pixelRatio),
                                                fontFamily(localFontFamily))) {
    auto& decided = threadUsesScheduler();
    if (!decided.hasLocalData()) {
        decided.setLocalData(vlr::Scheduler::getCurrent(false) == nullptr);
    }
    forceScheduler_ = decided.localData();
    if (forceScheduler_) {
        auto scheduler = Scheduler::current();
        if (vlr::Scheduler::getCurrent(false) == nullptr) {
            vlr::Scheduler::setCurrent(scheduler.get());
        }
        connect(scheduler.get(), &Scheduler::needsProcessing, this, &MapRenderer::needsRendering);
    }
}

MapRenderer::~MapRenderer() {
    renderer_.reset();
}

void MapRenderer::updateParameters(std::shared_ptr<vlr::UpdateParameters> parameters) {
    std::lock_guard lock(parametersMutex_);
    parameters_ = std::move(parameters);
}

void MapRenderer::setObserver(vlr::RendererObserver* observer) {
    observer_ = observer;
    renderer_->setObserver(observer);
}

void MapRenderer::render() {
    std::shared_ptr<vlr::UpdateParameters> parameters;
    {
        std::lock_guard lock(parametersMutex_);
        if (!parameters_) {
            return;
        }
        parameters = parameters_;
    }
    vlr::gfx::BackendScope scope(backend_, vlr::gfx::BackendScope::ScopeType::AlreadyActive);
    try {
        renderer_->render(parameters);
    } catch (...) {
        // Nothing may leave the render thread: Qt Quick's would end the process. The map hears it
        // as a resource error, so that a still image waiting for this frame ends with the text.
        const auto error = std::current_exception();
        vlr::Log::Error(vlr::Event::Render, "Frame skipped: " + describe(error));
        if (observer_ != nullptr) {
            observer_->onResourceError(error);
        }
    }
    if (forceScheduler_) {
        Scheduler::current()->processEvents();
    }
}

} // namespace QVellora
