/*
 * Keeps the renderer's state between frames behind the public class, so that users of its header
 * need none of the types included here. The same object watches the graphics context, so shader
 * compile events arrive where the renderer's own observer is held. The backend and the observer
 * are borrowed, while the orchestrator, the static data and a share in the texture atlas belong to
 * it.
 */
#pragma once

#include <vlr/gfx/context_observer.hpp>
#include <vlr/renderer/render_orchestrator.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/renderer.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vlr {

class RenderTree;

namespace gfx {
class DynamicTextureAtlas;
} // namespace gfx

class Renderer::Impl final : public gfx::ContextObserver {
public:
    Impl(gfx::RendererBackend& backend, float pixelRatio, std::optional<std::string> localFontFamily);
    ~Impl() override;

    gfx::RendererBackend& backend() { return backend_; }
    RenderOrchestrator& orchestrator() { return orchestrator_; }
    void setObserver(RendererObserver* observer);
    void render(const std::shared_ptr<UpdateParameters>& parameters);

    void onPreCompileShader(std::uint32_t id, gfx::BackendType type, const std::string& defines) override;
    void onPostCompileShader(std::uint32_t id, gfx::BackendType type, const std::string& defines) override;
    void onShaderCompileFailed(std::uint32_t id, gfx::BackendType type, const std::string& defines) override;

private:
    enum class FrameState : std::uint32_t { Initial = 0, Partial = 1, Full = 2 };

    void renderFrame(RenderTree& tree, const std::shared_ptr<UpdateParameters>& parameters);

    // Members are destroyed in reverse order, so the atlas and the static data are released before
    // the orchestrator.
    RenderOrchestrator orchestrator_;
    gfx::RendererBackend& backend_;
    // A plain pointer that owns nothing.
    RendererObserver* observer_;
    const float pixelRatio_;
    std::unique_ptr<RenderStaticData> staticData_;
    // Made by the first frame and anew whenever a style starts loading.
    std::shared_ptr<gfx::DynamicTextureAtlas> textureAtlas_;
    bool lastStyleLoaded_ = false;
    FrameState frameState_ = FrameState::Initial;
    std::uint64_t frameCount_ = 0;
};

} // namespace vlr
