#pragma once

#include <vlr/gfx/atlas_textures.hpp>
#include <vlr/gfx/image_position.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {

class Bucket;
class ImageManager;
struct LayerRenderData;

namespace gfx {
class UploadPass;
} // namespace gfx

namespace style {
class LayerImpl;
}

// The render side's view of a tile's data, made by the tile for its render tile. The base has no
// data: no pattern, no render data, no bucket, nothing to upload or prepare.
class TileRenderData {
public:
    explicit TileRenderData(std::shared_ptr<AtlasTextures> atlasTextures = nullptr)
        : atlasTextures_(std::move(atlasTextures)) {}
    TileRenderData(const TileRenderData&) = delete;
    TileRenderData& operator=(const TileRenderData&) = delete;
    virtual ~TileRenderData() = default;

    virtual std::optional<ImagePosition> getPattern(const std::string& /*id*/) const { return std::nullopt; }
    // Null unless the entry was made for a layer of the same type.
    virtual const LayerRenderData* getLayerRenderData(const style::LayerImpl& /*impl*/) const {
        return nullptr;
    }
    virtual Bucket* getBucket(const style::LayerImpl& /*impl*/) const { return nullptr; }
    virtual void upload(gfx::UploadPass& /*pass*/) {}
    // Before the frame's upload: what of the image manager's images changed since they were placed.
    virtual void prepare(const ImageManager& /*imageManager*/) {}

    const std::shared_ptr<AtlasTextures>& getAtlasTextures() const { return atlasTextures_; }

protected:
    std::shared_ptr<AtlasTextures> atlasTextures_;
};

} // namespace vlr
