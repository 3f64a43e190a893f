/*
 * Checks how rendering statistics become text and how a view puts that text on the map. reportText
 * turns a stats object into lines with shortened counts and sizes; create adds a custom geometry
 * source and a symbol layer to a style, and update writes the report into the layer's text-field.
 * update may come first, since it adds a missing layer itself, and the report interval governs
 * when it writes. Expected texts are spelled out in full, so a change of wording or rounding shows
 * up here.
 */
#include <vlr/gfx/rendering_stats_view.hpp>
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/style/style.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vlr;
using gfx::RenderingStatsView;

namespace {

// Serializes a value with the quotes and escapes of JSON, so a multi-line report can be searched
// for inside a larger serialized property.
std::string jsonText(const Value& v) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(v));
}

// std::getline gives no empty entry after a final newline, so two lines yield two entries with or
// without it. Whether the text ends in a newline has to be checked separately.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

RenderingStatsView::Options options(bool verbose = false) {
    RenderingStatsView::Options result;
    result.layerID = "stats-layer";
    result.sourceID = "stats-source";
    // With no interval, the first update already writes its report; the test about waiting
    // overrides this.
    result.reportInterval = 0;
    result.verbose = verbose;
    result.textColor = Color(1, 0, 0, 1);
    result.textSize = 14;
    return result;
}

} // namespace

