#pragma once

#include <vlr/util/immutable.hpp>
#include <vlr/util/insertion_ordered_map.hpp>

#include <memory>
#include <string>

namespace vlr {

class Bucket;
class EvaluatedLayer;

// The bucket one layer draws from in a tile, with the properties of that layer; every layer of a
// group has its own entry on the group's one bucket.
struct LayerRenderData {
    std::shared_ptr<Bucket> bucket;
    Immutable<EvaluatedLayer> layerProperties;
};

// By layer id, in the order the buckets were made.
using LayerRenderDataMap = util::InsertionOrderedMap<std::string, LayerRenderData>;

} // namespace vlr
