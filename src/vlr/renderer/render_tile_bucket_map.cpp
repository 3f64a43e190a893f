/*
 * Stores and finds 64-bit identities by tile id, in arrays for few tiles and in a hash table for
 * many. A nonzero inline count marks the arrays as the live part, so lookups test it first and
 * otherwise go to the table. To fill the map, call reset, which picks the part, and then insert.
 */
#include <vlr/renderer/render_tile_bucket_map.hpp>

#include <utility>

namespace vlr {

std::uint64_t RenderTileBucketMap::find(const OverscaledTileID& id) const {
    if (inlineCount_ != 0) {
        for (std::size_t i = 0; i < inlineCount_; ++i) {
            if (keys_[i] == id) {
                return values_[i].value_or(0);
            }
        }
        return 0;
    }
    const auto found = hashed_.find(id);
    return found != hashed_.end() ? found->second : 0;
}

// The pointer leads into the map's own storage, so use it before the map changes again.
std::uint64_t* RenderTileBucketMap::findSlot(const OverscaledTileID& id) {
    if (inlineCount_ != 0) {
        for (std::size_t i = 0; i < inlineCount_; ++i) {
            if (keys_[i] == id) {
                if (!values_[i]) {
                    values_[i] = 0;
                }
                return &*values_[i];
            }
        }
        return nullptr;
    }
    const auto found = hashed_.find(id);
    return found != hashed_.end() ? &found->second : nullptr;
}

// Old keys and values stay in the arrays; the zero count hides them.
void RenderTileBucketMap::clear() {
    inlineCount_ = 0;
    filling_ = false;
    hashed_.clear();
}

// The count must cover the distinct ids that follow: 12 go inline, 13 are hashed, and a full
// inline part takes no more.
void RenderTileBucketMap::reset(std::size_t count) {
    clear();
    filling_ = count <= inlineCapacity;
    if (!filling_) {
        hashed_.reserve(count);
    }
}

void RenderTileBucketMap::insert(const OverscaledTileID& id, std::uint64_t identity) {
    if (!filling_) {
        hashed_.emplace(id, identity);
        return;
    }
    for (std::size_t i = 0; i < inlineCount_; ++i) {
        if (keys_[i] == id) {
            return;
        }
    }
    if (inlineCount_ < inlineCapacity) {
        keys_[inlineCount_] = id;
        values_[inlineCount_] = identity;
        ++inlineCount_;
    }
}

void RenderTileBucketMap::swap(RenderTileBucketMap& other) noexcept {
    std::swap(keys_, other.keys_);
    std::swap(values_, other.values_);
    std::swap(inlineCount_, other.inlineCount_);
    std::swap(filling_, other.filling_);
    hashed_.swap(other.hashed_);
}

} // namespace vlr
