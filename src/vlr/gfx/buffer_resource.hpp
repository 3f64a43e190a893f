#pragma once

#include <vlr/gfx/vertex_vector.hpp>

#include <cstddef>
#include <memory>

namespace vlr::gfx {

// The backend's copies of vertex and index data; they can sit in a vector's backendBuffer.
class VertexBufferResource : public BackendBuffer {};
class IndexBufferResource : public BackendBuffer {};

struct VertexBuffer {
    std::size_t elements = 0;
    std::unique_ptr<VertexBufferResource> resource;
};

struct IndexBuffer {
    std::size_t elements = 0;
    std::unique_ptr<IndexBufferResource> resource;
};

} // namespace vlr::gfx
