#pragma once

#include <vlr/util/size.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vlr::util {

// Packs rectangles into horizontal shelves of an area. A rectangle goes into the free space a
// released one left when some is big enough (an exact fit first, else the least wasted area), else
// onto the shelf whose height wastes least, else onto a new shelf below the last one. Bins are
// counted references under the caller's ids: packing a known id hands out its bin once more, and
// the space is freed with the last reference. With growth on, an area that is full doubles its
// narrower side (or the side the rectangle needs), up to the maximum size and never past it.
// Not thread-safe; its owner locks.
class ShelfPack {
public:
    struct Bin {
        std::int32_t id = 0;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        // The space the bin holds; more than w × h when it took the place of a larger one.
        std::uint32_t maxW = 0;
        std::uint32_t maxH = 0;
        std::uint32_t refCount = 0;
    };

    struct Options {
        bool autoResize = false;
        Size maxSize{UINT32_MAX, UINT32_MAX};
    };

    ShelfPack(Size size, Options options);
    explicit ShelfPack(Size size)
        : ShelfPack(size, Options{}) {}

    // A bin of w × h under the id, or under the next id above every one handed out when none is
    // given; a held id answers its own bin (whatever its size) with one more reference. Empty when
    // the rectangle is empty or cannot be placed.
    std::optional<Bin> packOne(std::uint32_t w, std::uint32_t h,
                               std::optional<std::int32_t> id = std::nullopt);
    std::optional<Bin> getBin(std::int32_t id) const;
    // One more reference; the count after it, 0 for an id not held.
    std::uint32_t ref(std::int32_t id);
    // One reference less; the count left, 0 as well for an id not held. A bin left without
    // references frees its space.
    std::uint32_t unref(std::int32_t id);
    void clear();
    // Grows the area to w × h; false, changing nothing, when that would shrink a side or pass the
    // maximum size.
    bool resize(Size size);

    // For growth from now on; a larger area stays as it is.
    void setMaxSize(Size maxSize) { options_.maxSize = maxSize; }

    Size size() const { return size_; }
    // Bins with references.
    std::size_t binCount() const { return bins_.size(); }

private:
    struct Shelf {
        std::uint32_t y = 0;
        // Where the next bin starts.
        std::uint32_t x = 0;
        std::uint32_t h = 0;
    };

    std::optional<Bin> place(std::uint32_t w, std::uint32_t h, std::int32_t id);
    std::optional<Bin> takeFreeBin(std::uint32_t w, std::uint32_t h, std::int32_t id);
    bool grow(std::uint32_t w, std::uint32_t h);
    Bin& insert(Bin bin);

    Size size_;
    Options options_;
    std::vector<Shelf> shelves_;
    boost::unordered_flat_map<std::int32_t, Bin> bins_;
    std::vector<Bin> freeBins_;
    std::int32_t nextID_ = 1;
};

} // namespace vlr::util
