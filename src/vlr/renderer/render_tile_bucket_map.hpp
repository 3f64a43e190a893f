#pragma once

#include <vlr/util/tile_id.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vlr {

// For each tile a layer draws, the identity of the bucket its drawables were built from. Up to a
// dozen tiles, the common case, live in inline slots searched in order, so a frame allocates
// nothing; more switch the whole map to the hash part, an open-addressed table that keeps its
// storage across frames. Only one of the two parts is ever in use.
class RenderTileBucketMap {
public:
    static constexpr std::size_t inlineCapacity = 12;

    // 0 for a tile the map does not hold.
    std::uint64_t find(const OverscaledTileID& id) const;
    // The writable identity of a tile the map holds; never inserts.
    std::uint64_t* findSlot(const OverscaledTileID& id);

    std::size_t size() const { return inlineCount_ != 0 ? inlineCount_ : hashed_.size(); }
    bool usesInlineSlots() const { return inlineCount_ != 0; }

    void clear();
    // Starts an inline or a hashed map for count tiles; then insert each in order.
    void reset(std::size_t count);
    // A repeated id keeps its first identity.
    void insert(const OverscaledTileID& id, std::uint64_t identity);
    void swap(RenderTileBucketMap& other) noexcept;

private:
    std::array<std::optional<OverscaledTileID>, inlineCapacity> keys_{};
    std::array<std::optional<std::uint64_t>, inlineCapacity> values_{};
    std::size_t inlineCount_ = 0;
    // Set by reset: whether the tiles being inserted go to the inline slots.
    bool filling_ = false;
    boost::unordered_flat_map<OverscaledTileID, std::uint64_t, std::hash<OverscaledTileID>> hashed_;
};

} // namespace vlr
