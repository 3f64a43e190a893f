#pragma once

namespace vlr {
class PaintParameters;
} // namespace vlr

namespace vlr::gfx {

class Drawable;

// Adjusts a drawable when it enters a layer group and again before each draw. Render thread;
// shared by the drawables and builders that carry it.
class DrawableTweaker {
public:
    DrawableTweaker() = default;
    DrawableTweaker(const DrawableTweaker&) = delete;
    DrawableTweaker& operator=(const DrawableTweaker&) = delete;
    virtual ~DrawableTweaker() = default;

    virtual void init(Drawable&) = 0;
    virtual void execute(Drawable&, PaintParameters&) = 0;
};

} // namespace vlr::gfx
