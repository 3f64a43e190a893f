#include <vlr/tile/geometry_tile_render_data.hpp>

#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/tile/layout_result.hpp>

namespace vlr {

GeometryTileRenderData::GeometryTileRenderData(std::shared_ptr<LayoutResult> layoutResult,
                                               std::shared_ptr<AtlasTextures> atlasTextures)
    : TileRenderData(std::move(atlasTextures))
    , layoutResult_(std::move(layoutResult)) {}

std::optional<ImagePosition> GeometryTileRenderData::getPattern(const std::string& id) const {
    if (!layoutResult_) {
        return std::nullopt;
    }
    auto found = layoutResult_->patternPositions.find(id);
    if (found == layoutResult_->patternPositions.end()) {
        return std::nullopt;
    }
    return found->second;
}

const LayerRenderData* GeometryTileRenderData::getLayerRenderData(const style::LayerImpl& impl) const {
    if (!layoutResult_) {
        return nullptr;
    }
    auto found = layoutResult_->layerRenderData.find(impl.id);
    if (found == layoutResult_->layerRenderData.end() ||
        found->second.layerProperties->layerImpl->getTypeInfo() != impl.getTypeInfo()) {
        return nullptr;
    }
    return &found->second;
}

Bucket* GeometryTileRenderData::getBucket(const style::LayerImpl& impl) const {
    const LayerRenderData* data = getLayerRenderData(impl);
    return data ? data->bucket.get() : nullptr;
}

void GeometryTileRenderData::prepare(const ImageManager& imageManager) {
    if (!layoutResult_) {
        return;
    }
    imagePatches_.clear();
    for (ImagePositions* positions : {&layoutResult_->iconPositions, &layoutResult_->patternPositions}) {
        for (const auto& [id, version] : imageManager.getImageVersions()) {
            auto position = positions->find(id);
            if (position == positions->end() || position->second.version == version) {
                continue;
            }
            if (auto image = imageManager.findImage(id)) {
                const ImagePosition& at = position->second;
                imagePatches_.push_back({std::move(image), at.x, at.y, at.w, at.h});
                position->second.version = version;
            }
        }
    }
}

void GeometryTileRenderData::upload(gfx::UploadPass&) {
    if (!layoutResult_) {
        return;
    }
    for (auto& [layerID, entry] : layoutResult_->layerRenderData) {
        if (entry.bucket && entry.bucket->hasData() && !entry.bucket->isUploaded()) {
            entry.bucket->upload();
        }
    }
    // The patches go into the icon texture once there is an atlas to hold one.
    imagePatches_.clear();
}

} // namespace vlr
