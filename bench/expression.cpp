// Parsing and per-feature evaluation of a typical road-width expression,
// beside a hand-written function that computes the same value.

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "process_cpu.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vlr::style::expression;

const char* const roadWidth = R"(["interpolate", ["exponential", 1.5], ["zoom"],
    5, ["match", ["get", "class"], ["motorway", "trunk"], 2, "primary", 1.5, ["secondary", "tertiary"], 1, 0.5],
    18, ["match", ["get", "class"], ["motorway", "trunk"], 20, "primary", 16, ["secondary", "tertiary"], 12, 6]])";

class RoadFeature final : public vlr::GeometryTileFeature {
public:
    explicit RoadFeature(std::string roadClass) { properties_ = {{"class", std::move(roadClass)}}; }
    vlr::FeatureType getType() const override { return vlr::FeatureType::LineString; }
    std::optional<vlr::Value> getValue(const std::string& key) const override {
        auto it = properties_.find(key);
        if (it == properties_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    const vlr::PropertyMap& getProperties() const override { return properties_; }
    const vlr::GeometryCollection& getGeometries() const override { return geometry_; }

private:
    vlr::PropertyMap properties_;
    vlr::GeometryCollection geometry_;
};

std::vector<RoadFeature> features() {
    std::vector<RoadFeature> result;
    for (const char* c :
         {"motorway", "primary", "secondary", "residential", "trunk", "tertiary", "path", "service"}) {
        result.emplace_back(c);
    }
    return result;
}

std::unique_ptr<Expression> parseRoadWidth() {
    rapidjson::Document document;
    document.Parse(roadWidth);
    ExpressionParser parser(ValueType(type::Number));
    auto result = parser.parsePropertyExpression(vlr::style::conversion::GenericValue(document));
    return result ? std::move(*result) : nullptr;
}

// The same curve written by hand: the stop values per class, blended with the
// exponential factor between zoom 5 and 18.
double handWritten(const vlr::GeometryTileFeature& feature, float zoom) {
    auto stopValues = [](const std::string& c, double& low, double& high) {
        if (c == "motorway" || c == "trunk") {
            low = 2, high = 20;
        } else if (c == "primary") {
            low = 1.5, high = 16;
        } else if (c == "secondary" || c == "tertiary") {
            low = 1, high = 12;
        } else {
            low = 0.5, high = 6;
        }
    };
    double low = 0.5;
    double high = 6;
    auto value = feature.getValue("class");
    if (value) {
        if (const auto* c = value->getIf<std::string>()) {
            stopValues(*c, low, high);
        }
    }
    if (zoom <= 5) {
        return low;
    }
    if (zoom >= 18) {
        return high;
    }
    const float difference = 18.0f - 5.0f;
    const float progress = zoom - 5.0f;
    const double t = static_cast<float>((std::pow(1.5, progress) - 1) / (std::pow(1.5, difference) - 1));
    return std::fma(low, 1 - t, t * high);
}

void BM_ParseRoadWidth(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(roadWidth);
    for (auto _ : state) {
        ExpressionParser parser(ValueType(type::Number));
        auto result = parser.parsePropertyExpression(vlr::style::conversion::GenericValue(document));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ParseRoadWidth);

void BM_EvaluateRoadWidth(benchmark::State& state) {
    auto expression = parseRoadWidth();
    auto roads = features();
    EvaluationContext context;
    context.zoom = 12.5f;
    std::size_t i = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        context.feature = &roads[i++ % roads.size()];
        auto result = expression->evaluate(context);
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocs/eval"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_EvaluateRoadWidth);

void BM_HandWrittenRoadWidth(benchmark::State& state) {
    auto roads = features();
    std::size_t i = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        double result = handWritten(roads[i++ % roads.size()], 12.5f);
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocs/eval"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_HandWrittenRoadWidth);

} // namespace

int main(int argc, char** argv) {
    // Both forms must agree before they are timed.
    auto expression = parseRoadWidth();
    if (!expression) {
        return 1;
    }
    for (const auto& road : features()) {
        for (float zoom : {3.0f, 5.0f, 9.25f, 12.5f, 17.0f, 20.0f}) {
            EvaluationContext context;
            context.zoom = zoom;
            context.feature = &road;
            auto result = expression->evaluate(context);
            if (!result || *result != Value(handWritten(road, zoom))) {
                return 1;
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
