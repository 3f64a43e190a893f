#pragma once

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/insertion_ordered_map.hpp>

#include <memory>
#include <string>

namespace vlr {

class Bucket;

// A bucket and the properties of one layer it serves; every layer of a group
// gets an entry of its own pointing at the shared bucket.
struct LayerRenderData {
    std::shared_ptr<Bucket> bucket;
    Immutable<EvaluatedLayer> layerProperties;
};

// By layer id, in the order the buckets were made.
using LayerRenderDataMap = InsertionOrderedMap<std::string, LayerRenderData>;

} // namespace vlr
