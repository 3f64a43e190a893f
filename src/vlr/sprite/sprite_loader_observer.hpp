#pragma once

#include <vlr/style/image.hpp>
#include <vlr/style/sprite.hpp>
#include <vlr/util/immutable.hpp>

#include <exception>
#include <optional>
#include <vector>

namespace vlr {

// How a sprite loader reports; an empty sprite stands for a style that names none. Map thread.
class SpriteLoaderObserver {
public:
    virtual ~SpriteLoaderObserver() = default;

    virtual void onSpriteLoaded(std::optional<style::Sprite>, std::vector<Immutable<style::Image::Impl>>) {}
    virtual void onSpriteError(std::optional<style::Sprite>, std::exception_ptr) {}
    virtual void onSpriteRequested(const std::optional<style::Sprite>&) {}
};

} // namespace vlr
