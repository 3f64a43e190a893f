/*
 * Joins the transform, the style and the renderer frontend to the application's observer. The
 * constructor registers this object with all three; their events arrive in the callbacks below,
 * which pass them on through report() or react to them. Whatever calls for a new picture ends in
 * sendUpdate(), which steps the camera transitions and hands the frontend a snapshot. The finished
 * frame comes back through onDidFinishRenderingFrame(), which in continuous mode sends the next
 * update while something still moves, and in the still modes answers the pending request. At most
 * one such request exists, and it is taken out of its member before it is called.
 */
#include <vlr/map/map_impl.hpp>

#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/style/style_impl.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>

#include <chrono>
#include <stdexcept>

namespace vlr {

namespace {

// Checked before anything holds on to the implementation: a frontend must never keep an
// observer that was never made.
const MapOptions& checkedSize(const MapOptions& options) {
    if (options.size().isEmpty()) {
        throw std::runtime_error("failed to resize: size is empty");
    }
    return options;
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// style is built from fileSource_ and pixelRatio_, and the annotation manager from *style_, so the
// declarations must keep those dependencies in order.
Map::Impl::Impl(RendererFrontend& frontend, MapObserver& observer, std::shared_ptr<FileSource> fileSource,
                const MapOptions& options)
    : observer_(observer)
    , frontend_(frontend)
    , transform_(*this, checkedSize(options).constrainMode(), options.viewportMode())
    , mode_(options.mapMode())
    , pixelRatio_(options.pixelRatio())
    , crossSourceCollisions_(options.crossSourceCollisions())
    , fileSource_(std::move(fileSource))
    , style_(std::make_unique<style::Style>(fileSource_, frontend.getThreadPool(), pixelRatio_))
    , annotationManager_(*style_) {
    transform_.setNorthOrientation(options.northOrientation());
    // Registered in the body, when all members exist, since the style and the frontend may call
    // back into this object from then on.
    style_->setObserver(this);
    frontend_.setObserver(*this);
    transform_.resize(options.size());
}

Map::Impl::~Impl() {
    // The frontend is reset first, while the members that earlier updates drew on are still alive.
    frontend_.reset();
    // A host waiting for its still image would wait for ever.
    abandonStillImage();
}

void Map::Impl::abandonStillImage() {
    if (stillImageRequest_) {
        // Moving the request out leaves the member null before the callback runs. A second call,
        // made from the callback or later by the destructor, then finds nothing to answer, and the
        // local variable keeps the function alive while it runs.
        auto request = std::move(stillImageRequest_);
        (*request)(std::make_exception_ptr(
            std::runtime_error("The map was destroyed before its still image was rendered")));
    }
}

void Map::Impl::sendUpdate() {
    TimePoint timePoint;
    if (isStill()) {
        // Nobody is waiting for a picture, so the transitions are not stepped either.
        if (!stillImageRequest_) {
            return;
        }
        // Every transition and fade is complete in a still image.
        timePoint = TimePoint::max();
    } else {
        timePoint = std::chrono::steady_clock::now();
    }
    // Must come before getState() below, so that the snapshot holds the camera as it is at
    // timePoint. The same timePoint goes into the parameters, which keeps camera and style
    // transitions on one clock reading.
    transform_.updateTransitions(timePoint);

    const style::Style::Impl& style = style_->impl();
    // The values are matched to the fields by position, so a new field has to be added at the same
    // place here and in UpdateParameters. Neighbours of similar type would swap without a compiler
    // error.
    auto parameters = std::make_shared<UpdateParameters>(UpdateParameters{
        style.isLoaded(),
        mode_,
        pixelRatio_,
        debugOptions_,
        timePoint,
        transform_.getState(),
        style.glyphURL,
        style.fontFaces,
        style.isSpritesLoaded(),
        style.transitionOptions,
        style.getLightImpl(),
        style.getImageImpls(),
        style.getSourceImpls(),
        style.getLayerImpls(),
        annotationManager_.makeWeakPtr(),
        fileSource_,
        parentPrefetchDepth_,
        stillImageRequest_ != nullptr,
        crossSourceCollisions_,
        detailMinRadius_,
        detailScale_,
        detailPitchThreshold_,
        tileZoomShift_,
    });
    frontend_.update(std::move(parameters));
}

// TransformObserver

void Map::Impl::onCameraWillChange(MapObserver::CameraChangeMode mode) {
    report([&](MapObserver& observer) { observer.onCameraWillChange(mode); });
}

// No update is sent from the camera events. The Map method that started the change sends one
// afterwards, and running transitions are stepped inside sendUpdate() itself, which an update from
// here could enter again.
void Map::Impl::onCameraIsChanging() {
    report([&](MapObserver& observer) { observer.onCameraIsChanging(); });
}

void Map::Impl::onCameraDidChange(MapObserver::CameraChangeMode mode) {
    report([&](MapObserver& observer) { observer.onCameraDidChange(mode); });
}

// style::Observer

void Map::Impl::onSourceChanged(style::Source& source) {
    report([&](MapObserver& observer) { observer.onSourceChanged(source); });
}

void Map::Impl::onStyleLoading() {
    // Stays set until onDidFinishRenderingMap() clears it, which ties the end of loading to the
    // first finished rendering after this point.
    loading_ = true;
    report([&](MapObserver& observer) { observer.onWillStartLoadingMap(); });
}

void Map::Impl::onStyleLoaded() {
    if (!cameraMutated_) {
        const CameraOptions styleCamera = style_->getDefaultCamera();
        // Only these four fields are taken over, so the style's camera brings neither padding nor
        // an anchor.
        CameraOptions camera;
        camera.center = styleCamera.center;
        camera.zoom = styleCamera.zoom;
        camera.bearing = styleCamera.bearing;
        camera.pitch = styleCamera.pitch;
        // The default camera counts as a camera change too, so a second style loaded later leaves
        // the view where it is.
        cameraMutated_ = true;
        transform_.jumpTo(camera);
    }
    // Always: a style that has nothing to fetch sends no later update, and the renderer would
    // never learn that it finished loading.
    sendUpdate();
    // A style of its own may already hold a layer under the annotations' ids: that style draws no
    // annotations, but it still loads.
    try {
        annotationManager_.updateStyle();
    } catch (const std::exception& e) {
        Log::Error(Event::Style, std::string("Failed to add the annotations to the style: ") + e.what());
    }
    report([&](MapObserver& observer) { observer.onDidFinishLoadingStyle(); });
}

void Map::Impl::onUpdate() {
    sendUpdate();
}

void Map::Impl::onStyleError(std::exception_ptr error) {
    MapLoadFailure failure = MapLoadFailure::OtherFailure;
    std::string message = "unknown error";
    // Rethrowing a null exception_ptr is undefined behaviour, so this case is reported first, with
    // the default failure and message.
    if (!error) {
        report([&](MapObserver& observer) { observer.onDidFailLoadingMap(failure, message); });
        return;
    }
    try {
        // Rethrowing recovers the type of the error. Handlers are tried from top to bottom, so the
        // one for std::exception has to stay below the three specific ones, or it would catch
        // whatever derives from it and report OtherFailure.
        std::rethrow_exception(error);
    } catch (const util::StyleParseException& e) {
        failure = MapLoadFailure::StyleParseFailure;
        message = e.what();
    } catch (const util::StyleLoadException& e) {
        failure = MapLoadFailure::StyleLoadFailure;
        message = e.what();
    } catch (const util::NotFoundException& e) {
        failure = MapLoadFailure::NotFoundFailure;
        message = e.what();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        // Only the standard family is expected; anything else still fails the load.
    }
    report([&](MapObserver& observer) { observer.onDidFailLoadingMap(failure, message); });
}

void Map::Impl::onResourceError(std::exception_ptr error) {
    // The first error ends the request; later ones for the same image find the member null and are
    // dropped. In continuous mode this callback does nothing.
    if (isStill() && stillImageRequest_) {
        auto request = std::move(stillImageRequest_);
        (*request)(error);
    }
}

void Map::Impl::onSpriteLoaded(const std::optional<style::Sprite>& sprite) {
    report([&](MapObserver& observer) { observer.onSpriteLoaded(sprite); });
}

void Map::Impl::onSpriteError(const std::optional<style::Sprite>& sprite, std::exception_ptr error) {
    report([&](MapObserver& observer) { observer.onSpriteError(sprite, error); });
}

void Map::Impl::onSpriteRequested(const std::optional<style::Sprite>& sprite) {
    report([&](MapObserver& observer) { observer.onSpriteRequested(sprite); });
}

// RendererObserver

void Map::Impl::onInvalidate() {
    sendUpdate();
}

void Map::Impl::onWillStartRenderingMap() {
    // In the still modes the caller hears the outcome through the request's callback, so frame
    // events are not passed on.
    if (!isStill()) {
        report([&](MapObserver& observer) { observer.onWillStartRenderingMap(); });
    }
}

void Map::Impl::onWillStartRenderingFrame() {
    if (!isStill()) {
        report([&](MapObserver& observer) { observer.onWillStartRenderingFrame(); });
    }
}

void Map::Impl::onDidFinishRenderingFrame(RendererObserver::RenderMode mode, bool needsRepaint,
                                          bool placementChanged, const gfx::RenderingStats& stats) {
    // Recorded before the modes part ways, because isFullyLoaded() reads it in all of them.
    renderedFully_ = mode == RendererObserver::RenderMode::Full;

    if (isStill()) {
        // A partial frame leaves the request pending, so updates still get through sendUpdate()
        // until a frame has all its data.
        if (stillImageRequest_ && renderedFully_) {
            auto request = std::move(stillImageRequest_);
            (*request)(nullptr);
        }
        return;
    }

    const MapObserver::RenderFrameStatus status{renderedFully_ ? MapObserver::RenderMode::Full
                                                               : MapObserver::RenderMode::Partial,
                                                needsRepaint, placementChanged, stats};
    report([&](MapObserver& observer) { observer.onDidFinishRenderingFrame(status); });
    // This keeps an animation running: each finished frame asks for the next, and sendUpdate()
    // moves the camera on. Idle is reported when nothing moves and the frame was full; after a
    // partial frame with no repaint due, neither happens, and the next update comes from another
    // event such as onInvalidate().
    if (needsRepaint || transform_.inTransition()) {
        sendUpdate();
    } else if (renderedFully_) {
        report([&](MapObserver& observer) { observer.onDidBecomeIdle(); });
    }
}

void Map::Impl::onDidFinishRenderingMap() {
    // Without this check, later completions of the same style would be announced as newly loaded
    // maps.
    if (isStill() || !loading_) {
        return;
    }
    report([&](MapObserver& observer) { observer.onDidFinishRenderingMap(MapObserver::RenderMode::Full); });
    // The observer may have begun loading another style meanwhile.
    if (loading_) {
        // Cleared before the report, so that if the observer starts another style in the callback,
        // the flag set by onStyleLoading() is not overwritten.
        loading_ = false;
        report([&](MapObserver& observer) { observer.onDidFinishLoadingMap(); });
    }
}

void Map::Impl::onStyleImageMissing(const std::string& id, std::function<void()> done) {
    // The image may have been added since the renderer missed it, and then the observer need not
    // be asked.
    if (!style_->getImage(id)) {
        report([&](MapObserver& observer) { observer.onStyleImageMissing(id); });
    }
    if (done) {
        // Called after the observer has had its chance to add the image, and also when it added
        // none, so that whoever waits on it can go on. The update that follows carries the style's
        // current images to the renderer.
        done();
    }
    sendUpdate();
}

void Map::Impl::onRemoveUnusedStyleImages(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        // Asked directly rather than through report(), because the answer decides whether the
        // image goes; an image the observer wants to keep is skipped.
        if (observer_.onCanRemoveUnusedStyleImage(id)) {
            style_->impl().mutated = true;
            style_->removeImage(id);
        }
    }
}

// From here to the end the events are passed on in the still modes too, and none of them leads to
// an update.
void Map::Impl::onRegisterShaders(gfx::ShaderRegistry& registry) {
    report([&](MapObserver& observer) { observer.onRegisterShaders(registry); });
}

void Map::Impl::onPreCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                                   const std::string& defines) {
    report([&](MapObserver& observer) { observer.onPreCompileShader(shader, backend, defines); });
}

void Map::Impl::onPostCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                                    const std::string& defines) {
    report([&](MapObserver& observer) { observer.onPostCompileShader(shader, backend, defines); });
}

void Map::Impl::onShaderCompileFailed(gfx::ShaderID shader, gfx::BackendType backend,
                                      const std::string& defines) {
    report([&](MapObserver& observer) { observer.onShaderCompileFailed(shader, backend, defines); });
}

void Map::Impl::onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) {
    report([&](MapObserver& observer) { observer.onGlyphsLoaded(fontStack, range); });
}

// Like onSpriteError(), this informs the observer without reporting a failed load or ending a
// pending still image.
void Map::Impl::onGlyphsError(const FontStack& fontStack, const GlyphRange& range, std::exception_ptr error) {
    report([&](MapObserver& observer) { observer.onGlyphsError(fontStack, range, error); });
}

void Map::Impl::onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) {
    report([&](MapObserver& observer) { observer.onGlyphsRequested(fontStack, range); });
}

void Map::Impl::onTileAction(TileAction action, const OverscaledTileID& tileID, const std::string& sourceID) {
    report([&](MapObserver& observer) { observer.onTileAction(action, tileID, sourceID); });
}

} // namespace vlr
