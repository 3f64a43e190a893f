/*
 * Maps engine callbacks onto the values of one enum and sends them through mapChanged, so a
 * listener can follow camera, loading and rendering from a single signal. Two callbacks send more:
 * a failed load adds its reason, and a source change first gathers the attribution text again
 * through the owner's style. The handlers keep nothing between calls.
 */
#include "map_observer.hpp"

#include "map_p.hpp"

#include <vlr/style/source.hpp>
#include <vlr/style/style.hpp>

#include <algorithm>

namespace QVellora {

MapObserver::MapObserver(MapPrivate* owner)
    : owner_(owner) {}

MapObserver::~MapObserver() = default;

void MapObserver::onCameraWillChange(CameraChangeMode mode) {
    emit mapChanged(mode == CameraChangeMode::Animated ? Map::ChangeCameraStartingAnimated
                                                       : Map::ChangeCameraStarting);
}

void MapObserver::onCameraIsChanging() {
    emit mapChanged(Map::ChangeCameraMoving);
}

void MapObserver::onCameraDidChange(CameraChangeMode mode) {
    emit mapChanged(mode == CameraChangeMode::Animated ? Map::ChangeCameraSettledAnimated
                                                       : Map::ChangeCameraSettled);
}

void MapObserver::onWillStartLoadingMap() {
    emit mapChanged(Map::ChangeMapLoadStarting);
}

void MapObserver::onDidFinishLoadingMap() {
    emit mapChanged(Map::ChangeMapLoadFinished);
}

void MapObserver::onDidFailLoadingMap(vlr::MapLoadFailure failure, const std::string& message) {
    emit mapChanged(Map::ChangeMapLoadFailed);
    // The number is capped before the cast: a failure above OtherFailure arrives as OtherFailure,
    // a lower one keeps its value.
    const auto code = std::min<std::uint32_t>(static_cast<std::uint32_t>(failure), Map::OtherFailure);
    emit mapLoadingFailed(static_cast<Map::MapLoadingFailure>(code), QString::fromStdString(message));
}

void MapObserver::onWillStartRenderingFrame() {
    emit mapChanged(Map::ChangeFrameStarting);
}

void MapObserver::onDidFinishRenderingFrame(const RenderFrameStatus& status) {
    // Only Partial counts as unfinished; every other mode is reported as complete.
    emit mapChanged(status.mode != RenderMode::Partial ? Map::ChangeFrameFinishedComplete
                                                       : Map::ChangeFrameFinished);
}

void MapObserver::onWillStartRenderingMap() {
    emit mapChanged(Map::ChangeMapRenderStarting);
}

void MapObserver::onDidFinishRenderingMap(RenderMode mode) {
    emit mapChanged(mode != RenderMode::Partial ? Map::ChangeMapRenderFinishedComplete
                                                : Map::ChangeMapRenderFinished);
}

void MapObserver::onDidFinishLoadingStyle() {
    emit mapChanged(Map::ChangeStyleLoaded);
}

// The changed source itself is not read, because the result depends on the whole set. With
// attributions of 10, 25 and 25 characters the second one wins; with none, an empty string goes
// out. The text is emitted on every call, even when it is the same as before.
void MapObserver::onSourceChanged(vlr::style::Source&) {
    // The longest attribution stands for the map; of equal ones the first source's.
    std::string best;
    for (auto* source : owner_->engineMap().getStyle().getSources()) {
        const auto attribution = source->getAttribution();
        if (attribution && attribution->size() > best.size()) {
            best = *attribution;
        }
    }
    emit copyrightsChanged(QString::fromStdString(best));
    emit mapChanged(Map::ChangeSourceChanged);
}

} // namespace QVellora
