#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace vlr::gfx {

class Context;
class RenderPass;
class UniformBuffer;

// The uniform blocks of one drawable or layer group, slot i bound to binding point i. Slot 0
// is the frame's global block. Render thread.
class UniformBufferArray {
public:
    static constexpr std::size_t slotCount = 5;
    using UniformBufferPtr = std::shared_ptr<UniformBuffer>;

    UniformBufferArray() = default;
    UniformBufferArray(const UniformBufferArray&) = delete;
    UniformBufferArray& operator=(const UniformBufferArray&) = delete;
    virtual ~UniformBufferArray() = default;

    // An index past the last slot reads an empty slot.
    const UniformBufferPtr& get(std::size_t slot) const;
    // Stores nothing for an index past the last slot and answers an empty one.
    virtual const UniformBufferPtr& set(std::size_t slot, UniformBufferPtr buffer);
    // Rewrites the slot's buffer in place when it has exactly `size` bytes; otherwise the
    // context makes a new buffer for the slot.
    virtual void createOrUpdate(std::size_t slot, const void* data, std::size_t size, Context&,
                                bool persistent = false);
    void clear();

    // Binds every occupied slot to the binding point of its index.
    virtual void bind(RenderPass&) = 0;

protected:
    // The backend's own copy of a buffer, for arrays copied between drawables.
    virtual UniformBufferPtr copy(const UniformBuffer&) = 0;

    std::array<UniformBufferPtr, slotCount> uniformBuffers_;
};

} // namespace vlr::gfx
