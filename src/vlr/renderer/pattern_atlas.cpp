/*
 * Packs pattern images into one growing atlas and copies it to a texture. Adding a pattern
 * reserves a bin, enlarges the image if the packer grew, and marks the image as changed; the
 * upload then sends the whole image. The map from id to bin ties these steps together and lets a
 * removal clear and release the right space.
 */
#include <vlr/renderer/pattern_atlas.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/style/image.hpp>

#include <algorithm>

namespace vlr {

namespace {
constexpr std::uint32_t largestPosition = 65535;
} // namespace

PatternAtlas::PatternAtlas()
    : shelfPack_(initialSize, {true, {largestPosition, largestPosition}}) {
    patterns_.max_load_factor(1.0f);
}

PatternAtlas::~PatternAtlas() = default;

void PatternAtlas::setMaxSize(std::uint32_t side) {
    // Never below the initial size and never beyond 16 bits: 16 becomes 64, and 100000 becomes
    // 65535.
    const std::uint32_t bounded =
        std::clamp(side, std::max(initialSize.width, initialSize.height), largestPosition);
    shelfPack_.setMaxSize({bounded, bounded});
}

std::optional<ImagePosition> PatternAtlas::getPattern(const std::string& id) const {
    const auto found = patterns_.find(id);
    if (found == patterns_.end()) {
        return std::nullopt;
    }
    return found->second.position;
}

std::optional<ImagePosition> PatternAtlas::addPattern(const style::Image::Impl& image) {
    if (patterns_.contains(image.id) || !image.image.valid()) {
        return std::nullopt;
    }
    const Size size = image.image.size;
    // Two extra pixels each way make room for the border, so a 32 by 16 pattern takes 34 by 18.
    const auto bin = shelfPack_.packOne(size.width + 2, size.height + 2);
    if (!bin) {
        return std::nullopt;
    }

    // Packing may have enlarged the packer, and the first pattern finds no image at all. Old
    // pixels are copied to the same place, which keeps positions already handed out valid.
    if (!(shelfPack_.size() == atlasImage_.size)) {
        PremultipliedImage grown(shelfPack_.size());
        if (atlasImage_.valid()) {
            const Size kept{std::min(atlasImage_.size.width, grown.size.width),
                            std::min(atlasImage_.size.height, grown.size.height)};
            PremultipliedImage::copy(atlasImage_, grown, {0, 0}, {0, 0}, kept);
        }
        atlasImage_ = std::move(grown);
    }
    copyPatternWithBorder(image.image, atlasImage_, {bin->x + 1, bin->y + 1});
    dirty_ = true;

    // The position covers the bin with its border, while the pixels themselves start one further
    // in. The casts fit because the packer's sides are limited to 65535.
    const ImagePosition position = ImagePosition::of(
        static_cast<std::uint16_t>(bin->x), static_cast<std::uint16_t>(bin->y),
        static_cast<std::uint16_t>(size.width + 2), static_cast<std::uint16_t>(size.height + 2), image, 0);
    patterns_.emplace(image.id, Pattern{bin->id, position});
    return position;
}

void PatternAtlas::removePattern(const std::string& id) {
    const auto found = patterns_.find(id);
    if (found == patterns_.end()) {
        return;
    }
    // The pixels are cleared while the bin is still held, before its space can be given to another
    // pattern.
    if (const auto bin = shelfPack_.getBin(found->second.binID)) {
        PremultipliedImage::clear(atlasImage_, {bin->x, bin->y}, {bin->w, bin->h});
        shelfPack_.unref(bin->id);
    }
    patterns_.erase(found);
}

void PatternAtlas::upload(gfx::UploadPass& pass) {
    if (!atlasImage_.valid()) {
        return;
    }
    if (!atlasTexture_) {
        atlasTexture_ = pass.getContext().createTexture2D();
        atlasTexture_->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
        atlasTexture_->upload(atlasImage_.data.get(), atlasImage_.size);
    } else if (dirty_) {
        // Sends the full image with its current size, so growth of the atlas reaches the existing
        // texture as well.
        atlasTexture_->upload(atlasImage_.data.get(), atlasImage_.size);
    }
    dirty_ = false;
}

} // namespace vlr
