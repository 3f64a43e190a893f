#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/tile_id.hpp>

#include <optional>
#include <string>

namespace vlr {

// The lines of the text drawn over a tile while debugging: its id and loading status and, on
// request, its modification and expiry times, in the built-in stroke font. Belongs to its render
// tile and is replaced, never changed, when the tile or the debug options change.
class DebugBucket {
public:
    DebugBucket(const OverscaledTileID& id, bool renderable, bool complete, std::optional<Timestamp> modified,
                std::optional<Timestamp> expires, MapDebugOptions debugMode, std::string name);
    DebugBucket(const DebugBucket&) = delete;
    DebugBucket& operator=(const DebugBucket&) = delete;

    // Whether a bucket made now for the tile's state would be this one.
    bool matches(bool renderable, bool complete, const std::optional<Timestamp>& modified,
                 const std::optional<Timestamp>& expires, MapDebugOptions debugMode) const;

    const bool renderable;
    const bool complete;
    const std::optional<Timestamp> modified;
    const std::optional<Timestamp> expires;
    const MapDebugOptions debugMode;
    const std::string name;

    // Writes the text from tile unit 50 rightwards on the baseline, five tile units to a unit of
    // the font; bytes outside 32..126 are skipped.
    void addText(const std::string& text, double baseline);

    gfx::VertexVector<DebugVertex> vertices;
    gfx::LineIndexVector indices;
    SegmentVector segments;
};

} // namespace vlr
