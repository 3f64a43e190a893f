/*
 * Gives the render layers their view of one tile's layout result and keeps the tile's icon texture
 * in step with the image manager. prepare() compares the version of each placed image with the
 * manager's and queues a patch where they differ; upload() sends the buckets and atlas textures
 * up, then writes the queued patches over the icon texture and empties the queue. A patch
 * therefore reaches the texture only if prepare() ran before upload(). Without a layout result the
 * lookups answer nothing and both steps return at once.
 */
#include <vlr/tile/geometry_tile_render_data.hpp>

#include <vlr/gfx/dynamic_texture.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/tile/layout_result.hpp>

namespace vlr {

namespace {

// An image replaced in place goes over its old pixels, and a pattern over its border too. One of
// another size (the region cannot hold it) waits for the tile's next layout.
void writePatch(gfx::Texture2D& texture, const GeometryTileRenderData::ImagePatch& patch) {
    const PremultipliedImage& image = patch.image->image;
    // The region counts one pixel of padding on each side, so a 16x16 image fits an 18x18 region
    // and no other.
    if (!image.valid() || image.size.width + 2 != patch.w || image.size.height + 2 != patch.h) {
        return;
    }
    if (!patch.pattern) {
        // Starts one pixel inside the region, at 11 for a region at 10, so the padding keeps its
        // pixels.
        texture.uploadSubRegion(image.data.get(), image.size, patch.x + 1, patch.y + 1);
        return;
    }
    // Built at the region's full size with the image at (1, 1), so border and pixels go up
    // together from the region's own corner.
    PremultipliedImage padded({patch.w, patch.h});
    copyPatternWithBorder(image, padded, {1, 1});
    texture.uploadSubRegion(padded.data.get(), padded.size, patch.x, patch.y);
}

} // namespace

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
    // An entry under the same id but of another layer type holds a bucket this layer cannot draw,
    // so it counts as missing.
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
    const ImageVersionMap versions = imageManager.getImageVersions();
    for (ImagePositions* positions : {&layoutResult_->iconPositions, &layoutResult_->patternPositions}) {
        const bool pattern = positions == &layoutResult_->patternPositions;
        for (const auto& [id, version] : versions) {
            auto position = positions->find(id);
            if (position == positions->end() || position->second.version == version) {
                continue;
            }
            if (auto image = imageManager.findImage(id)) {
                const ImagePosition& at = position->second;
                imagePatches_.push_back({std::move(image), at.x, at.y, at.w, at.h, pattern});
                // Recorded at queuing, so version 2 over a placed version 1 is queued once. An
                // image that writePatch() turns down for its size is not queued again until its
                // version changes.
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
    if (!atlasTextures_) {
        imagePatches_.clear();
        return;
    }
    if (const auto& glyphs = layoutResult_->glyphTexture) {
        glyphs->uploadPending();
        atlasTextures_->glyph = glyphs->getTexture();
    }
    if (const auto& images = layoutResult_->imageTexture) {
        images->uploadPending();
        atlasTextures_->icon = images->getTexture();
    }
    // Patches follow uploadPending(), or the layout's older pixels would overwrite the newer
    // image.
    if (atlasTextures_->icon) {
        for (const ImagePatch& patch : imagePatches_) {
            writePatch(*atlasTextures_->icon, patch);
        }
    }
    imagePatches_.clear();
}

} // namespace vlr
