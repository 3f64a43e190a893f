/*
 * Packs many small uniform buffers into large GL buffers called pages, each filled from front to
 * back. write appends to the current page and retires it when full; release only marks a record
 * dead. defragment copies the survivors of sparse retired pages elsewhere, then holds each emptied
 * page behind a fence until the GPU is done with it. Each owner points straight at its record
 * inside a page's vector, so a record that moves must be reported through setRecord.
 */
#include <vlr/gl/uniform_buffer_allocator.hpp>

#include <vlr/gl/fence.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>

#include <algorithm>
#include <cstring>

namespace vlr::gl {

namespace {

constexpr std::size_t initialRecords = 256;
constexpr std::size_t maxFreePages = 48;
// Pages holding this many live bytes or more are not compacted.
constexpr std::uint64_t compactionThreshold = 820;
// Unsynchronized mapping doesn't wait for the GPU. That works because writes go only past
// page.used, and an emptied page is refilled only after its fence has signaled.
constexpr GLbitfield mapFlags = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

} // namespace

UniformBufferAllocator::UniformBufferAllocator() = default;

UniformBufferAllocator::~UniformBufferAllocator() {
    for (auto& page : pages_) {
        if (page.buffer != 0) {
            platform::glDeleteBuffers(1, &page.buffer);
        }
    }
}

// With an alignment of 256, 100 bytes take 256 and 300 take 256 * (556 / 256) = 512.
std::uint64_t UniformBufferAllocator::alignedSize(std::uint64_t size) const {
    if (alignment_ == 0) {
        return 0;
    }
    const std::uint64_t aligned = size == alignment_ ? size : alignment_ * ((size + alignment_) / alignment_);
    // Rounding up must not carry a range that fits a page past the page's end.
    return size <= pageSize ? std::min(aligned, pageSize) : aligned;
}

// Gives 0 for -1, for an index out of range and for a page whose buffer has been deleted.
std::uint32_t UniformBufferAllocator::getBufferID(std::int64_t page) const {
    return page >= 0 && static_cast<std::size_t>(page) < pages_.size()
               ? pages_[static_cast<std::size_t>(page)].buffer
               : 0;
}

void UniformBufferAllocator::initPage(Page& page, std::int64_t index) {
    page.records.clear();
    // Reserved early because owners hold pointers into this vector, and growing it means updating
    // them.
    page.records.reserve(initialRecords);
    page.used = 0;
    page.freed = 0;
    page.live = 0;
    platform::glGenBuffers(1, &page.buffer);
    platform::glBindBuffer(GL_UNIFORM_BUFFER, page.buffer);
    platform::glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(pageSize), nullptr, GL_DYNAMIC_DRAW);
    page.index = index;
}

// The index is the page's position in pages_. Elements are not removed from there, even when their
// buffer is deleted, so stored indices stay valid.
void UniformBufferAllocator::addPage() {
    const auto index = static_cast<std::int64_t>(pages_.size());
    pages_.emplace_back();
    initPage(pages_.back(), index);
    currentPage_ = index;
}

// Prefers a page that still has its buffer; a released one needs a new buffer from initPage first.
// Returns -1 when there is neither, and the caller adds a page.
std::int64_t UniformBufferAllocator::takeFreePage() {
    if (!freePages_.empty()) {
        const std::int64_t index = freePages_.back();
        freePages_.pop_back();
        return index;
    }
    if (!releasedPages_.empty()) {
        const std::int64_t index = releasedPages_.back();
        releasedPages_.pop_back();
        initPage(pages_[static_cast<std::size_t>(index)], index);
        return index;
    }
    return -1;
}

void UniformBufferAllocator::retireCurrentPage() {
    if (currentPage_ >= 0) {
        retiredPages_.push_back(currentPage_);
    }
    currentPage_ = -1;
}

// A plain push_back on a full vector would move the records and leave owners with dangling
// pointers. Instead the live ones are copied to a larger vector and their owners redirected: 256
// records with 100 dead become 156 with room for 512. Moving the vector keeps its storage, so the
// new pointers hold.
BufferAllocation& UniformBufferAllocator::appendRecord(Page& page, const BufferAllocation& record) {
    if (page.records.size() == page.records.capacity()) {
        std::vector<BufferAllocation> rebuilt;
        rebuilt.reserve(std::max(page.records.size() * 2, initialRecords));
        for (const auto& old : page.records) {
            if (old.owner != nullptr) {
                rebuilt.push_back(old);
                rebuilt.back().owner->setRecord(&rebuilt.back());
            }
        }
        page.records = std::move(rebuilt);
        // The dead records were left behind, so none are counted any more.
        page.freed = 0;
    }
    page.records.push_back(record);
    page.live += record.size;
    return page.records.back();
}

// Expects the page's buffer to be bound to GL_UNIFORM_BUFFER.
void* UniformBufferAllocator::map(const Page& page, std::uint64_t size) {
    return platform::glMapBufferRange(GL_UNIFORM_BUFFER, static_cast<GLintptr>(page.used),
                                      static_cast<GLsizeiptr>(size), mapFlags);
}

