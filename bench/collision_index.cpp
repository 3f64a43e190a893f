// One placement pass over 5,000 point labels spread over a 1920 × 1080 viewport: each label's box
// is projected, tested against what was placed and, when it fits, inserted; through the collision
// index and through a hand-written uniform grid of the same cells doing the same box tests and
// insertions (the baseline). Both must place the same labels.
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/text/collision_index.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"
#include "uniform_grid.hpp"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vlr;

// Two placers run over one fixed list of labels and return a yes or no per label, in list order.
// Placement is greedy: a label that fits is inserted and blocks later ones, a rejected label
// leaves nothing behind, so the order of the list decides the result. Each pass builds its own
// index or grid and starts empty. The benchmarks first call samePlacements(), which also builds
// the list, so neither the comparison nor the random numbers are timed.
constexpr int labelCount = 5000;
constexpr float width = 1920;
constexpr float height = 1080;

// The corners are offsets from the anchor, so x1 and y1 are negative here. An anchor at 100 with a
// half width of 20 covers 80 to 120.
struct Box {
    Point<float> anchor;
    float x1, y1, x2, y2;
    float signedDistanceFromAnchor = 0;
};

struct Geometry {
    std::vector<Box> boxes;
    IndexedSubfeature indexedFeature;
    bool alongLine = false;
};

const std::vector<Geometry>& labels() {
    // Built once and shared by both placers. The seed is fixed, so each run with the same standard
    // library gets the same labels.
    static const std::vector<Geometry> all = [] {
        std::mt19937 random(7);
        // Anchors may lie up to 50 pixels outside the viewport, so some boxes straddle its edge or
        // miss it entirely.
        std::uniform_real_distribution<float> x(-50, width + 50);
        std::uniform_real_distribution<float> y(-50, height + 50);
        std::uniform_real_distribution<float> halfWidth(20, 80);
        std::uniform_real_distribution<float> halfHeight(8, 16);
        std::vector<Geometry> list;
        for (int i = 0; i < labelCount; ++i) {
            const float w = halfWidth(random);
            const float h = halfHeight(random);
            list.push_back({{{{x(random), y(random)}, -w, -h, w, h}},
                            IndexedSubfeature(std::size_t(i), "places", "labels", std::size_t(i))});
        }
        return list;
    }();
    return all;
}

TransformState viewport() {
    TransformState state;
    state.setSize({std::uint32_t(width), std::uint32_t(height)});
    return state;
}

// Tile units are viewport pixels, at the camera distance of the centre.
mat4 pixelMatrix(const TransformState& state) {
    // The distance at which the viewport's height exactly fills the field of view.
    const double distance = height / 2.0 / std::tan(state.getFieldOfView() / 2);
    mat4 m;
    matrix::identity(m);
    matrix::translate(m, m, -1, 1, 0);
    matrix::scale(m, m, 2.0 / width, -2.0 / height, 1);
    // Scaling all sixteen entries leaves x/w and y/w alone, so pixel (960, 540) still lands at the
    // centre (0, 0), but it makes w equal to the camera distance.
    for (double& v : m) {
        v *= distance;
    }
    return m;
}

std::vector<bool> placeWithIndex() {
    const TransformState state = viewport();
    CollisionIndex index(state, MapMode::Continuous);
    const mat4 matrix = pixelMatrix(state);
    mat4 labelPlane{};
    const BucketSymbol symbol;
    std::vector<ProjectedCollisionShape> shapes;
    std::vector<bool> placed;
    placed.reserve(labelCount);
    for (const Geometry& label : labels()) {
        // The shapes carry the projected box from the test to the insertion, so they must belong
        // to this label alone. Clearing keeps the capacity for the next label.
        shapes.clear();
        const bool fits = index
                              .placeCollisionGeometry(label, matrix, labelPlane, symbol, false, false, false,
                                                      0, 0, 1, 1, 24, std::nullopt, {}, shapes)
                              .first;
        if (fits) {
            index.insertCollisionGeometry(label, shapes, false, 1, 0);
        }
        placed.push_back(fits);
    }
    return placed;
}

std::vector<bool> placeWithUniformGrid() {
    // Moves the origin so that viewport coordinate -100 becomes grid coordinate 0; the grid is
    // 2120 by 1280.
    const float padding = 100;
    bench::UniformGrid grid(width + 2 * padding, height + 2 * padding);
    std::vector<bool> placed;
    placed.reserve(labelCount);
    for (const Geometry& label : labels()) {
        const Box& b = label.boxes.front();
        const float x = b.anchor.x + padding;
        const float y = b.anchor.y + padding;
        const float x1 = x + b.x1, y1 = y + b.y1, x2 = x + b.x2, y2 = y + b.y2;
        // The bounds are tested before the cells. With the ranges in labels() each box overlaps
        // the padded area: the smallest x2 is -50 + 20 + 100 = 70.
        const bool fits = x2 >= 0 && x1 < width + 2 * padding && y2 >= 0 && y1 < height + 2 * padding &&
                          !grid.collides(x1, y1, x2, y2);
        if (fits) {
            grid.insert(x1, y1, x2, y2);
        }
        placed.push_back(fits);
    }
    return placed;
}

bool samePlacements() {
    // Compares label by label, not just the totals, and runs once per process for both benchmarks.
    static const bool same = placeWithIndex() == placeWithUniformGrid();
    return same;
}

void PlacePointLabelsWithCollisionIndex(benchmark::State& state) {
    if (!samePlacements()) {
        state.SkipWithError("the collision index and the uniform grid disagree");
        return;
    }
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto result = placeWithIndex();
        placed = std::size_t(std::count(result.begin(), result.end(), true));
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = double(placed);
    // Counts labels, not passes, so the reported rate is per label.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * labelCount);
}

void PlacePointLabelsWithUniformGrid(benchmark::State& state) {
    if (!samePlacements()) {
        state.SkipWithError("the collision index and the uniform grid disagree");
        return;
    }
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto result = placeWithUniformGrid();
        placed = std::size_t(std::count(result.begin(), result.end(), true));
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = double(placed);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * labelCount);
}

} // namespace

BENCHMARK(PlacePointLabelsWithCollisionIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlacePointLabelsWithUniformGrid)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
