#include <vlr/geometry/triangulate.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Ear clipping over a circular list of vertices: holes are bridged into the
// outer ring, ears are cut while the ring turns convexly around them, and
// rings that stop yielding ears are cleaned (repeated and collinear points),
// cured of local self-intersections, and finally split along a valid
// diagonal. Large rings look up the points that may lie in an ear through a
// z-order curve instead of scanning the whole ring.
namespace vlr {

namespace {

// Polygons with more points than this look up the points near an ear through
// the z-order curve; below it, scanning every point sixteen at a time costs
// less.
constexpr std::size_t kHashThreshold = 512;
// A reused triangulator keeps its working memory for polygons up to this many
// points; what larger ones make it gives back once kSmallRun polygons in a row
// have not been larger, so that one rare large polygon does not hold
// megabytes on a worker for good.
constexpr std::size_t kKeptPoints = 4096;
// A tile's large polygons lie among its small ones, a few features apart.
constexpr std::size_t kSmallRun = 64;
// Points whose box test goes together; scans take two such groups a step.
constexpr std::size_t kLanes = 8;
// Lanes beside each end of the curve's coordinates, for groups that reach past it.
constexpr std::size_t kCurvePad = 2 * kLanes;

// Z-order codes interleave 15 bits of x (even bits) and of y (odd bits).
constexpr std::uint32_t kXCodeBits = 0x15555555;
constexpr std::uint32_t kYCodeBits = 0x2AAAAAAA;
constexpr std::uint32_t kNoCode = 0xFFFFFFFF;

// Whether the code's cell lies in the box whose corners have the codes lo and hi.
bool inCurveBox(std::uint32_t z, std::uint32_t lo, std::uint32_t hi) {
    return (z & kXCodeBits) >= (lo & kXCodeBits) && (z & kXCodeBits) <= (hi & kXCodeBits) &&
           (z & kYCodeBits) >= (lo & kYCodeBits) && (z & kYCodeBits) <= (hi & kYCodeBits);
}

// The bits below `bit` of the same coordinate, for each bit of a code: one
// load where the jumps over the curve ask at every differing bit.
constexpr std::array<std::uint32_t, 32> kLowerBitsOfAxis = [] {
    std::array<std::uint32_t, 32> table{};
    for (int bit = 0; bit < 32; ++bit) {
        table[bit] = ((bit & 1) ? kYCodeBits : kXCodeBits) & ((1u << bit) - 1);
    }
    return table;
}();

std::uint32_t lowerBitsOfAxis(int bit) {
    return kLowerBitsOfAxis[static_cast<std::size_t>(bit)];
}
// The code with `bit` set and the lower bits of its coordinate cleared ("1000...").
std::uint32_t withBitSet(std::uint32_t z, int bit) {
    return (z | (1u << bit)) & ~lowerBitsOfAxis(bit);
}
// The code with `bit` cleared and the lower bits of its coordinate set ("0111...").
std::uint32_t withBitCleared(std::uint32_t z, int bit) {
    return (z & ~(1u << bit)) | lowerBitsOfAxis(bit);
}

// Above this bit z, lo and hi agree, where BIGMIN and LITMAX change nothing.
int topDifferingBit(std::uint32_t z, std::uint32_t lo, std::uint32_t hi) {
    return std::bit_width((z ^ lo) | (z ^ hi)) - 1;
}

// The next bit below `bit` where z, lo and hi do not all agree: the bits
// between change nothing.
int nextDifferingBit(std::uint32_t z, std::uint32_t lo, std::uint32_t hi, int bit) {
    return std::bit_width(((z ^ lo) | (z ^ hi)) & ((1u << bit) - 1)) - 1;
}

// The smallest code above z whose cell lies in the box [lo, hi], for a z of
// the range whose cell does not (the published BIGMIN of Tropf and Herzog);
// kNoCode when there is none.
std::uint32_t bigMin(std::uint32_t z, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t best = kNoCode;
    for (int bit = topDifferingBit(z, lo, hi); bit >= 0; bit = nextDifferingBit(z, lo, hi, bit)) {
        const bool v = (z >> bit) & 1;
        const bool l = (lo >> bit) & 1;
        const bool h = (hi >> bit) & 1;
        if (!v && !l && h) {
            best = withBitSet(lo, bit);
            hi = withBitCleared(hi, bit);
        } else if (!v && l && h) {
            return lo;
        } else if (v && !l && !h) {
            return best;
        } else if (v && !l && h) {
            lo = withBitSet(lo, bit);
        }
    }
    return best;
}

// The largest code below z whose cell lies in the box (LITMAX); kNoCode when there is none.
std::uint32_t litMax(std::uint32_t z, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t best = kNoCode;
    for (int bit = topDifferingBit(z, lo, hi); bit >= 0; bit = nextDifferingBit(z, lo, hi, bit)) {
        const bool v = (z >> bit) & 1;
        const bool l = (lo >> bit) & 1;
        const bool h = (hi >> bit) & 1;
        if (!v && !l && h) {
            hi = withBitCleared(hi, bit);
        } else if (!v && l && h) {
            return best;
        } else if (v && !l && !h) {
            return hi;
        } else if (v && !l && h) {
            best = withBitCleared(hi, bit);
            lo = withBitSet(lo, bit);
        }
    }
    return best;
}

// Polygons with more points than this are not triangulated: a node's index
// and its two flags share one word.
constexpr std::size_t kMaxPoints = (std::size_t{1} << 30) - 1;

// Made zeroed, other than the point and its index: a plain aggregate, so that
// a row of nodes is made without touching its memory and then written whole.
// Half a cache line: the ear walk's reads of large rings miss the caches,
// and a smaller node makes fewer of them. The points' own 16-bit coordinates
// keep every predicate exact.
struct Node {
    // Flags of a node's word, above its index.
    static constexpr std::uint32_t kRemoved = 1u << 30;
    // Part of the ring that holes are bridged into, so far.
    static constexpr std::uint32_t kMerged = 1u << 31;

    // Into the caller's points.
    std::uint32_t index() const { return word & ~(kRemoved | kMerged); }
    bool removed() const { return (word & kRemoved) != 0; }
    bool merged() const { return (word & kMerged) != 0; }

    Node* prev;
    Node* next;
    std::int16_t x;
    std::int16_t y;
    // The index and the flags: a plain word, which the rows of a ring's
    // nodes write with one store.
    std::uint32_t word;
    // Where the node stands in the z-order curve or the flat scan of its
    // ring, valid while curveGeneration is the triangulator's.
    std::uint32_t curvePosition;
    std::uint32_t curveGeneration;
};
static_assert(sizeof(Node) <= 32 && kMaxPoints < Node::kRemoved);
// The ear's box reads a node's x and y as one pair.
static_assert(offsetof(Node, y) == offsetof(Node, x) + sizeof(std::int16_t));

// A node in a 64-bit word, for the arrays that hold sort keys in one phase of
// a triangulation and nodes in another.
std::uint64_t wordOf(Node* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
Node* nodeOf(std::uint64_t word) {
    return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(word));
}

// Leaves what a vector makes by size uninitialised instead of value
// initialised: rows of ring nodes are written as the ring is read, and zeroing
// them first would take one more pass over megabytes for the large ones.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// For arrays of which every element is written before any is read.
template <class T> using UninitialisedVector = std::vector<T, UninitialisedAllocator<T>>;

// n elements of an array whose old ones are done with, those past its old
// size left unwritten: grown without the doubling of resize's growth, since
// working arrays are kept from polygon to polygon and should hold no more
// than the largest needs, and without copying the old elements.
template <class Vector> void resizeExactly(Vector& v, std::size_t n) {
    if (n > v.capacity()) {
        v.clear();
        v.reserve(n);
    }
    v.resize(n);
}

// Gives the array's memory back: `v = {}` would pick the assignment from an
// empty list, which keeps it.
template <class Vector> void giveBack(Vector& v) {
    Vector().swap(v);
}

// Nodes in blocks that never grow past the size they were reserved with, so
// that links stay valid as more nodes are made: the first block holds the
// rings and their bridges, later ones the copies that splits make. A reset
// keeps the blocks for the next polygon.
class NodeArena {
public:
    void reset(std::size_t expected) {
        for (auto& block : blocks_) {
            block.clear();
        }
        if (blocks_.empty() || blocks_.front().capacity() < expected) {
            blocks_.clear();
            blocks_.emplace_back().reserve(std::max(expected, kMinBlock));
        }
        current_ = 0;
        size_ = 0;
    }

