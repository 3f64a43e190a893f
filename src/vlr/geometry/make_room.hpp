#pragma once

#include <algorithm>
#include <cstddef>

namespace vlr {

// The vertices a bucket's buffers first take room for: a few hundred bytes, which the allocator
// serves from its per-thread caches, where a bucket of a few units ends.
constexpr std::size_t kFirstVertexRoom = 128;

// Room in a vertex or index vector for `more` elements, `least` in all at the first: growing at least
// twofold, so that reserving unit by unit (a line, a polygon) keeps the vector's amortised growth
// and a bucket of many small units does not start from a handful.
template <class Vector> void makeRoom(Vector& vector, std::size_t more, std::size_t least) {
    const auto& elements = vector.vector();
    if (elements.capacity() - elements.size() < more) {
        vector.reserve(std::max({2 * elements.capacity(), elements.size() + more, least}));
    }
}

} // namespace vlr
