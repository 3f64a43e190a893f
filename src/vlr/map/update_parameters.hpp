#pragma once

#include <vlr/map/mode.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

class AnnotationManager;
class FileSource;
struct FontFace;
using FontFaces = std::vector<FontFace>;

// Everything the renderer needs for one frame, taken on the map's thread. Shared with the render
// thread and never changed once built; the lists are the style's own immutable ones.
struct UpdateParameters {
    const bool styleLoaded;
    const MapMode mode;
    const float pixelRatio;
    const MapDebugOptions debugOptions;
    // The largest time point in the still modes, so that every transition is complete.
    const TimePoint timePoint;
    const TransformState transformState;

    const std::string glyphURL;
    // Null when the style has none.
    const std::shared_ptr<const FontFaces> fontFiles;
    // At least one sprite, and all of them loaded.
    const bool spriteLoaded;
    const style::TransitionOptions transitionOptions;
    const Immutable<style::Light::Impl> light;
    const Immutable<std::vector<Immutable<style::Image::Impl>>> images;
    const Immutable<std::vector<Immutable<style::Source::Impl>>> sources;
    // In drawing order.
    const Immutable<std::vector<Immutable<style::Layer::Impl>>> layers;

    // Lock before use: the manager lives on the map's thread.
    const util::WeakPtr<AnnotationManager> annotationManager;
    const std::shared_ptr<FileSource> fileSource;

    // Zoom levels below the ideal one at which tile pyramids also cover the view.
    const uint8_t parentPrefetchDepth;
    const bool stillImageRequest;
    const bool crossSourceCollisions;

    // Level of detail of the tile cover: at pitches up to the threshold no coarser tiles are
    // used; beyond it farther tiles may come from lower zooms, by the radius (in tiles) and the
    // distance scale.
    const double detailMinRadius;
    const double detailScale;
    const double detailPitchThreshold;
    // Added to the camera zoom before the ideal tile zoom is chosen.
    const double tileZoomShift;
};

} // namespace vlr
