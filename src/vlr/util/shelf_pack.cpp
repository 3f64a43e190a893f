/*
 * Packs rectangles into rows called shelves, filled left to right and stacked downwards, and
 * counts references to each. A request first takes a freed slot, then room on a shelf, then a new
 * shelf, and last a larger area. Each successful packOne holds one reference, which unref gives
 * back; at zero the slot goes to freeBins_ for reuse. Placed bins do not move, since the area only
 * grows.
 */
#include <vlr/util/shelf_pack.hpp>

#include <algorithm>
#include <limits>

namespace vlr::util {

ShelfPack::ShelfPack(Size size, Options options)
    : size_{std::min(size.width, options.maxSize.width), std::min(size.height, options.maxSize.height)}
    , options_(options) {}

std::optional<ShelfPack::Bin> ShelfPack::packOne(std::uint32_t w, std::uint32_t h,
                                                 std::optional<std::int32_t> id) {
    if (id) {
        if (auto held = bins_.find(*id); held != bins_.end()) {
            // A known id gets its bin back whatever w and h say, even zero.
            ++held->second.refCount;
            return held->second;
        }
    }
    if (w == 0 || h == 0) {
        return std::nullopt;
    }
    std::int32_t binID = 0;
    if (id) {
        binID = *id;
    } else {
        // Only after ids near the top were given out can the next one be taken.
        while (bins_.contains(nextID_)) {
            // Wraps to 1 at the top, since incrementing the largest id would overflow.
            nextID_ = nextID_ == std::numeric_limits<std::int32_t>::max() ? 1 : nextID_ + 1;
        }
        binID = nextID_;
    }
    std::optional<Bin> bin = place(w, h, binID);
    // Keeps automatic ids ahead of the caller's own: with nextID_ at 3, packing id 7 moves it to
    // 8. A failed placement uses up no id.
    if (bin && binID >= nextID_ && binID < std::numeric_limits<std::int32_t>::max()) {
        nextID_ = binID + 1;
    }
    return bin;
}

std::optional<ShelfPack::Bin> ShelfPack::place(std::uint32_t w, std::uint32_t h, std::int32_t id) {
    // Refused before any growth, as even the largest area could not hold it.
    if (w > options_.maxSize.width || h > options_.maxSize.height) {
        return std::nullopt;
    }
    for (;;) {
        if (auto reused = takeFreeBin(w, h, id)) {
            return reused;
        }

        // The shelf whose height is closest above the rectangle's; an exact one ends the search.
        Shelf* best = nullptr;
        std::uint32_t nextY = 0;
        for (Shelf& shelf : shelves_) {
            // Ends as the bottom of the last shelf. The early break leaves it short, but then best
            // is set and nextY is not used.
            nextY = shelf.y + shelf.h;
            if (h > shelf.h || size_.width - shelf.x < w) {
                continue;
            }
            if (h == shelf.h) {
                best = &shelf;
                break;
            }
            if (!best || shelf.h < best->h) {
                best = &shelf;
            }
        }
        // The subtraction cannot wrap, because shelves are added only within the height and the
        // height does not shrink.
        if (!best && w <= size_.width && h <= size_.height - nextY) {
            shelves_.push_back({nextY, 0, h});
            best = &shelves_.back();
        }
        if (best) {
            // The slot keeps the shelf's full height: a 10x12 rectangle on a shelf 16 high leaves
            // a 10x16 slot when freed.
            const Bin& bin = insert({id, best->x, best->y, w, h, w, best->h, 1});
            best->x += w;
            return bin;
        }
        if (!options_.autoResize || !grow(w, h)) {
            return std::nullopt;
        }
    }
}

std::optional<ShelfPack::Bin> ShelfPack::takeFreeBin(std::uint32_t w, std::uint32_t h, std::int32_t id) {
    auto best = freeBins_.end();
    std::uint64_t bestWaste = std::numeric_limits<std::uint64_t>::max();
    for (auto it = freeBins_.begin(); it != freeBins_.end(); ++it) {
        if (w > it->maxW || h > it->maxH) {
            continue;
        }
        if (w == it->maxW && h == it->maxH) {
            best = it;
            break;
        }
        // Widened to 64 bits because the areas can exceed 32. A 10x10 rectangle in a 16x12 slot
        // wastes 192 - 100 = 92.
        const std::uint64_t waste = std::uint64_t{it->maxW} * it->maxH - std::uint64_t{w} * h;
        if (waste < bestWaste) {
            bestWaste = waste;
            best = it;
        }
    }
    if (best == freeBins_.end()) {
        return std::nullopt;
    }
    // Copied before the erase invalidates it. Position, maxW and maxH stay, so a small tenant does
    // not shrink the slot for later ones.
    Bin bin = *best;
    freeBins_.erase(best);
    bin.id = id;
    bin.w = w;
    bin.h = h;
    bin.refCount = 1;
    return insert(bin);
}

bool ShelfPack::grow(std::uint32_t w, std::uint32_t h) {
    const auto doubled = [](std::uint32_t value) {
        return value > std::numeric_limits<std::uint32_t>::max() / 2
                   ? std::numeric_limits<std::uint32_t>::max()
                   : std::max<std::uint32_t>(value, 1) * 2;
    };
    Size grown = size_;
    // Doubles the shorter side, width first when equal: 64x64 becomes 128x64, then 128x128. A side
    // too small for the rectangle grows as well.
    if (size_.width <= size_.height || w > size_.width) {
        grown.width = doubled(std::max(w, size_.width));
    }
    if (size_.height < size_.width || h > size_.height) {
        grown.height = doubled(std::max(h, size_.height));
    }
    grown.width = std::min(grown.width, options_.maxSize.width);
    grown.height = std::min(grown.height, options_.maxSize.height);
    // False once the limits leave the size unchanged, which ends the retry loop in place.
    return !(grown == size_) && resize(grown);
}

ShelfPack::Bin& ShelfPack::insert(Bin bin) {
    return bins_.insert_or_assign(bin.id, bin).first->second;
}

std::optional<ShelfPack::Bin> ShelfPack::getBin(std::int32_t id) const {
    const auto found = bins_.find(id);
    if (found == bins_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::uint32_t ShelfPack::ref(std::int32_t id) {
    const auto found = bins_.find(id);
    // Zero means the id is unknown, as a held bin counts at least one.
    return found == bins_.end() ? 0 : ++found->second.refCount;
}

std::uint32_t ShelfPack::unref(std::int32_t id) {
    const auto found = bins_.find(id);
    if (found == bins_.end()) {
        return 0;
    }
    if (--found->second.refCount > 0) {
        return found->second.refCount;
    }
    // Saved before the erase, which destroys the entry. The id then becomes unknown to getBin and
    // ref.
    freeBins_.push_back(found->second);
    bins_.erase(found);
    return 0;
}

void ShelfPack::clear() {
    // The area's size and nextID_ stay, so numbering carries on.
    shelves_.clear();
    bins_.clear();
    freeBins_.clear();
}

bool ShelfPack::resize(Size size) {
    // Shrinking either side is refused, since bins may already lie there; an equal size succeeds.
    if (size.width < size_.width || size.height < size_.height || size.width > options_.maxSize.width ||
        size.height > options_.maxSize.height) {
        return false;
    }
    // Shelves span the whole width, so a wider area widens every shelf.
    size_ = size;
    return true;
}

} // namespace vlr::util
