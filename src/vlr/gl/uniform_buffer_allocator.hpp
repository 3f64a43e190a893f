#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vlr::gl {

class Fence;
class UniformBufferGL;

// A range of a page that holds one uniform buffer's contents.
struct BufferAllocation {
    std::int64_t page = -1;
    std::uint64_t offset = 0;
    // The data's own size, before alignment.
    std::uint64_t size = 0;
    // None once given up.
    UniformBufferGL* owner = nullptr;
};

// Hands out ranges of shared 8192-byte GL buffers to small uniform buffers. Every change of a
// buffer's contents takes a fresh range, written unsynchronised, so nothing the GPU may still
// read is overwritten; an emptied page is reused only once the fence of the frame that emptied
// it has passed. Render thread; owned by the context.
class UniformBufferAllocator {
public:
    static constexpr std::uint64_t pageSize = 8192;

    UniformBufferAllocator();
    UniformBufferAllocator(const UniformBufferAllocator&) = delete;
    UniformBufferAllocator& operator=(const UniformBufferAllocator&) = delete;
    ~UniformBufferAllocator();

    // Copies `size` bytes into a new range; false, with `record` untouched, when GL cannot map.
    bool write(const void* data, std::size_t size, BufferAllocation*& record);
    void release(BufferAllocation& record);
    // Reclaims pages whose fence has passed and compacts nearly empty full pages into the
    // current one; `fence` guards the pages this drains.
    void defragment(const std::shared_ptr<Fence>& fence);
    std::uint32_t getBufferID(std::int64_t page) const;

    // The bytes a range of `size` takes in a page.
    std::uint64_t alignedSize(std::uint64_t size) const;

    std::size_t pageCount() const { return pages_.size(); }
    std::int64_t currentPage() const { return currentPage_; }
    std::uint64_t used(std::int64_t page) const { return pages_.at(static_cast<std::size_t>(page)).used; }
    std::uint64_t live(std::int64_t page) const { return pages_.at(static_cast<std::size_t>(page)).live; }
    std::size_t freePageCount() const { return freePages_.size(); }
    std::size_t fencedPageCount() const { return fencedPages_.size(); }
    std::size_t retiredPageCount() const { return retiredPages_.size(); }

private:
    struct Page {
        std::uint64_t used = 0;
        // Never grows past its capacity: owners point into it.
        std::vector<BufferAllocation> records;
        std::uint32_t buffer = 0;
        std::uint64_t freed = 0;
        std::uint64_t live = 0;
        std::int64_t index = -1;
    };
    struct FencedPage {
        std::int64_t page;
        std::shared_ptr<Fence> fence;
    };

    void initPage(Page& page, std::int64_t index);
    void addPage();
    std::int64_t takeFreePage();
    void retireCurrentPage();
    BufferAllocation& appendRecord(Page& page, const BufferAllocation& record);
    void* map(const Page& page, std::uint64_t size);

    std::uint64_t alignment_ = 0;
    std::int64_t currentPage_ = -1;
    std::vector<std::int64_t> freePages_;
    std::vector<std::int64_t> releasedPages_;
    std::vector<std::int64_t> retiredPages_;
    std::vector<FencedPage> fencedPages_;
    std::vector<Page> pages_;
};

} // namespace vlr::gl
