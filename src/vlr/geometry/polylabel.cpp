#include <vlr/geometry/polylabel.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vlr {

namespace {

std::atomic<bool> wideLanesAllowed{true};

#if defined(__x86_64__)
// Whether the processor has four lanes of doubles (asked once), and they may be used.
bool fourLanes() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && wideLanesAllowed.load(std::memory_order_relaxed);
}
#endif

// A ring's points from the second on, two at a time: each pair's abscissas and ordinates a lane
// each, converted at once, beside those of the points before them, the last point of a pair
// carried to the next.
class PointPairs {
public:
    using Doubles = double __attribute__((vector_size(16)));

    explicit PointPairs(const GeometryCoordinate* points)
        : points_(points)
        , lastX_(points[0].x)
        , lastY_(points[0].y) {}

    // Points i and i + 1, for i from 1 up by two.
    void at(std::size_t i, Doubles& x, Doubles& y, Doubles& beforeX, Doubles& beforeY) {
        using Shorts = std::int16_t __attribute__((vector_size(8)));
        using Quad = double __attribute__((vector_size(32)));
        static_assert(sizeof(GeometryCoordinate) * 2 == sizeof(Shorts));
        Shorts pair;
        std::memcpy(&pair, &points_[i], sizeof pair);
        const Quad both = __builtin_convertvector(pair, Quad);
        x = __builtin_shufflevector(both, both, 0, 2);
        y = __builtin_shufflevector(both, both, 1, 3);
        beforeX = Doubles{lastX_, both[0]};
        beforeY = Doubles{lastY_, both[1]};
        lastX_ = both[2];
        lastY_ = both[3];
    }

private:
    const GeometryCoordinate* points_;
    double lastX_;
    double lastY_;
};

