/*
 * Shares one texture among many keyed regions, counting references through the packer. A
 * reservation finds or makes a region, an upload only queues its pixels, and uploadPending later
 * writes the queue to the texture on the render thread. Two maps, from key to bin and from bin to
 * key, are kept as inverses and list just the regions still referenced. The public methods take
 * the mutex and the Locked ones expect it held; it is not recursive, so a method holding it must
 * not call a public one that locks.
 */
#include <vlr/gfx/dynamic_texture.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/texture2d.hpp>

#include <boost/container_hash/hash.hpp>

#include <utility>

namespace vlr::gfx {

std::size_t TextureRegionKeyHash::operator()(const TextureRegionKey& key) const {
    // Starting from the variant's index makes the kind of key part of the hash.
    std::size_t seed = key.index();
    std::visit(
        [&](const auto& k) {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, GlyphRegionKey>) {
                boost::hash_combine(seed, k.fontStack);
                boost::hash_combine(seed, k.glyph);
            } else {
                boost::hash_combine(seed, k.id);
                boost::hash_combine(seed, k.version);
                boost::hash_combine(seed, k.pattern);
            }
            boost::hash_combine(seed, k.size.width);
            boost::hash_combine(seed, k.size.height);
        },
        key);
    return seed;
}

DynamicTexture::DynamicTexture(Context& context, Size size, TexturePixelType format)
    : texture_(context.createTexture2D())
    , size_(size)
    , format_(format)
    , packer_(size) {
    // Only describes the texture; its creation waits for uploadPending.
    texture_->setSize(size);
    texture_->setFormat(format, TextureChannelDataType::UnsignedByte);
    texture_->setSamplerConfiguration(
        {TextureFilterType::Linear, TextureWrapType::Clamp, TextureWrapType::Clamp});
}

std::optional<TextureHandle> DynamicTexture::reserveSize(Size size, const TextureRegionKey& key) {
    std::lock_guard lock(mutex_);
    return reserveLocked(size, key);
}

std::vector<std::optional<TextureHandle>>
DynamicTexture::reserveSizes(const std::vector<TextureRegionRequest>& requests, bool partial) {
    // Held over the whole batch, so no other thread can take room between two requests or see a
    // batch that is then rolled back.
    std::lock_guard lock(mutex_);
    std::vector<std::optional<TextureHandle>> reserved;
    reserved.reserve(requests.size());
    for (const TextureRegionRequest& request : requests) {
        std::optional<TextureHandle> handle = reserveLocked(request.size, request.key);
        if (!handle && !partial) {
            // Every earlier entry holds a value here, since without partial the first failure ends
            // the loop. Giving back a region that was already known only drops the reference this
            // call added.
            for (const auto& taken : reserved) {
                removeLocked(*taken);
            }
            return {};
        }
        // With partial, a failed request leaves an empty entry, so results keep the positions of
        // their requests.
        reserved.push_back(handle);
    }
    return reserved;
}

std::optional<TextureHandle> DynamicTexture::reserveLocked(Size size, const TextureRegionKey& key) {
    const auto known = binOfKey_.find(key);
    // A known key passes its bin id, so the packer adds a reference to that bin instead of placing
    // a new one.
    std::optional<util::ShelfPack::Bin> bin = known != binOfKey_.end()
                                                  ? packer_.packOne(size.width, size.height, known->second)
                                                  : packer_.packOne(size.width, size.height);
    if (!bin) {
        return std::nullopt;
    }
    // A count of 1 means this call made the region; a second reservation of the same key sees 2
    // and gets a handle that needs no upload.
    const bool created = bin->refCount == 1;
    if (created) {
        ++usedRegions_;
        binOfKey_.emplace(key, bin->id);
        keyOfBin_.emplace(bin->id, key);
    }
    // The packer's area never passes the texture's, which the atlas keeps within 16 bits.
    return TextureHandle{bin->id,
                         static_cast<std::uint16_t>(bin->x),
                         static_cast<std::uint16_t>(bin->y),
                         static_cast<std::uint16_t>(bin->w),
                         static_cast<std::uint16_t>(bin->h),
                         created};
}

void DynamicTexture::uploadImage(const std::uint8_t* pixels, TextureHandle& handle) {
    // The pointer must cover the full region: 10 by 5 is 200 bytes in RGBA and 50 in a one-byte
    // format. Widening the first factor makes the product a size_t.
    const std::size_t length = std::size_t{handle.w} * handle.h * bytesPerPixel();
    uploadImage(std::vector<std::uint8_t>(pixels, pixels + length), handle);
}

void DynamicTexture::uploadImage(std::vector<std::uint8_t> pixels, TextureHandle& handle) {
    // The upload reads the region's size of them.
    pixels.resize(std::size_t{handle.w} * handle.h * bytesPerPixel());
    std::lock_guard lock(mutex_);
    // Pixels queued again for the same bin before an upload replace the earlier ones.
    pending_.insert_or_assign(handle.id, PendingUpload{handle, std::move(pixels)});
    handle.needsUpload = false;
}

std::optional<TextureHandle> DynamicTexture::addImage(const std::uint8_t* pixels, Size size,
                                                      const TextureRegionKey& key) {
    std::optional<TextureHandle> handle = reserveSize(size, key);
    // A known key returns without its pixels being read. The lock is already released here, as
    // uploadImage takes it itself.
    if (handle && handle->needsUpload) {
        uploadImage(pixels, *handle);
    }
    return handle;
}

void DynamicTexture::removeTexture(const TextureHandle& handle) {
    std::lock_guard lock(mutex_);
    removeLocked(handle);
}

void DynamicTexture::removeLocked(const TextureHandle& handle) {
    // An unknown bin is ignored, and a region reserved three times survives the first two
    // removals.
    if (!packer_.getBin(handle.id) || packer_.unref(handle.id) > 0) {
        return;
    }
    --usedRegions_;
    // Dropped so that stale pixels cannot be written over a region that later reuses the space.
    pending_.erase(handle.id);
    if (const auto key = keyOfBin_.find(handle.id); key != keyOfBin_.end()) {
        // The key is read from the entry erased next, so this order matters.
        binOfKey_.erase(key->second);
        keyOfBin_.erase(key);
    }
}

void DynamicTexture::uploadPending() {
    std::lock_guard lock(mutex_);
    // The texture is created on the first call even with nothing queued, and before any region is
    // written.
    if (needsCreate_) {
        texture_->create();
        needsCreate_ = false;
    }
    // The mutex stays held during the writes, so workers cannot change the queue while it is
    // walked, but they wait until it is done.
    for (const auto& [id, upload] : pending_) {
        texture_->uploadSubRegion(upload.pixels.data(), {upload.handle.w, upload.handle.h}, upload.handle.x,
                                  upload.handle.y);
    }
    pending_.clear();
}

std::int32_t DynamicTexture::usedRegions() const {
    std::lock_guard lock(mutex_);
    return usedRegions_;
}

std::size_t DynamicTexture::pendingUploads() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::shared_ptr<DynamicTexture> makeDynamicTexture(Context& context, Size size, TexturePixelType format) {
    return std::make_shared<DynamicTexture>(context, size, format);
}

} // namespace vlr::gfx
