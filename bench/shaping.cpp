// Shaping 10,000 point labels of 5 to 40 characters with a maximum width of 10 ems, beside the
// floor that any shaper pays: the same glyph lookups (an advance to measure, an atlas place to
// place) and advance sums, without line breaking, BiDi splitting, trimming or justification. Then the worst
// labels the line-breaking bound is for: 100,000 characters of words, and of ideographs (a break candidate at
// every character), each beside its own floor. After the runs, the ratios of the medians with their extremes.
#include <vlr/text/shaping.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vlr;

// Shapes seeded random labels with a made-up font and times that beside a floor that only looks up
// and sums the glyph advances. Before any timing, main shapes every input once and throws unless
// both sides arrive at the same width, so the ratios compare equal work. That pass also builds the
// shared glyph tables and the short labels, which are created on first use and would otherwise
// fall into a measured run. The reporter collects the time per item of each run and prints the
// ratios once all runs are done.
const FontStack fontStack{"Bench Sans"};

// Both maps are keyed by the font stack's hash, then by character. They are filled together, since
// the floor skips a character that either one lacks.
struct Glyphs {
    GlyphMap map;
    GlyphPositions positions;
};

// Printable ASCII with advances of a proportional font at 24 pixels, and the CJK ideographs the
// long label uses, one em each.
Glyphs makeGlyphs() {
    Glyphs glyphs;
    const FontStackHash hash = FontStackHasher()(fontStack);
    // The next free x in the atlas row. It stays far below the 16-bit limit: the ideographs take
    // 200 * 29 = 5,800 and the ASCII glyphs at most 95 * 24 = 2,280.
    std::uint16_t x = 0;
    const auto add = [&](char16_t c, std::uint32_t advance) {
        // The test keeps the unsigned subtraction from wrapping at tiny advances. Those added here
        // are 7 to 24, so an ideograph of advance 24 gets width 21.
        const GlyphMetrics metrics{advance > 4 ? advance - 3 : 1, 18, 1, -6, advance};
        auto glyph = std::make_shared<Glyph>();
        glyph->id = c;
        glyph->metrics = metrics;
        glyphs.map[hash][c] = std::move(glyph);
        // The position carries the same metrics as the glyph, which is what lets the floor compare
        // the two sums. They come from the local copy because the glyph has been moved away.
        glyphs.positions[hash][c] = {x, 0, static_cast<std::uint16_t>(metrics.width + 8), 26, metrics};
        x = static_cast<std::uint16_t>(x + metrics.width + 8);
    };
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        // Advances run from 7 to 19 and are whole numbers: 'A' (65) gives 7 + 455 % 13 = 7, 'B'
        // (66) gives 7 + 462 % 13 = 14.
        add(c, c == u' ' ? 8 : 7 + (c * 7) % 13);
    }
    // Must span the range makeLongLabel draws from; an ideograph outside it would have no glyph.
    for (char16_t c = 0x4E00; c < 0x4E00 + 200; ++c) {
        add(c, 24);
    }
    return glyphs;
}

const Glyphs& glyphs() {
    static const Glyphs instance = makeGlyphs();
    return instance;
}

// The text becomes one section in the font stack that makeGlyphs hashes. With another stack the
// lookups would find nothing.
TaggedString label(const std::u16string& text) {
    TaggedString tagged;
    tagged.appendText(text, 1.0, fontStack, 0, true, std::nullopt);
    return tagged;
}

// Words of 2 to 9 letters, 5 to 40 characters in all.
std::vector<TaggedString> makeLabels() {
    // The fixed seed and the plain modulo give the same labels on every run and with every
    // standard library, which the standard distributions do not promise.
    std::mt19937 random(2024);
    std::vector<TaggedString> labels;
    for (int i = 0; i < 10000; ++i) {
        // Modulo 36 leaves 0 to 35, hence lengths of 5 to 40.
        const std::size_t length = 5 + random() % 36;
        std::u16string text;
        while (text.size() < length) {
            if (!text.empty()) {
                text.push_back(u' ');
            }
            const std::size_t word = 2 + random() % 8;
            // The length is tested at each letter, so the last word may be cut short or vanish:
            // with length 5, a word of 4 letters and its space already fill the label, which then
            // ends in a space.
            for (std::size_t k = 0; k < word && text.size() < length; ++k) {
                text.push_back(static_cast<char16_t>((k == 0 ? u'A' : u'a') + random() % 26));
            }
        }
        labels.push_back(label(text));
    }
    return labels;
}

