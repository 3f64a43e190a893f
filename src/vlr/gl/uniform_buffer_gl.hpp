#pragma once

#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr::gl {

class Context;
class UniformBufferAllocator;
struct BufferAllocation;

// A uniform block's GL storage: up to a page's size a range in the context's allocator, with
// a CPU copy of the contents; larger blocks get a GL buffer of their own. Render thread.
class UniformBufferGL final : public gfx::UniformBuffer {
public:
    UniformBufferGL(Context& context, const void* data, std::size_t size);
    // A buffer of its own with the other's contents.
    UniformBufferGL(const UniformBufferGL& other);
    ~UniformBufferGL() override;

    void update(const void* data, std::size_t size) override;

    bool isAllocated() const { return allocated_; }
    // The GL buffer and the offset the contents sit at; 0 and 0 when they sit nowhere.
    std::uint32_t getID() const;
    std::uint64_t getOffset() const;

    // For the allocator, which moves the contents between ranges.
    const std::vector<std::uint8_t>& getContents() const { return contents_; }
    void setRecord(BufferAllocation* record) { record_ = record; }
    const BufferAllocation* getRecord() const { return record_; }

private:
    void store(const void* data, std::size_t size);
    void countCreation();

    Context& context_;
    UniformBufferAllocator& allocator_;
    bool allocated_;
    std::uint32_t localID_ = 0;
    BufferAllocation* record_ = nullptr;
    std::vector<std::uint8_t> contents_;
};

// The five uniform-block slots of a drawable, layer group or frame, slot i bound to point i.
class UniformBufferArrayGL final : public gfx::UniformBufferArray {
public:
    UniformBufferArrayGL() = default;

    void bind(gfx::RenderPass&) override { bind(); }
    void bind() const;

protected:
    UniformBufferPtr copy(const gfx::UniformBuffer& buffer) override;
};

} // namespace vlr::gl