// A vector of plain values that grows by several at once behind one capacity check, leaving what
// it adds for the caller to write: the search adds a cell's four children, and their entries, at
// a time.
template <class T> class Values {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit Values(std::size_t capacity)
        : data_(std::make_unique_for_overwrite<T[]>(capacity))
        , capacity_(capacity) {}

    // The first of count values added at the end, unset.
    T* append(std::size_t count) {
        if (count > capacity_ - size_) {
            grow(size_ + count);
        }
        T* first = data_.get() + size_;
        size_ += count;
        return first;
    }
    void popBack() { --size_; }
    void clear() { size_ = 0; }
    // Lets go of what one large search grew the storage to.
    void shrinkTo(std::size_t capacity) {
        if (capacity_ > capacity) {
            data_ = std::make_unique_for_overwrite<T[]>(capacity);
            capacity_ = capacity;
            size_ = 0;
        }
    }

    T* data() { return data_.get(); }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T& back() const { return data_[size_ - 1]; }

private:
    __attribute__((noinline)) void grow(std::size_t needed) {
        const std::size_t capacity = std::max(needed, capacity_ * 2);
        std::unique_ptr<T[]> data = std::make_unique_for_overwrite<T[]>(capacity);
        std::copy(data_.get(), data_.get() + size_, data.get());
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<T[]> data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// The polygon's edges with what the distance to each needs, worked out once and laid out field by
// field so that a run of edges is measured in one vectorisable loop. Above a few runs, a hierarchy
// of boxes over runs of consecutive edges (a ring's neighbouring edges lie close together, so the
// boxes stay tight) lets a cell's distance visit only the runs near it. Every edge that could
// change the result is still measured exactly as a scan of all edges would, so the result is the
// same to the bit.
class Edges {
public:
    using Doubles = double __attribute__((vector_size(16)));
    using Masks = long long __attribute__((vector_size(16)));
    using Wide = double __attribute__((vector_size(32)));
    using WideMasks = long long __attribute__((vector_size(32)));

    Edges(const Edges&) = delete;
    Edges& operator=(const Edges&) = delete;

    // Its fields in storage when given, cleared first and left to it while it lives, which spares
    // a search of many small polygons an allocation each.
    explicit Edges(const GeometryCollection& polygon, Values<double>* storage = nullptr) {
        std::size_t count = 0;
        for (const GeometryCoordinates& ring : polygon) {
            count += ring.size();
        }
        // Up to a whole number of the widest lanes, so that no scan of edges has a tail to take one
        // by one: the edges added lie infinitely far away and span no ordinate, so they change no
        // distance and no crossing count.
        padded_ = (count + widestLanes - 1) / widestLanes * widestLanes;
        // One block for the five fields, left unset: every field is written below.
        if (storage != nullptr) {
            storage->clear();
            ax_ = storage->append(padded_ * 5);
        } else {
            storage_ = std::make_unique_for_overwrite<double[]>(padded_ * 5);
            ax_ = storage_.get();
        }
        ay_ = ax_ + padded_;
        dx_ = ay_ + padded_;
        dy_ = dx_ + padded_;
        inverseLengthSquared_ = dy_ + padded_;
        for (const GeometryCoordinates& ring : polygon) {
            if (ring.empty()) {
                continue;
            }
            // Edge i runs from point i back to point i - 1, the first from the last: the edges after
            // the first read their points one after the other, which lets the loop take several at
            // a time, each by the same operations.
            const std::size_t first = count_;
            addRing(first, ring.data(), ring.size());
            count_ = first + ring.size();
        }
        for (std::size_t i = count_; i < padded_; ++i) {
            ax_[i] = std::numeric_limits<double>::infinity();
            ay_[i] = std::numeric_limits<double>::infinity();
            dx_[i] = 0;
            dy_[i] = 0;
            inverseLengthSquared_[i] = 0;
        }
        if (count_ > runLength * 4) {
            buildBoxes();
        }
#if defined(__x86_64__)
        wide_ = fourLanes();
#endif
    }

    // The distances of the four corners (xs[k & 1], ys[k >> 1]) to the nearest edge, without their
    // sign or, when signed, as signedDistance gives each, for corners none of which lies farther
    // than reach from the outline. A polygon scanned whole loads each edge once for all four; the
    // hierarchy is walked once for all four, and no box beyond the reach is opened, as none holds
    // an edge that could be the nearest.
    template <bool isSigned>
    void distances(const double (&xs)[2], const double (&ys)[2], double reach, double (&result)[4]) const {
        if (!levels_.empty()) {
            distancesInHierarchy<isSigned>(xs, ys, reach, result);
            return;
        }
#if defined(__x86_64__)
        if (wide_) {
            distancesOnFourLanes<isSigned>(xs, ys, result);
            return;
        }
#endif
        distancesOnLanes<isSigned, Doubles, Masks>(xs, ys, result);
    }

    // Out of line, so that the scan of a polygon whole stays inlined in the search's loop.
    template <bool isSigned>
    __attribute__((noinline)) void distancesInHierarchy(const double (&xs)[2], const double (&ys)[2],
                                                        double reach, double (&result)[4]) const {
        double nearest[4];
        const double bound = (reach + margin) * (reach + margin);
#if defined(__x86_64__)
        if (wide_) {
            nearestOfFourOnFourLanes(xs, ys, bound, nearest);
        } else {
            nearestOfFour<Doubles, Masks>(xs, ys, bound, nearest);
        }
#else
        nearestOfFour<Doubles, Masks>(xs, ys, bound, nearest);
#endif
        bool in[4] = {};
        if constexpr (isSigned) {
            if (std::min({nearest[0], nearest[1], nearest[2], nearest[3]}) > nearSquared) {
#if defined(__x86_64__)
                if (wide_) {
                    insideOfFourOnFourLanes(xs, ys, in);
                } else {
                    insideOfFour<Doubles, Masks>(xs, ys, in);
                }
#else
                insideOfFour<Doubles, Masks>(xs, ys, in);
#endif
            } else {
                // Near an edge, only the published test's division gives the published answer.
                for (int k = 0; k < 4; ++k) {
                    in[k] = nearest[k] <= nearSquared ? inside<Crossings::divided>(xs[k & 1], ys[k >> 1])
                                                      : inside<Crossings::multiplied>(xs[k & 1], ys[k >> 1]);
                }
            }
        }
        squareRoots(nearest, result);
        for (int k = 0; k < 4; ++k) {
            result[k] = !isSigned || in[k] ? result[k] : -result[k];
        }
    }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) void insideOfFourOnFourLanes(const double (&xs)[2], const double (&ys)[2],
                                                                 bool (&in)[4]) const {
        insideOfFour<Wide, WideMasks>(xs, ys, in);
    }

    __attribute__((target("avx2"))) void nearestOfFourOnFourLanes(const double (&xs)[2],
                                                                  const double (&ys)[2], double bound,
                                                                  double (&nearest)[4]) const {
        nearestOfFour<Wide, WideMasks>(xs, ys, bound, nearest);
    }

    template <bool isSigned>
    __attribute__((target("avx2"))) void distancesOnFourLanes(const double (&xs)[2], const double (&ys)[2],
                                                              double (&result)[4]) const {
        distancesOnLanes<isSigned, Wide, WideMasks>(xs, ys, result);
    }
#endif

    // Where the squared distance is known to be below bound, the hierarchy's search starts from it.
    double signedDistance(double px, double py,
                          double bound = std::numeric_limits<double>::infinity()) const {
        const double infinity = std::numeric_limits<double>::infinity();
        if (levels_.empty()) {
            Measure all = measure<Crossings::multiplied>(px, py, 0, padded_, infinity);
            if (all.distanceSquared <= nearSquared) {
                all = measure<Crossings::divided>(px, py, 0, padded_, infinity);
            }
            const double distance = std::sqrt(all.distanceSquared);
            return (all.crossings & 1) != 0 ? distance : -distance;
        }
        const double distanceSquared = minDistanceSquared(px, py, bound);
        const bool in = distanceSquared <= nearSquared ? inside<Crossings::divided>(px, py)
                                                       : inside<Crossings::multiplied>(px, py);
        const double distance = std::sqrt(distanceSquared);
        return in ? distance : -distance;
    }

private:
    struct Box {
        double minX = std::numeric_limits<double>::infinity();
        double minY = std::numeric_limits<double>::infinity();
        double maxX = -std::numeric_limits<double>::infinity();
        double maxY = -std::numeric_limits<double>::infinity();

        void add(const Box& other) {
            minX = std::min(minX, other.minX);
            minY = std::min(minY, other.minY);
            maxX = std::max(maxX, other.maxX);
            maxY = std::max(maxY, other.maxY);
        }
    };

    // A node of the hierarchy: a box of levels_[level].
    struct Node {
        std::size_t level;
        std::size_t index;
        double distanceSquared;
    };

    struct Measure {
        double distanceSquared;
        std::size_t crossings;
    };

    static constexpr std::size_t runLength = 16;
    static constexpr std::size_t widestLanes = sizeof(Wide) / sizeof(double);

    // t > 1 ? 1 : t, then t > 0 ? t : 0, lane by lane. The processor's minimum and maximum give
    // their second operand unless the first is less (greater), so they select the same values,
    // NaN and signed zeros included, in one instruction each where the compiler would take two.
    // By reference, as a four-lane value may not cross a call made without the four lanes.
#if defined(__x86_64__)
    static void clampToUnit(Doubles& t) {
        t = __builtin_ia32_maxpd(__builtin_ia32_minpd(Doubles{} + 1.0, t), Doubles{});
    }
    __attribute__((target("avx2"))) static void clampToUnit(Wide& t) {
        t = __builtin_ia32_maxpd256(__builtin_ia32_minpd256(Wide{} + 1.0, t), Wide{});
    }
#else
    static void clampToUnit(Doubles& t) {
        const Doubles one = Doubles{} + 1.0;
        const Doubles zero = Doubles{};
        t = t > one ? one : t;
        t = t > zero ? t : zero;
    }
#endif

    // Boxes are widened by this much (tile units) before they bound a distance, far more than the
    // rounding of any edge's distance, so no box is skipped whose edges could still come closer.
    static constexpr double margin = 1e-3;

    // How a ray from a point towards +x is found to cross an edge that spans the point's y: by the
    // published test's division (taken for every edge, counted only where the edge spans), or by
    // products, with no division. Both agree with exact arithmetic, and so with each other, for a
    // point farther than crossingMargin from the edge: their roundings are far below it for
    // 16-bit coordinates. Nearer, only the division gives the published answer.
    enum class Crossings { none, divided, multiplied };

    static constexpr double crossingMargin = 1e-3;
    static constexpr double nearSquared = crossingMargin * crossingMargin;

    template <Crossings mode>
    static bool crosses(double px, double py, double ax, double ay, double dx, double dy) {
        const bool spans = (ay > py) != (ay + dy > py);
        if constexpr (mode == Crossings::divided) {
            const double divisor = dy != 0 ? dy : 1;
            return spans & (px < dx * (py - ay) / divisor + ax);
        } else {
            return spans & ((px - ax) * std::abs(dy) < (dy < 0 ? -dx : dx) * (py - ay));
        }
    }

    // The nearest squared distance over edges [begin, end) and best, and how many of them a ray
    // from the point towards +x crosses. Two edges at a time and branch-free, with the same
    // operations in the same order as one edge alone, so the result does not depend on the
    // pairing: clamping t to [0, 1] gives the nearest point that testing the ends gives.
    template <Crossings mode>
    Measure measure(double px, double py, std::size_t begin, std::size_t end, double best) const {
#if defined(__x86_64__)
        if (wide_) {
            return measureFourLanes<mode>(px, py, begin, end, best);
        }
#endif
        return measureOnLanes<mode, Doubles, Masks>(px, py, begin, end, best);
    }

#if defined(__x86_64__)
    template <Crossings mode>
    __attribute__((target("avx2"))) Measure measureFourLanes(double px, double py, std::size_t begin,
                                                             std::size_t end, double best) const {
        return measureOnLanes<mode, Wide, WideMasks>(px, py, begin, end, best);
    }
#endif

    template <class V> struct EdgeLanes { V ax, ay, dx, dy, inverse; };

    // Edges i onwards, a lane each.
    template <class V> __attribute__((always_inline)) inline EdgeLanes<V> edgesAt(std::size_t i) const {
        EdgeLanes<V> e;
        std::memcpy(&e.ax, &ax_[i], sizeof e.ax);
        std::memcpy(&e.ay, &ay_[i], sizeof e.ay);
        std::memcpy(&e.dx, &dx_[i], sizeof e.dx);
        std::memcpy(&e.dy, &dy_[i], sizeof e.dy);
        std::memcpy(&e.inverse, &inverseLengthSquared_[i], sizeof e.inverse);
        return e;
    }

    // The loop of measure on lanes of V, two or four doubles, and their masks M. Inlined, so that
    // the caller's instruction set is the one the lanes are made of.
    template <Crossings mode, class V, class M>
    __attribute__((always_inline)) inline Measure measureOnLanes(double px, double py, std::size_t begin,
                                                                 std::size_t end, double best) const {
        constexpr std::size_t lanes = sizeof(V) / sizeof(double);
        const V x = V{} + px;
        const V y = V{} + py;
        const V zero = V{};
        const V one = V{} + 1.0;
        V nearest = V{} + best;
        M crossed = M{};
        std::size_t i = begin;
        // The selections read as the scalar tail's, which lets them become minima and maxima.
        for (; i + lanes <= end; i += lanes) {
            const auto [ax, ay, dx, dy, inverse] = edgesAt<V>(i);
            if constexpr (mode != Crossings::none) {
                const M spans = (ay > y) ^ (ay + dy > y);
                if constexpr (mode == Crossings::divided) {
                    const V divisor = dy != zero ? dy : one;
                    crossed -= spans & (x < dx * (y - ay) / divisor + ax);
                } else {
                    const M sign = __builtin_bit_cast(M, dy) & (M{} + std::numeric_limits<long long>::min());
                    const V absDy = __builtin_bit_cast(V, __builtin_bit_cast(M, dy) ^ sign);
                    const V towardsDx = __builtin_bit_cast(V, __builtin_bit_cast(M, dx) ^ sign);
                    crossed -= spans & ((x - ax) * absDy < towardsDx * (y - ay));
                }
            }
            V t = ((x - ax) * dx + (y - ay) * dy) * inverse;
            clampToUnit(t);
            const V ex = x - (ax + dx * t);
            const V ey = y - (ay + dy * t);
            const V d = ex * ex + ey * ey;
            nearest = d < nearest ? d : nearest;
        }
        std::size_t crossings = 0;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            best = nearest[lane] < best ? nearest[lane] : best;
            crossings += static_cast<std::size_t>(crossed[lane]);
        }
        for (; i < end; ++i) {
            const double ax = ax_[i];
            const double ay = ay_[i];
            const double dx = dx_[i];
            const double dy = dy_[i];
            if constexpr (mode != Crossings::none) {
                crossings += static_cast<std::size_t>(crosses<mode>(px, py, ax, ay, dx, dy));
            }
            double t = ((px - ax) * dx + (py - ay) * dy) * inverseLengthSquared_[i];
            t = t > 1 ? 1 : t;
            t = t > 0 ? t : 0;
            const double ex = px - (ax + dx * t);
            const double ey = py - (ay + dy * t);
            const double d = ex * ex + ey * ey;
            best = d < best ? d : best;
        }
        return {best, crossings};
    }

    // The loop of distances on lanes of V, two or four doubles, and their masks M: the same
    // operations on each edge at either width, so the same distances and crossings; what the
    // corners sharing an abscissa or an ordinate have in common is worked out once, the same
    // operation on the same values. Inlined, so that the caller's instruction set is the one the
    // lanes are made of.
    template <bool isSigned, class V, class M>
    __attribute__((always_inline)) inline void distancesOnLanes(const double (&xs)[2], const double (&ys)[2],
                                                                double (&result)[4]) const {
        const V x[2] = {V{} + xs[0], V{} + xs[1]};
        const V y[2] = {V{} + ys[0], V{} + ys[1]};
        V nearest[4];
        M crossed[4];
        for (int k = 0; k < 4; ++k) {
            nearest[k] = V{} + std::numeric_limits<double>::infinity();
            crossed[k] = M{};
        }
        nearestOnLanes<isSigned>(x, y, 0, padded_, nearest, crossed);
        double least[4];
        acrossLanes<false>(nearest, least);
        squareRoots(least, result);
        if constexpr (isSigned) {
            long long crossings[4];
            acrossLanes<true>(crossed, crossings);
            for (int k = 0; k < 4; ++k) {
                result[k] = signOf(xs[k & 1], ys[k >> 1], least[k], result[k],
                                   static_cast<std::size_t>(crossings[k]));
            }
        }
    }

    // The square roots of four sums of squares, the correctly rounded ones std::sqrt gives, two
    // lanes at a time and without the test for a negative value that std::sqrt makes to report it.
    static void squareRoots(const double (&values)[4], double (&roots)[4]) {
#if defined(__x86_64__)
        for (int k = 0; k < 4; k += 2) {
            Doubles pair;
            std::memcpy(&pair, &values[k], sizeof pair);
            pair = __builtin_ia32_sqrtpd(pair);
            std::memcpy(&roots[k], &pair, sizeof pair);
        }
#else
        for (int k = 0; k < 4; ++k) {
            roots[k] = std::sqrt(values[k]);
        }
#endif
    }

    // The nearest squared distances of the four corners over edges [begin, end) and nearest, lane
    // by lane, and, when signed, their crossings added to crossed.
    template <bool isSigned, class V, class M>
    __attribute__((always_inline)) inline void nearestOnLanes(const V (&x)[2], const V (&y)[2],
                                                              std::size_t begin, std::size_t end,
                                                              V (&nearest)[4], M (&crossed)[4]) const {
        constexpr std::size_t lanes = sizeof(V) / sizeof(double);
        for (std::size_t i = begin; i < end; i += lanes) {
            const auto [ax, ay, dx, dy, inverse] = edgesAt<V>(i);
            // x - ax < dx (y - ay) / dy, multiplied by |dy|.
            const M sign = __builtin_bit_cast(M, dy) & (M{} + std::numeric_limits<long long>::min());
            const V absDy = __builtin_bit_cast(V, __builtin_bit_cast(M, dy) ^ sign);
            const V towardsDx = __builtin_bit_cast(V, __builtin_bit_cast(M, dx) ^ sign);
            V fromX[2];
            V fromY[2];
            V alongX[2];
            V alongY[2];
            for (int j = 0; j < 2; ++j) {
                fromX[j] = x[j] - ax;
                fromY[j] = y[j] - ay;
                alongX[j] = fromX[j] * dx;
                alongY[j] = fromY[j] * dy;
            }
            for (int k = 0; k < 4; ++k) {
                const int column = k & 1;
                const int row = k >> 1;
                if constexpr (isSigned) {
                    const M spans = (ay > y[row]) ^ (ay + dy > y[row]);
                    crossed[k] -= spans & (fromX[column] * absDy < towardsDx * fromY[row]);
                }
                V t = (alongX[column] + alongY[row]) * inverse;
                clampToUnit(t);
                const V ex = x[column] - (ax + dx * t);
                const V ey = y[row] - (ay + dy * t);
                const V d = ex * ex + ey * ey;
                nearest[k] = d < nearest[k] ? d : nearest[k];
            }
        }
    }

    // The nearest squared distances of the four corners (xs[k & 1], ys[k >> 1]), each from bound, by
    // one walk of the hierarchy: a box is opened while it could hold an edge nearer to one of them
    // than its nearest so far, and a run is measured for all four at once, so the nearest edge of
    // each is measured as its own walk would.
    template <class V, class M>
    __attribute__((always_inline)) inline void nearestOfFour(const double (&xs)[2], const double (&ys)[2],
                                                             double bound, double (&nearest)[4]) const {
        const V x[2] = {V{} + xs[0], V{} + xs[1]};
        const V y[2] = {V{} + ys[0], V{} + ys[1]};
        const double cx = (xs[0] + xs[1]) / 2;
        const double cy = (ys[0] + ys[1]) / 2;
        for (int k = 0; k < 4; ++k) {
            nearest[k] = bound;
        }
        std::vector<Node>& stack = stack_;
        stack.clear();
        stack.push_back({levels_.size() - 1, 0, 0});
        while (!stack.empty()) {
            const Node node = stack.back();
            stack.pop_back();
            if (!mayHoldNearer(levels_[node.level][node.index], xs, ys, nearest)) {
                continue;
            }
            if (node.level > 0) {
                // The child nearer the corners' centre last, so that it is measured first and its
                // edges soon rule out the other's.
                const std::size_t first = node.index * 2;
                if (childCount(node) == 2 &&
                    boxDistanceSquared(levels_[node.level - 1][first], cx, cy) <
                        boxDistanceSquared(levels_[node.level - 1][first + 1], cx, cy)) {
                    stack.push_back({node.level - 1, first + 1, 0});
                    stack.push_back({node.level - 1, first, 0});
                } else {
                    stack.push_back({node.level - 1, first, 0});
                    if (childCount(node) == 2) {
                        stack.push_back({node.level - 1, first + 1, 0});
                    }
                }
                continue;
            }
            V lanes[4];
            M unused[4];
            for (int k = 0; k < 4; ++k) {
                lanes[k] = V{} + nearest[k];
            }
            nearestOnLanes<false>(x, y, node.index * runLength, runEnd(node.index), lanes, unused);
            acrossLanes<false>(lanes, nearest);
        }
    }

    // Whether each of the four corners lies inside by the even-odd rule, all four by one walk of the
    // hierarchy and by products, for corners clear of every edge: a box is opened while it spans
    // the ordinate of one of them and reaches right of it.
    template <class V, class M>
    __attribute__((always_inline)) inline void insideOfFour(const double (&xs)[2], const double (&ys)[2],
                                                            bool (&in)[4]) const {
        const V x[2] = {V{} + xs[0], V{} + xs[1]};
        const V y[2] = {V{} + ys[0], V{} + ys[1]};
        M crossed[4] = {};
        forEachOpenRun(
            [&](const Box& box) {
                const bool spans =
                    (ys[0] >= box.minY && ys[0] < box.maxY) || (ys[1] >= box.minY && ys[1] < box.maxY);
                return spans && !(xs[0] > box.maxX + margin);
            },
            [&](std::size_t begin, std::size_t end) { crossingsOnLanes(x, y, begin, end, crossed); });
        long long crossings[4];
        acrossLanes<true>(crossed, crossings);
        for (int k = 0; k < 4; ++k) {
            in[k] = (crossings[k] & 1) != 0;
        }
    }

    // The crossings of rays from the four corners towards +x with edges [begin, end), lane by lane,
    // by the products of the scans above.
    template <class V, class M>
    __attribute__((always_inline)) inline void crossingsOnLanes(const V (&x)[2], const V (&y)[2],
                                                                std::size_t begin, std::size_t end,
                                                                M (&crossed)[4]) const {
        constexpr std::size_t lanes = sizeof(V) / sizeof(double);
        for (std::size_t i = begin; i < end; i += lanes) {
            const auto [ax, ay, dx, dy, inverse] = edgesAt<V>(i);
            const M sign = __builtin_bit_cast(M, dy) & (M{} + std::numeric_limits<long long>::min());
            const V absDy = __builtin_bit_cast(V, __builtin_bit_cast(M, dy) ^ sign);
            const V towardsDx = __builtin_bit_cast(V, __builtin_bit_cast(M, dx) ^ sign);
            for (int k = 0; k < 4; ++k) {
                const V fromX = x[k & 1] - ax;
                const V fromY = y[k >> 1] - ay;
                const M spans = (ay > y[k >> 1]) ^ (ay + dy > y[k >> 1]);
                crossed[k] -= spans & (fromX * absDy < towardsDx * fromY);
            }
        }
    }

    // Whether the box could hold an edge nearer to one of the four corners than its nearest.
    static bool mayHoldNearer(const Box& box, const double (&xs)[2], const double (&ys)[2],
                              const double (&nearest)[4]) {
        double gapX[2];
        double gapY[2];
        for (int j = 0; j < 2; ++j) {
            gapX[j] = std::max({box.minX - margin - xs[j], 0.0, xs[j] - box.maxX - margin});
            gapY[j] = std::max({box.minY - margin - ys[j], 0.0, ys[j] - box.maxY - margin});
        }
        bool nearer = false;
        for (int k = 0; k < 4; ++k) {
            nearer = nearer || gapX[k & 1] * gapX[k & 1] + gapY[k >> 1] * gapY[k >> 1] < nearest[k];
        }
        return nearer;
    }

    // The sum of counts, or the least of distances: sums of squares, never NaN, so the least is
    // the same whichever way the lanes are paired. By reference, as clampToUnit.
    template <bool isSum, class V>
    __attribute__((always_inline)) static inline void combine(V& into, const V& other) {
        if constexpr (isSum) {
            into = into + other;
        } else {
            into = other < into ? other : into;
        }
    }

    // Each of the four values' lanes brought together, pairs of lanes at a time for all four.
    template <bool isSum, class V, class T>
    __attribute__((always_inline)) static inline void acrossLanes(const V (&values)[4], T (&result)[4]) {
        if constexpr (sizeof(V) / sizeof(T) == 4) {
            V first = __builtin_shufflevector(values[0], values[1], 0, 1, 4, 5);
            combine<isSum>(first, __builtin_shufflevector(values[0], values[1], 2, 3, 6, 7));
            V second = __builtin_shufflevector(values[2], values[3], 0, 1, 4, 5);
            combine<isSum>(second, __builtin_shufflevector(values[2], values[3], 2, 3, 6, 7));
            V all = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            combine<isSum>(all, __builtin_shufflevector(first, second, 1, 3, 5, 7));
            for (int k = 0; k < 4; ++k) {
                result[k] = all[k];
            }
        } else {
            for (int k = 0; k < 4; k += 2) {
                V pair = __builtin_shufflevector(values[k], values[k + 1], 0, 2);
                combine<isSum>(pair, __builtin_shufflevector(values[k], values[k + 1], 1, 3));
                result[k] = pair[0];
                result[k + 1] = pair[1];
            }
        }
    }

    // One point's signed distance from the nearest squared distance, its root and the crossings
    // over every edge: the sign by the crossings, or by the published test near an edge.
    double signOf(double px, double py, double nearest, double distance, std::size_t crossings) const {
        if (nearest <= nearSquared) {
            return signedDistance(px, py);
        }
        return (crossings & 1) != 0 ? distance : -distance;
    }

    void addEdge(std::size_t i, const GeometryCoordinate& from, const GeometryCoordinate& to) {
        const double dx = double(to.x) - from.x;
        const double dy = double(to.y) - from.y;
        const double length = dx * dx + dy * dy;
        ax_[i] = from.x;
        ay_[i] = from.y;
        dx_[i] = dx;
        dy_[i] = dy;
        // Dividing by a length chosen beforehand, never by zero, keeps the loop free of branches.
        const double inverse = 1 / (length > 0 ? length : 1);
        inverseLengthSquared_[i] = length > 0 ? inverse : 0;
    }

    // The edges of a ring of count points from first on: the first by addEdge, the others two at a
    // time by its operations on two lanes.
    void addRing(std::size_t first, const GeometryCoordinate* points, std::size_t count) {
        addEdge(first, points[0], points[count - 1]);
        const Doubles zero = Doubles{};
        const Doubles one = zero + 1.0;
        PointPairs pairs(points);
        std::size_t i = 1;
        for (; i + 2 <= count; i += 2) {
            Doubles fromX;
            Doubles fromY;
            Doubles toX;
            Doubles toY;
            pairs.at(i, fromX, fromY, toX, toY);
            const Doubles dx = toX - fromX;
            const Doubles dy = toY - fromY;
            const Doubles length = dx * dx + dy * dy;
            const Masks positive = length > zero;
            const Doubles inverse = one / (positive ? length : one);
            const Doubles inverseLengthSquared = positive ? inverse : zero;
            std::memcpy(&ax_[first + i], &fromX, sizeof fromX);
            std::memcpy(&ay_[first + i], &fromY, sizeof fromY);
            std::memcpy(&dx_[first + i], &dx, sizeof dx);
            std::memcpy(&dy_[first + i], &dy, sizeof dy);
            std::memcpy(&inverseLengthSquared_[first + i], &inverseLengthSquared,
                        sizeof inverseLengthSquared);
        }
        for (; i < count; ++i) {
            addEdge(first + i, points[i], points[i - 1]);
        }
    }

    void buildBoxes() {
        std::vector<Box> runs((count_ + runLength - 1) / runLength);
        const auto least = [](const Doubles& a, const Doubles& b) { return a < b ? a : b; };
        const auto most = [](const Doubles& a, const Doubles& b) { return a > b ? a : b; };
        for (std::size_t run = 0; run < runs.size(); ++run) {
            // Two edges at a time, apart from the vector, which the compiler cannot keep in
            // registers; only the edges of the polygon, not those that round it up.
            const std::size_t end = std::min(count_, (run + 1) * runLength);
            std::size_t i = run * runLength;
            Doubles lowX = Doubles{} + std::numeric_limits<double>::infinity();
            Doubles lowY = lowX;
            Doubles highX = -lowX;
            Doubles highY = -lowX;
            for (; i + 2 <= end; i += 2) {
                const auto [ax, ay, dx, dy, inverse] = edgesAt<Doubles>(i);
                lowX = least(lowX, least(ax, ax + dx));
                lowY = least(lowY, least(ay, ay + dy));
                highX = most(highX, most(ax, ax + dx));
                highY = most(highY, most(ay, ay + dy));
            }
            Box box{std::min(lowX[0], lowX[1]), std::min(lowY[0], lowY[1]), std::max(highX[0], highX[1]),
                    std::max(highY[0], highY[1])};
            for (; i < end; ++i) {
                box.add({std::min(ax_[i], ax_[i] + dx_[i]), std::min(ay_[i], ay_[i] + dy_[i]),
                         std::max(ax_[i], ax_[i] + dx_[i]), std::max(ay_[i], ay_[i] + dy_[i])});
            }
            runs[run] = box;
        }
        levels_.push_back(std::move(runs));
        while (levels_.back().size() > 1) {
            const std::vector<Box>& below = levels_.back();
            std::vector<Box> above((below.size() + 1) / 2);
            for (std::size_t i = 0; i < below.size(); ++i) {
                above[i / 2].add(below[i]);
            }
            levels_.push_back(std::move(above));
        }
    }

    std::size_t childCount(const Node& node) const {
        return std::min<std::size_t>(2, levels_[node.level - 1].size() - node.index * 2);
    }

    std::size_t runEnd(std::size_t run) const {
        return std::min(padded_, (run + 1) * runLength);
    }

    static double boxDistanceSquared(const Box& box, double px, double py) {
        const double dx = std::max({box.minX - margin - px, 0.0, px - box.maxX - margin});
        const double dy = std::max({box.minY - margin - py, 0.0, py - box.maxY - margin});
        return dx * dx + dy * dy;
    }

    // Even-odd rule over a ray towards +x: only edges whose y range holds py can cross it, and
    // only those reaching right of px.
    template <Crossings mode> bool inside(double px, double py) const {
        std::size_t crossings = 0;
        forEachOpenRun(
            [&](const Box& box) { return !(py < box.minY || py >= box.maxY || px > box.maxX + margin); },
            [&](std::size_t begin, std::size_t end) {
                crossings += measure<mode>(px, py, begin, end, 0).crossings;
            });
        return (crossings & 1) != 0;
    }

    // The edge runs under the boxes `opens` lets through, children in order: the walk of the
    // crossing counts, which need every run a ray may cross and no order among them.
    template <class Opens, class Visit>
    __attribute__((always_inline)) inline void forEachOpenRun(Opens opens, Visit visit) const {
        std::vector<Node>& stack = stack_;
        stack.clear();
        stack.push_back({levels_.size() - 1, 0, 0});
        while (!stack.empty()) {
            const Node node = stack.back();
            stack.pop_back();
            if (!opens(levels_[node.level][node.index])) {
                continue;
            }
            if (node.level > 0) {
                for (std::size_t k = 0; k < childCount(node); ++k) {
                    stack.push_back({node.level - 1, node.index * 2 + k, 0});
                }
                continue;
            }
            visit(node.index * runLength, runEnd(node.index));
        }
    }

    // Nearer boxes first, so that the best distance found soon rules out the rest; from bound, when
    // the nearest edge is known to be nearer than that.
    double minDistanceSquared(double px, double py, double bound) const {
        double best = bound;
        std::vector<Node>& stack = stack_;
        stack.clear();
        stack.push_back({levels_.size() - 1, 0, 0});
        while (!stack.empty()) {
            const Node node = stack.back();
            stack.pop_back();
            if (node.distanceSquared >= best) {
                continue;
            }
            if (node.level > 0) {
                Node children[2];
                const std::size_t count = childCount(node);
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t index = node.index * 2 + k;
                    children[k] = {node.level - 1, index,
                                   boxDistanceSquared(levels_[node.level - 1][index], px, py)};
                }
                if (count == 2 && children[1].distanceSquared > children[0].distanceSquared) {
                    std::swap(children[0], children[1]);
                }
                for (std::size_t k = 0; k < count; ++k) {
                    if (children[k].distanceSquared < best) {
                        stack.push_back(children[k]);
                    }
                }
                continue;
            }
            best = measure<Crossings::none>(px, py, node.index * runLength, runEnd(node.index), best)
                       .distanceSquared;
        }
        return best;
    }

    // The fields, unless they lie in storage given.
    std::unique_ptr<double[]> storage_;
    double* ax_ = nullptr;
    double* ay_ = nullptr;
    double* dx_ = nullptr;
    double* dy_ = nullptr;
    double* inverseLengthSquared_ = nullptr;
    std::size_t count_ = 0;
    // Whether this polygon is measured on four lanes, asked once for all its cells.
    bool wide_ = false;
    // count_ and the edges that round it up to the widest lanes.
    std::size_t padded_ = 0;
    // levels_[0] boxes the runs of runLength edges; each level above boxes pairs of the one below,
    // up to a single box. Empty for a polygon of a few runs, which is scanned whole.
    std::vector<std::vector<Box>> levels_;
    // The traversal's stack, kept so that the cells of one search allocate it once.
    mutable std::vector<Node> stack_;
};

