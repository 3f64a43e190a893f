#pragma once

#include <vlr/gfx/types.hpp>
#include <vlr/util/shelf_pack.hpp>
#include <vlr/util/size.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vlr::gfx {

class Context;
class Texture2D;

// A region reserved in a dynamic texture: the packer's bin and its rectangle, margin included.
struct TextureHandle {
    std::int32_t id = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    // Set when this reservation made the region, so that its pixels are still to be given.
    bool needsUpload = false;

    friend bool operator==(const TextureHandle&, const TextureHandle&) = default;
};

// What a region holds. Equal keys share one region, so a key names its content exactly: a glyph by
// its font stack's hash and id, an image by its id and version and whether it is laid out as a
// pattern (with a border that repeats its edges), both with the region's size.
struct GlyphRegionKey {
    std::uint64_t fontStack = 0;
    std::uint32_t glyph = 0;
    Size size;
    friend bool operator==(const GlyphRegionKey&, const GlyphRegionKey&) = default;
};
struct ImageRegionKey {
    std::string id;
    std::uint32_t version = 0;
    bool pattern = false;
    Size size;
    friend bool operator==(const ImageRegionKey&, const ImageRegionKey&) = default;
};
using TextureRegionKey = std::variant<GlyphRegionKey, ImageRegionKey>;

struct TextureRegionKeyHash {
    std::size_t operator()(const TextureRegionKey& key) const;
};

struct TextureRegionRequest {
    TextureRegionKey key;
    Size size;
};

// One texture that many tiles share, with a packer that hands out its regions and the pixels still
// to reach the GPU. Worker threads reserve and release regions while the render thread uploads,
// each under the texture's mutex; the GPU texture is made by the first upload, so nothing here
// touches GL off the render thread. Shared by the atlas and the layout results placed in it.
class DynamicTexture {
public:
    // The texture object is made at once (a backend texture makes no GL call until it is created).
    DynamicTexture(Context& context, Size size, TexturePixelType format);
    DynamicTexture(const DynamicTexture&) = delete;
    DynamicTexture& operator=(const DynamicTexture&) = delete;

    // A region of the size for the key; a known key answers its region once more, without
    // needsUpload. Empty when the texture has no room.
    std::optional<TextureHandle> reserveSize(Size size, const TextureRegionKey& key);
    // reserveSize for each request in turn, under one lock. Without `partial`, all or none: when
    // one has no room, the regions taken for the others are given back and the answer is empty.
    std::vector<std::optional<TextureHandle>> reserveSizes(const std::vector<TextureRegionRequest>& requests,
                                                           bool partial);
    // Queues the region's pixels, width × height × bytes per pixel of them, and clears needsUpload.
    void uploadImage(const std::uint8_t* pixels, TextureHandle& handle);
    // The same with pixels of exactly that length, taken over.
    void uploadImage(std::vector<std::uint8_t> pixels, TextureHandle& handle);
    // reserveSize, then uploadImage when the region is new.
    std::optional<TextureHandle> addImage(const std::uint8_t* pixels, Size size, const TextureRegionKey& key);
    // One reference of the region less; the last one frees it with its queued pixels.
    void removeTexture(const TextureHandle& handle);
    // Render thread: makes the GPU texture the first time, then writes the queued regions.
    void uploadPending();

    const std::shared_ptr<Texture2D>& getTexture() const { return texture_; }
    TexturePixelType getPixelFormat() const { return format_; }
    Size getSize() const { return size_; }
    std::size_t bytesPerPixel() const { return format_ == TexturePixelType::RGBA ? 4 : 1; }
    // Distinct regions in use.
    std::int32_t usedRegions() const;
    std::size_t pendingUploads() const;

private:
    std::optional<TextureHandle> reserveLocked(Size size, const TextureRegionKey& key);
    void removeLocked(const TextureHandle& handle);

    struct PendingUpload {
        TextureHandle handle;
        std::vector<std::uint8_t> pixels;
    };

    const std::shared_ptr<Texture2D> texture_;
    const Size size_;
    const TexturePixelType format_;
    mutable std::mutex mutex_;
    util::ShelfPack packer_;
    boost::unordered_flat_map<TextureRegionKey, std::int32_t, TextureRegionKeyHash> binOfKey_;
    boost::unordered_flat_map<std::int32_t, TextureRegionKey> keyOfBin_;
    // By bin id.
    boost::unordered_flat_map<std::int32_t, PendingUpload> pending_;
    std::int32_t usedRegions_ = 0;
    bool needsCreate_ = true;
};

std::shared_ptr<DynamicTexture> makeDynamicTexture(Context& context, Size size, TexturePixelType format);

} // namespace vlr::gfx
