#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

// Whatever a graphics backend keeps per draw range.
class SegmentBackendObject {
public:
    virtual ~SegmentBackendObject() = default;
};

// One draw range of a bucket: its indices are relative to vertexOffset, so a
// segment never holds more vertices than 16-bit indices reach.
struct Segment {
    static constexpr std::size_t kMaxVertices = 65535;

    std::size_t vertexOffset = 0;
    std::size_t indexOffset = 0;
    std::size_t vertexLength = 0;
    std::size_t indexLength = 0;
    float sortKey = 0;
    std::map<std::string, std::unique_ptr<SegmentBackendObject>> backendObjects;
};

using SegmentVector = std::vector<Segment>;

// The segment that `count` more vertices go into: the last one while it has
// room, else a new one starting at the current vector sizes.
inline Segment& segmentFor(SegmentVector& segments, std::size_t count, std::size_t vertices,
                           std::size_t indices, float sortKey = 0) {
    if (segments.empty() || segments.back().vertexLength + count > Segment::kMaxVertices) {
        segments.push_back(Segment{vertices, indices, 0, 0, sortKey, {}});
    }
    return segments.back();
}

// The lengths of a segment list at one moment, so that a unit that cannot be
// drawn after all can take back what it appended.
struct SegmentsMark {
    std::size_t count = 0;
    std::size_t lastVertexLength = 0;
    std::size_t lastIndexLength = 0;

    explicit SegmentsMark(const SegmentVector& segments)
        : count(segments.size()) {
        if (!segments.empty()) {
            lastVertexLength = segments.back().vertexLength;
            lastIndexLength = segments.back().indexLength;
        }
    }

    void restore(SegmentVector& segments) const {
        segments.resize(count);
        if (!segments.empty()) {
            segments.back().vertexLength = lastVertexLength;
            segments.back().indexLength = lastIndexLength;
        }
    }
};

} // namespace vlr
