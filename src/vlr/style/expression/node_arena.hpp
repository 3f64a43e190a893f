#pragma once

#include <cstddef>

namespace vlr::style::expression {

// Where expression nodes are allocated while one is in scope on the thread: a style document makes
// thousands of small nodes, and taking each from the heap and giving it back one by one was most of
// what building and dropping a style cost. Nodes are bumped out of chunks; a chunk goes back to the
// heap when its last node is deleted, on whatever thread that happens, so a node may outlive the
// arena that made it and nothing else changes for those that own nodes. Outside an arena, nodes
// come from the heap.
class NodeArena {
public:
    NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    // Ends the scope; chunks with live nodes stay until those are deleted.
    ~NodeArena();

    // The storage of one node, from the thread's arena when there is one.
    static void* allocate(std::size_t size);
    static void deallocate(void* node, std::size_t size) noexcept;

    struct Chunk;

private:
    void* bump(std::size_t size);

    NodeArena* outer_;
    Chunk* chunk_ = nullptr;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};

// The arena as a standard allocator, for what is made along with the nodes (their shared owners'
// counts).
template <class T> struct NodeAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;

    NodeAllocator() = default;
    template <class U> NodeAllocator(const NodeAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(NodeArena::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { NodeArena::deallocate(p, n * sizeof(T)); }

    friend bool operator==(const NodeAllocator&, const NodeAllocator&) { return true; }
};

} // namespace vlr::style::expression
