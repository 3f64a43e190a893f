#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/sprite/sprite_loader_observer.hpp>

#include <optional>
#include <stdexcept>

namespace vlr {

class FileSource;

// Loads the sprite sheets a style names and reports their images on the map's thread.
//
// Until the sprite sheet parser is part of the engine, a named sprite is reported as failed; a
// style without a sprite is reported loaded at once, with no images.
class SpriteLoader {
public:
    SpriteLoader(SchedulerHandle scheduler_, float pixelRatio_)
        : scheduler(std::move(scheduler_))
        , pixelRatio(pixelRatio_) {}
    SpriteLoader(const SpriteLoader&) = delete;
    SpriteLoader& operator=(const SpriteLoader&) = delete;
    virtual ~SpriteLoader() = default;

    virtual void load(const std::optional<style::Sprite>& sprite, FileSource&) {
        if (!sprite) {
            observer->onSpriteLoaded(std::nullopt, {});
            return;
        }
        observer->onSpriteRequested(sprite);
        observer->onSpriteError(
            sprite, std::make_exception_ptr(std::runtime_error("Sprite sheets are not supported")));
    }

    void setObserver(SpriteLoaderObserver* observer_) { observer = observer_ ? observer_ : &nullObserver; }

protected:
    SchedulerHandle scheduler;
    float pixelRatio;
    SpriteLoaderObserver nullObserver;
    SpriteLoaderObserver* observer = &nullObserver;
};

} // namespace vlr
