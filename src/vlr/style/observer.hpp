#pragma once

#include <vlr/style/source_observer.hpp>
#include <vlr/style/sprite.hpp>

#include <exception>
#include <optional>

namespace vlr::style {

// What the style reports to its owner, the engine map. Map thread.
class Observer : public SourceObserver {
public:
    virtual void onStyleLoading() {}
    virtual void onStyleLoaded() {}
    // Something a frame shows changed.
    virtual void onUpdate() {}
    virtual void onStyleError(std::exception_ptr) {}
    virtual void onResourceError(std::exception_ptr) {}
    virtual void onSpriteLoaded(const std::optional<Sprite>&) {}
    virtual void onSpriteError(const std::optional<Sprite>&, std::exception_ptr) {}
    virtual void onSpriteRequested(const std::optional<Sprite>&) {}
};

} // namespace vlr::style