// Seeded on each call, so the check in main, the shaping benchmark and its floor all get the same
// text for the same flag.
TaggedString makeLongLabel(bool ideographs) {
    std::u16string text;
    std::mt19937 random(7);
    while (text.size() < 100000) {
        if (ideographs) {
            text.push_back(static_cast<char16_t>(0x4E00 + random() % 200));
        } else {
            const std::size_t word = 2 + random() % 8;
            for (std::size_t k = 0; k < word; ++k) {
                text.push_back(static_cast<char16_t>(u'a' + random() % 26));
            }
            text.push_back(u' ');
        }
    }
    // The last word and its space can run up to 9 characters past the target; this trims both
    // kinds to the same length.
    text.resize(100000);
    return label(text);
}

// Left out of both sums, because shaping may trim spaces where it breaks lines and the floor
// breaks none.
bool isWhitespace(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

// The check in main and the benchmarks all shape through this one call, so what is verified is
// what is timed. The caller passes the BiDi object, so that one serves many labels.
ShapedText shape(const TaggedString& text, BiDi& bidi) {
    return shapeText(text, style::TextVariableAnchorType::Center, style::TextJustifyType::Center,
                     {0.0f, 0.0f}, WritingModeType::Horizontal, bidi, glyphs().map, glyphs().positions,
                     10 * oneEm, 1.2f * oneEm, 0.0f, 16.0f, 16.0f, {}, false);
}

// What any shaper does, with the same lookups as the shaper: each glyph's advance in the glyph
// map, to measure the label, and its place in the atlas, to place it; the advances summed.
float floorWidth(const TaggedString& text) {
    const std::u16string& units = text.rawText();
    float measured = 0.0f;
    float placed = 0.0f;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const TextSection& section = text.getSection(i);
        const auto stack = glyphs().map.find(section.fontStackHash);
        const auto positions = glyphs().positions.find(section.fontStackHash);
        if (stack == glyphs().map.end() || positions == glyphs().positions.end()) {
            continue;
        }
        const auto glyph = stack->second.find(units[i]);
        const auto position = positions->second.find(units[i]);
        if (glyph != stack->second.end() && position != positions->second.end() && !isWhitespace(units[i])) {
            const auto scale = static_cast<float>(section.scale);
            measured += scale * static_cast<float>((*glyph->second)->metrics.advance);
            placed += scale * static_cast<float>(position->second.metrics.advance);
        }
    }
    return measured == placed ? placed : -1.0f;
}

// The advances of the placed glyphs but for whitespace: what the floor sums too.
float shapedWidth(const ShapedText& shaped) {
    float x = 0.0f;
    for (const ShapedLine& line : shaped.lines) {
        for (const PlacedGlyph& glyph : line.glyphs) {
            if (!isWhitespace(static_cast<char16_t>(glyph.glyph))) {
                x += glyph.scale * static_cast<float>(glyph.metrics.advance);
            }
        }
    }
    return x;
}

const std::vector<TaggedString>& labels() {
    static const std::vector<TaggedString> instance = makeLabels();
    return instance;
}

// The line count grows over all iterations and is divided by them and by the labels: 50,000 lines
// in 2 iterations of 10,000 labels make 2.5 lines per label.
void BM_ShapeLabels(benchmark::State& state) {
    BiDi bidi;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const TaggedString& text : labels()) {
            const ShapedText shaped = shape(text, bidi);
            lines += shaped.lines.size();
            benchmark::DoNotOptimize(shaped.right);
        }
    }
    // One item is one label here, while the long texts count one item per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(labels().size()));
    state.counters["lines/label"] = static_cast<double>(lines) / static_cast<double>(state.iterations()) /
                                    static_cast<double>(labels().size());
}

