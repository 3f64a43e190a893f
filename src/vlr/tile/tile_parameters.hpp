#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

class AnnotationManager;
class FileSource;
class GlyphManager;
class ImageManager;
class TransformState;

namespace gfx {
class DynamicTextureAtlas;
}

// What a render source hands to every tile it makes; the orchestrator builds
// it once per frame.
struct TileParameters {
    float pixelRatio;
    // Bit 16 gives geometry tiles their first show-collision-boxes flag.
    std::uint32_t debugOptions;
    const TransformState& transformState;
    std::shared_ptr<FileSource> fileSource;
    MapMode mode;
    util::WeakPtr<AnnotationManager> annotationManager;
    std::shared_ptr<ImageManager> imageManager;
    std::shared_ptr<GlyphManager> glyphManager;
    std::uint8_t parentPrefetchDepth;
    // Where workers run and where released data is freed.
    SchedulerHandle threadPool;
    double detailMinRadius;
    double detailScale;
    double detailPitchThreshold;
    double tileZoomShift;
    // May be absent: workers then place no glyph, icon or pattern images.
    std::shared_ptr<gfx::DynamicTextureAtlas> dynamicTextureAtlas;
    // The largest texture side the GPU takes, 0 when unknown: raster tiles whose image would not
    // fit are refused as tile errors instead of failing to upload.
    std::uint32_t maxTextureSize = 0;
};

} // namespace vlr
