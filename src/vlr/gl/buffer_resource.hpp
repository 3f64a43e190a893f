/*
 * Wraps GL buffer names as the vertex and index resources that upload passes create and draws
 * bind. Each object owns its buffer and adds its size to the context's statistics when built, then
 * reports the same size back when destroyed.
 */
#pragma once

#include <vlr/gfx/buffer_resource.hpp>
#include <vlr/gl/object.hpp>

#include <cstddef>

namespace vlr::gl {

class Context;

class VertexBufferResource final : public gfx::VertexBufferResource {
public:
    VertexBufferResource(Context& context, UniqueBuffer buffer, std::size_t size);
    ~VertexBufferResource() override;

    std::uint32_t getBuffer() const { return buffer_.get(); }
    std::size_t getSize() const { return size_; }
    // When the contents last changed, in steady-clock seconds.
    double getLastUpdated() const { return lastUpdated_; }
    void setLastUpdated(double time) { lastUpdated_ = time; }

private:
    // Used again in the destructor, so the context must outlive the resource.
    Context& context_;
    UniqueBuffer buffer_;
    // Stays as built, because the destructor takes exactly this many bytes off the statistics.
    std::size_t size_;
    double lastUpdated_;
};

class IndexBufferResource final : public gfx::IndexBufferResource {
public:
    IndexBufferResource(Context& context, UniqueBuffer buffer, std::size_t size);
    ~IndexBufferResource() override;

    std::uint32_t getBuffer() const { return buffer_.get(); }
    std::size_t getSize() const { return size_; }

private:
    Context& context_;
    UniqueBuffer buffer_;
    std::size_t size_;
};

} // namespace vlr::gl
