// The glyphs of 1,000 labels into the dynamic texture atlas: 25 tiles of 40 labels, each label 12
// characters of one script (Latin, with its accented and extended letters, or Greek: code points
// of the ranges 0 to 1023), each tile placing the glyphs its labels use in one call, as tile workers do, and
// the render thread then writing the queued regions into the texture. The glyphs are signed distance fields
// of the sizes a 24 pixel font with an 8 pixel radius gives (synthetic: the demo's glyph ranges are not there
// yet). Beside it, the same bytes (every tile's glyphs) copied by hand into one preallocated image, the least
// any atlas must do. Both must leave every glyph's pixels at its position.
//
// The texture is the recording backend's, which keeps its pixels in memory as the GPU would.
// After the runs (interleaved): the atlas's wall and CPU time over the copy's, min / median / max.
#include "support/recording_backend.hpp"

#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_range_format.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

constexpr int tileCount = 25;
constexpr int labelsPerTile = 40;
constexpr int charactersPerLabel = 12;
constexpr std::uint64_t fontStack = 0x5eedf00dULL;

// The demo font's glyphs of the ranges 0 to 1023, by code point, read with the engine's parser.
std::map<GlyphID, Immutable<Glyph>> demoGlyphs() {
    std::map<GlyphID, Immutable<Glyph>> glyphs;
    for (std::uint16_t first = 0; first < 1024; first += 256) {
        const auto last = static_cast<std::uint16_t>(first + 255);
        const std::string path = std::string(VELLORA_DEMO_DIR "/fonts/DejaVu Sans/") + std::to_string(first) +
                                 "-" + std::to_string(last) + ".pbf";
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            throw std::runtime_error("cannot read " + path);
        }
        for (Glyph& glyph : parseGlyphRange({first, last, 0}, bytes)) {
            if (glyph.bitmap.valid()) {
                const GlyphID id = glyph.id;
                glyphs.emplace(id, std::make_shared<const Glyph>(std::move(glyph)));
            }
        }
    }
    return glyphs;
}

