/*
 * Packs the glyph bitmaps, icons and patterns of tiles into shared textures and answers where each
 * one landed. Both upload methods run the same course: they turn the usable inputs into two
 * parallel lists, entries and requests, let place() pick one texture for the whole list, then walk
 * the reservations by the same index to write pixels where needed and record handles and
 * positions. The handles must come back through removeTextures(), which drops a texture once its
 * last region is gone. Methods that touch the texture list take the mutex, while place() and
 * placeholder() count on it being held.
 */
#include <vlr/gfx/dynamic_texture_atlas.hpp>

#include <vlr/util/event.hpp>
#include <vlr/util/image.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <string>

namespace vlr::gfx {

namespace {

// Every region keeps two pixels of margin around what it holds: one is the position's padding, the
// other keeps linear sampling at the padding from reading the neighbour.
constexpr std::uint32_t margin = 2;

// 0 becomes 2048 and anything above 65535 is cut to it: 4096 stays 4096, 100000 becomes 65535. The
// narrowing casts to 16-bit positions in the upload methods rely on this bound.
std::uint32_t boundedTextureSize(std::uint32_t maxTextureSize) {
    constexpr std::uint32_t leastGuaranteed = 2048;
    constexpr std::uint32_t largestPosition = 65535;
    return std::min(maxTextureSize == 0 ? leastGuaranteed : maxTextureSize, largestPosition);
}

// A side beyond the largest texture asks for one pixel more than any texture has, so the packer
// refuses it, and the margin's sum cannot wrap.
Size regionSize(Size content, std::uint32_t maxTextureSize) {
    // With a limit of 2048, a side of 20 becomes 24 and a side of 3000 becomes 2049. A side of
    // 2046 passes the test but becomes 2050, which is too large for the texture as well.
    const auto side = [&](std::uint32_t value) {
        return value > maxTextureSize ? maxTextureSize + 1 : value + 2 * margin;
    };
    return {side(content.width), side(content.height)};
}

// The image at the margin of a region of its own size; a pattern with its border.
PremultipliedImage imageRegion(const PremultipliedImage& image, Size region, bool pattern) {
    // The region is the image's size plus 4 on each axis, as regionSize() asked for, so starting
    // at {2, 2} leaves the same two pixels free on the right and bottom.
    PremultipliedImage buffer(region);
    if (pattern) {
        copyPatternWithBorder(image, buffer, {margin, margin});
    } else {
        PremultipliedImage::copy(image, buffer, {0, 0}, {margin, margin}, image.size);
    }
    return buffer;
}

} // namespace

DynamicTextureAtlas::DynamicTextureAtlas(Context& context, std::uint32_t maxTextureSize)
    : context_(context)
    , maxTextureSize_(boundedTextureSize(maxTextureSize)) {}

// Hands out a copy of the list, so the caller can walk it without the mutex while workers add or
// drop textures; the shared pointers keep the listed ones alive meanwhile.
std::vector<std::shared_ptr<DynamicTexture>> DynamicTextureAtlas::getTextures() const {
    std::lock_guard lock(mutex_);
    return dynamicTextures_;
}

// Made on first use for each format and then kept, so a tile with nothing to place still gets a
// texture. It is not put in dynamicTextures_, so place() never offers its space to others. The
// returned reference stays good because the nodes of a std::map do not move.
const std::shared_ptr<DynamicTexture>& DynamicTextureAtlas::placeholder(TexturePixelType format) {
    std::shared_ptr<DynamicTexture>& texture = placeholders_[format];
    if (!texture) {
        texture = makeDynamicTexture(context_, {1, 1}, format);
        const std::uint8_t transparent[4] = {0, 0, 0, 0};
        const TextureRegionKey key = format == TexturePixelType::RGBA
                                         ? TextureRegionKey{ImageRegionKey{{}, 0, false, {1, 1}}}
                                         : TextureRegionKey{GlyphRegionKey{0, 0, {1, 1}}};
        texture->addImage(transparent, {1, 1}, key);
    }
    return texture;
}

std::pair<std::shared_ptr<DynamicTexture>, DynamicTextureAtlas::Reservation>
DynamicTextureAtlas::place(const std::vector<TextureRegionRequest>& requests, TexturePixelType format,
                           const char* what) {
    for (const auto& texture : dynamicTextures_) {
        if (texture->getPixelFormat() != format) {
            continue;
        }
        // A reservation as long as the request list means the whole set fitted; any other length
        // sends the search on to the next texture.
        if (Reservation reserved = texture->reserveSizes(requests, false);
            reserved.size() == requests.size()) {
            return {texture, std::move(reserved)};
        }
    }
    // With a limit of 3000 the sides tried are 512, 1024, 2048 and 3000; with a limit of 256, just
    // 256. The min makes the last step land exactly on the limit, which is what ends the loop. A
    // texture that proves too small is not added to the list.
    for (std::uint32_t side = std::min(firstTextureSize, maxTextureSize_);;
         side = std::min(side * 2, maxTextureSize_)) {
        auto texture = makeDynamicTexture(context_, {side, side}, format);
        if (Reservation reserved = texture->reserveSizes(requests, false);
            reserved.size() == requests.size()) {
            dynamicTextures_.push_back(texture);
            return {texture, std::move(reserved)};
        }
        if (side == maxTextureSize_) {
            break;
        }
    }

    // Not even the largest texture holds them all: it takes what fits, the rest stays without.
    auto texture = makeDynamicTexture(context_, {maxTextureSize_, maxTextureSize_}, format);
    // Passing true accepts a partial fit: the result keeps a slot for each request, empty where
    // there was no room, so callers can still index it alongside their entries.
    Reservation reserved = texture->reserveSizes(requests, true);
    const auto left = std::count(reserved.begin(), reserved.end(), std::nullopt);
    if (!reportedOverflow_) {
        reportedOverflow_ = true;
        Log::Warning(Event::General, "The texture atlas has no room for " + std::to_string(left) + " " +
                                         what + " of a tile in " + std::to_string(maxTextureSize_) + " x " +
                                         std::to_string(maxTextureSize_) + " pixels; they are not drawn");
    }
    // A texture that took nothing stays out of the list, but the caller still gets it together
    // with the empty slots.
    if (texture->usedRegions() > 0) {
        dynamicTextures_.push_back(texture);
    }
    return {texture, std::move(reserved)};
}

GlyphAtlas DynamicTextureAtlas::uploadGlyphs(const GlyphMap& glyphs) {
    std::lock_guard lock(mutex_);
    GlyphAtlas result;
    if (glyphs.empty()) {
        result.dynamicTexture = placeholder(TexturePixelType::Alpha);
        return result;
    }

    struct Entry {
        std::uint64_t fontStack;
        GlyphID id;
        const Glyph* glyph;
    };
    std::size_t count = 0;
    for (const auto& [fontStack, stackGlyphs] : glyphs) {
        count += stackGlyphs.size();
    }
    // entries[i] and requests[i] describe the same glyph, so both must be filled together and a
    // skipped glyph enters neither. The glyph pointers lead into the map passed in, which outlives
    // these lists.
    std::vector<Entry> entries;
    std::vector<TextureRegionRequest> requests;
    entries.reserve(count);
    requests.reserve(count);
    for (const auto& [fontStack, stackGlyphs] : glyphs) {
        for (const auto& [id, glyph] : stackGlyphs) {
            // Ids the ranges do not hold have no glyph; blank ones (spaces) no bitmap.
            if (!glyph || !*glyph || !(*glyph)->bitmap.valid()) {
                continue;
            }
            const Size size = regionSize((*glyph)->bitmap.size, maxTextureSize_);
            entries.push_back({fontStack, id, glyph->get()});
            requests.push_back({GlyphRegionKey{fontStack, id, size}, size});
        }
    }

    auto [texture, reserved] = place(requests, TexturePixelType::Alpha, "glyphs");
    result.dynamicTexture = texture;
    result.textureHandles.reserve(entries.size());
    GlyphPositionMap* positions = nullptr;
    std::uint64_t positionsOf = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!reserved[i]) {
            continue;
        }
        TextureHandle& handle = *reserved[i];
        const Entry& entry = entries[i];
        const AlphaImage& bitmap = entry.glyph->bitmap;
        // A glyph whose region already holds its pixels skips the copy, yet its handle is recorded
        // below all the same, since this tile must give back its own hold on the region.
        if (handle.needsUpload) {
            // The bitmap at the margin of a zeroed region.
            std::vector<std::uint8_t> pixels(std::size_t{handle.w} * handle.h);
            for (std::uint32_t row = 0; row < bitmap.size.height; ++row) {
                // A 10 x 12 bitmap has a 14 x 16 region: row 0 starts at byte 2 * 14 + 2 = 30 and
                // row 1 at 44. The rows are copied one by one because the two widths differ.
                std::copy_n(bitmap.data.get() + std::size_t{row} * bitmap.size.width, bitmap.size.width,
                            pixels.data() + (std::size_t{row} + margin) * handle.w + margin);
            }
            texture->uploadImage(std::move(pixels), handle);
        }
        result.textureHandles.push_back(handle);
        // The glyphs of one stack come in a run, so its position map is looked up again just when
        // the stack changes. The position covers the bitmap and one pixel of padding: a region at
        // x 0, 14 wide, gives x 1 and width 12 for a 10 pixel bitmap.
        if (!positions || positionsOf != entry.fontStack) {
            positions = &result.glyphPositions[entry.fontStack];
            positionsOf = entry.fontStack;
        }
        // The entries come in the order of their ids.
        positions->emplace_hint(
            positions->end(), entry.id,
            GlyphPosition{static_cast<std::uint16_t>(handle.x + 1), static_cast<std::uint16_t>(handle.y + 1),
                          static_cast<std::uint16_t>(handle.w - 2), static_cast<std::uint16_t>(handle.h - 2),
                          entry.glyph->metrics});
    }
    return result;
}

