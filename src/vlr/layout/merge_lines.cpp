/*
 * Cuts line geometry down to a box, chains lines that carry the same label text, and picks the
 * font face for a code unit. The three jobs share no state and can be called independently.
 * Clipping copies runs of inside points whole and cuts the remaining segments edge by edge, with
 * each cut working on the ends the previous one left. Merging walks the features once and keeps
 * two maps from a hash of text and end point to a feature index, so a line finds its neighbours by
 * lookup.
 */
#include <vlr/layout/merge_lines.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cmath>
#include <functional>
#include <string>

namespace vlr {

namespace {

using Point16 = GeometryCoordinate;

// Where the segment p0 -> p1 crosses the vertical line x = edge; single-precision as the labels of
// every platform must land on the same tile units.
Point16 onVertical(const Point16& p0, const Point16& p1, std::int16_t edge) {
    // The divisor cannot be zero: callers cut a segment only when its ends lie on different sides
    // of the edge, so the x values differ. From (-10, 0) to (30, 20) with edge 0, the ratio is 10
    // / 40 = 0.25 and y is 20 * 0.25 + 0 = 5.
    const float ratio = static_cast<float>(edge - p0.x) / static_cast<float>(p1.x - p0.x);
    const float y = std::fma(static_cast<float>(p1.y - p0.y), ratio, static_cast<float>(p0.y));
    return {edge, static_cast<std::int16_t>(std::round(y))};
}

Point16 onHorizontal(const Point16& p0, const Point16& p1, std::int16_t edge) {
    const float ratio = static_cast<float>(edge - p0.y) / static_cast<float>(p1.y - p0.y);
    const float x = std::fma(static_cast<float>(p1.x - p0.x), ratio, static_cast<float>(p0.x));
    return {static_cast<std::int16_t>(std::round(x)), edge};
}

std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

// Starts and ends are keyed the same way, which lets a line's start be looked up among the ends of
// other lines and its end among their starts.
std::uint64_t endKey(std::uint64_t textHash, const Point16& point) {
    std::uint64_t seed = combine(0, textHash);
    seed = combine(seed, static_cast<std::uint64_t>(static_cast<std::int64_t>(point.x)));
    return combine(seed, static_cast<std::uint64_t>(static_cast<std::int64_t>(point.y)));
}

// Needs a feature with at least one line; mergeConnectedLines skips the others before they can
// enter its maps.
GeometryCoordinates& firstLine(SymbolLayoutFeature& feature) {
    return feature.geometry[0];
}

// `front` without its last point, followed by `back`.
GeometryCoordinates joined(const GeometryCoordinates& front, const GeometryCoordinates& back) {
    // `front` must hold a point, or end() - 1 is invalid. The shared point is kept once: [a, b]
    // and [b, c] give [a, b, c]. The result is a new vector, so it may be assigned to either
    // argument.
    GeometryCoordinates result(front.begin(), front.end() - 1);
    result.insert(result.end(), back.begin(), back.end());
    return result;
}

} // namespace

GeometryCollection clipLinesToBox(const GeometryCollection& lines, std::int16_t x1, std::int16_t y1,
                                  std::int16_t x2, std::int16_t y2) {
    GeometryCollection clipped;
    const auto inside = [&](const Point16& p) { return p.x >= x1 && p.y >= y1 && p.x < x2 && p.y < y2; };
    // Begins a piece at p0 unless the last piece ends there.
    const auto pieceFrom = [&](const Point16& p0, std::size_t rest) -> GeometryCoordinates& {
        // The last piece counts whichever line it came from, so a line starting where the previous
        // piece ended continues that piece.
        if (clipped.empty() || (!clipped.back().empty() && clipped.back().back() != p0)) {
            clipped.emplace_back();
            // Room for the rest of the line, so that a piece grows once however long it is.
            clipped.back().reserve(rest);
            clipped.back().push_back(p0);
        }
        return clipped.back();
    };
    for (const GeometryCoordinates& line : lines) {
        if (line.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            // No edge cuts a run of points inside the box: its segments are taken whole, at once.
            if (inside(line[i]) && inside(line[i + 1])) {
                std::size_t last = i + 1;
                while (last + 1 < line.size() && inside(line[last + 1])) {
                    ++last;
                }
                GeometryCoordinates& piece = pieceFrom(line[i], line.size() - i);
                piece.insert(piece.end(), line.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             line.begin() + static_cast<std::ptrdiff_t>(last + 1));
                // The loop's ++i moves on to `last`, so the segment leaving the box is cut next.
                // With points 1 to 3 of a line inside, i goes from 1 to 2 here and then to 3.
                i = last - 1;
                continue;
            }
            Point16 p0 = line[i];
            Point16 p1 = line[i + 1];
            // A segment can also pass a corner without entering. For a box starting at (0, 0),
            // (-10, 5) to (10, -15) is first cut to start at (0, -5); both ends then have y below
            // 0 and the next test drops it.
            if (p0.x < x1 && p1.x < x1) {
                continue;
            }
            if (p0.x < x1) {
                p0 = onVertical(p0, p1, x1);
            } else if (p1.x < x1) {
                p1 = onVertical(p0, p1, x1);
            }
            if (p0.y < y1 && p1.y < y1) {
                continue;
            }
            if (p0.y < y1) {
                p0 = onHorizontal(p0, p1, y1);
            } else if (p1.y < y1) {
                p1 = onHorizontal(p0, p1, y1);
            }
            // The upper edges count as outside, matching `inside`, yet a cut point lies exactly on
            // x2 or y2, so pieces can contain those coordinates.
            if (p0.x >= x2 && p1.x >= x2) {
                continue;
            }
            if (p0.x >= x2) {
                p0 = onVertical(p0, p1, x2);
            } else if (p1.x >= x2) {
                p1 = onVertical(p0, p1, x2);
            }
            if (p0.y >= y2 && p1.y >= y2) {
                continue;
            }
            if (p0.y >= y2) {
                p0 = onHorizontal(p0, p1, y2);
            } else if (p1.y >= y2) {
                p1 = onHorizontal(p0, p1, y2);
            }
            pieceFrom(p0, line.size() - i).push_back(p1);
        }
    }
    return clipped;
}

void mergeConnectedLines(std::vector<SymbolLayoutFeature>& features) {
    boost::unordered_flat_map<std::uint64_t, std::size_t> leftEnds;
    boost::unordered_flat_map<std::uint64_t, std::size_t> rightEnds;

    for (std::size_t k = 0; k < features.size(); ++k) {
        SymbolLayoutFeature& feature = features[k];
        if (!feature.formattedText || feature.geometry.empty() || feature.geometry[0].empty()) {
            continue;
        }
        const std::u16string& text = feature.formattedText->rawText();
        const std::uint64_t textHash = std::hash<std::u16string>()(text);
        GeometryCoordinates& line = firstLine(feature);
        const std::uint64_t leftKey = endKey(textHash, line.front());
        const std::uint64_t rightKey = endKey(textHash, line.back());

        const auto left = rightEnds.find(leftKey);
        const auto right = leftEnds.find(rightKey);
        const bool hasLeft = left != rightEnds.end();
        const bool hasRight = right != leftEnds.end();

        if (hasLeft && hasRight && left->second != right->second) {
            // The indexes are copied out because the erasures below invalidate the iterators. With
            // l = [a, b], this line [b, c] and r = [c, d], r first becomes [b, c, d] and then l
            // becomes [a, b, c, d].
            const std::size_t l = left->second;
            const std::size_t r = right->second;
            GeometryCoordinates& rightLine = firstLine(features[r]);
            rightLine = joined(line, rightLine);
            line.clear();
            GeometryCoordinates& leftLine = firstLine(features[l]);
            leftLine = joined(leftLine, rightLine);
            rightLine.clear();
            leftEnds.erase(rightKey);
            rightEnds.erase(leftKey);
            // This replaces the entry that named r, whose line is now empty. The start of l has
            // not moved, so its entry in leftEnds stays valid.
            rightEnds[endKey(textHash, leftLine.back())] = l;
        } else if (hasLeft) {
            // A line that closes a loop also comes here, since its two neighbours are then the
            // same feature; joining that feature to itself as both l and r would be wrong.
            const std::size_t l = left->second;
            GeometryCoordinates& leftLine = firstLine(features[l]);
            leftLine = joined(leftLine, line);
            line.clear();
            rightEnds.erase(leftKey);
            rightEnds[rightKey] = l;
        } else if (hasRight) {
            const std::size_t r = right->second;
            GeometryCoordinates& rightLine = firstLine(features[r]);
            rightLine = joined(line, rightLine);
            line.clear();
            leftEnds.erase(rightKey);
            leftEnds[leftKey] = r;
        } else {
            // If another line with this text already starts or ends at the same point, the later
            // one takes over the entry.
            leftEnds[leftKey] = k;
            rightEnds[rightKey] = k;
        }
    }
}

std::uint16_t fontFaceForCodeUnit(char16_t codeUnit, const FontStack& fontStack,
                                  const std::shared_ptr<const FontFaces>& fontFaces, std::uint16_t current) {
    if (!fontFaces) {
        return 0;
    }
    if (codeUnit == u'\uFE00') {
        return current;
    }
    // The order of the stack outranks the order of the faces, and the first range that contains
    // the code unit decides. Ranges include both ends.
    for (const std::string& name : fontStack) {
        for (const FontFace& face : *fontFaces) {
            if (face.name != name) {
                continue;
            }
            for (const auto& [start, end] : face.ranges) {
                if (start <= codeUnit && codeUnit <= end) {
                    return face.key;
                }
            }
        }
    }
    return 0;
}

} // namespace vlr