    Node* make(std::uint32_t index, std::int16_t x, std::int16_t y) {
        if (blocks_[current_].size() == blocks_[current_].capacity()) {
            if (++current_ == blocks_.size()) {
                blocks_.emplace_back().reserve(kMinBlock);
            }
        }
        ++size_;
        return &blocks_[current_].emplace_back(Node{.x = x, .y = y, .word = index});
    }

    // Room for n nodes in a row, left unwritten; commit(first, used) keeps the
    // first used of them, which the caller has written.
    Node* run(std::size_t n) {
        if (blocks_[current_].capacity() - blocks_[current_].size() < n) {
            if (++current_ == blocks_.size()) {
                blocks_.emplace_back();
            }
            // Blocks past the current one are empty, so this moves no node.
            blocks_[current_].reserve(std::max(n, kMinBlock));
        }
        auto& block = blocks_[current_];
        const std::size_t start = block.size();
        block.resize(start + n);
        return block.data() + start;
    }

    void commit(const Node* first, std::size_t used) {
        auto& block = blocks_[current_];
        block.resize(static_cast<std::size_t>(first - block.data()) + used);
        size_ += used;
    }

    std::size_t size() const { return size_; }

    std::size_t capacityBytes() const {
        std::size_t bytes = blocks_.capacity() * sizeof(blocks_[0]);
        for (const auto& block : blocks_) {
            bytes += block.capacity() * sizeof(Node);
        }
        return bytes;
    }

    void release() { giveBack(blocks_); }

private:
    static constexpr std::size_t kMinBlock = 256;
    std::vector<std::vector<Node, UninitialisedAllocator<Node>>> blocks_;
    std::size_t current_ = 0;
    std::size_t size_ = 0;
};

bool equals(const Node* a, const Node* b) {
    return a->x == b->x && a->y == b->y;
}

// Negative when p, q, r turn the way ears of the outer ring turn.
// Widened as they are loaded, so that no difference needs widening.
std::int64_t area(const Node* p, const Node* q, const Node* r) {
    const std::int64_t px = p->x;
    const std::int64_t py = p->y;
    const std::int64_t qx = q->x;
    const std::int64_t qy = q->y;
    const std::int64_t rx = r->x;
    const std::int64_t ry = r->y;
    return (qy - py) * (rx - qx) - (qx - px) * (ry - qy);
}

bool pointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
           (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

// The same test against the triangle of three nodes, in doubles: the
// searches that call it keep their integer registers for themselves, and
// products of differences of 16-bit coordinates are exact in doubles.
bool pointInTriangle(const Node* a, const Node* b, const Node* c, double px, double py) {
    return pointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, px, py);
}

// The same test in integers, exact as well: the products of differences of
// 16-bit coordinates fit in 64 bits.
bool pointInEar(const Node* a, const Node* b, const Node* c, std::int64_t px, std::int64_t py) {
    const std::int64_t ax = a->x - px;
    const std::int64_t ay = a->y - py;
    const std::int64_t bx = b->x - px;
    const std::int64_t by = b->y - py;
    const std::int64_t cx = c->x - px;
    const std::int64_t cy = c->y - py;
    return cx * ay >= ax * cy && ax * by >= bx * ay && bx * cy >= cx * by;
}

int sign(std::int64_t value) {
    return (value > 0) - (value < 0);
}

// q lies on segment pr, given that the three are collinear.
bool onSegment(const Node* p, const Node* q, const Node* r) {
    return q->x <= std::max(p->x, r->x) && q->x >= std::min(p->x, r->x) && q->y <= std::max(p->y, r->y) &&
           q->y >= std::min(p->y, r->y);
}

bool intersects(const Node* p1, const Node* q1, const Node* p2, const Node* q2) {
    const int o1 = sign(area(p1, q1, p2));
    const int o2 = sign(area(p1, q1, q2));
    const int o3 = sign(area(p2, q2, p1));
    const int o4 = sign(area(p2, q2, q1));
    if (o1 != o2 && o3 != o4) {
        return true;
    }
    return (o1 == 0 && onSegment(p1, p2, q1)) || (o2 == 0 && onSegment(p1, q2, q1)) ||
           (o3 == 0 && onSegment(p2, p1, q2)) || (o4 == 0 && onSegment(p2, q1, q2));
}

// The diagonal from a towards b starts into the inside of the ring at a.
bool locallyInside(const Node* a, const Node* b) {
    return area(a->prev, a, a->next) < 0 ? area(a, b, a->next) >= 0 && area(a, a->prev, b) >= 0
                                         : area(a, b, a->prev) < 0 || area(a, a->next, b) < 0;
}

// The middle of segment ab lies inside the ring (even-odd rule).
bool middleInside(const Node* a, const Node* b) {
    const Node* p = a;
    bool inside = false;
    const double px = (a->x + b->x) / 2.0;
    const double py = (a->y + b->y) / 2.0;
    do {
        if (((p->y > py) != (p->next->y > py)) && p->next->y != p->y &&
            (px < (p->next->x - p->x) * (py - p->y) / (p->next->y - p->y) + p->x)) {
            inside = !inside;
        }
        p = p->next;
    } while (p != a);
    return inside;
}

bool intersectsRing(const Node* a, const Node* b) {
    const Node* p = a;
    do {
        if (p->index() != a->index() && p->next->index() != a->index() && p->index() != b->index() &&
            p->next->index() != b->index() && intersects(p, p->next, a, b)) {
            return true;
        }
        p = p->next;
    } while (p != a);
    return false;
}

bool sectorContainsSector(const Node* m, const Node* p) {
    return area(m->prev, m, p->prev) < 0 && area(p->next, m, m->next) < 0;
}

// A diagonal that splits the ring into two rings that are both still valid.
bool isValidDiagonal(const Node* a, const Node* b) {
    return a->next->index() != b->index() && a->prev->index() != b->index() && !intersectsRing(a, b) &&
           ((locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
             (area(a->prev, a, b->prev) != 0 || area(a, b->prev, b) != 0)) ||
            (equals(a, b) && area(a->prev, a, a->next) > 0 && area(b->prev, b, b->next) > 0));
}

} // namespace

// Nodes, curve and output live from one polygon to the next: a triangulation
// starts from cleared buffers and every per-polygon value is set again.
class PolygonTriangulator::Impl {
public:
    const std::vector<std::uint32_t>& run(std::span<const GeometryCoordinates> polygon) {
        const std::size_t total = pointCount(polygon);
        if (total > kKeptPoints) {
            holdsLarge_ = true;
            smallSinceLarge_ = 0;
        } else if (holdsLarge_ && ++smallSinceLarge_ == kSmallRun) {
            release();
        }
        triangles_.clear();
        if (polygon.empty() || total > kMaxPoints) {
            return triangles_;
        }
        polygon_ = polygon;
        nodes_.reset(total + 2 * polygon.size());
        work_.clear();
        holes_.clear();
        curveZ_.clear();
        curveKeys_.clear();
        curveWalk_.clear();
        curveGeneration_ = 0;
        deadOnCurve_ = 0;
        hashed_ = false;
        curveScale_ = 0;
        triangulate(total);
        return triangles_;
    }

    std::size_t workingMemory() const {
        const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
        return nodes_.capacityBytes() + rowIndex_.capacityBytes() + bytes(triangles_) + bytes(work_) +
               bytes(holes_) + bytes(curveZ_) + bytes(curveKeys_) + bytes(keyBuffer_) + bytes(curveWalk_) +
               bytes(curveX_) + bytes(curveY_) + bytes(scanX_) + bytes(scanY_) + bytes(scanNodes_);
    }

    std::vector<std::uint32_t> takeTriangles() { return std::move(triangles_); }

