#pragma once

#include <vlr/gfx/rendering_stats.hpp>
#include <vlr/util/color.hpp>

#include <cstdint>
#include <string>

namespace vlr::style {
class Style;
} // namespace vlr::style

namespace vlr::gfx {

// Shows the frames' statistics as text on the map, through a source and a symbol layer of its
// own that it adds to the style. Map thread.
class RenderingStatsView {
public:
    struct Options {
        std::string layerID;
        std::string sourceID;
        float reportInterval = 1; // seconds
        bool verbose = false;
        Color textColor{0, 0, 0, 1};
        float textSize = 12;
    };

    explicit RenderingStatsView(Options options);

    // Adds the source and the layer when the style lacks them.
    void create(style::Style& style) const;
    // Counts the frame; once the interval has passed, writes the report into the layer's text.
    void update(style::Style& style, const RenderingStats& stats);

    // The report: two average times in milliseconds and one line per entry.
    static std::string reportText(const RenderingStats& stats, double encodingMs, double renderingMs,
                                  bool verbose);
    static std::string formatCount(std::int64_t count);
    static std::string formatBytes(std::int64_t bytes);
    static std::string formatMemory(std::int32_t bytes);

private:
    Options options_;
    double lastReport_;
    std::int32_t frames_ = 0;
    double encodingTime_ = 0;
    double renderingTime_ = 0;
};

} // namespace vlr::gfx
