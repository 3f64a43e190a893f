#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vlr {

class RenderLayer;

// Matches the labels of tiles of different zooms so that a label keeps its identity, and so its
// fade, across tile changes. No render layer has labels yet, so the index stays empty. Render
// thread; owned by the render orchestrator.
class CrossTileSymbolIndex {
public:
    // Bit 0 of the answer: some bucket of the layer was added or removed.
    std::uint32_t addLayer(const RenderLayer&, float /*longitude*/) { return 0; }
    void pruneUnusedLayers(const std::set<std::string>& /*usedLayers*/) {}
    void reset() {}
};

} // namespace vlr
