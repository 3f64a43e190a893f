/*
 * Implements the slot handling that backends share, with every index checked against slotCount
 * before the array is touched. Buffers are held by shared pointer, so replacing or clearing a slot
 * drops only this array's hold on one.
 */
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>

namespace vlr::gfx {

namespace {
// Handed out for slots past the end; nothing is ever stored in it.
const UniformBufferArray::UniformBufferPtr& emptySlot() {
    static const UniformBufferArray::UniformBufferPtr empty;
    return empty;
}
} // namespace

const UniformBufferArray::UniformBufferPtr& UniformBufferArray::get(std::size_t slot) const {
    return slot < slotCount ? uniformBuffers_[slot] : emptySlot();
}

const UniformBufferArray::UniformBufferPtr& UniformBufferArray::set(std::size_t slot,
                                                                    UniformBufferPtr buffer) {
    if (slot >= slotCount) {
        return emptySlot();
    }
    uniformBuffers_[slot] = std::move(buffer);
    return uniformBuffers_[slot];
}

void UniformBufferArray::createOrUpdate(std::size_t slot, const void* data, std::size_t size,
                                        Context& context, bool persistent) {
    if (slot >= slotCount) {
        return;
    }
    auto& buffer = uniformBuffers_[slot];
    // Updating in place keeps the same buffer object, so other holders of it see the new contents
    // too. A 64-byte buffer given 80 bytes is replaced instead, and other holders keep the old
    // one. The persistent flag matters only on that second path.
    if (buffer && buffer->getSize() == size) {
        buffer->update(data, size);
    } else {
        buffer = context.createUniformBuffer(data, size, persistent);
    }
}

void UniformBufferArray::clear() {
    for (auto& buffer : uniformBuffers_) {
        buffer.reset();
    }
}

} // namespace vlr::gfx