void BM_FloorLabels(benchmark::State& state) {
    for (auto _ : state) {
        for (const TaggedString& text : labels()) {
            benchmark::DoNotOptimize(floorWidth(text));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(labels().size()));
}

void BM_ShapeLongWords(benchmark::State& state) {
    // Static because the library may call the function several times to settle the iteration
    // count. The text is built only once, outside the timed loop.
    static const TaggedString text = makeLongLabel(false);
    BiDi bidi;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape(text, bidi).bottom);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FloorLongWords(benchmark::State& state) {
    static const TaggedString text = makeLongLabel(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorWidth(text));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ShapeLongIdeographs(benchmark::State& state) {
    static const TaggedString text = makeLongLabel(true);
    BiDi bidi;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape(text, bidi).bottom);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FloorLongIdeographs(benchmark::State& state) {
    static const TaggedString text = makeLongLabel(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorWidth(text));
    }
    state.SetItemsProcessed(state.iterations());
}

// The reporter finds its pairs by these function names. After a rename, the ratio is left out
// without a message unless Finalize is changed too.
BENCHMARK(BM_FloorLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorLongWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLongWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorLongIdeographs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLongIdeographs)->Unit(benchmark::kMillisecond);

// Prints as the console does and keeps each run's wall and CPU time per item, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as the mean over repetitions would be counted as further samples,
            // and zero iterations would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            // Turns accumulated seconds into µs per item. For the short labels, 2 s over 100
            // iterations is 20,000 µs per iteration, or 2 µs for each of 10,000 labels. The long
            // texts stay at µs per iteration.
            const double scale = 1e6 / static_cast<double>(run.iterations) /
                                 (run.run_name.function_name.find("Labels") != std::string::npos
                                      ? static_cast<double>(labels().size())
                                      : 1.0);
            // The entry is created at its first sample and both lists grow together, so a stored
            // entry is never empty, as median() requires.
            auto& [wall, cpu] = perItem_[run.run_name.function_name];
            wall.push_back(run.real_accumulated_time * scale);
            cpu.push_back(run.cpu_accumulated_time * scale);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("labels (µs per label)", "BM_ShapeLabels", "BM_FloorLabels");
        ratio("100,000 characters of words (µs)", "BM_ShapeLongWords", "BM_FloorLongWords");
        ratio("100,000 ideographs (µs)", "BM_ShapeLongIdeographs", "BM_FloorLongIdeographs");
    }

private:
    // Sorts its own copy. The two indices meet for an odd count (2 and 2 of 5) and are the middle
    // pair for an even one (1 and 2 of 4), whose mean is taken.
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
    }

    void ratio(const char* title, const std::string& shaped, const std::string& floor) {
        const auto s = perItem_.find(shaped);
        const auto f = perItem_.find(floor);
        // A filter may have left out either side, and then the pair is skipped.
        if (s == perItem_.end() || f == perItem_.end()) {
            return;
        }
        GetOutputStream() << title << ", min / median / max over " << s->second.first.size() << " runs:\n";
        // Takes copies, sorted so that front and back are the fastest and slowest run.
        const auto line = [this](const char* name, std::vector<double> shape, std::vector<double> base) {
            std::sort(shape.begin(), shape.end());
            std::sort(base.begin(), base.end());
            char text[256];
            // With shaping at 8 / 10 / 12 and the floor at 2 / 2.5 / 4, the ratio is 10 / 2.5 =
            // 4.00x, with extremes of 8 / 4 = 2.00x and 12 / 2 = 6.00x.
            std::snprintf(
                text, sizeof text,
                "  %s: shaping %.2f / %.2f / %.2f, floor %.2f / %.2f / %.2f, ratio of medians %.2fx "
                "(extremes %.2f-%.2fx)\n",
                name, shape.front(), median(shape), shape.back(), base.front(), median(base), base.back(),
                median(shape) / median(base), shape.front() / base.back(), shape.back() / base.front());
            GetOutputStream() << text;
        };
        line("wall", s->second.first, f->second.first);
        line("CPU ", s->second.second, f->second.second);
    }

    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> perItem_;
};

} // namespace

int main(int argc, char** argv) {
    // Both sides must have found and summed the same glyphs.
    BiDi bidi;
    std::size_t broken = 0;
    for (const TaggedString& text : labels()) {
        const ShapedText shaped = shape(text, bidi);
        // Exact comparison of floats works because the advances are whole numbers at scale 1. Even
        // 100,000 ideographs sum to 2,400,000, below the 2^24 up to which a float holds every
        // integer, so the order of adding does not matter.
        if (shapedWidth(shaped) != floorWidth(text)) {
            throw std::runtime_error("shaping and the floor disagree on a label's advances");
        }
        broken += shaped.lines.size() > 1 ? 1 : 0;
    }
    for (const bool ideographs : {false, true}) {
        const TaggedString text = makeLongLabel(ideographs);
        const ShapedText shaped = shape(text, bidi);
        // The long texts must also report lineBreaksBounded, or their timings would not show the
        // bounded line breaking they are meant for.
        if (shapedWidth(shaped) != floorWidth(text) || !shaped.lineBreaksBounded) {
            throw std::runtime_error("the long label was not shaped within the bound");
        }
        std::printf("long label of %s: %zu lines\n", ideographs ? "ideographs" : "words",
                    shaped.lines.size());
    }
    std::printf("%zu labels, %zu of them broken into lines\n", labels().size(), broken);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