struct Cell {
    Cell() = default;
    Cell(double x_, double y_, double h_, const Edges& edges)
        : Cell(x_, y_, h_, edges.signedDistance(x_, y_)) {}
    Cell(double x_, double y_, double h_, double d_)
        : x(x_)
        , y(y_)
        , h(h_)
        , d(d_)
        , max(d_ + h_ * std::sqrt(2.0)) {}

    double x;
    double y;
    // Half the cell's size.
    double h;
    // From the centre to the polygon.
    double d;
    // The most any point of the cell can have.
    double max;
};

// A queued cell: its bound and where it lies in the search's cells.
struct Entry {
    double max;
    std::size_t cell;
};

// A heap of entries ordered by their bound, kept from its second slot on: the first holds a
// bound no entry exceeds, so that a rising entry stops at the top without a test of its own, and
// the parent of slot i is slot i / 2. The entries move exactly as the standard library's heap moves
// them, so that entries of equal bound pop in the same order.
class Queue {
public:
    explicit Queue(std::size_t capacity)
        : slots_(capacity + 1) {
        clear();
    }

    void clear() {
        slots_.clear();
        *slots_.append(1) = {std::numeric_limits<double>::infinity(), 0};
    }
    // Lets go of what one large search grew the storage to.
    void shrinkTo(std::size_t capacity) {
        slots_.shrinkTo(capacity + 1);
        clear();
    }