    void releaseLarge() {
        if (holdsLarge_) {
            release();
        }
    }

private:
    // What a polygon over kKeptPoints points made stays for the next one like
    // it, and goes at the kSmallRun-th small polygon in a row after it: large
    // polygons a few features apart fault their memory in once, and what a
    // worker holds past them is at most the working memory of the largest
    // (about 92 bytes a point, 6 MB for the 65,535 points of a fill), until
    // kSmallRun small polygons have followed. The small polygon that gives it
    // back triangulates in fresh arrays.
    void release() {
        nodes_.release();
        giveBack(triangles_);
        giveBack(work_);
        giveBack(holes_);
        rowIndex_ = RowIndex();
        giveBack(curveZ_);
        giveBack(curveKeys_);
        giveBack(keyBuffer_);
        giveBack(curveWalk_);
        giveBack(scanX_);
        giveBack(scanY_);
        giveBack(scanNodes_);
        giveBack(curveX_);
        giveBack(curveY_);
        holdsLarge_ = false;
    }

private:
    void triangulate(std::size_t total) {
        const std::span<const GeometryCoordinates> polygon = polygon_;
        // Only bridging holes and the z-order curve need the box.
        if (polygon.size() > 1 || total > kHashThreshold) {
            setFrame();
        }

        std::uint32_t offset = 0;
        Node* outer = linkRing(polygon[0], offset, true);
        offset += static_cast<std::uint32_t>(polygon[0].size());
        if (!outer || outer->next == outer->prev) {
            return;
        }
        for (std::size_t r = 1; r < polygon.size(); ++r) {
            Node* hole = linkRing(polygon[r], offset, false);
            offset += static_cast<std::uint32_t>(polygon[r].size());
            if (hole) {
                holes_.push_back(leftmost(hole));
            }
        }
        outer = bridgeHoles(outer, holes_);
        if (!outer) {
            return;
        }

        if (total > kHashThreshold) {
            setCurveFrame();
        }
        triangles_.reserve((total + 2 * (polygon.size() - 1)) * 3);
        work_.push_back({outer, Pass::Ears});
        while (!work_.empty()) {
            const auto [ear, pass] = work_.back();
            work_.pop_back();
            if (hashed_) {
                cutEars<true>(ear, pass);
            } else {
                cutEars<false>(ear, pass);
            }
        }
    }

private:
    enum class Pass { Ears, Filtered, Cured };

    static std::size_t pointCount(std::span<const GeometryCoordinates> polygon) {
        std::size_t total = 0;
        for (const auto& ring : polygon) {
            total += ring.size();
        }
        return total;
    }

    // The box of every point, for the bands of the hole bridging and the
    // grid of the z-order curve.
    void setFrame() {
        minX_ = minY_ = std::numeric_limits<double>::infinity();
        maxX_ = maxY_ = -minX_;
        // In the points' own integers, converted once.
        int minX = std::numeric_limits<int>::max();
        int minY = minX;
        int maxX = std::numeric_limits<int>::min();
        int maxY = maxX;
        bool any = false;
        for (const auto& ring : polygon_) {
            for (const auto& p : ring) {
                minX = std::min<int>(minX, p.x);
                minY = std::min<int>(minY, p.y);
                maxX = std::max<int>(maxX, p.x);
                maxY = std::max<int>(maxY, p.y);
            }
            any = any || !ring.empty();
        }
        if (any) {
            minX_ = minX;
            minY_ = minY;
            maxX_ = maxX;
            maxY_ = maxY;
        }
    }

    // Inlined into the ear loop, where it runs once a cut.
    __attribute__((always_inline)) void unlink(Node* p) {
        p->word |= Node::kRemoved;
        p->next->prev = p->prev;
        p->prev->next = p->next;
        if (p->curveGeneration == curveGeneration_ && curveGeneration_ != 0) {
            if (hashed_) {
                setCurveNode(p->curvePosition, nullptr);
                curveX_[p->curvePosition + kCurvePad] = curvePadX_;
                ++deadOnCurve_;
            } else {
                dropFromScan(p->curvePosition);
            }
        }
    }

    Node* node(std::uint32_t index, std::int16_t x, std::int16_t y) { return nodes_.make(index, x, y); }

    // A circular list of the ring's points: outer rings with a positive
    // ringSignedArea, holes with a negative one. Repeated points and the
    // closing point are dropped; null for rings with fewer than three points.
    // The outer ring's nodes are made merged, which spares bridging a walk
    // along it.
    Node* linkRing(const GeometryCoordinates& ring, std::uint32_t offset, bool outer) {
        // Twice the signed area, exactly: each term is below 2^32 in size,
        // and a ring triangulated has fewer than 2^30 of them.
        std::int64_t sum = 0;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            sum += std::int64_t{ring[j].x - ring[i].x} * (ring[i].y + ring[j].y);
        }
        const bool forward = (sum > 0) == outer;
        // The ring's nodes lie in a row, each linked to the ones beside it as
        // it is written; a point repeating the one before it takes no node.
        const std::size_t n = ring.size();
        Node* first = nodes_.run(n);
        std::size_t count = 0;
        const std::uint32_t flags = outer ? Node::kMerged : 0;
        // A repeat equals the point before it, whether or not that one was
        // kept; the first point repeats none. Both coordinates compare as one
        // word.
        std::uint64_t previous = std::uint64_t{1} << 32;
        const auto insert = [&](std::size_t i) {
            const std::int16_t x = ring[i].x;
            const std::int16_t y = ring[i].y;
            std::uint32_t xy;
            static_assert(sizeof(GeometryCoordinate) == sizeof xy);
            std::memcpy(&xy, &ring[i], sizeof xy);
            first[count] = Node{.prev = first + (count == 0 ? 0 : count - 1),
                                .next = first + count + 1,
                                .x = x,
                                .y = y,
                                .word = (offset + static_cast<std::uint32_t>(i)) | flags};
            count += previous != xy;
            previous = xy;
        };
        if (forward) {
            for (std::size_t i = 0; i < n; ++i) {
                insert(i);
            }
        } else {
            for (std::size_t i = n; i-- > 0;) {
                insert(i);
            }
        }
        nodes_.commit(first, count);
        if (count == 0) {
            return nullptr;
        }
        // The closing point, like any repeat, leaves the ring, though its
        // node stays made.
        std::size_t linked = count;
        if (count > 1 && equals(&first[count - 1], &first[0])) {
            first[count - 1].word |= Node::kRemoved;
            first[count - 1].prev = first[count - 1].next = nullptr;
            --linked;
        }
        first[0].prev = &first[linked - 1];
        first[linked - 1].next = &first[0];
        Node* last = linked < count ? &first[0] : &first[linked - 1];
        if (last->next == last || last->next == last->prev) {
            return nullptr;
        }
        return last;
    }

    static Node* leftmost(Node* start) {
        Node* p = start;
        Node* best = start;
        do {
            if (p->x < best->x || (p->x == best->x && p->y < best->y)) {
                best = p;
            }
            p = p->next;
        } while (p != start);
        return best;
    }

    // Drops repeated points and points without turn, from start until end.
    Node* filterPoints(Node* start, Node* end = nullptr) {
        if (!start) {
            return start;
        }
        if (!end) {
            end = start;
        }
        Node* p = start;
        bool again;
        do {
            again = false;
            if (equals(p, p->next) || area(p->prev, p, p->next) == 0) {
                unlink(p);
                p = end = p->prev;
                if (p == p->next) {
                    break;
                }
                again = true;
            } else {
                p = p->next;
            }
        } while (again || p != end);
        return end;
    }

    // Joins b into a's ring (or cuts a's ring in two) along the diagonal ab,
    // through copies of a and b. Answers the copy of b.
    Node* split(Node* a, Node* b) {
        Node* a2 = node(a->index(), a->x, a->y);
        Node* b2 = node(b->index(), b->x, b->y);
        Node* an = a->next;
        Node* bp = b->prev;
        a->next = b;
        b->prev = a;
        a2->next = an;
        an->prev = a2;
        b2->next = a2;
        a2->prev = b2;
        bp->next = b2;
        b2->prev = bp;
        return b2;
    }

