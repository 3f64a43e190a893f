#pragma once

#include <vlr/style/filter.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vlr {

// What a source-feature query asks for: the source layers to read, in order, and a filter.
struct SourceQueryOptions {
    std::optional<std::vector<std::string>> sourceLayers;
    std::optional<style::Filter> filter;
};

} // namespace vlr
