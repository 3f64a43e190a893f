/*
 * Compares two lists of style items and sorts the differences into added, removed and changed. The
 * ids are aligned first by a longest common subsequence; a single pass over both lists then files
 * whatever lies between the matches as removed or added, and a matched pair as changed when its
 * objects differ. The three public functions run the same template and differ only in the item and
 * result types.
 */
#include <vlr/renderer/style_difference.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vlr {

namespace {

// A null list reads as an empty one.
template <class T> const std::vector<Immutable<T>>& itemsOf(const ImmutableList<T>& list) {
    // Static, so that the returned reference outlives the call. The other branch refers into the
    // list itself, which must therefore stay alive while the items are read.
    static const std::vector<Immutable<T>> none;
    return list ? *list : none;
}

// The pairs (old index, new index) of a longest common subsequence of the ids, in order, by the
// greedy forward search of Myers: one frontier per edit distance, walked back from the end.
template <class T>
std::vector<std::pair<std::size_t, std::size_t>> commonSubsequence(const std::vector<Immutable<T>>& a,
                                                                   const std::vector<Immutable<T>>& b) {
    const auto n = static_cast<std::ptrdiff_t>(a.size());
    const auto m = static_cast<std::ptrdiff_t>(b.size());
    const std::ptrdiff_t max = n + m;
    // One spare entry each side: the first step reads the diagonal beyond its own.
    const std::ptrdiff_t offset = max + 1;
    // Each entry holds the furthest x reached on diagonal k = x - y, where x counts old items
    // consumed and y new ones.
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * max + 3), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;

    auto at = [&](std::vector<std::ptrdiff_t>& frontier, std::ptrdiff_t k) -> std::ptrdiff_t& {
        return frontier[static_cast<std::size_t>(k + offset)];
    };
    auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        return a[static_cast<std::size_t>(x)]->id == b[static_cast<std::size_t>(y)]->id;
    };

    bool done = false;
    for (std::ptrdiff_t d = 0; d <= max && !done; ++d) {
        // After d edits only diagonals with the parity of d can be reached. Stepping by 2 lets the
        // frontier be updated in place, because the neighbours read here still hold the values of
        // step d - 1.
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = 0;
            // Coming from k + 1 keeps x and raises y, which adds a new item; coming from k - 1
            // raises x, which drops an old one. The neighbour that got further wins, and the edges
            // of the range have only one neighbour to come from.
            if (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) {
                x = at(v, k + 1);
            } else {
                x = at(v, k - 1) + 1;
            }
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && same(x, y)) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
        // A copy for each step, the last one included, because the walk back needs the frontier as
        // it stood before every edit. Memory thus grows with the list lengths times the number of
        // edits.
        trace.push_back(v);
    }

    std::vector<std::pair<std::size_t, std::size_t>> matches;
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    for (auto d = static_cast<std::ptrdiff_t>(trace.size()) - 1; d >= 0; --d) {
        const std::ptrdiff_t k = x - y;
        std::ptrdiff_t previousK = 0;
        if (d > 0) {
            auto& previous = trace[static_cast<std::size_t>(d - 1)];
            // Has to make the same choice as the forward search, ties included, or the walk leaves
            // the path that was found.
            previousK = (k == -d || (k != d && at(previous, k - 1) < at(previous, k + 1))) ? k + 1 : k - 1;
        }
        const std::ptrdiff_t previousX = d == 0 ? 0 : at(trace[static_cast<std::size_t>(d - 1)], previousK);
        const std::ptrdiff_t previousY = previousX - previousK;
        // The snake of this step: where the edit landed, up to (x, y).
        const std::ptrdiff_t startX = d == 0 ? 0 : (previousK == k + 1 ? previousX : previousX + 1);
        const std::ptrdiff_t startY = startX - k;
        while (x > startX && y > startY) {
            --x;
            --y;
            matches.emplace_back(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        }
        x = previousX;
        y = previousY;
    }
    // Matches were gathered from the end, and the caller needs both indices ascending.
    return {matches.rbegin(), matches.rend()};
}

// The result type is separate from T so that a class derived from StyleDifference, such as
// LayerDifference, can be filled directly.
template <class T, class Result>
void diff(Result& result, const ImmutableList<T>& oldList, const ImmutableList<T>& newList) {
    if (oldList == newList) {
        return;
    }
    const auto& a = itemsOf(oldList);
    const auto& b = itemsOf(newList);
    const auto matches = commonSubsequence(a, b);

    std::size_t i = 0;
    std::size_t j = 0;
    // Files everything before the next match. For old ids A, B, C and new ids A, C the matches are
    // (0, 0) and (2, 1), so the second call removes B and adds nothing. For A, B turned into B, A
    // only B is matched, and A ends up in both removed and added.
    auto flushUntil = [&](std::size_t oldEnd, std::size_t newEnd) {
        for (; i < oldEnd; ++i) {
            result.removed.emplace(a[i]->id, a[i]);
        }
        for (; j < newEnd; ++j) {
            result.added.emplace(b[j]->id, b[j]);
        }
    };
    for (const auto& [oldIndex, newIndex] : matches) {
        flushUntil(oldIndex, newIndex);
        if (a[i] != b[j]) {
            result.changed.emplace(a[i]->id, StyleItemChange<T>{a[i], b[j]});
        }
        ++i;
        ++j;
    }
    // Items behind the last match, or whole lists when nothing matched.
    flushUntil(a.size(), b.size());
}

} // namespace

// A layer that moved can be in added as well and then counts as new, even if its object is the
// same. An id that was only removed, or that is unknown, gives false.
bool LayerDifference::hasLayoutDifference(const std::string& layerID) const {
    if (added.contains(layerID)) {
        return true;
    }
    const auto change = changed.find(layerID);
    return change != changed.end() && change->second.before->hasLayoutDifference(*change->second.after);
}

ImageDifference diffImages(const ImmutableList<style::Image::Impl>& a,
                           const ImmutableList<style::Image::Impl>& b) {
    ImageDifference result;
    diff(result, a, b);
    return result;
}

SourceDifference diffSources(const ImmutableList<style::Source::Impl>& a,
                             const ImmutableList<style::Source::Impl>& b) {
    SourceDifference result;
    diff(result, a, b);
    return result;
}

LayerDifference diffLayers(const ImmutableList<style::Layer::Impl>& a,
                           const ImmutableList<style::Layer::Impl>& b) {
    LayerDifference result;
    diff(result, a, b);
    return result;
}

} // namespace vlr
