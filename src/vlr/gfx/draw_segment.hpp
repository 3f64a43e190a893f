#pragma once

#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/segment.hpp>

namespace vlr::gfx {

// One draw range of a drawable; the backend adds its vertex-array state.
class DrawSegment {
public:
    // Keeps the counts and sort key of the bucket's segment, not its vertex arrays.
    DrawSegment(DrawMode mode, const Segment& segment)
        : mode_(mode)
        , segment_{segment.vertexOffset, segment.indexOffset, segment.vertexLength,
                   segment.indexLength,  segment.sortKey,     {}} {}
    DrawSegment(const DrawSegment&) = delete;
    DrawSegment& operator=(const DrawSegment&) = delete;
    virtual ~DrawSegment() = default;

    DrawMode getMode() const { return mode_; }
    const Segment& getSegment() const { return segment_; }

protected:
    DrawMode mode_;
    Segment segment_;
};

} // namespace vlr::gfx
