#pragma once

#include <vlr/util/tile_id.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <memory>
#include <mutex>

namespace vlr {

class GeometryTileData;

namespace style {
class Style;
} // namespace style

// The map's annotations and the style source that serves them. It holds none yet: every tile
// it is asked for is empty and a new style gets nothing from it.
//
// Map thread, except updateData and getTileData, which the render thread calls through the
// weak pointer that the update parameters carry.
class AnnotationManager {
public:
    explicit AnnotationManager(style::Style& style);
    ~AnnotationManager();

    AnnotationManager(const AnnotationManager&) = delete;
    AnnotationManager& operator=(const AnnotationManager&) = delete;

    // Puts the annotations' source, layers and icons into a newly loaded style.
    void updateStyle();

    // Rebuilds the data of the annotation tiles when the annotations changed. Render thread.
    void updateData();

    // Null while the manager holds no annotation. The caller holds the mutex.
    std::unique_ptr<GeometryTileData> getTileData(const CanonicalTileID& tileID);

    util::WeakPtr<AnnotationManager> makeWeakPtr() { return weakFactory_.makeWeakPtr(); }

private:
    style::Style& style_;
    std::mutex mutex_;
    bool dirty_ = false;
    // Last, so that it is invalidated before anything else goes.
    util::WeakPtrFactory<AnnotationManager> weakFactory_{this};
};

} // namespace vlr