// Each tile's glyphs, as the tile worker holds them.
std::vector<GlyphMap> makeTiles() {
    const std::map<GlyphID, Immutable<Glyph>> glyphs = demoGlyphs();
    const std::vector<std::pair<GlyphID, GlyphID>> scripts{
        {0x41, 0x7A}, {0xC0, 0xFF}, {0x100, 0x17F}, {0x391, 0x3C9}};
    std::vector<std::vector<Immutable<Glyph>>> alphabets;
    for (const auto& [first, last] : scripts) {
        auto& letters = alphabets.emplace_back();
        for (auto it = glyphs.lower_bound(first); it != glyphs.end() && it->first <= last; ++it) {
            letters.push_back(it->second);
        }
        if (letters.empty()) {
            throw std::runtime_error("the demo font has no glyphs of a script");
        }
    }
    std::mt19937 random(7);
    std::vector<GlyphMap> tiles;
    for (int t = 0; t < tileCount; ++t) {
        GlyphMap tile;
        FontStackGlyphs& stack = tile[fontStack];
        for (int l = 0; l < labelsPerTile; ++l) {
            // Most labels are plain Latin, a few accented, extended or Greek.
            const auto& letters = alphabets[std::min<std::size_t>(random() % 8, 3)];
            for (int c = 0; c < charactersPerLabel; ++c) {
                const Immutable<Glyph>& glyph = letters[random() % letters.size()];
                stack.emplace(glyph->id, glyph);
            }
        }
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

const std::vector<GlyphMap> tiles = makeTiles();

std::size_t glyphCount() {
    std::size_t n = 0;
    for (const auto& tile : tiles) {
        n += tile.at(fontStack).size();
    }
    return n;
}

struct AtlasRun {
    std::shared_ptr<gfx::DynamicTextureAtlas> atlas;
    std::vector<gfx::GlyphAtlas> placed;
};

AtlasRun uploadIntoAtlas(gfx::Context& context) {
    AtlasRun run{std::make_shared<gfx::DynamicTextureAtlas>(context, 4096), {}};
    run.placed.reserve(tiles.size());
    for (const GlyphMap& tile : tiles) {
        run.placed.push_back(run.atlas->uploadGlyphs(tile));
    }
    for (const auto& texture : run.atlas->getTextures()) {
        texture->uploadPending();
    }
    return run;
}

struct Placed {
    std::uint32_t x;
    std::uint32_t y;
};

// Rows of the width of the image, each as high as its highest glyph; a glyph goes at the end.
std::vector<Placed> copyByHand(AlphaImage& image) {
    std::vector<Placed> placed;
    placed.reserve(glyphCount());
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t rowHeight = 0;
    for (const GlyphMap& tile : tiles) {
        for (const auto& [id, glyph] : tile.at(fontStack)) {
            const AlphaImage& bitmap = (*glyph)->bitmap;
            if (x + bitmap.size.width > image.size.width) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            for (std::uint32_t row = 0; row < bitmap.size.height; ++row) {
                std::memcpy(image.data.get() + std::size_t{y + row} * image.size.width + x,
                            bitmap.data.get() + std::size_t{row} * bitmap.size.width, bitmap.size.width);
            }
            placed.push_back({x, y});
            x += bitmap.size.width;
            rowHeight = std::max(rowHeight, bitmap.size.height);
        }
    }
    return placed;
}

AlphaImage preallocated() {
    std::size_t bytes = 0;
    for (const GlyphMap& tile : tiles) {
        for (const auto& [id, glyph] : tile.at(fontStack)) {
            bytes += (*glyph)->bitmap.bytes();
        }
    }
    // Twice the bytes leaves room for the rows' ragged ends.
    const std::uint32_t width = 2048;
    return AlphaImage({width, static_cast<std::uint32_t>(2 * bytes / width + 64)});
}

bool sameBitmap(const AlphaImage& bitmap, const std::uint8_t* pixels, std::size_t stride, std::uint32_t x,
                std::uint32_t y) {
    for (std::uint32_t row = 0; row < bitmap.size.height; ++row) {
        if (std::memcmp(pixels + std::size_t{y + row} * stride + x,
                        bitmap.data.get() + std::size_t{row} * bitmap.size.width, bitmap.size.width) != 0) {
            return false;
        }
    }
    return true;
}

// Every glyph of every tile at its position, in both.
void check() {
    test::RecordingBackend backend;
    const AtlasRun run = uploadIntoAtlas(backend.getContext());
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        const gfx::GlyphAtlas& placed = run.placed[t];
        const auto& pixels = test::recordedPixels(*placed.dynamicTexture->getTexture());
        const std::size_t stride = placed.dynamicTexture->getSize().width;
        for (const auto& [id, glyph] : tiles[t].at(fontStack)) {
            const GlyphPosition& at = placed.glyphPositions.at(fontStack).at(id);
            if (!sameBitmap((*glyph)->bitmap, pixels.data(), stride, at.x + 1, at.y + 1)) {
                throw std::runtime_error("the atlas lost glyph " + std::to_string(id));
            }
        }
    }
    AlphaImage image = preallocated();
    const std::vector<Placed> placed = copyByHand(image);
    std::size_t i = 0;
    for (const GlyphMap& tile : tiles) {
        for (const auto& [id, glyph] : tile.at(fontStack)) {
            if (!sameBitmap((*glyph)->bitmap, image.data.get(), image.size.width, placed[i].x, placed[i].y)) {
                throw std::runtime_error("the copy lost glyph " + std::to_string(id));
            }
            ++i;
        }
    }
    std::set<GlyphID> distinct;
    for (const GlyphMap& tile : tiles) {
        for (const auto& [id, glyph] : tile.at(fontStack)) {
            distinct.insert(id);
        }
    }
    std::printf("%d tiles of %d labels: %zu glyphs placed, %zu distinct, in %zu texture(s) of %u x %u\n",
                tileCount, labelsPerTile, glyphCount(), distinct.size(), run.atlas->getTextures().size(),
                run.atlas->getTextures().front()->getSize().width,
                run.atlas->getTextures().front()->getSize().height);
}

void BM_CopyIntoPreallocatedImage(benchmark::State& state) {
    AlphaImage image = preallocated();
    for (auto _ : state) {
        auto placed = copyByHand(image);
        benchmark::DoNotOptimize(placed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphCount()));
}

void BM_UploadIntoAtlas(benchmark::State& state) {
    test::RecordingBackend backend;
    gfx::Context& context = backend.getContext();
    for (auto _ : state) {
        AtlasRun run = uploadIntoAtlas(context);
        benchmark::DoNotOptimize(run.placed.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphCount()));
}

BENCHMARK(BM_CopyIntoPreallocatedImage)->Unit(benchmark::kMicrosecond)->Repetitions(9);
BENCHMARK(BM_UploadIntoAtlas)->Unit(benchmark::kMicrosecond)->Repetitions(9);

// Prints as the console does, and keeps each run's wall and CPU time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            const double scale = 1e6 / static_cast<double>(run.iterations);
            auto& [wall, cpu] = times_[run.run_name.function_name];
            wall.push_back(run.real_accumulated_time * scale);
            cpu.push_back(run.cpu_accumulated_time * scale);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto copy = times_.find("BM_CopyIntoPreallocatedImage");
        const auto atlas = times_.find("BM_UploadIntoAtlas");
        if (copy == times_.end() || atlas == times_.end()) {
            return;
        }
        const auto line = [this](const char* name, std::vector<double> byHand, std::vector<double> placed) {
            const auto median = [](std::vector<double>& v) {
                std::sort(v.begin(), v.end());
                return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
            };
            const double c = median(byHand);
            const double a = median(placed);
            char text[256];
            std::snprintf(text, sizeof text,
                          "  %s: copy %.0f / %.0f / %.0f us, atlas %.0f / %.0f / %.0f us, ratio of medians "
                          "%.2fx (extremes %.2f-%.2fx)\n",
                          name, byHand.front(), c, byHand.back(), placed.front(), a, placed.back(), a / c,
                          placed.front() / byHand.back(), placed.back() / byHand.front());
            GetOutputStream() << text;
        };
        GetOutputStream() << "per run of 1,000 labels, min / median / max over " << copy->second.first.size()
                          << " and " << atlas->second.first.size() << " runs:\n";
        line("wall", copy->second.first, atlas->second.first);
        line("CPU ", copy->second.second, atlas->second.second);
    }

private:
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> times_;
};

} // namespace

int main(int argc, char** argv) {
    check();
    // The two alternate run by run, so that the shared machine's load falls on both alike.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