    bool empty() const { return slots_.size() == 1; }
    const Entry& top() const { return slots_[1]; }
    const Entry* begin() const { return slots_.begin() + 1; }
    const Entry* end() const { return slots_.end(); }

    // std::pop_heap and pop_back: the hole the top leaves sinks along the greater children, the
    // right one where they tie, and the last entry rises from where it ends. Only the choice
    // between two children is made without a branch, as which of them is the greater is as good
    // as random. By the slots' offsets in bytes, as riseFrom.
    void pop() {
        constexpr std::size_t size = sizeof(Entry);
        const Entry last = slots_.back();
        slots_.popBack();
        const std::size_t length = slots_.size() - 1;
        if (length == 0) {
            return;
        }
        char* const base = reinterpret_cast<char*>(slots_.data());
        std::size_t hole = size;
        std::size_t child = size;
        const std::size_t lastWithTwo = (length - 1) / 2 * size;
        while (child <= lastWithTwo) {
            child = 2 * child + size;
            child -=
                size * static_cast<std::size_t>(slotAt(base, child).max < slotAt(base, child - size).max);
            slotAt(base, hole) = slotAt(base, child);
            hole = child;
        }
        if ((length & 1) == 0 && child == length / 2 * size) {
            child = 2 * child;
            slotAt(base, hole) = slotAt(base, child);
            hole = child;
        }
        riseFrom(base, hole, last);
    }

