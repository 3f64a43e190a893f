#pragma once

#include <vlr/style/filter.hpp>

#include <optional>

namespace vlr {

// What a rendered-feature query asks for beyond its geometry and layers.
struct FeatureQueryOptions {
    std::optional<style::Filter> filter;
};

} // namespace vlr
