#pragma once

#include <vlr/style/image.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vlr {

// Where an image sits in an icon or pattern atlas, with what the layouts need of the image itself.
struct ImagePosition {
    // The image's rectangle with one pixel of padding on every side: 2 wider and 2 higher than the
    // image.
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    // Copied from the style image: what shaping, the icon quads and the patterns read of it.
    float pixelRatio = 1.0f;
    style::ImageStretches stretchX;
    style::ImageStretches stretchY;
    std::optional<style::ImageContent> content;
    std::optional<style::TextFit> textFitWidth;
    std::optional<style::TextFit> textFitHeight;
    // The version of the image it was placed with; a newer one is patched in.
    std::uint32_t version = 0;

    static ImagePosition of(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                            const style::Image::Impl& image, std::uint32_t version) {
        return {x,
                y,
                w,
                h,
                image.pixelRatio,
                image.stretchX,
                image.stretchY,
                image.content,
                image.textFitWidth,
                image.textFitHeight,
                version};
    }

    // Top-left and bottom-right of the image inside its padding.
    std::array<std::uint16_t, 4> packed() const {
        return {static_cast<std::uint16_t>(x + 1), static_cast<std::uint16_t>(y + 1),
                static_cast<std::uint16_t>(x + w - 1), static_cast<std::uint16_t>(y + h - 1)};
    }

    // The image's size in layout pixels.
    std::array<float, 2> displaySize() const {
        return {static_cast<float>(w - 2) / pixelRatio, static_cast<float>(h - 2) / pixelRatio};
    }
};

using ImagePositions = boost::unordered_flat_map<std::string, ImagePosition>;

} // namespace vlr