    Node* bridgeHoles(Node* outer, std::vector<Node*>& holes) {
        if (holes.empty()) {
            return outer;
        }
        std::stable_sort(holes.begin(), holes.end(), [](const Node* a, const Node* b) {
            return a->x < b->x || (a->x == b->x && a->y < b->y);
        });
        RowIndex& index = rowIndex_;
        // The curve is not made until the holes are bridged. The sort leaves
        // either of its arrays the larger; the edges, which outnumber the
        // points, take that one.
        const bool keysLarger = curveKeys_.capacity() > keyBuffer_.capacity();
        index.build(minY_, maxY_, nodes_.size(), outer, holes, curveWalk_,
                    keysLarger ? curveKeys_ : keyBuffer_, keysLarger ? keyBuffer_ : curveKeys_);
        for (Node* hole : holes) {
            Node* bridge = findBridge(hole, index);
            if (!bridge) {
                continue;
            }
            markMerged(hole);
            Node* an = bridge->next;
            Node* reverse = split(bridge, hole);
            an->prev->word |= Node::kMerged;
            reverse->word |= Node::kMerged;
            // The edges the bridge changed or made: bridge-hole, its copy's old
            // edge, and the way back; the hole's last edge keeps its geometry.
            index.addEdge(bridge);
            index.addEdge(an->prev);
            index.addEdge(reverse);
            index.addPoint(an->prev);
            index.addPoint(reverse);
            filterPoints(reverse, reverse->next);
            outer = filterPoints(bridge, bridge->next);
        }
        return outer;
    }

    static void markMerged(Node* start) {
        Node* p = start;
        do {
            p->word |= Node::kMerged;
            p = p->next;
        } while (p != start);
    }

    // Edges and points of every ring by horizontal band, so that bridging each
    // hole looks near it rather than along the whole ring; only nodes merged
    // so far count. An edge stands under the node it starts from; a node
    // removed since stands for the live edge that now covers its old one,
    // found through the predecessors it had. The rings are filed once, in one
    // array per kind; the few edges bridges make go to lists of their own.
    // Built again for each polygon with holes, in the arrays of the last one;
    // the walk along the rings and the filed entries borrow arrays of the
    // caller's for the while.
    class RowIndex {
    public:
        using Words = UninitialisedVector<std::uint64_t>;

        // An edge's bands run from the band of its lower end to that of its
        // upper one: row() never falls as y grows.
        void build(double minY, double maxY, std::size_t points, Node* outer, const std::vector<Node*>& holes,
                   UninitialisedVector<Node*>& walkNodes, Words& edgeWords, Words& pointWords) {
            edges_ = &edgeWords;
            points_ = &pointWords;
            walkRings(points, outer, holes, walkNodes);
            rows_ = rowCount(maxY - minY, points);
            minY_ = minY;
            scale_ = maxY > minY ? static_cast<double>(rows_) / (maxY - minY) : 0;
            edgeStarts_.assign(rows_ + 1, 0);
            pointStarts_.assign(rows_ + 1, 0);
            for (std::size_t r = 0; r < std::min(rows_, extraEdges_.size()); ++r) {
                extraEdges_[r].clear();
                extraPoints_[r].clear();
            }
            extraEdges_.resize(rows_);
            extraPoints_.resize(rows_);
            resizeExactly(rowOf_, walkYs_.size());
            for (std::size_t k = 0; k < rowOf_.size(); ++k) {
                rowOf_[k] = static_cast<std::uint16_t>(row(walkYs_[k]));
            }
            forEachEdge([&](std::size_t k, std::size_t n) {
                for (std::size_t r = std::min(rowOf_[k], rowOf_[n]), last = std::max(rowOf_[k], rowOf_[n]);
                     r <= last; ++r) {
                    ++edgeStarts_[r + 1];
                }
                ++pointStarts_[rowOf_[k] + 1];
            });
            for (std::size_t r = 0; r < rows_; ++r) {
                edgeStarts_[r + 1] += edgeStarts_[r];
                pointStarts_[r + 1] += pointStarts_[r];
            }
            Words& edges = *edges_;
            Words& filed = *points_;
            resizeExactly(edges, edgeStarts_.back());
            resizeExactly(filed, pointStarts_.back());
            edgeEnds_.assign(edgeStarts_.begin(), edgeStarts_.end() - 1);
            pointEnds_.assign(pointStarts_.begin(), pointStarts_.end() - 1);
            forEachEdge([&](std::size_t k, std::size_t n) {
                Node* p = walkNodes[k];
                for (std::size_t r = std::min(rowOf_[k], rowOf_[n]), last = std::max(rowOf_[k], rowOf_[n]);
                     r <= last; ++r) {
                    edges[edgeEnds_[r]++] = wordOf(p);
                }
                filed[pointEnds_[rowOf_[k]]++] = wordOf(p);
            });
        }

        std::size_t row(double y) const {
            const double r = (y - minY_) * scale_;
            return static_cast<std::size_t>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
        }

        void addEdge(Node* p) {
            for (std::size_t r = firstRow(p), last = lastRow(p); r <= last; ++r) {
                extraEdges_[r].push_back(wordOf(p));
            }
        }

        void addPoint(Node* p) { extraPoints_[row(p->y)].push_back(wordOf(p)); }

        // Nodes, as words.
        using Entries = std::array<std::span<const std::uint64_t>, 2>;
        Entries edgesAt(double y) const {
            const std::size_t r = row(y);
            return {std::span(*edges_).subspan(edgeStarts_[r], edgeStarts_[r + 1] - edgeStarts_[r]),
                    std::span(extraEdges_[r])};
        }
        Entries pointsIn(std::size_t r) const {
            return {std::span(*points_).subspan(pointStarts_[r], pointStarts_[r + 1] - pointStarts_[r]),
                    std::span(extraPoints_[r])};
        }

        static Node* live(Node* p) {
            for (std::size_t steps = 0; p->removed(); ++steps) {
                if (steps > 1000000) {
                    return nullptr;
                }
                p = p->prev;
            }
            return p;
        }

        std::size_t capacityBytes() const {
            const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
            std::size_t total = bytes(walkYs_) + bytes(ringEnds_) + bytes(rowOf_) + bytes(edgeStarts_) +
                                bytes(pointStarts_) + bytes(edgeEnds_) + bytes(pointEnds_) +
                                bytes(extraEdges_) + bytes(extraPoints_);
            for (std::size_t r = 0; r < extraEdges_.size(); ++r) {
                total += bytes(extraEdges_[r]) + bytes(extraPoints_[r]);
            }
            return total;
        }

    private:
        static constexpr std::size_t kMaxRows = 4096;
        static_assert(kMaxRows - 1 <= std::numeric_limits<std::uint16_t>::max());

        // The rings' nodes in the order of a walk along each, with their y,
        // and the rise of their edges: the rings are walked once, and the
        // passes that file them read these arrays instead of the nodes. No
        // ring holds more nodes than there are, so both arrays are written by
        // position.
        void walkRings(std::size_t points, Node* outer, const std::vector<Node*>& holes,
                       UninitialisedVector<Node*>& walkNodes) {
            resizeExactly(walkNodes, points);
            resizeExactly(walkYs_, points);
            ringEnds_.clear();
            ringEnds_.reserve(holes.size() + 1);
            std::size_t k = 0;
            // Exact: each term is below 2^16, and there are fewer than 2^30.
            std::int64_t rise = 0;
            const auto walk = [&](Node* start) {
                Node* p = start;
                do {
                    Node* next = p->next;
                    walkNodes[k] = p;
                    walkYs_[k] = p->y;
                    rise += std::abs(next->y - p->y);
                    ++k;
                    p = next;
                } while (p != start);
                ringEnds_.push_back(k);
            };
            walk(outer);
            for (Node* hole : holes) {
                walk(hole);
            }
            walkNodes.resize(k);
            walkYs_.resize(k);
            rise_ = static_cast<double>(rise);
        }

        // f(k, n) for each node k and the one after it along its ring.
        template <class F> void forEachEdge(F f) const {
            std::size_t begin = 0;
            for (const std::size_t end : ringEnds_) {
                for (std::size_t k = begin; k + 1 < end; ++k) {
                    f(k, k + 1);
                }
                f(end - 1, begin);
                begin = end;
            }
        }

        // About eight points a band, but no more bands than keep the entries
        // near five a point: an edge is filed under every band it crosses, and
        // tall edges crossing thousands of bands would take memory quadratic
        // in the points.
        std::size_t rowCount(double height, std::size_t points) const {
            const double rise = rise_;
            const auto rows = static_cast<double>(std::clamp<std::size_t>(points / 8, 1, kMaxRows));
            if (rise <= 0 || height <= 0) {
                return static_cast<std::size_t>(rows);
            }
            return static_cast<std::size_t>(
                std::max(1.0, std::min(rows, 3.0 * static_cast<double>(points) * height / rise)));
        }