// Returns false when mapping fails, leaving record and page.used unchanged. The new record has no
// owner; the caller must set one before the next write, since a rebuild in appendRecord drops
// records without an owner. The size should fit in one page.
bool UniformBufferAllocator::write(const void* data, std::size_t size, BufferAllocation*& record) {
    // Alignment is queried on the first write, when a GL context has to be current anyway.
    if (pages_.empty()) {
        GLint alignment = 0;
        platform::glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        alignment_ = static_cast<std::uint64_t>(std::max(alignment, 0));
        addPage();
    }
    const std::uint64_t aligned = alignedSize(size);
    if (pages_[static_cast<std::size_t>(currentPage_)].used + aligned > pageSize) {
        retireCurrentPage();
        currentPage_ = takeFreePage();
        if (currentPage_ < 0) {
            addPage();
        }
    }
    Page& page = pages_[static_cast<std::size_t>(currentPage_)];
    platform::glBindBuffer(GL_UNIFORM_BUFFER, page.buffer);
    void* target = map(page, aligned);
    if (target == nullptr) {
        return false;
    }
    std::memcpy(target, data, size);
    platform::glUnmapBuffer(GL_UNIFORM_BUFFER);
    record = &appendRecord(page, BufferAllocation{currentPage_, page.used, size, nullptr});
    page.used += aligned;
    return true;
}

// The bytes are not reused at once; the space comes back when defragment empties the whole page.
void UniformBufferAllocator::release(BufferAllocation& record) {
    record.owner = nullptr;
    Page& page = pages_[static_cast<std::size_t>(record.page)];
    page.live -= record.size;
    page.freed += 1;
}

// The fence should cover the GPU commands that may still read the old copies, since pages emptied
// here wait on it.
void UniformBufferAllocator::defragment(const std::shared_ptr<Fence>& fence) {
    if (pages_.empty()) {
        return;
    }
    for (auto it = fencedPages_.begin(); it != fencedPages_.end();) {
        if (it->fence->isSignaled()) {
            freePages_.push_back(it->page);
            it = fencedPages_.erase(it);
        } else {
            ++it;
        }
    }
    // With 50 free pages, two lose their buffer and record storage but keep their slot in pages_.
    while (freePages_.size() > maxFreePages) {
        const std::int64_t index = freePages_.back();
        freePages_.pop_back();
        releasedPages_.push_back(index);
        Page& page = pages_[static_cast<std::size_t>(index)];
        std::vector<BufferAllocation>().swap(page.records);
        if (page.buffer != 0) {
            platform::glDeleteBuffers(1, &page.buffer);
            page.buffer = 0;
        }
    }
    // Mapping works on the bound buffer, and another one may have been bound since the last write.
    if (currentPage_ >= 0) {
        platform::glBindBuffer(GL_UNIFORM_BUFFER, pages_[static_cast<std::size_t>(currentPage_)].buffer);
    }

    // New retirements append to the list; walking it by index reaches them as well.
    for (std::size_t i = 0; i < retiredPages_.size();) {
        Page& page = pages_[static_cast<std::size_t>(retiredPages_[i])];
        // A page with live records of 300 and 200 bytes is emptied, while one with 900 live bytes
        // stays. A page with no live bytes needs no copying and goes straight to the fence.
        if (page.live >= compactionThreshold) {
            ++i;
            continue;
        }
        for (std::size_t r = 0; r < page.records.size(); ++r) {
            BufferAllocation& old = page.records[r];
            UniformBufferGL* owner = old.owner;
            if (owner == nullptr) {
                continue;
            }
            const std::uint64_t aligned = alignedSize(owner->getSize());
            if (currentPage_ < 0 ||
                pageSize - pages_[static_cast<std::size_t>(currentPage_)].used < aligned) {
                retireCurrentPage();
                currentPage_ = takeFreePage();
                if (currentPage_ < 0) {
                    addPage();
                    // The record has not been touched yet, so its owner still uses the old copy
                    // and a later call can carry on from here.
                    return;
                }
                platform::glBindBuffer(GL_UNIFORM_BUFFER,
                                       pages_[static_cast<std::size_t>(currentPage_)].buffer);
            }
            Page& current = pages_[static_cast<std::size_t>(currentPage_)];
            void* target = map(current, aligned);
            if (target == nullptr) {
                return;
            }
            // The bytes come from the owner's own copy, because the page is mapped for writing
            // only.
            const auto& contents = owner->getContents();
            std::memcpy(target, contents.data(), std::min<std::size_t>(contents.size(), owner->getSize()));
            platform::glUnmapBuffer(GL_UNIFORM_BUFFER);
            const std::uint64_t offset = current.used;
            current.used += aligned;
            const std::uint64_t size = old.size;
            old.owner = nullptr;
            page.live -= size;
            page.freed += 1;
            // Redirects the owner last, when the new copy is in place and the old record no longer
            // counts as live.
            owner->setRecord(&appendRecord(current, BufferAllocation{currentPage_, offset, size, owner}));
        }
        if (page.freed == page.records.size()) {
            page.used = 0;
            page.freed = 0;
            page.live = 0;
            page.records.clear();
            // Draws already submitted may still read the old bytes, so the page can't go to
            // freePages_ directly.
            fencedPages_.push_back({retiredPages_[i], fence});
            // The next page slides into position i, so i is not advanced.
            retiredPages_.erase(retiredPages_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // write uses currentPage_ as an index without checking it, so it must be valid on return.
    if (currentPage_ < 0) {
        addPage();
    }
}

} // namespace vlr::gl
