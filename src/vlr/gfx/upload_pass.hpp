/*
 * Abstract interface a backend implements to create vertex and index buffers, refill existing ones
 * and label stretches of GPU work with debug groups.
 */
#pragma once

#include <vlr/gfx/buffer_resource.hpp>
#include <vlr/gfx/types.hpp>

#include <cstddef>
#include <memory>

namespace vlr::gfx {

class Context;

// Moves data to the GPU before drawing. Render thread; lives inside one command encoder.
class UploadPass {
public:
    UploadPass(const UploadPass&) = delete;
    UploadPass& operator=(const UploadPass&) = delete;
    virtual ~UploadPass() = default;

    virtual Context& getContext() = 0;

    // The caller owns the returned resource and passes it back by reference to the matching update
    // call when its data changes.
    virtual std::unique_ptr<VertexBufferResource>
    createVertexBufferResource(const void* data, std::size_t size, BufferUsageType, bool persistent) = 0;
    virtual void updateVertexBufferResource(VertexBufferResource&, const void* data, std::size_t size) = 0;
    virtual std::unique_ptr<IndexBufferResource>
    createIndexBufferResource(const void* data, std::size_t size, BufferUsageType, bool persistent) = 0;
    virtual void updateIndexBufferResource(IndexBufferResource&, const void* data, std::size_t size) = 0;

    // Groups nest, so each push needs its own pop.
    virtual void pushDebugGroup(const char* name) = 0;
    virtual void popDebugGroup() = 0;

protected:
    UploadPass() = default;
};

} // namespace vlr::gfx