TEST(RenderingStatsView, NumberFormats) {
    struct Case {
        std::int64_t value;
        const char* count;
        const char* bytes;
    };
    // Counts are scaled by 1000 and rounded to three decimals, bytes by 1024 and cut to a whole
    // number. So 1048575 is 1.049M as a count but 1023KB as bytes, and 5000000000 bytes, about
    // 4.66 times 2^30, give 4GB. Counts below 1000 and sizes below 1024 stay unscaled.
    const std::vector<Case> cases{
        {0, "0", "0B"},
        {999, "999", "999B"},
        {1000, "1.000K", "1000B"},
        {1023, "1.023K", "1023B"},
        {1024, "1.024K", "1KB"},
        {1500, "1.500K", "1KB"},
        {(std::int64_t(1) << 20) - 1, "1.049M", "1023KB"},
        {2000000, "2.000M", "1MB"},
        {3 * (std::int64_t(1) << 20) + 5, "3.146M", "3MB"},
        {999000000, "999.000M", "952MB"},
        {std::int64_t(1) << 30, "1.074B", "1GB"},
        {5000000000, "5.000B", "4GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderingStatsView::formatCount(c.value), c.count) << c.value;
        EXPECT_EQ(RenderingStatsView::formatBytes(c.value), c.bytes) << c.value;
    }
    // The largest signed 32-bit value is one byte short of 2^31 and is cut down to 1GB, not
    // rounded up to 2GB.
    EXPECT_EQ(RenderingStatsView::formatMemory(2147483647), "1GB");
    EXPECT_EQ(RenderingStatsView::formatMemory(1 << 30), "1GB");
    EXPECT_EQ(RenderingStatsView::formatMemory((1 << 30) - 1), "1023MB");
}

TEST(RenderingStatsView, TheReportHasOneLinePerEntry) {
    gfx::RenderingStats stats;
    stats.numFrames = 1;
    stats.numDrawCalls = 1500;
    stats.totalDrawCalls = 2000000;
    stats.numActiveTextures = 12;
    stats.numCreatedTextures = 40;
    stats.numTextureUpdates = 3;
    stats.textureUpdateBytes = 3 * (1 << 20) + 5;
    stats.numBuffers = 7;
    stats.totalBuffers = 8;
    stats.bufferUpdates = 9;
    stats.bufferUpdateBytes = 1023;
    stats.numIndexBuffers = 4;
    stats.indexUpdateBytes = 1024;
    stats.numVertexBuffers = 5;
    stats.vertexUpdateBytes = 2048;
    stats.numUniformBuffers = 6;
    stats.numUniformUpdates = 11;
    stats.uniformUpdateBytes = 10;
    stats.memTextures = 4 << 20;
    stats.memBuffers = 1 << 10;
    stats.memIndexBuffers = 100;
    stats.memVertexBuffers = 1 << 30;
    stats.memUniformBuffers = 0;
    stats.stencilClears = 2;
    stats.stencilUpdates = 13;

    // Times are passed in milliseconds and printed with three decimals; the extra blank after the
    // shorter label lets both numbers start in the same column. The brief form has 15 lines, and a
    // zero size is printed as 0B instead of being left out.
    EXPECT_EQ(lines(RenderingStatsView::reportText(stats, 1.5, 12.25, false)),
              (std::vector<std::string>{
                  "Encoding time (ms):   1.500",
                  "Rendering time (ms):  12.250",
                  "Frame count: 1",
                  "Draw calls: 1.500K",
                  "Textures: 12",
                  "Buffers: 7",
                  "Index buffers: 4",
                  "Vertex buffers: 5",
                  "Uniform buffers: 6",
                  "Texture memory: 4MB",
                  "Buffer memory: 1KB",
                  "Index buffer memory: 100B",
                  "Vertex buffer memory: 1GB",
                  "Uniform buffer memory: 0B",
                  "Stencil buffer clears: 2",
              }));
    // Verbose weaves 12 more lines into the same 15. Where a count and a size share a label, as in
    // "Texture updates", the unit tells them apart: 3 updates, then 3MB from 3145733 bytes.
    const std::string verbose = RenderingStatsView::reportText(stats, 1.5, 12.25, true);
    EXPECT_EQ(verbose.back(), '\n');
    EXPECT_EQ(lines(verbose), (std::vector<std::string>{
                                  "Encoding time (ms):   1.500",
                                  "Rendering time (ms):  12.250",
                                  "Frame count: 1",
                                  "Draw calls: 1.500K",
                                  "Total draw calls: 2.000M",
                                  "Textures: 12",
                                  "Total textures: 40",
                                  "Texture updates: 3",
                                  "Texture updates: 3MB",
                                  "Buffers: 7",
                                  "Total buffers: 8",
                                  "Total buffer updates: 9",
                                  "Total buffer updates: 1023B",
                                  "Index buffers: 4",
                                  "Index buffers updates: 1KB",
                                  "Vertex buffers: 5",
                                  "Vertex buffers updates: 2KB",
                                  "Uniform buffers: 6",
                                  "Uniform buffer updates: 11",
                                  "Uniform buffer updates: 10B",
                                  "Texture memory: 4MB",
                                  "Buffer memory: 1KB",
                                  "Index buffer memory: 100B",
                                  "Vertex buffer memory: 1GB",
                                  "Uniform buffer memory: 0B",
                                  "Stencil buffer clears: 2",
                                  "Stencil buffer updates: 13",
                              }));
}

TEST(RenderingStatsView, AddsItsSourceAndLayerAndWritesTheAverageTimes) {
    style::Style style(nullptr, SchedulerHandle(), 1.0f);
    style.loadJSON(R"({"version": 8, "sources": {}, "layers": []})");
    RenderingStatsView view(options());
    view.create(style);
    auto* source = dynamic_cast<style::CustomGeometrySource*>(style.getSource("stats-source"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->impl().zoomRange, (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
    EXPECT_EQ(source->impl().tileOptions->tileSize, 512);
    EXPECT_EQ(source->impl().tileOptions->buffer, 128);
    style::Layer* layer = style.getLayer("stats-layer");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTypeInfo()->type, std::string("symbol"));
    for (const char* name :
         {"symbol-screen-space", "text-allow-overlap", "icon-allow-overlap", "text-ignore-placement"}) {
        EXPECT_EQ(layer->getProperty(name).value, Value(true)) << name;
    }
    EXPECT_EQ(layer->getProperty("text-size").value, Value(14.0));
    EXPECT_EQ(layer->getProperty("text-max-width").value, Value(300.0));
    EXPECT_EQ(layer->getProperty("text-justify").value, Value(std::string("left")));
    EXPECT_EQ(layer->getProperty("text-anchor").value, Value(std::string("top-right")));
    EXPECT_EQ(layer->getProperty("text-translate-anchor").value, Value(std::string("viewport")));

    // A second create keeps what is there.
    view.create(style);
    EXPECT_EQ(style.getLayers().size(), 1u);

    gfx::RenderingStats first;
    // Stats hold seconds and the report shows milliseconds: 0.001 and 0.004 become the 1 and 4
    // passed to reportText below. After a single update the average equals the sample.
    first.encodingTime = 0.001;
    first.renderingTime = 0.004;
    view.update(style, first);
    // The text is the one section of the formatted text field.
    const std::string field = jsonText(layer->getProperty("text-field").value);
    const std::string expected = RenderingStatsView::reportText(first, 1, 4, false);
    EXPECT_EQ(lines(expected).size(), 15u);
    // The searched text includes its JSON quotes, so the section has to match from start to end
    // and not just contain the report.
    EXPECT_NE(field.find(jsonText(Value(expected))), std::string::npos) << field;
}

TEST(RenderingStatsView, AnUpdateWithoutItsLayerMakesItFirst) {
    style::Style style(nullptr, SchedulerHandle(), 1.0f);
    style.loadJSON(R"({"version": 8, "sources": {}, "layers": []})");
    auto opts = options(true);
    opts.reportInterval = 3600;
    RenderingStatsView view(opts);
    // create has not been called, so update has to notice the missing layer and add it.
    view.update(style, {});
    ASSERT_NE(style.getLayer("stats-layer"), nullptr);
    EXPECT_FALSE(
        std::holds_alternative<std::string>(style.getLayer("stats-layer")->getProperty("text-field").value))
        << "within the interval nothing is reported";
}