    // The entries of the last count cells, each queued by the moves of std::push_heap: it rises
    // past every parent of a smaller bound. Out of line, as inlined it crowds the search's loop
    // more than the call costs; a count known when compiling leaves no loop over it, whose end,
    // after the entries' own loops, the processor would mispredict.
    template <std::size_t count> __attribute__((noinline)) void pushLast(const Values<Cell>& cells) {
        const std::size_t firstCell = cells.size() - count;
        const std::size_t firstHole = slots_.size();
        slots_.append(count);
        char* const base = reinterpret_cast<char*>(slots_.data());
#pragma GCC unroll 4
        for (std::size_t i = 0; i < count; ++i) {
            riseFrom(base, (firstHole + i) * sizeof(Entry), {cells[firstCell + i].max, firstCell + i});
        }
    }

private:
    static_assert(std::has_single_bit(sizeof(Entry)));

    // The slots are walked by their offsets in bytes, which the loads take as they are: a slot's
    // children lie at twice its offset and one slot more, its parent at half of it rounded down
    // to a slot, a shift and a mask.
    static Entry& slotAt(char* base, std::size_t offset) {
        return *reinterpret_cast<Entry*>(base + offset);
    }

    // The entry rises from the hole at offset past every parent of a smaller bound.
    static void riseFrom(char* base, std::size_t offset, const Entry& entry) {
        std::size_t parent = offset / 2 & ~(sizeof(Entry) - 1);
        while (slotAt(base, parent).max < entry.max) {
            slotAt(base, offset) = slotAt(base, parent);
            offset = parent;
            parent = offset / 2 & ~(sizeof(Entry) - 1);
        }
        slotAt(base, offset) = entry;
    }

