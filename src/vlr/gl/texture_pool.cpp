/*
 * Hands out GL texture names by exact size and format, reusing a free one before creating another.
 * A name moves between the free and used sets of its key's entry, and lru_ holds just the free
 * ones, so eviction can't reach a texture in use. Creation and release both end by trimming free
 * textures to the budget. currentBytes_ counts free and used textures together.
 */
#include <vlr/gl/texture_pool.hpp>

#include <vlr/gl/context.hpp>
#include <vlr/gl/enum.hpp>
#include <vlr/gl/gl_functions.hpp>

#include <stdexcept>

namespace vlr::gl {

namespace {

// Mixes the running seed into each step, so the order of the values matters and swapping width and
// height normally changes the hash.
void hashCombine(std::uint64_t& seed, std::uint64_t value) {
    seed ^= value + 2654435769u + (seed << 6) + (seed >> 2);
}

std::uint64_t channelSize(gfx::TextureChannelDataType type) {
    if (type == gfx::TextureChannelDataType::HalfFloat) {
        return 2;
    }
    return type == floatChannelType ? 4 : 1;
}

} // namespace

std::size_t TextureKey::hash() const {
    std::uint64_t seed = 0;
    hashCombine(seed, width);
    hashCombine(seed, height);
    hashCombine(seed, static_cast<std::uint64_t>(format));
    hashCombine(seed, static_cast<std::uint64_t>(type));
    return static_cast<std::size_t>(seed);
}

// A 256 x 256 RGBA texture of unsigned bytes takes 4 * 256 * 256 * 1 = 262144 bytes, and half
// floats double that. The 64-bit first factor keeps the whole product in 64 bits.
std::uint64_t TextureKey::byteSize() const {
    const std::uint64_t pixelBytes = format == gfx::TexturePixelType::RGBA ? 4 : 1;
    return pixelBytes * width * height * channelSize(type);
}

void LRU::touch(std::uint32_t name) {
    if (const auto it = index_.find(name); it != index_.end()) {
        // Splicing moves the list node itself, so the iterator kept in index_ stays valid.
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.push_front(name);
    index_.emplace(name, order_.begin());
}

void LRU::erase(std::uint32_t name) {
    if (const auto it = index_.find(name); it != index_.end()) {
        order_.erase(it->second);
        index_.erase(it);
    }
}

// Throws on an empty list, so the pool's loops test empty() first.
std::uint32_t LRU::evict() {
    if (order_.empty()) {
        throw std::runtime_error("LRU::evict: empty cache");
    }
    const std::uint32_t name = order_.back();
    order_.pop_back();
    index_.erase(name);
    return name;
}

TexturePool::TexturePool(Context& context, std::uint64_t budget)
    : context_(context)
    , budget_(budget) {
    entries_.max_load_factor(1.0f);
    keyByName_.max_load_factor(1.0f);
}

// Destroying textures updates the context's statistics, so the context must still be usable here.
TexturePool::~TexturePool() {
    shrink();
}

std::uint32_t TexturePool::acquire(const TextureKey& key) {
    context_.renderingStats().numActiveTextures++;
    if (const auto it = entries_.find(key); it != entries_.end() && !it->second.free.empty()) {
        const std::uint32_t name = *it->second.free.begin();
        it->second.free.erase(name);
        it->second.used.insert(name);
        // Once off the list, the name can't be evicted while it is in use.
        lru_.erase(name);
        reusedAllocations++;
        return name;
    }
    allocations++;
    return createTexture(key);
}

// Throws for a name the pool doesn't know. The texture may be deleted before this returns, though
// as the newest free one it goes last.
void TexturePool::release(std::uint32_t name) {
    const auto found = keyByName_.find(name);
    if (found == keyByName_.end()) {
        throw std::out_of_range("unordered_map::at: key not found");
    }
    auto& entry = entries_[found->second];
    entry.used.erase(name);
    entry.free.insert(name);
    lru_.touch(name);
    // This can erase entries_ elements, so entry must not be used after it.
    shrinkToBudget();
    texturesReleased++;
}

void TexturePool::shrink() {
    while (!lru_.empty()) {
        destroyTexture(lru_.evict());
    }
}

// With a budget of 1048576 bytes, five textures of 262144 bytes are one too many, and one free
// texture goes. If used textures alone exceed the budget, all free ones go and the total stays
// above it.
void TexturePool::shrinkToBudget() {
    while (currentBytes_ > budget_ && !lru_.empty()) {
        destroyTexture(lru_.evict());
    }
}

std::uint32_t TexturePool::createTexture(const TextureKey& key) {
    GLuint name = 0;
    platform::glGenTextures(1, &name);
    context_.activeTextureUnit = 0;
    context_.texture[0] = name;
    platform::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat(key.format, key.type)),
                           static_cast<GLsizei>(key.width), static_cast<GLsizei>(key.height), 0,
                           toGL(key.format), toGL(key.type), nullptr);
    keyByName_[name] = key;
    entries_[key].used.insert(name);
    currentBytes_ += key.byteSize();
    context_.renderingStats().memTextures += static_cast<std::int32_t>(key.byteSize());
    // The new name is in the used set and not in lru_, so this trim can't delete it.
    shrinkToBudget();
    return name;
}

void TexturePool::destroyTexture(std::uint32_t name) {
    const auto found = keyByName_.find(name);
    if (found == keyByName_.end()) {
        return;
    }
    // Copied because erasing found ends the life of the key it points to, which is still needed
    // below.
    const TextureKey key = found->second;
    keyByName_.erase(found);
    lru_.erase(name);
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second.free.erase(name);
        if (it->second.free.empty() && it->second.used.empty()) {
            entries_.erase(it);
        }
    }
    currentBytes_ -= key.byteSize();
    context_.renderingStats().memTextures -= static_cast<std::int32_t>(key.byteSize());
    platform::glDeleteTextures(1, &name);
    texturesReleasedAndDeallocated++;
    context_.renderingStats().numCreatedTextures--;
}

} // namespace vlr::gl
