#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

namespace vlr {

AnnotationManager::AnnotationManager(style::Style& style)
    : style_(style) {}

AnnotationManager::~AnnotationManager() {
    // A render-side call holding a guard finishes before the members go.
    weakFactory_.invalidateWeakPtrs();
}

void AnnotationManager::updateStyle() {
    // No annotation adds a source, layer or icon yet.
}

void AnnotationManager::updateData() {
    std::lock_guard lock(mutex_);
    dirty_ = false;
}

std::unique_ptr<GeometryTileData> AnnotationManager::getTileData(const CanonicalTileID&) {
    return nullptr;
}

} // namespace vlr
