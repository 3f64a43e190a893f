#pragma once

#include <vlr/util/feature.hpp>

#include <string>
#include <unordered_map>

namespace vlr {

// The state of one feature: key to value.
using FeatureState = PropertyMap;
// The states of one source layer's features, by feature id as text.
using LayerFeatureStates = std::unordered_map<std::string, FeatureState>;
// The states of a source's features, by source layer.
using FeatureStates = std::unordered_map<std::string, LayerFeatureStates>;

} // namespace vlr
