#pragma once

#include <vlr/gfx/atlas_textures.hpp>
#include <vlr/gfx/drawable_tweaker.hpp>

#include <cstddef>
#include <memory>
#include <utility>

namespace vlr::gfx {

// Binds a tile's atlas textures to a drawable, choosing linear or nearest filtering each frame
// from the camera's motion and pitch. The glyph atlas is the first texture, the icon atlas the
// second; they are read as they are when the drawable is drawn, so an atlas the tile uploads
// later reaches drawables made before it.
class TextureDrawableTweaker : public DrawableTweaker {
public:
    struct Options {
        std::size_t textureSlot = 0;
        std::size_t secondTextureSlot = 0;
        bool useTwoTextures = false;
        // In single-texture use, bind the first texture rather than the second.
        bool preferFirst = false;
        bool linearA = false;
        bool pitchAware = false;
        bool linearB = false;
        bool nearestWhenStill = false;
    };

    TextureDrawableTweaker(std::shared_ptr<const AtlasTextures> textures, Options options)
        : textures_(std::move(textures))
        , options_(options) {}

    void setEnabled(bool value) { enabled_ = value; }

    void init(Drawable&) override;
    void execute(Drawable&, PaintParameters&) override;

private:
    void apply(Drawable&, bool linear);

    std::shared_ptr<const AtlasTextures> textures_;
    Options options_;
    bool enabled_ = true;
};

} // namespace vlr::gfx
