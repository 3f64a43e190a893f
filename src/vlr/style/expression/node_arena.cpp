#include <vlr/style/expression/node_arena.hpp>

#include <atomic>
#include <new>

// GCC says so by a macro, Clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define VLR_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLR_ARENA_ASAN 1
#endif
#endif

#if defined(VLR_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define VLR_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VLR_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VLR_POISON(address, size) ((void)(address), (void)(size))
#define VLR_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace vlr::style::expression {

namespace {

// Each node is preceded by the chunk it came from, null for a node of the heap; the header keeps
// the node at the heap's alignment.
constexpr std::size_t headerSize = alignof(std::max_align_t);
constexpr std::size_t chunkSize = 32 * 1024;
// Larger nodes are rare (long "match" tables) and would leave chunks mostly empty.
constexpr std::size_t largestBumped = chunkSize / 8;

thread_local NodeArena* current = nullptr;

constexpr std::size_t rounded(std::size_t size) {
    return (size + headerSize - 1) / headerSize * headerSize;
}

} // namespace

struct NodeArena::Chunk {
    // Live nodes, and one more while the arena still bumps into the chunk.
    std::atomic<std::size_t> holds{1};
};

namespace {

constexpr std::size_t chunkHeader = rounded(sizeof(NodeArena::Chunk));

void release(NodeArena::Chunk* chunk) noexcept {
    if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk));
    }
}

} // namespace

NodeArena::NodeArena()
    : outer_(current) {
    current = this;
}

NodeArena::~NodeArena() {
    current = outer_;
    if (chunk_) {
        release(chunk_);
    }
}

void* NodeArena::bump(std::size_t size) {
    if (static_cast<std::size_t>(end_ - next_) < size) {
        if (chunk_) {
            release(chunk_);
        }
        auto* memory = static_cast<std::byte*>(::operator new(chunkSize));
        chunk_ = new (memory) Chunk();
        next_ = memory + chunkHeader;
        end_ = memory + chunkSize;
        VLR_POISON(next_, chunkSize - chunkHeader);
    }
    std::byte* block = next_;
    next_ += size;
    chunk_->holds.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* NodeArena::allocate(std::size_t size) {
    const std::size_t total = headerSize + rounded(size);
    void* block = nullptr;
    Chunk* chunk = nullptr;
    if (current && total <= largestBumped) {
        block = current->bump(total);
        chunk = current->chunk_;
        VLR_UNPOISON(block, total);
    } else {
        block = ::operator new(total);
    }
    *static_cast<Chunk**>(block) = chunk;
    return static_cast<std::byte*>(block) + headerSize;
}

void NodeArena::deallocate(void* node, std::size_t size) noexcept {
    if (!node) {
        return;
    }
    void* block = static_cast<std::byte*>(node) - headerSize;
    Chunk* chunk = *static_cast<Chunk**>(block);
    if (!chunk) {
        ::operator delete(block);
        return;
    }
    // What is left of a deleted node is never read again; under the address sanitizer a stray read
    // is caught as it would be on the heap.
    VLR_POISON(block, headerSize + rounded(size));
    release(chunk);
}

} // namespace vlr::style::expression
