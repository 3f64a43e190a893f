#pragma once

#include "opengl_renderer_backend.hpp"

#include <QVellora/settings.hpp>

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace vlr {
class Renderer;
class RendererObserver;
struct UpdateParameters;
} // namespace vlr

namespace QVellora {

// The render-thread half of a map: the GL backend, the engine renderer and the newest frame the
// map handed over. Made, used and destroyed on the render thread; only updateParameters comes
// from the map's thread, under the map's lock.
class MapRenderer final : public QObject {
    Q_OBJECT

public:
    MapRenderer(Settings::GLContextMode mode, const QString& localFontFamily, double pixelRatio);
    ~MapRenderer() override;

    void updateParameters(std::shared_ptr<vlr::UpdateParameters> parameters);
    void setObserver(vlr::RendererObserver* observer);
    void render();

    OpenGLRendererBackend& backend() { return backend_; }

signals:
    void needsRendering();

private:
    std::mutex parametersMutex_;
    std::shared_ptr<vlr::UpdateParameters> parameters_;
    OpenGLRendererBackend backend_;
    std::unique_ptr<vlr::Renderer> renderer_;
    vlr::RendererObserver* observer_ = nullptr;
    bool forceScheduler_ = false;
};

} // namespace QVellora
