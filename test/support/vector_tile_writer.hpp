#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr::test {

// Hand-made vector tiles, written field by field, so a test can also leave fields out or give
// them wrong.
struct FeatureFields {
    std::optional<std::uint64_t> id;
    std::vector<std::uint32_t> tags;
    std::optional<std::uint32_t> type = 3;
    std::vector<std::uint32_t> geometry;
};

struct LayerFields {
    std::optional<std::string> name = "layer";
    std::optional<std::uint32_t> extent = 8192;
    std::optional<std::uint32_t> version = 2;
    std::vector<std::string> keys;
    std::vector<std::string> values; // encoded value messages
    std::vector<FeatureFields> features;
};

std::string encode(const FeatureFields& input);
std::shared_ptr<const std::string> tile(const std::vector<LayerFields>& layers);
// A value message holding a string.
std::string stringValue(const std::string& s);
// A geometry command word: MoveTo 1, LineTo 2, ClosePath 7.
std::uint32_t command(std::uint32_t id, std::uint32_t count);
// A zigzag-encoded geometry parameter.
std::uint32_t zz(std::int32_t v);
// The commands that draw the rings, each closed.
std::vector<std::uint32_t> polygonCommands(const GeometryCollection& rings);

// A star of n corners around the centre: its tips on the outer radius, and between two tips a
// corner on the inner radius or a little beyond, where one lies on the grid between the tips as
// seen from the centre. Spiky, and simple.
GeometryCoordinates star(int n, GeometryCoordinate centre, double outer, double inner);

} // namespace vlr::test
