/*
 * Averages frame times over an interval and shows them, with the latest frame's counters, as the
 * text of a symbol layer. An update first looks for the layer and builds it with its source when
 * it is missing, then adds the frame to running sums. Once the interval has passed, the sums
 * become one report, go into the layer's text property and start again from zero. The formatting
 * functions are static and touch neither the style nor the sums.
 */
#include <vlr/gfx/rendering_stats_view.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/style/style.hpp>

#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace vlr::gfx {

namespace {

// A monotonic clock, so that setting the system time cannot stretch or shorten an interval.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The format must consume exactly one double; output beyond 63 characters is cut off.
std::string fixed(double value, const char* format = "%.3f") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void setProperty(style::Layer& layer, const std::string& name, const rapidjson::Value& value) {
    layer.setProperty(name, style::conversion::GenericValue(value));
}

} // namespace

// The clock starts here, so the first report comes no sooner than one interval after construction.
RenderingStatsView::RenderingStatsView(Options options)
    : options_(std::move(options))
    , lastReport_(steadySeconds()) {}

// The unit is chosen before rounding: 1500 gives "1.500K", but 999999999 gives "1000.000M".
// Negative counts take the first branch and print in full.
std::string RenderingStatsView::formatCount(std::int64_t count) {
    if (count < 1000) {
        return std::to_string(count);
    }
    if (count < 1000000) {
        return fixed(double(count) / 1e3) + "K";
    }
    if (count < 1000000000) {
        return fixed(double(count) / 1e6) + "M";
    }
    return fixed(double(count) / 1e9) + "B";
}

// The shifts drop the remainder instead of rounding, so 2047 bytes give "1KB".
std::string RenderingStatsView::formatBytes(std::int64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + "B";
    }
    if (bytes < (std::int64_t(1) << 20)) {
        return std::to_string(bytes >> 10) + "KB";
    }
    if (bytes < (std::int64_t(1) << 30)) {
        return std::to_string(bytes >> 20) + "MB";
    }
    return std::to_string(bytes >> 30) + "GB";
}

std::string RenderingStatsView::formatMemory(std::int32_t bytes) {
    return formatBytes(bytes);
}

std::string RenderingStatsView::reportText(const RenderingStats& stats, double encodingMs, double renderingMs,
                                           bool verbose) {
    std::string text = "Encoding time (ms): " + fixed(encodingMs, "%7.3f") + "\n" +
                       "Rendering time (ms): " + fixed(renderingMs, "%7.3f") + "\n";
    auto line = [&](const char* label, const std::string& value) {
        text += label;
        text += ": ";
        text += value;
        text += "\n";
    };
    // Where a verbose report repeats a label, the first line is the count and the second the
    // bytes.
    auto extra = [&](const char* label, const std::string& value) {
        if (verbose) {
            line(label, value);
        }
    };
    line("Frame count", formatCount(stats.numFrames));
    line("Draw calls", formatCount(stats.numDrawCalls));
    extra("Total draw calls", formatCount(stats.totalDrawCalls));
    line("Textures", formatCount(stats.numActiveTextures));
    extra("Total textures", formatCount(stats.numCreatedTextures));
    extra("Texture updates", formatCount(stats.numTextureUpdates));
    extra("Texture updates", formatBytes(stats.textureUpdateBytes));
    line("Buffers", formatCount(stats.numBuffers));
    extra("Total buffers", formatCount(std::int64_t(stats.totalBuffers)));
    extra("Total buffer updates", formatCount(std::int64_t(stats.bufferUpdates)));
    extra("Total buffer updates", formatBytes(stats.bufferUpdateBytes));
    line("Index buffers", formatCount(stats.numIndexBuffers));
    extra("Index buffers updates", formatBytes(stats.indexUpdateBytes));
    line("Vertex buffers", formatCount(stats.numVertexBuffers));
    extra("Vertex buffers updates", formatBytes(stats.vertexUpdateBytes));
    line("Uniform buffers", formatCount(stats.numUniformBuffers));
    extra("Uniform buffer updates", formatCount(stats.numUniformUpdates));
    extra("Uniform buffer updates", formatBytes(stats.uniformUpdateBytes));
    line("Texture memory", formatMemory(stats.memTextures));
    line("Buffer memory", formatMemory(stats.memBuffers));
    line("Index buffer memory", formatMemory(stats.memIndexBuffers));
    line("Vertex buffer memory", formatMemory(stats.memVertexBuffers));
    line("Uniform buffer memory", formatMemory(stats.memUniformBuffers));
    line("Stencil buffer clears", formatCount(stats.stencilClears));
    extra("Stencil buffer updates", formatCount(stats.stencilUpdates));
    return text;
}

