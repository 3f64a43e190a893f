#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vlr {

class RenderTile;

// The tiles a render source draws this frame, shared by its layers, their groups and drawables.
using RenderTiles = std::shared_ptr<const std::vector<std::reference_wrapper<const RenderTile>>>;

} // namespace vlr