ImageAtlas DynamicTextureAtlas::uploadIconsAndPatterns(const ImageMap& icons, const ImageMap& patterns,
                                                       const ImageVersionMap& versions) {
    std::lock_guard lock(mutex_);
    ImageAtlas result;
    if (icons.empty() && patterns.empty()) {
        result.dynamicTexture = placeholder(TexturePixelType::RGBA);
        return result;
    }

    struct Entry {
        const std::string* id;
        const style::Image::Impl* image;
        std::uint32_t version;
        bool pattern;
    };
    std::vector<Entry> entries;
    std::vector<TextureRegionRequest> requests;
    entries.reserve(icons.size() + patterns.size());
    requests.reserve(icons.size() + patterns.size());
    const auto add = [&](const ImageMap& images, bool pattern) {
        for (const auto& [id, image] : images) {
            if (!image || !image->image.valid()) {
                continue;
            }
            const auto version = versions.find(id);
            // An image without a recorded version counts as version 0, both in the region key and
            // in its position.
            const std::uint32_t v = version == versions.end() ? 0 : version->second;
            const Size size = regionSize(image->image.size, maxTextureSize_);
            entries.push_back({&id, image.get(), v, pattern});
            // The pattern flag is part of the key because a pattern is written with a border and
            // an icon is not, so the two uses of one image must not share a region.
            requests.push_back({ImageRegionKey{id, v, pattern, size}, size});
        }
    };
    add(icons, false);
    add(patterns, true);

    auto [texture, reserved] = place(requests, TexturePixelType::RGBA, "icons and patterns");
    result.dynamicTexture = texture;
    result.textureHandles.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!reserved[i]) {
            continue;
        }
        TextureHandle& handle = *reserved[i];
        const Entry& entry = entries[i];
        if (handle.needsUpload) {
            const PremultipliedImage buffer =
                imageRegion(entry.image->image, {handle.w, handle.h}, entry.pattern);
            texture->uploadImage(buffer.data.get(), handle);
        }
        // An id given both as icon and as pattern has two entries and ends up in both maps, each
        // with its own rectangle.
        result.textureHandles.push_back(handle);
        (entry.pattern ? result.patternPositions : result.iconPositions)
            .insert_or_assign(*entry.id, ImagePosition::of(static_cast<std::uint16_t>(handle.x + 1),
                                                           static_cast<std::uint16_t>(handle.y + 1),
                                                           static_cast<std::uint16_t>(handle.w - 2),
                                                           static_cast<std::uint16_t>(handle.h - 2),
                                                           *entry.image, entry.version));
    }
    return result;
}

void DynamicTextureAtlas::removeTextures(const std::vector<TextureHandle>& handles,
                                         const std::shared_ptr<DynamicTexture>& texture) {
    if (!texture) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (const TextureHandle& handle : handles) {
        texture->removeTexture(handle);
    }
    // Tested after the whole batch is released. For a placeholder the erase finds nothing, and a
    // texture that does leave the list lives on while a tile still points to it.
    if (texture->usedRegions() == 0) {
        std::erase(dynamicTextures_, texture);
    }
}

} // namespace vlr::gfx
