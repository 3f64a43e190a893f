/*
 * Draws a tile's debug text as line segments, once, while the bucket is constructed. The
 * constructor picks the text lines from the debug options and passes each to addText, which
 * appends pen strokes to the shared vertex and index vectors. A single segment, added last, then
 * covers all of them.
 */
#include <vlr/renderer/buckets/debug_bucket.hpp>

#include <vlr/renderer/buckets/debug_font.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace vlr {

namespace {

constexpr MapDebugOptions parseStatus = 0x4;
constexpr MapDebugOptions timestamps = 0x8;

} // namespace

DebugBucket::DebugBucket(const OverscaledTileID& id, bool renderable_, bool complete_,
                         std::optional<Timestamp> modified_, std::optional<Timestamp> expires_,
                         MapDebugOptions debugMode_, std::string name_)
    : renderable(renderable_)
    , complete(complete_)
    , modified(modified_)
    , expires(expires_)
    , debugMode(debugMode_)
    , name(std::move(name_)) {
    // With the status line on, the timestamps sit at 400 and 600; without it they move up to 200
    // and 400.
    double baseline = 200;
    if ((debugMode & parseStatus) != 0) {
        // Complete wins over renderable, so a tile that is both reads "complete".
        const char* status = complete ? "complete" : renderable ? "renderable" : "pending";
        addText(util::toString(id) + " - " + status + " " + name, baseline);
        baseline = 400;
    }
    // Both times are needed: a tile with only one of them shows neither.
    if ((debugMode & timestamps) != 0 && modified && expires) {
        addText("modified: " + util::formatUTCTimestamp(*modified), baseline);
        addText("expires: " + util::formatUTCTimestamp(*expires), baseline + 200);
    }
    // Must follow every addText call, since it takes the final vertex and index counts.
    segments.push_back(Segment{0, 0, vertices.elements(), indices.elements(), 0, {}});
}

// The name is not compared, so a difference in name alone still matches.
bool DebugBucket::matches(bool renderable_, bool complete_, const std::optional<Timestamp>& modified_,
                          const std::optional<Timestamp>& expires_, MapDebugOptions debugMode_) const {
    return renderable == renderable_ && complete == complete_ && modified == modified_ &&
           expires == expires_ && debugMode == debugMode_;
}

void DebugBucket::addText(const std::string& text, double baseline) {
    constexpr double scale = 5;
    double left = 50;
    for (const char c : text) {
        const debug_font::Glyph* glyph = debug_font::glyph(c);
        if (glyph == nullptr) {
            // A skipped byte leaves no gap, as the pen position does not advance.
            continue;
        }
        // Past the 16-bit indices' reach the lines would join wrong vertices, and past the 16-bit
        // coordinates' they would wrap to the tile's other side; such text runs far off its tile
        // anyway.
        if (vertices.elements() + glyph->count > Segment::kMaxVertices ||
            left + scale * glyph->width > std::numeric_limits<std::int16_t>::max()) {
            // The test comes before the glyph's first vertex, so the text ends after a whole glyph
            // and what was already written stays.
            break;
        }
        // Each glyph starts with the pen up, so no line joins it to the one before.
        bool penDown = false;
        for (std::size_t i = 0; i < glyph->count; ++i) {
            // From left 50 and baseline 200, the font point (4, 21) lands at (70, 95); y is
            // subtracted because the font's y grows upwards.
            const auto [gx, gy] = debug_font::point(*glyph, i);
            if (gx == -1 && gy == -1) {
                penDown = false;
                continue;
            }
            // std::round takes halves away from zero.
            vertices.emplace_back(
                DebugVertex{{static_cast<std::int16_t>(std::round(left + scale * gx)),
                             static_cast<std::int16_t>(std::round(baseline - scale * gy))}});
            if (penDown) {
                // The count already includes the new vertex: with three vertices, the line joins 1
                // and 2.
                const auto n = static_cast<std::uint16_t>(vertices.elements());
                indices.emplace_back(static_cast<std::uint16_t>(n - 2), static_cast<std::uint16_t>(n - 1));
            }
            penDown = true;
        }
        left += scale * glyph->width;
    }
}

} // namespace vlr