        std::size_t firstRow(const Node* p) const { return row(std::min(p->y, p->next->y)); }
        std::size_t lastRow(const Node* p) const { return row(std::max(p->y, p->next->y)); }

        std::size_t rows_ = 0;
        double minY_ = 0;
        double scale_ = 0;
        UninitialisedVector<std::int16_t> walkYs_;
        double rise_ = 0;
        std::vector<std::size_t> ringEnds_;
        // Each walked node's band: fewer than kMaxRows.
        UninitialisedVector<std::uint16_t> rowOf_;
        std::vector<std::uint32_t> edgeStarts_;
        std::vector<std::uint32_t> pointStarts_;
        std::vector<std::uint32_t> edgeEnds_;
        std::vector<std::uint32_t> pointEnds_;
        // Filed by band, each slot written once from the counts, in the
        // caller's arrays.
        Words* edges_ = nullptr;
        Words* points_ = nullptr;
        std::vector<std::vector<std::uint64_t>> extraEdges_;
        std::vector<std::vector<std::uint64_t>> extraPoints_;
    };

    // The vertex of the merged rings that the hole's leftmost point sees first
    // along a ray to the left, or the visible vertex closest to that ray.
    static Node* findBridge(Node* hole, const RowIndex& index) {
        const double hx = hole->x;
        const double hy = hole->y;
        double qx = -std::numeric_limits<double>::infinity();
        Node* m = nullptr;
        for (const auto entries : index.edgesAt(hy)) {
            for (const std::uint64_t entry : entries) {
                Node* p = RowIndex::live(nodeOf(entry));
                if (!p || !p->merged()) {
                    continue;
                }
                if (hy <= p->y && hy >= p->next->y && p->next->y != p->y) {
                    const double x = p->x + (hy - p->y) * (p->next->x - p->x) / (p->next->y - p->y);
                    if (x <= hx && x > qx) {
                        qx = x;
                        m = p->x < p->next->x ? p : p->next;
                        if (x == hx) {
                            return m; // the hole touches a ring here
                        }
                    }
                }
            }
        }
        if (!m) {
            return nullptr;
        }

        // Points inside the triangle of the hole point, the ray's hit and m may
        // hide m: take the one making the smallest angle with the ray.
        const double mx = m->x;
        const double my = m->y;
        double tanMin = std::numeric_limits<double>::infinity();
        for (std::size_t r = index.row(std::min(hy, my)), last = index.row(std::max(hy, my)); r <= last;
             ++r) {
            for (const auto entries : index.pointsIn(r)) {
                for (const std::uint64_t entry : entries) {
                    Node* p = nodeOf(entry);
                    if (p->removed() || !p->merged() || !(hx >= p->x && p->x >= mx && hx != p->x) ||
                        !pointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, p->x, p->y)) {
                        continue;
                    }
                    const double tan = std::abs(hy - p->y) / (hx - p->x);
                    if (locallyInside(p, hole) &&
                        (tan < tanMin ||
                         (tan == tanMin && (p->x > m->x || (p->x == m->x && sectorContainsSector(m, p)))))) {
                        m = p;
                        tanMin = tan;
                    }
                }
            }
        }
        return m;
    }

    void setCurveFrame() {
        const double size = std::max(maxX_ - minX_, maxY_ - minY_);
        curveScale_ = size != 0 ? 32767.0 / size : 0;
        hashed_ = curveScale_ != 0;
        curvePadX_ = static_cast<std::int16_t>(minX_ > std::numeric_limits<std::int16_t>::min()   ? minX_ - 1
                                               : maxX_ < std::numeric_limits<std::int16_t>::max() ? maxX_ + 1
                                                                                                  : minX_);
    }

    // Interleaves the bits of the point's 15-bit grid cell. Three lookups
    // take the place of the shift-and-mask sequence for each coordinate.
    std::uint32_t zOrder(double px, double py) const {
        const auto x = static_cast<std::uint32_t>(std::clamp((px - minX_) * curveScale_, 0.0, 32767.0));
        const auto y = static_cast<std::uint32_t>(std::clamp((py - minY_) * curveScale_, 0.0, 32767.0));
        return spreadBits(x) | (spreadBits(y) << 1);
    }

    static std::uint32_t spreadBits(std::uint32_t v) {
        return kSpreadByte[v & 0xFF] | (std::uint32_t{kSpreadByte[v >> 8]} << 16);
    }

    // Each byte's bits moved to the even bits of 16.
    static constexpr std::array<std::uint16_t, 256> kSpreadByte = [] {
        std::array<std::uint16_t, 256> table{};
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t spread = 0;
            for (int bit = 0; bit < 8; ++bit) {
                spread |= ((v >> bit) & 1) << (2 * bit);
            }
            table[v] = static_cast<std::uint16_t>(spread);
        }
        return table;
    }();

    // Codes have 30 bits: a radix sort, in passes of 8 bits while the counts
    // are what a pass costs, of 10 bits once the keys are. Few keys go
    // through a comparison sort.
    void sortByZ() {
        if (curveKeys_.size() < 64) {
            std::sort(curveKeys_.begin(), curveKeys_.end());
            return;
        }
        if (curveKeys_.size() < 4096) {
            radixSort<8>();
        } else {
            radixSort<10>();
        }
    }

    template <int kBits> void radixSort() {
        constexpr std::uint64_t kMask = (1u << kBits) - 1;
        constexpr int kPasses = (30 + kBits - 1) / kBits;
        // The counts of every pass from one read of the keys.
        std::array<std::array<std::uint32_t, kMask + 2>, kPasses> counts{};
        for (const std::uint64_t key : curveKeys_) {
            for (int pass = 0; pass < kPasses; ++pass) {
                ++counts[pass][((key >> (kCodeShift + pass * kBits)) & kMask) + 1];
            }
        }
        resizeExactly(keyBuffer_, curveKeys_.size());
        for (int pass = 0; pass < kPasses; ++pass) {
            auto& starts = counts[pass];
            for (std::size_t i = 1; i < starts.size(); ++i) {
                starts[i] += starts[i - 1];
            }
            const int shift = kCodeShift + pass * kBits;
            for (const std::uint64_t key : curveKeys_) {
                keyBuffer_[starts[(key >> shift) & kMask]++] = key;
            }
            curveKeys_.swap(keyBuffer_);
        }
    }

    // Drops the entries of removed nodes once they are half the curve; the
    // order stays. Their x lies beside the box of every ear, so that groups
    // pass over them cheaply until then, and each compaction writes the
    // position of every node it keeps, scattered over the ring.
    void compactCurveIfHalfDead() {
        if (deadOnCurve_ * 2 > curveZ_.size()) {
            compactCurve();
        }
    }

    void compactCurve() {
        // Without a branch on which entries are dead, which follows no pattern.
        Node spare{};
        std::size_t kept = 0;
        for (std::size_t i = 0; i < curveZ_.size(); ++i) {
            Node* node = curveNode(i);
            (node ? node : &spare)->curvePosition = static_cast<std::uint32_t>(kept);
            curveZ_[kept] = curveZ_[i];
            setCurveNode(kept, node);
            curveX_[kept + kCurvePad] = curveX_[i + kCurvePad];
            curveY_[kept + kCurvePad] = curveY_[i + kCurvePad];
            kept += node != nullptr;
        }
        curveZ_.resize(kept);
        curveKeys_.resize(kept);
        curveX_.resize(kept + kCurvePad);
        curveY_.resize(kept + kCurvePad);
        curveX_.resize(kept + 2 * kCurvePad, curvePadX_);
        curveY_.resize(kept + 2 * kCurvePad);
        deadOnCurve_ = 0;
    }

    // Whether an ear is blocked depends only on the set of points in its
    // z range, so the order of equal keys does not matter.
    // The sort moves a key of a word: each node's code above its place along
    // the ring, through which the node is found once sorted.
    void indexCurve(Node* start) {
        // No ring holds more nodes than there are: both are written by position.
        resizeExactly(curveKeys_, nodes_.size());
        resizeExactly(curveWalk_, nodes_.size());
        std::size_t k = 0;
        Node* p = start;
        do {
            curveKeys_[k] = std::uint64_t{zOrder(p->x, p->y)} << kCodeShift | k;
            curveWalk_[k] = p;
            ++k;
            p = p->next;
        } while (p != start);
        curveKeys_.resize(k);
        curveWalk_.resize(k);
        sortByZ();
        ++curveGeneration_;
        deadOnCurve_ = 0;
        const std::size_t n = curveKeys_.size();
        curveZ_.resize(n);
        curveX_.assign(n + 2 * kCurvePad, curvePadX_);
        curveY_.assign(n + 2 * kCurvePad, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t key = curveKeys_[i];
            Node* node = curveWalk_[key & kWalkMask];
            curveZ_[i] = static_cast<std::uint32_t>(key >> kCodeShift);
            setCurveNode(i, node);
            node->curvePosition = static_cast<std::uint32_t>(i);
            node->curveGeneration = curveGeneration_;
            curveX_[i + kCurvePad] = node->x;
            curveY_[i + kCurvePad] = node->y;
        }
    }

    Node* curveNode(std::size_t i) const { return nodeOf(curveKeys_[i]); }
    void setCurveNode(std::size_t i, Node* node) { curveKeys_[i] = wordOf(node); }

    // A curve key's code lies above its place along the ring.
    static constexpr int kCodeShift = 32;
    static constexpr std::uint64_t kWalkMask = 0xFFFFFFFF;

    // The points of a ring too small for the curve, in no particular order:
    // whether an ear is blocked depends only on which points the ring holds,
    // so its box is tested against sixteen points at a time from flat arrays
    // instead of node by node along the ring. Removing a point moves the last
    // one into its place. The lanes past the end of the last group hold an x
    // beside the ring's box, which no ear's box reaches, so that no lane
    // needs masking; where the ring spans every x they stand for a point
    // tested twice or one removed since, passed over.
    void indexScan(Node* start) {
        ++curveGeneration_;
        // No ring holds more nodes than there are; the arrays only grow, and
        // are written by position.
        const std::size_t room = nodes_.size() + 2 * kLanes;
        if (scanNodes_.size() < room) {
            scanX_.resize(room);
            scanY_.resize(room);
            scanNodes_.resize(room);
        }
        std::int16_t minX = std::numeric_limits<std::int16_t>::max();
        std::int16_t maxX = std::numeric_limits<std::int16_t>::min();
        std::size_t n = 0;
        Node* p = start;
        do {
            p->curvePosition = static_cast<std::uint32_t>(n);
            p->curveGeneration = curveGeneration_;
            const auto x = p->x;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            scanX_[n] = x;
            scanY_[n] = p->y;
            scanNodes_[n] = p;
            ++n;
            p = p->next;
        } while (p != start);
        scanSize_ = n;
        scanPadX_ = minX > std::numeric_limits<std::int16_t>::min()   ? static_cast<std::int16_t>(minX - 1)
                    : maxX < std::numeric_limits<std::int16_t>::max() ? static_cast<std::int16_t>(maxX + 1)
                                                                      : minX;
        const std::size_t padded = (n + 2 * kLanes - 1) / (2 * kLanes) * (2 * kLanes);
        const auto pad = static_cast<std::ptrdiff_t>(n);
        const auto end = static_cast<std::ptrdiff_t>(padded);
        std::fill(scanX_.begin() + pad, scanX_.begin() + end, scanPadX_);
        std::fill(scanY_.begin() + pad, scanY_.begin() + end, start->y);
        std::fill(scanNodes_.begin() + pad, scanNodes_.begin() + end, start);
    }

    void dropFromScan(std::uint32_t position) {
        const std::size_t last = --scanSize_;
        if (position != last) {
            scanX_[position] = scanX_[last];
            scanY_[position] = scanY_[last];
            scanNodes_[position] = scanNodes_[last];
            scanNodes_[position]->curvePosition = position;
        }
        scanX_[last] = scanPadX_;
    }

    using Shorts = std::int16_t __attribute__((vector_size(2 * kLanes)));
    using UShorts = std::uint16_t __attribute__((vector_size(2 * kLanes)));

    // v in every lane, kept in registers: a 16-bit value stored and read
    // back as a wider one makes the load wait on the store.
    static UShorts splat(std::uint16_t v) {
#if defined(__SSE2__)
        return reinterpret_cast<UShorts>(_mm_set1_epi16(static_cast<short>(v)));
#else
        using UInts = std::uint32_t __attribute__((vector_size(2 * kLanes)));
        const UInts pairs = UInts{} + std::uint32_t{v} * 0x10001u;
        return reinterpret_cast<UShorts>(pairs);
#endif
    }

    // Bit k set where lane k is true (all ones).
    static unsigned laneMask(Shorts lanes) {
        const Shorts bits = {1, 2, 4, 8, 16, 32, 64, 128};
        const Shorts set = lanes & bits;
        std::uint64_t halves[2];
        std::memcpy(halves, &set, sizeof halves);
        std::uint64_t folded = halves[0] | halves[1];
        folded |= folded >> 32;
        folded |= folded >> 16;
        return static_cast<unsigned>(folded & 0xFF);
    }

    // Bit k set where lane k of low, then of high, is true.
    static unsigned laneMask(Shorts low, Shorts high) {
#if defined(__SSE2__)
        // The lanes narrowed to bytes keep their sign, whose bits one move gathers.
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_packs_epi16(reinterpret_cast<__m128i>(low), reinterpret_cast<__m128i>(high))));
#else
        return laneMask(low) | laneMask(high) << kLanes;
