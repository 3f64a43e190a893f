#pragma once

#include <cstddef>

namespace vlr::gfx {

// A block of constants in GPU memory, written whole. Render thread.
class UniformBuffer {
public:
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;
    virtual ~UniformBuffer() = default;

    std::size_t getSize() const { return size_; }
    // Replaces the contents; `size` is the buffer's size.
    virtual void update(const void* data, std::size_t size) = 0;

protected:
    explicit UniformBuffer(std::size_t size)
        : size_(size) {}

    std::size_t size_;
};

} // namespace vlr::gfx