    Values<Entry> slots_;
};

// The farthest centre of the entries if it beats best, else best; of those as far, the one with
// the greatest bound, which pops first. Tied when another as far has the same bound, which leaves
// the order between them to the heap.
struct Farthest {
    const Cell* cell;
    bool tied;
};

Farthest farthestOf(const Queue& queue, const Values<Cell>& cells, const Cell& best) {
    const Cell* farthest = &best;
    // Kept apart, so that the many nearer centres cost one comparison each.
    double farthestD = best.d;
    bool tied = false;
    for (const Entry& entry : queue) {
        const Cell& cell = cells[entry.cell];
        if (!(cell.d >= farthestD)) {
            continue;
        }
        if (cell.d > farthestD) {
            farthestD = cell.d;
            farthest = &cell;
            tied = false;
        } else if (farthest != &best) {
            if (cell.max > farthest->max) {
                farthest = &cell;
                tied = false;
            } else if (cell.max == farthest->max) {
                tied = true;
            }
        }
    }
    return {farthest, tied};
}

// A search's cells, queue and edges, kept by each thread from one search to the next, so that the many
// small polygons of a tile do not allocate them anew each time; what a large polygon grew them to
// is let go after it.
struct Scratch {
    static constexpr std::size_t kept = 1024;

    void release() {
        cells.shrinkTo(kept);
        queue.shrinkTo(kept);
        edges.shrinkTo(kept);
    }