#endif
    }

    bool isEarScanned(const Node* ear) {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        if (area(a, b, c) >= 0) {
            return false;
        }
        for (const Node* corner : {a, c}) {
            if (corner->curveGeneration != curveGeneration_) {
                return isEar(ear);
            }
        }
        // The ear's own corners take the x beside the ring's box for the scan,
        // so that they do not stop it; where the ring spans every x, they are
        // passed over as the corners they are.
        for (const Node* corner : {a, b, c}) {
            scanX_[corner->curvePosition] = scanPadX_;
        }
        const bool blocked = scanBlocks(a, b, c, earBox(a, b, c));
        for (const Node* corner : {a, b, c}) {
            scanX_[corner->curvePosition] = corner->x;
        }
        return !blocked;
    }

    // A point of a non-empty triangle lies in its box.
    bool scanBlocks(const Node* a, const Node* b, const Node* c, const auto& box) const {
        const auto inBox = [&](std::size_t i) {
            UShorts x;
            UShorts y;
            std::memcpy(&x, &scanX_[i], sizeof x);
            std::memcpy(&y, &scanY_[i], sizeof y);
            return reinterpret_cast<Shorts>((x - box.x0 <= box.width) & (y - box.y0 <= box.height));
        };
        const auto blocks = [&](std::size_t i, Shorts hits) {
            for (unsigned lanes = laneMask(hits); lanes != 0; lanes &= lanes - 1) {
                const Node* p = scanNodes_[i + static_cast<std::size_t>(std::countr_zero(lanes))];
                if (p != a && p != b && p != c && !p->removed() && !equals(p, a) &&
                    pointInTriangle(a, b, c, p->x, p->y) && area(p->prev, p, p->next) >= 0) {
                    return true;
                }
            }
            return false;
        };
        // Two groups a step: most hold no point of the box.
        for (std::size_t i = 0; i < scanSize_; i += 2 * kLanes) {
            const Shorts first = inBox(i);
            const Shorts second = inBox(i + kLanes);
            std::uint64_t halves[2];
            const Shorts either = first | second;
            std::memcpy(halves, &either, sizeof halves);
            if ((halves[0] | halves[1]) != 0 && (blocks(i, first) || blocks(i + kLanes, second))) {
                return true;
            }
        }
        return false;
    }

    static bool isEar(const Node* ear) {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        if (area(a, b, c) >= 0) {
            return false; // reflex
        }
        // Most points lie outside the ear's box: one branch on the four
        // compares, which is rarely taken, spares the walk mispredictions.
        // Exact: a point of a non-empty triangle lies in its box.
        const std::int16_t x0 = std::min({a->x, b->x, c->x});
        const std::int16_t y0 = std::min({a->y, b->y, c->y});
        const std::int16_t x1 = std::max({a->x, b->x, c->x});
        const std::int16_t y1 = std::max({a->y, b->y, c->y});
        const auto blocks = [&](const Node* p) {
            const bool inBox = (p->x >= x0) & (p->x <= x1) & (p->y >= y0) & (p->y <= y1);
            return inBox && !equals(p, a) && pointInTriangle(a, b, c, p->x, p->y) &&
                   area(p->prev, p, p->next) >= 0;
        };
        // The nodes from c to a, exclusive, from both ends at once: each step
        // waits for the load of its next node, and two walks overlap theirs.
        const Node* f = c->next;
        const Node* r = a->prev;
        if (f == a) {
            return true;
        }
        for (;;) {
            if (blocks(f)) {
                return false;
            }
            if (f == r) {
                return true;
            }
            if (blocks(r)) {
                return false;
            }
            f = f->next;
            if (f == r) {
                return true;
            }
            r = r->prev;
        }
    }

    // The first entry of [from, last) with a code of at least z, and the
    // first entry of [first, to) with a code above z (to when none). Both
    // gallop from where the scan stands, near which the next code in the box
    // usually lies, before halving without a branch on the codes, whose
    // compares follow no pattern.
    static const std::uint32_t* firstFrom(const std::uint32_t* from, const std::uint32_t* last,
                                          std::uint32_t z) {
        std::ptrdiff_t step = 1;
        while (last - from > step && from[step - 1] < z) {
            from += step;
            step *= 2;
        }
        return firstNotBelow(from, std::min(step, last - from), z);
    }
    static const std::uint32_t* firstAbove(const std::uint32_t* first, const std::uint32_t* to,
                                           std::uint32_t z) {
        std::ptrdiff_t step = 1;
        while (to - first > step && to[-step] > z) {
            to -= step;
            step *= 2;
        }
        const std::ptrdiff_t n = std::min(step, to - first);
        // Codes are below 2^30, so z + 1 does not wrap.
        return firstNotBelow(to - n, n, z + 1);
    }

    // The first of the n entries from `from` whose code is at least z.
    static const std::uint32_t* firstNotBelow(const std::uint32_t* from, std::ptrdiff_t n, std::uint32_t z) {
        if (n == 0) {
            return from;
        }
        while (n > 1) {
            const std::ptrdiff_t half = n / 2;
            from = from[half] < z ? from + half : from;
            n -= half;
        }
        return from + (*from < z);
    }

    // Reflex vertices, a third of the tests, leave before the search's setup.
    bool isEarHashed(const Node* ear, bool convex) {
        return (convex || area(ear->prev, ear, ear->next) < 0) && convexIsEarHashed(ear);
    }

    __attribute__((noinline)) bool convexIsEarHashed(const Node* ear) {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        for (const Node* corner : {a, c}) {
            if (corner->curveGeneration != curveGeneration_) {
                return isEar(ear);
            }
        }
        // The codes of the box's corners from the ear's own: a cell grows
        // with its coordinate, and the coordinate's bits of a code with it.
        const std::uint32_t za = curveZ_[a->curvePosition];
        const std::uint32_t zb = curveZ_[b->curvePosition];
        const std::uint32_t zc = curveZ_[c->curvePosition];
        const std::uint32_t minZ = std::min({za & kXCodeBits, zb & kXCodeBits, zc & kXCodeBits}) |
                                   std::min({za & kYCodeBits, zb & kYCodeBits, zc & kYCodeBits});
        const std::uint32_t maxZ = std::max({za & kXCodeBits, zb & kXCodeBits, zc & kXCodeBits}) |
                                   std::max({za & kYCodeBits, zb & kYCodeBits, zc & kYCodeBits});
        // Entries come here from lanes in the box other than the corners'.
        // Few calls meet one, so the corners are read for each entry rather
        // than converted before the search.
        const auto blocks = [&](std::size_t lane) {
            const Node* p = curveNode(lane - kCurvePad);
            const std::int16_t x = curveX_[lane];
            const std::int16_t y = curveY_[lane];
            return p && !(x == a->x && y == a->y) && pointInEar(a, b, c, x, y) &&
                   area(p->prev, p, p->next) >= 0;
        };
        // The ear's corners lie in its box: their lanes are passed over.
        // Moving them out of the box in the arrays instead would make the
        // wide loads of the search wait on the narrow stores.
        const Box box = earBox(a, b, c);
        const Corners corners{a->curvePosition + kCurvePad, b->curvePosition + kCurvePad,
                              c->curvePosition + kCurvePad};
        return !curveBlocks(ear->curvePosition, minZ, maxZ, box, corners, blocks);
    }

    // The lanes of an ear's corners in the padded coordinates of the curve.
    using Corners = std::array<std::size_t, 3>;

    // Bit k set where lane + k is one of the corners.
    static unsigned cornerLanes(std::size_t lane, const Corners& corners) {
        unsigned bits = 0;
        for (const std::size_t corner : corners) {
            const std::size_t k = corner - lane;
            bits |= k < 2 * kLanes ? 1u << k : 0u;
        }
        return bits;
    }

    // An ear's box in every lane: its lowest corner, and its extent as one
    // unsigned compare an axis, with no branch between them.
    struct Box {
        UShorts x0;
        UShorts y0;
        UShorts width;
        UShorts height;
    };

    // Points are int16, so the box is too.
    static Box earBox(const Node* a, const Node* b, const Node* c) {
#if defined(__SSE2__)
        // Each corner's x and y as the two low lanes of one register: the
        // box is two minimums and two maximums of three registers.
        const auto pair = [](const Node* p) {
            std::int32_t xy;
            std::memcpy(&xy, reinterpret_cast<const char*>(p) + offsetof(Node, x), sizeof xy);
            return _mm_cvtsi32_si128(xy);
        };
        const __m128i pa = pair(a);
        const __m128i pb = pair(b);
        const __m128i pc = pair(c);
        const __m128i low = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i size = _mm_sub_epi16(_mm_max_epi16(_mm_max_epi16(pa, pb), pc), low);
        const auto xLanes = [](__m128i v) {
            return reinterpret_cast<UShorts>(_mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x00), 0x00));
        };
        const auto yLanes = [](__m128i v) {
            return reinterpret_cast<UShorts>(_mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x55), 0x00));
        };
        return {xLanes(low), yLanes(low), xLanes(size), yLanes(size)};