// Source and layer are checked separately, so one that the style still has is kept and the other
// is added.
void RenderingStatsView::create(style::Style& style) const {
    if (!style.getSource(options_.sourceID)) {
        style::CustomGeometrySource::Options source;
        source.zoomRange = {0, 0};
        source.tileOptions = {0.375, 512, 128, false, false};
        // The host's function runs on the loader's thread: it reaches the source through a weak
        // pointer, never through the style, which belongs to the map's thread.
        auto weak = std::make_shared<util::WeakPtr<style::Source>>();
        // The shared holder is still empty when captured, as the source does not exist yet; it is
        // filled below, before the style receives the source.
        source.fetchTileFunction = [weak](const CanonicalTileID& id) {
            auto guard = weak->lock();
            if (auto* found = static_cast<style::CustomGeometrySource*>(weak->get(guard))) {
                found->setTileData(id, FeatureCollection{GeoJSONFeature{}});
            }
        };
        auto added = std::make_unique<style::CustomGeometrySource>(options_.sourceID, source);
        *weak = added->weakPtr();
        // The move leaves `added` null, so the weak pointer has to be taken before it.
        style.addSource(std::move(added));
    }
    if (style.getLayer(options_.layerID)) {
        return;
    }
    auto layer = std::make_unique<style::SymbolLayer>(options_.layerID, options_.sourceID);
    rapidjson::Document document;
    auto& allocator = document.GetAllocator();
    const rapidjson::Value yes(true);
    setProperty(*layer, "symbol-screen-space", yes);
    // Collisions neither hide the report nor let it push the map's own labels away.
    setProperty(*layer, "text-allow-overlap", yes);
    setProperty(*layer, "icon-allow-overlap", yes);
    setProperty(*layer, "text-ignore-placement", yes);
    const std::string colour = options_.textColor.stringify();
    // Given an allocator, rapidjson copies the characters; the string literals below are merely
    // referenced.
    setProperty(*layer, "text-color", rapidjson::Value(colour.c_str(), allocator));
    setProperty(*layer, "text-size", rapidjson::Value(double(options_.textSize)));
    // Wide enough that the text breaks just at the report's own newlines.
    setProperty(*layer, "text-max-width", rapidjson::Value(300));
    setProperty(*layer, "text-justify", rapidjson::Value("left"));
    setProperty(*layer, "text-anchor", rapidjson::Value("top-right"));
    // Keeps the shift along the screen's axes when the map is rotated.
    setProperty(*layer, "text-translate-anchor", rapidjson::Value("viewport"));
    rapidjson::Value translate(rapidjson::kArrayType);
    translate.PushBack(3996, allocator).PushBack(3996, allocator);
    setProperty(*layer, "text-translate", translate);
    style.addLayer(std::move(layer));
}

void RenderingStatsView::update(style::Style& style, const RenderingStats& stats) {
    style::Layer* layer = style.getLayer(options_.layerID);
    if (!layer) {
        create(style);
        layer = style.getLayer(options_.layerID);
        if (!layer) {
            return;
        }
    }
    // Counted before the interval check, so the division below never sees zero frames.
    ++frames_;
    encodingTime_ += stats.encodingTime;
    renderingTime_ += stats.renderingTime;
    const double now = steadySeconds();
    if (now - lastReport_ < options_.reportInterval) {
        return;
    }
    // Three frames with encoding times of 0.002, 0.004 and 0.003 seconds report 3.000 ms. The
    // counters are not averaged: they are this frame's.
    const std::string text =
        reportText(stats, encodingTime_ / frames_ * 1000, renderingTime_ / frames_ * 1000, options_.verbose);
    rapidjson::Document document;
    setProperty(*layer, "text-field", rapidjson::Value(text.c_str(), document.GetAllocator()));
    frames_ = 0;
    encodingTime_ = 0;
    renderingTime_ = 0;
    // Taken from now, not advanced by the interval, so a long pause yields one late report rather
    // than several.
    lastReport_ = now;
}

} // namespace vlr::gfx
