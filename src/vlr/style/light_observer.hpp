#pragma once

namespace vlr::style {

class Light;

// Told after the light installed a changed implementation. Map thread.
class LightObserver {
public:
    virtual ~LightObserver() = default;
    virtual void onLightChanged(const Light&) {}

    // The observer of a light that belongs to no style.
    static LightObserver& null();
};

} // namespace vlr::style