#else
        const std::int16_t x0 = std::min({a->x, b->x, c->x});
        const std::int16_t y0 = std::min({a->y, b->y, c->y});
        const std::int16_t x1 = std::max({a->x, b->x, c->x});
        const std::int16_t y1 = std::max({a->y, b->y, c->y});
        return {splat(static_cast<std::uint16_t>(x0)), splat(static_cast<std::uint16_t>(y0)),
                splat(static_cast<std::uint16_t>(x1 - x0)), splat(static_cast<std::uint16_t>(y1 - y0))};
#endif
    }

    // The curve is searched sixteen entries at a time by their box: first
    // around the ear, where blockers tend to lie, then outwards. An entry
    // outside the z range lies outside the box, so groups may reach past it.
    // Between groups, a last code whose cell lies outside the box jumps to
    // the next code of the range that lies in it.
    template <class Blocks>
    bool curveBlocks(std::size_t position, std::uint32_t minZ, std::uint32_t maxZ, const Box& box,
                     const Corners& corners, const Blocks& blocks) const {
        const std::uint32_t* first = curveZ_.data();
        const std::size_t size = curveZ_.size();
        constexpr std::size_t kGroup = 2 * kLanes;
        if (groupBlocks(position + kCurvePad - kLanes, box, corners, blocks)) {
            return true;
        }
        // Entries from up on are still to be tested.
        std::size_t up = position + kLanes;
        // Small ears often end their range within the group around them.
        while (up < size && curveZ_[up] <= maxZ) {
            if (groupBlocks(up + kCurvePad, box, corners, blocks)) {
                return true;
            }
            const std::size_t end = std::min(up + kGroup, size);
            const std::uint32_t z = curveZ_[end - 1];
            if (z > maxZ) {
                break;
            }
            if (inCurveBox(z, minZ, maxZ)) {
                up = end;
                continue;
            }
            const std::uint32_t above = bigMin(z, minZ, maxZ);
            if (above == kNoCode) {
                break;
            }
            up = static_cast<std::size_t>(firstFrom(first + end, first + size, above) - first);
        }
        // Entries below down are still to be tested.
        std::size_t down = position > kLanes ? position - kLanes : 0;
        while (down > 0 && curveZ_[down - 1] >= minZ) {
            const std::size_t start = down > kGroup ? down - kGroup : 0;
            if (groupBlocks(start + kCurvePad, box, corners, blocks)) {
                return true;
            }
            const std::uint32_t z = curveZ_[start];
            if (z < minZ || start == 0) {
                break;
            }
            if (inCurveBox(z, minZ, maxZ)) {
                down = start;
                continue;
            }
            const std::uint32_t below = litMax(z, minZ, maxZ);
            if (below == kNoCode) {
                break;
            }
            down = static_cast<std::size_t>(firstAbove(first, first + start, below) - first);
        }
        return false;
    }

    // Whether an entry of the sixteen from lane on lies in the box and blocks.
    // Inlined into its three calls, which are the search itself.
    template <class Blocks>
    __attribute__((always_inline)) bool groupBlocks(std::size_t lane, const Box& box, const Corners& corners,
                                                    const Blocks& blocks) const {
        const auto inBox = [&](std::size_t i) {
            UShorts x;
            UShorts y;
            std::memcpy(&x, &curveX_[i], sizeof x);
            std::memcpy(&y, &curveY_[i], sizeof y);
            return reinterpret_cast<Shorts>((x - box.x0 <= box.width) & (y - box.y0 <= box.height));
        };
        const unsigned hits = laneMask(inBox(lane), inBox(lane + kLanes));
        if (hits == 0) {
            return false;
        }
        for (unsigned set = hits & ~cornerLanes(lane, corners); set != 0; set &= set - 1) {
            // Lanes before the first entry or past the last are padding.
            const std::size_t i = lane + static_cast<std::size_t>(std::countr_zero(set));
            if (i >= kCurvePad && i - kCurvePad < curveZ_.size() && blocks(i)) {
                return true;
            }
        }
        return false;
    }

    void emit(const Node* a, const Node* b, const Node* c) {
        // Cures of self-intersections may meet the ring turned the other way.
        if (area(a, b, c) > 0) {
            std::swap(b, c);
        }
        emitTurned(a, b, c);
    }

    // A triangle known to turn as ears do.
    void emitTurned(const Node* a, const Node* b, const Node* c) {
        // One look at the room for all three.
        const std::uint32_t triangle[3] = {a->index(), b->index(), c->index()};
        triangles_.insert(triangles_.end(), std::begin(triangle), std::end(triangle));
    }

    // One loop for each index, so that the loop does not ask which at every vertex.
    template <bool kHashed> void cutEars(Node* ear, Pass pass) {
        if (!ear) {
            return;
        }
        if (pass == Pass::Ears) {
            if constexpr (kHashed) {
                indexCurve(ear);
            } else {
                indexScan(ear);
            }
        }
        Node* stop = ear;
        // Entries die only as nodes are cut, after which the curve is looked at.
        if constexpr (kHashed) {
            compactCurveIfHalfDead();
        }
        // A neighbour tried at once after a cut is known to turn convexly.
        bool convex = false;
        while (ear->prev != ear->next) {
            Node* prev = ear->prev;
            Node* next = ear->next;
            // Generations count from 1 once a ring is indexed.
            const bool indexed = ear->curveGeneration == curveGeneration_;
            if (!indexed ? isEar(ear) : kHashed ? isEarHashed(ear, convex) : isEarScanned(ear)) {
                emitTurned(prev, ear, next);
                // A neighbour the cut turns from reflex to convex is tried at
                // once: otherwise a reflex run loses one vertex per lap around
                // the whole ring, quadratic in long concave runs.
                const bool prevWasReflex = area(prev->prev, prev, ear) >= 0;
                const bool nextWasReflex = area(ear, next, next->next) >= 0;
                unlink(ear);
                if constexpr (kHashed) {
                    compactCurveIfHalfDead();
                }
                convex = true;
                if (prevWasReflex && area(prev->prev, prev, next) < 0) {
                    ear = prev;
                } else if (nextWasReflex && area(prev, next, next->next) < 0) {
                    ear = next;
                } else {
                    // Stepping over the next vertex leaves fewer slivers.
                    ear = next->next;
                    convex = false;
                }
                stop = ear;
                continue;
            }
            convex = false;
            ear = next;
            if (ear == stop) {
                switch (pass) {
                case Pass::Ears:
                    work_.push_back({filterPoints(ear), Pass::Filtered});
                    break;
                case Pass::Filtered:
                    work_.push_back({cureLocalIntersections(filterPoints(ear)), Pass::Cured});
                    break;
                case Pass::Cured:
                    splitRing(ear);
                    break;
                }
                return;
            }
        }
    }

    // Cuts off the triangle of each local self-intersection (a-p-p.next-b
    // where ap crosses p.next b).
    Node* cureLocalIntersections(Node* start) {
        if (!start) {
            return start;
        }
        Node* p = start;
        do {
            if (p->next->next == p) {
                break; // fewer than three points left
            }
            Node* a = p->prev;
            Node* b = p->next->next;
            if (!equals(a, b) && intersects(a, p, p->next, b) && locallyInside(a, b) && locallyInside(b, a)) {
                emit(a, p, b);
                unlink(p);
                unlink(p->next);
                p = start = b;
            }
            p = p->next;
        } while (p != start);
        return filterPoints(p);
    }

    // Splits the ring along the first valid diagonal found and queues both
    // halves; a ring without one is given up.
    void splitRing(Node* start) {
        Node* a = start;
        do {
            for (Node* b = a->next->next; b != a->prev; b = b->next) {
                if (a->index() != b->index() && isValidDiagonal(a, b)) {
                    Node* c = split(a, b);
                    work_.push_back({filterPoints(a, a->next), Pass::Ears});
                    work_.push_back({filterPoints(c, c->next), Pass::Ears});
                    return;
                }
            }
            a = a->next;
        } while (a != start);
    }

    std::span<const GeometryCoordinates> polygon_;
    NodeArena nodes_;
    std::vector<std::uint32_t> triangles_;
    std::vector<std::pair<Node*, Pass>> work_;
    std::vector<Node*> holes_;
    RowIndex rowIndex_;
    // The z-order curve of a ring: each node's code, sorted, and the node,
    // null once removed, in arrays of their own, so that the searches along
    // the codes read nothing else. Made without zeroing: each pass of the
    // sort writes every key of the buffer before one is read, and the curve
    // is written whole once sorted. Once sorted, each key's word takes the
    // node it names, which spares the nodes an array of their own.
    UninitialisedVector<std::uint32_t> curveZ_;
    UninitialisedVector<std::uint64_t> curveKeys_;
    UninitialisedVector<std::uint64_t> keyBuffer_;
    UninitialisedVector<Node*> curveWalk_;
    // Each curve entry's x and y, after and before kCurvePad lanes of padding.
    std::vector<std::int16_t> curveX_;
    std::vector<std::int16_t> curveY_;
    std::int16_t curvePadX_ = 0;
    std::vector<std::int16_t> scanX_;
    std::vector<std::int16_t> scanY_;
    std::vector<Node*> scanNodes_;
    std::size_t scanSize_ = 0;
    std::int16_t scanPadX_ = 0;
    std::uint32_t curveGeneration_ = 0;
    std::size_t deadOnCurve_ = 0;
    bool hashed_ = false;
    bool holdsLarge_ = false;
    std::size_t smallSinceLarge_ = 0;
    double minX_ = 0;
    double minY_ = 0;
    double maxX_ = 0;
    double maxY_ = 0;
    double curveScale_ = 0;
};

PolygonTriangulator::PolygonTriangulator()
    : impl_(std::make_unique<Impl>()) {}

PolygonTriangulator::~PolygonTriangulator() = default;

const std::vector<std::uint32_t>& PolygonTriangulator::triangulate(const GeometryCollection& polygon) {
    return impl_->run(polygon);
}

const std::vector<std::uint32_t>&
PolygonTriangulator::triangulate(std::span<const GeometryCoordinates> polygon) {
    return impl_->run(polygon);
}

std::size_t PolygonTriangulator::workingMemory() const {
    return impl_->workingMemory();
}

void PolygonTriangulator::releaseLarge() {
    impl_->releaseLarge();
}

std::vector<std::uint32_t> triangulatePolygon(const GeometryCollection& polygon) {
    PolygonTriangulator::Impl triangulator;
    triangulator.run(polygon);
    return triangulator.takeTriangles();
}

} // namespace vlr