    Values<Cell> cells{kept};
    Queue queue{kept};
    // The five fields of the polygon's edges.
    Values<double> edges{kept};
};

thread_local Scratch searchScratch;

// Tile units: far more than the rounding of a distance or of a crossing.
constexpr double sideMargin = 1e-6;

struct OuterBox {
    double minX;
    double minY;
    double maxX;
    double maxY;
};

__attribute__((always_inline)) inline OuterBox outerBoxOf(const GeometryCoordinates& outer) {
    // On the coordinates themselves: their conversion is exact and keeps their order.
    std::int16_t lowX = outer.front().x;
    std::int16_t lowY = outer.front().y;
    std::int16_t highX = lowX;
    std::int16_t highY = lowY;
    for (const GeometryCoordinate& p : outer) {
        lowX = std::min(lowX, p.x);
        lowY = std::min(lowY, p.y);
        highX = std::max(highX, p.x);
        highY = std::max(highY, p.y);
    }
    return {double(lowX), double(lowY), double(highX), double(highY)};
}

// What at gives for the ring's centroid, or for its first point when it has no area.
template <class At> auto centroidOf(const GeometryCoordinates& ring, At at) {
    double area = 0;
    double cx = 0;
    double cy = 0;
    const auto add = [&](double xi, double yi, double xj, double yj) {
        const double f = xi * yj - xj * yi;
        cx += (xi + xj) * f;
        cy += (yi + yj) * f;
        area += f * 3;
    };
    const std::size_t count = ring.size();
    add(ring[0].x, ring[0].y, ring[count - 1].x, ring[count - 1].y);
    // The terms two at a time, added one after the other as ever, as the sums round.
    PointPairs pairs(ring.data());
    std::size_t i = 1;
    for (; i + 2 <= count; i += 2) {
        PointPairs::Doubles x;
        PointPairs::Doubles y;
        PointPairs::Doubles beforeX;
        PointPairs::Doubles beforeY;
        pairs.at(i, x, y, beforeX, beforeY);
        const PointPairs::Doubles f = x * beforeY - beforeX * y;
        const PointPairs::Doubles termX = (x + beforeX) * f;
        const PointPairs::Doubles termY = (y + beforeY) * f;
        const PointPairs::Doubles termArea = f * 3;
        for (int lane = 0; lane < 2; ++lane) {
            cx += termX[lane];
            cy += termY[lane];
            area += termArea[lane];
        }
    }
    for (; i < count; ++i) {
        add(ring[i].x, ring[i].y, ring[i - 1].x, ring[i - 1].y);
    }
    if (area == 0) {
        return at(ring.front().x, ring.front().y);
    }
    return at(cx / area, cy / area);
}

