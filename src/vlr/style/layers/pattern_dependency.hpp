#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <string>

namespace vlr {

// The pattern images one feature paints with for one layer: taken at the tile zoom minus one, at
// the tile zoom and at the tile zoom plus one, so that the render side can fade either way.
struct PatternDependency {
    std::string min;
    std::string mid;
    std::string max;

    friend bool operator==(const PatternDependency&, const PatternDependency&) = default;
};

// A feature's data-driven patterns by layer id; layers with a constant pattern have no entry.
using PatternLayerMap = boost::unordered_flat_map<std::string, PatternDependency>;

} // namespace vlr
