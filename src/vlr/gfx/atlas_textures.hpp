#pragma once

#include <memory>

namespace vlr {

namespace gfx {
class Texture2D;
} // namespace gfx

// The textures of a tile's glyphs and of its icons and patterns, which share one. The tile sets
// them as it uploads; the drawables' texture tweakers read them each frame. Render thread.
struct AtlasTextures {
    std::shared_ptr<gfx::Texture2D> glyph;
    std::shared_ptr<gfx::Texture2D> icon;
};

} // namespace vlr
