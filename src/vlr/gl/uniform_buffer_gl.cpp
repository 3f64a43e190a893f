/*
 * Keeps the contents of a uniform block in a range of the context's allocator or, above 8192
 * bytes, in a GL buffer of the block's own. Small blocks pass through store() on creation and on
 * each change of content: it gives up the old range, takes a fresh one and refreshes the CPU copy
 * that update() compares with. The array's bind() asks getID() and getOffset() where the contents
 * sit. A changed small block has usually moved, so it must be bound again before the next draw.
 */
#include <vlr/gl/uniform_buffer_gl.hpp>

#include <vlr/gl/context.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/gl/uniform_buffer_allocator.hpp>
#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include <cstring>

namespace vlr::gl {

// The size settles the storage for the object's whole life: 8192 bytes still go to the allocator,
// 8193 get a buffer of their own.
UniformBufferGL::UniformBufferGL(Context& context, const void* data, std::size_t size)
    : gfx::UniformBuffer(size)
    , context_(context)
    , allocator_(context.getUniformBufferAllocator())
    , allocated_(size <= UniformBufferAllocator::pageSize) {
    countCreation();
    if (allocated_) {
        store(data, size);
        return;
    }
    platform::glGenBuffers(1, &localID_);
    platform::glBindBuffer(GL_UNIFORM_BUFFER, localID_);
    platform::glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(size), data, GL_DYNAMIC_DRAW);
    platform::glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

UniformBufferGL::UniformBufferGL(const UniformBufferGL& other)
    : gfx::UniformBuffer(other.size_)
    , context_(other.context_)
    , allocator_(other.allocator_)
    , allocated_(other.allocated_) {
    countCreation();
    if (allocated_) {
        // The CPU copy is the source, so nothing is read back from GL, and the new object gets a
        // record that it alone releases.
        store(other.contents_.data(), other.contents_.size());
        return;
    }
    // Large blocks have no CPU copy, so GL copies between the buffers. The target needs its full
    // size first, because glCopyBufferSubData cannot grow it.
    platform::glGenBuffers(1, &localID_);
    platform::glBindBuffer(GL_COPY_WRITE_BUFFER, localID_);
    platform::glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size_), nullptr, GL_DYNAMIC_DRAW);
    platform::glBindBuffer(GL_COPY_READ_BUFFER, other.localID_);
    platform::glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                                  static_cast<GLsizeiptr>(size_));
}

UniformBufferGL::~UniformBufferGL() {
    // Takes back what countCreation() added, except totalBuffers, which goes on counting
    // creations.
    auto& stats = context_.renderingStats();
    stats.numUniformBuffers--;
    stats.numBuffers--;
    stats.memUniformBuffers -= static_cast<std::int32_t>(size_);
    stats.memBuffers -= static_cast<std::int32_t>(size_);
    if (!allocated_ && localID_ != 0) {
        platform::glDeleteBuffers(1, &localID_);
    }
    if (record_ != nullptr) {
        allocator_.release(*record_);
        record_ = nullptr;
    }
}

void UniformBufferGL::countCreation() {
    auto& stats = context_.renderingStats();
    stats.numUniformBuffers++;
    stats.memUniformBuffers += static_cast<std::int32_t>(size_);
    stats.totalBuffers++;
    stats.numBuffers++;
    stats.memBuffers += static_cast<std::int32_t>(size_);
}

void UniformBufferGL::store(const void* data, std::size_t size) {
    // A record without an owner has been given up already and must not be released twice.
    if (record_ != nullptr && record_->owner != nullptr) {
        allocator_.release(*record_);
    }
    // When the write fails this stays null, and getID() and getOffset() both give 0.
    record_ = nullptr;
    BufferAllocation* record = nullptr;
    if (allocator_.write(data, size, record)) {
        record->owner = this;
        record_ = record;
    }
    contents_.resize(size);
    if (size > 0) {
        std::memcpy(contents_.data(), data, size);
    }
}

void UniformBufferGL::update(const void* data, std::size_t size) {
    const auto mismatch = [&] {
        Log::Error(Event::General, "Mismatched size given to UBO update, expected max " +
                                       std::to_string(size_) + ", got " + std::to_string(size));
    };
    if (size > size_) {
        mismatch();
        return;
    }
    if (allocated_) {
        if (contents_.size() < size) {
            mismatch();
            return;
        }
        // An update equal to the bytes held keeps its range and leaves the statistics alone.
        if (size == 0 || std::memcmp(contents_.data(), data, size) == 0) {
            return;
        }
        store(data, size);
    } else {
        platform::glBindBuffer(GL_UNIFORM_BUFFER, localID_);
        platform::glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(size), data);
        platform::glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    auto& stats = context_.renderingStats();
    stats.numUniformUpdates++;
    stats.uniformUpdateBytes += static_cast<std::int64_t>(size);
    stats.bufferUpdates++;
    stats.bufferObjUpdates++;
    stats.bufferUpdateBytes += static_cast<std::int64_t>(size);
}

std::uint32_t UniformBufferGL::getID() const {
    if (!allocated_) {
        return localID_;
    }
    // Looked up on each call, since the allocator may have moved the contents to another page.
    return record_ != nullptr ? allocator_.getBufferID(record_->page) : 0;
}

std::uint64_t UniformBufferGL::getOffset() const {
    return allocated_ && record_ != nullptr ? record_->offset : 0;
}

void UniformBufferArrayGL::bind() const {
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        // An empty slot is passed over, so its binding point keeps what was bound there before.
        if (const auto& buffer = uniformBuffers_[slot]) {
            const auto& gl = static_cast<const UniformBufferGL&>(*buffer);
            platform::glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), gl.getID(),
                                        static_cast<GLintptr>(gl.getOffset()),
                                        static_cast<GLsizeiptr>(gl.getSize()));
        }
    }
}

gfx::UniformBufferArray::UniformBufferPtr UniformBufferArrayGL::copy(const gfx::UniformBuffer& buffer) {
    return std::make_shared<UniformBufferGL>(static_cast<const UniformBufferGL&>(buffer));
}

} // namespace vlr::gl
