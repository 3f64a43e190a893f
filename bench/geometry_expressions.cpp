// "within" and "distance" evaluated per feature against a polygon of 1,000
// vertices, for point and line features inside the polygon (the full exact
// test) and far from it.
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/tile_id.hpp>

#include <rapidjson/document.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace {

using namespace vlr;
using namespace vlr::style::expression;

// Each benchmark hands run an expression name, a feature type and a position. run parses the
// expression, projects the position into its zoom 10 tile and evaluates the expression repeatedly
// against that one feature. Parsing and projection come before the timed loop, so only evaluation
// is measured. The polygon is given in degrees and the feature in tile units, so the context
// carries the tile ID beside the feature to relate the two.
class BenchFeature final : public GeometryTileFeature {
public:
    BenchFeature(FeatureType type, GeometryCollection geometries)
        : type_(type)
        , geometries_(std::move(geometries)) {}

    FeatureType getType() const override { return type_; }
    std::optional<vlr::Value> getValue(const std::string&) const override { return std::nullopt; }
    const GeometryCollection& getGeometries() const override { return geometries_; }

private:
    FeatureType type_;
    GeometryCollection geometries_;
};

constexpr int vertices = 1000;
constexpr std::uint8_t zoom = 10;

// A wavy ring around (lon 10, lat 50), radius about 0.2 degrees.
std::string polygonJSON() {
    std::string ring;
    for (int i = 0; i <= vertices; ++i) {
        // The modulo makes step 1000 reuse angle 0, so the last position repeats the first exactly
        // and the ring is closed: 1,001 positions for 1,000 distinct vertices.
        const double angle = 2 * std::numbers::pi * (i % vertices) / vertices;
        const double radius = 0.2 * (1 + 0.1 * std::sin(7 * angle));
        if (i > 0) {
            ring += ",";
        }
        // Appended piece by piece: GCC 12 at -O3 takes "literal" + temporary for an
        // overlapping copy (-Wrestrict).
        ring += '[';
        // to_string keeps six decimals, far finer than a tile unit at zoom 10 (about 0.00004
        // degrees of longitude).
        ring += std::to_string(10 + radius * std::cos(angle));
        ring += ',';
        ring += std::to_string(50 + radius * std::sin(angle));
        ring += ']';
    }
    std::string json = R"({"type": "Polygon", "coordinates": [[)";
    json += ring;
    json += "]]}";
    return json;
}

std::unique_ptr<Expression> parse(const char* name) {
    const std::string json = std::string(R"([")") + name + R"(", )" + polygonJSON() + "]";
    rapidjson::Document document;
    document.Parse(json.c_str());
    ExpressionParser parser;
    auto result = parser.parse(style::conversion::GenericValue(document));
    // A failed parse becomes a null pointer, which run checks before it evaluates anything.
    return result ? std::move(*result) : nullptr;
}

// Web Mercator column and row, with the casts dropping the fraction. For lon 10.01, 190.01 / 360 *
// 1024 is 540.47, so the column is 540.
CanonicalTileID tileOf(double lon, double lat) {
    const double n = std::ldexp(1.0, zoom);
    const double l = lat * std::numbers::pi / 180;
    return {zoom, std::uint32_t((lon + 180) / 360 * n),
            std::uint32_t((1 - std::log(std::tan(l) + 1 / std::cos(l)) / std::numbers::pi) / 2 * n)};
}

// Projects to a world of 8192 * 1024 units and subtracts the tile's origin. In column 540, lon
// 10.01 gives x = 3874. The result must fit 16 bits, so the point has to lie in or near the tile.
GeometryCoordinate tilePoint(double lon, double lat, const CanonicalTileID& tile) {
    const double size = std::ldexp(8192.0, zoom);
    const double l = lat * std::numbers::pi / 180;
    const double x = (lon + 180) / 360 * size - double(tile.x) * 8192;
    const double y =
        (1 - std::log(std::tan(l) + 1 / std::cos(l)) / std::numbers::pi) / 2 * size - double(tile.y) * 8192;
    return {std::int16_t(std::lround(x)), std::int16_t(std::lround(y))};
}

void run(benchmark::State& state, const char* name, FeatureType type, double lon, double lat) {
    const auto expression = parse(name);
    if (!expression) {
        state.SkipWithError("parse failed");
        return;
    }
    const CanonicalTileID tile = tileOf(lon, lat);
    GeometryCoordinates points{tilePoint(lon, lat, tile)};
    if (type == FeatureType::LineString) {
        points.push_back(tilePoint(lon + 0.01, lat + 0.005, tile));
        points.push_back(tilePoint(lon + 0.02, lat - 0.005, tile));
    }
    const BenchFeature feature(type, {points});
    EvaluationContext context;
    // The context holds plain pointers, so feature and tile must outlive the loop.
    context.feature = &feature;
    context.canonical = &tile;
    for (auto _ : state) {
        benchmark::DoNotOptimize(expression->evaluate(context));
    }
}

void WithinPointInside(benchmark::State& state) {
    run(state, "within", FeatureType::Point, 10.01, 50.01);
}
void WithinPointFar(benchmark::State& state) {
    run(state, "within", FeatureType::Point, 11.5, 50.01);
}
// The line runs from 9.98 to 10.0, well within the ring's smallest radius of 0.18 degrees.
void WithinLineInside(benchmark::State& state) {
    run(state, "within", FeatureType::LineString, 9.98, 50.0);
}
void DistancePointInside(benchmark::State& state) {
    run(state, "distance", FeatureType::Point, 10.01, 50.01);
}
// Half a degree from the centre, while the ring reaches at most 0.22 degrees.
void DistancePointOutside(benchmark::State& state) {
    run(state, "distance", FeatureType::Point, 10.5, 50.01);
}
void DistanceLineOutside(benchmark::State& state) {
    run(state, "distance", FeatureType::LineString, 10.5, 50.0);
}

} // namespace

BENCHMARK(WithinPointInside);
BENCHMARK(WithinPointFar);
BENCHMARK(WithinLineInside);
BENCHMARK(DistancePointInside);
BENCHMARK(DistancePointOutside);
BENCHMARK(DistanceLineOutside);

BENCHMARK_MAIN();