Cell centroidCell(const GeometryCollection& polygon, const Edges& edges) {
    return centroidOf(polygon.front(), [&edges](double x, double y) { return Cell(x, y, 0, edges); });
}

// Whether the search over the outer ring's box could find a point that is in [0, extent) on both
// axes as floats.
bool mayLieWithin(const GeometryCoordinates& outer, const OuterBox& box, float extent) {
    // Every centre the search measures lies in a cell of its grid, which starts at the box's
    // corner and ends at or past the opposite one; but the centroid of a ring that crosses itself
    // may lie anywhere. Whole numbers, so the grid's end is exact.
    const double cellSize = std::min(box.maxX - box.minX, box.maxY - box.minY);
    const auto gridEnd = [cellSize](double min, double max) {
        return cellSize > 0 ? min + std::ceil((max - min) / cellSize) * cellSize : max;
    };
    const double endX = gridEnd(box.minX, box.maxX);
    const double endY = gridEnd(box.minY, box.maxY);
    // As the anchor takes them: a value just below zero may round to a float of zero.
    const auto outside = [extent](double low, double high) {
        return static_cast<float>(high) < 0 || static_cast<float>(low) >= extent;
    };
    if (!outside(box.minX, endX) && !outside(box.minY, endY)) {
        return true;
    }
    const Point<double> centroid = centroidOf(outer, [](double x, double y) { return Point<double>{x, y}; });
    return !outside(std::min(box.minX, centroid.x), std::max(endX, centroid.x)) &&
           !outside(std::min(box.minY, centroid.y), std::max(endY, centroid.y));
}

} // namespace

void allowWideLanesInPoleSearch(bool allowed) {
    wideLanesAllowed.store(allowed, std::memory_order_relaxed);
}

double signedDistanceToPolygon(const Point<double>& point, const GeometryCollection& polygon) {
    return Edges(polygon).signedDistance(point.x, point.y);
}

namespace {

__attribute__((always_inline)) inline Point<double> search(const GeometryCollection& polygon,
                                                           const OuterBox& box, double precision) {
    const double minX = box.minX;
    const double minY = box.minY;
    const double maxX = box.maxX;
    const double maxY = box.maxY;
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double cellSize = std::min(width, height);
    if (cellSize == 0) {
        return {minX, minY};
    }
    double h = cellSize / 2;
    Scratch& scratch = searchScratch;
    const Edges edges(polygon, &scratch.edges);

    // A heap of small entries ordered by the cells' bound, by the algorithm of a priority queue of
    // the cells themselves: the same comparisons, so the same order, ties included.
    Values<Cell>& cells = scratch.cells;
    cells.clear();
    Queue& queue = scratch.queue;
    queue.clear();
    for (double x = minX; x < maxX; x += cellSize) {
        for (double y = minY; y < maxY; y += cellSize) {
            const Cell cell(x + h, y + h, h, edges);
            *cells.append(1) = cell;
            queue.pushLast<1>(cells);
        }
    }

    Cell best = centroidCell(polygon, edges);
    const Cell boxCentre(minX + width / 2, minY + height / 2, 0, edges);
    if (boxCentre.d > best.d) {
        best = boxCentre;
    }

    while (!queue.empty()) {
        // Once no queued cell can be split, what is left only offers its centres, in the queue's
        // order: the first of the farthest from the outline wins, and no later one beats it. A
        // greater bound pops first, so only where the farthest tie on theirs is the heap's order
        // asked, and only up to the first of them.
        if (queue.top().max - best.d <= precision) {
            const Farthest farthest = farthestOf(queue, cells, best);
            if (farthest.tied) {
                const double d = farthest.cell->d;
                const double max = farthest.cell->max;
                while (cells[queue.top().cell].d != d || cells[queue.top().cell].max != max) {
                    queue.pop();
                }
                best = cells[queue.top().cell];
            } else {
                best = *farthest.cell;
            }
            break;
        }
        const Cell cell = cells[queue.top().cell];
        queue.pop();
        if (cell.d > best.d) {
            best = cell;
        }
        if (cell.max - best.d <= precision) {
            continue;
        }
        h = cell.h / 2;
        // The children's centres lie h√2 from this one. When the outline is farther than that, by
        // more than any rounding, they are on this centre's side of it, which the crossing count
        // would find too: only their distances are measured.
        const bool sameSide = std::abs(cell.d) - h * std::sqrt(2.0) > sideMargin;
        const double side = cell.d > 0 ? 1.0 : -1.0;
        const double xs[2] = {cell.x - h, cell.x + h};
        const double ys[2] = {cell.y - h, cell.y + h};
        double distances[4];
        // No child is farther from the outline than this centre is, and the distance between them.
        const double reach = std::abs(cell.d) + h * std::sqrt(2.0);
        if (sameSide) {
            edges.distances<false>(xs, ys, reach, distances);
        } else {
            edges.distances<true>(xs, ys, reach, distances);
        }
        Cell* children = cells.append(4);
        for (int k = 0; k < 4; ++k) {
            children[k] = Cell(xs[k & 1], ys[k >> 1], h, sameSide ? side * distances[k] : distances[k]);
        }
        queue.pushLast<4>(cells);
    }
    scratch.release();
    return {best.x, best.y};
}

} // namespace

Point<double> poleOfInaccessibility(const GeometryCollection& polygon, double precision) {
    if (polygon.empty() || polygon.front().empty()) {
        return {0, 0};
    }
    return search(polygon, outerBoxOf(polygon.front()), precision);
}

std::optional<Point<double>> poleOfInaccessibilityWithin(const GeometryCollection& polygon, double precision,
                                                         float extent) {
    if (polygon.empty() || polygon.front().empty()) {
        return Point<double>{0, 0};
    }
    const OuterBox box = outerBoxOf(polygon.front());
    if (!mayLieWithin(polygon.front(), box, extent)) {
        return std::nullopt;
    }
    return search(polygon, box, precision);
}

} // namespace vlr
