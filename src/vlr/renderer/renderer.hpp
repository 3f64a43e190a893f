#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vlr {

class RendererObserver;
struct UpdateParameters;

namespace gfx {
class RendererBackend;
} // namespace gfx

// The entry of the render side: turns each update of the map into a drawn frame. Render thread,
// inside a backend scope the caller entered; owned by the host's map renderer.
class Renderer {
public:
    class Impl;

    Renderer(gfx::RendererBackend& backend, float pixelRatio,
             std::optional<std::string> localFontFamily = std::nullopt);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // None puts the observer that hears nothing back.
    void setObserver(RendererObserver* observer);
    // Draws nothing for a still image that is not fully loaded yet.
    void render(const std::shared_ptr<UpdateParameters>& parameters);

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
