#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/util/image.hpp>
#include <vlr/util/shelf_pack.hpp>
#include <vlr/util/size.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vlr {

namespace gfx {
class Texture2D;
class UploadPass;
} // namespace gfx

// The patterns of backgrounds packed into one image, each once, with a one-pixel border that
// repeats its opposite edge so that it repeats without a seam. The image grows with the packer, up
// to the largest texture the backend takes; a pattern beyond that gets no position. Freed space is
// taken again. Render thread; owned by the render orchestrator.
class PatternAtlas {
public:
    static constexpr Size initialSize{64, 64};

    PatternAtlas();
    PatternAtlas(const PatternAtlas&) = delete;
    PatternAtlas& operator=(const PatternAtlas&) = delete;
    ~PatternAtlas();

    // The largest side the backend takes; positions are 16-bit, so never more than 65535.
    void setMaxSize(std::uint32_t side);

    std::optional<ImagePosition> getPattern(const std::string& id) const;
    // Empty when the id is there already, when the image has no pixels or when there is no room.
    std::optional<ImagePosition> addPattern(const style::Image::Impl& image);
    // Clears the pattern's pixels and frees its space; an unknown id is ignored. The cleared pixels
    // reach the texture with the next upload that something else causes.
    void removePattern(const std::string& id);
    // Makes the texture the first time there are pixels, and writes the image whenever it changed.
    void upload(gfx::UploadPass& pass);

    // The packer's size, which the shaders divide by; the image's once a pattern was added.
    Size getPixelSize() const { return shelfPack_.size(); }
    bool isEmpty() const { return patterns_.empty(); }
    const PremultipliedImage& getAtlasImage() const { return atlasImage_; }
    const std::shared_ptr<gfx::Texture2D>& getAtlasTexture() const { return atlasTexture_; }

private:
    struct Pattern {
        std::int32_t binID;
        ImagePosition position;
    };

    util::ShelfPack shelfPack_;
    boost::unordered_flat_map<std::string, Pattern> patterns_;
    PremultipliedImage atlasImage_;
    std::shared_ptr<gfx::Texture2D> atlasTexture_;
    bool dirty_ = true;
};

} // namespace vlr
