#pragma once

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/map/action_journal.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/map/transform.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/style/observer.hpp>
#include <vlr/style/style.hpp>

#include <memory>

namespace vlr {

class FileSource;
class RendererFrontend;

// What the engine map does its work with. It owns the transform, the style and the annotation manager,
// hears the three of them and the renderer, reports to the map observer, and turns every change
// into one immutable snapshot for the renderer frontend. Map thread.
class Map::Impl : public TransformObserver, public style::Observer, public RendererObserver {
public:
    Impl(RendererFrontend& frontend, MapObserver& observer, std::shared_ptr<FileSource> fileSource,
         const MapOptions& options);
    ~Impl() override;

    // Builds the frame snapshot and hands it to the frontend. In the still modes it sends
    // nothing unless a still image was asked for.
    void sendUpdate();

    // Answers a pending still image with the error that the map is going.
    void abandonStillImage();

    // TransformObserver
    void onCameraWillChange(MapObserver::CameraChangeMode mode) override;
    void onCameraIsChanging() override;
    void onCameraDidChange(MapObserver::CameraChangeMode mode) override;

    // style::Observer
    void onSourceChanged(style::Source& source) override;
    void onStyleLoading() override;
    void onStyleLoaded() override;
    void onUpdate() override;
    void onStyleError(std::exception_ptr error) override;
    void onResourceError(std::exception_ptr error) override;
    void onSpriteLoaded(const std::optional<style::Sprite>& sprite) override;
    void onSpriteError(const std::optional<style::Sprite>& sprite, std::exception_ptr error) override;
    void onSpriteRequested(const std::optional<style::Sprite>& sprite) override;

    // RendererObserver
    void onInvalidate() override;
    void onWillStartRenderingMap() override;
    void onWillStartRenderingFrame() override;
    using RendererObserver::onDidFinishRenderingFrame;
    void onDidFinishRenderingFrame(RendererObserver::RenderMode mode, bool needsRepaint,
                                   bool placementChanged, const gfx::RenderingStats& stats) override;
    void onDidFinishRenderingMap() override;
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override;
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override;
    void onRegisterShaders(gfx::ShaderRegistry& registry) override;
    void onPreCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                            const std::string& defines) override;
    void onPostCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                             const std::string& defines) override;
    void onShaderCompileFailed(gfx::ShaderID shader, gfx::BackendType backend,
                               const std::string& defines) override;
    void onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) override;
    void onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                       std::exception_ptr error) override;
    void onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) override;
    void onTileAction(TileAction action, const OverscaledTileID& tileID,
                      const std::string& sourceID) override;

private:
    friend class Map;

    bool isStill() const { return mode_ != MapMode::Continuous; }

    // The observer first, then the journal with the same arguments.
    template <typename Call> void report(Call&& call) {
        call(observer_);
        if (journal_) {
            call(journal_->observer());
        }
    }

    // First, so that it goes last: it records the whole teardown.
    std::unique_ptr<util::ActionJournal> journal_;
    MapObserver& observer_;
    RendererFrontend& frontend_;
    Transform transform_;
    const MapMode mode_;
    const float pixelRatio_;
    const bool crossSourceCollisions_;
    const MapDebugOptions debugOptions_ = 0;
    std::shared_ptr<FileSource> fileSource_;
    std::unique_ptr<style::Style> style_;
    AnnotationManager annotationManager_;
    // Set by the first camera operation or the first style camera applied; never cleared.
    bool cameraMutated_ = false;
    const uint8_t parentPrefetchDepth_ = 4;
    // From a style's load until the first full map render after it.
    bool loading_ = false;
    bool renderedFully_ = false;
    std::unique_ptr<StillImageCallback> stillImageRequest_;
    const double detailMinRadius_ = 3.0;
    const double detailScale_ = 1.0;
    const double detailPitchThreshold_ = 1.0471975511965976;
    const double tileZoomShift_ = 0.0;
};

} // namespace vlr
