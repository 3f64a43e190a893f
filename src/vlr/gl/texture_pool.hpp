#pragma once

#include <vlr/gfx/types.hpp>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <cstddef>
#include <cstdint>
#include <list>

namespace vlr::gl {

class Context;

struct TextureKey {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gfx::TexturePixelType format = gfx::TexturePixelType::RGBA;
    gfx::TextureChannelDataType type = gfx::TextureChannelDataType::UnsignedByte;

    friend bool operator==(const TextureKey&, const TextureKey&) = default;

    std::size_t hash() const;
    // What GL stores for a texture of this key.
    std::uint64_t byteSize() const;
};

struct TextureKeyHash {
    std::size_t operator()(const TextureKey& key) const { return key.hash(); }
};

// The free texture names, most recently released first.
class LRU {
public:
    // Puts the name at the front, inserting it when absent.
    void touch(std::uint32_t name);
    void erase(std::uint32_t name);
    // Removes and returns the least recently released name.
    std::uint32_t evict();
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }

private:
    std::list<std::uint32_t> order_;
    boost::unordered_flat_map<std::uint32_t, std::list<std::uint32_t>::iterator> index_;
};

// Keeps the GL textures nobody uses any more, by size and format, and hands them out again
// before creating new ones; free textures beyond the budget go least recently released first.
// Render thread; owned by the context.
class TexturePool {
public:
    TexturePool(Context& context, std::uint64_t budget);
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    ~TexturePool();

    std::uint32_t acquire(const TextureKey& key);
    void release(std::uint32_t name);
    // Deletes every free texture.
    void shrink();
    void shrinkToBudget();

    std::uint64_t budget() const { return budget_; }
    std::uint64_t currentBytes() const { return currentBytes_; }
    std::size_t freeCount() const { return lru_.size(); }

    std::uint64_t allocations = 0;
    std::uint64_t reusedAllocations = 0;
    std::uint64_t texturesReleased = 0;
    std::uint64_t texturesReleasedAndDeallocated = 0;

private:
    struct Entry {
        boost::unordered_flat_set<std::uint32_t> free;
        boost::unordered_flat_set<std::uint32_t> used;
    };

    std::uint32_t createTexture(const TextureKey& key);
    void destroyTexture(std::uint32_t name);

    Context& context_;
    const std::uint64_t budget_;
    std::uint64_t currentBytes_ = 0;
    boost::unordered_flat_map<TextureKey, Entry, TextureKeyHash> entries_;
    boost::unordered_flat_map<std::uint32_t, TextureKey> keyByName_;
    LRU lru_;
};

} // namespace vlr::gl
