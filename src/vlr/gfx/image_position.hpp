#pragma once

#include <vlr/style/image.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vlr {

// Where an image sits in the tile's icon or pattern atlas; the rectangle
// includes a one-pixel border around the image.
struct ImagePosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    // The version of the image it was placed with; a newer one is patched in.
    std::uint32_t version = 0;
    // Copied from the style image: what shaping and the icon quads read of it.
    float pixelRatio = 1.0f;
    style::ImageStretches stretchX;
    style::ImageStretches stretchY;
    std::optional<style::ImageContent> content;
    std::optional<style::TextFit> textFitWidth;
    std::optional<style::TextFit> textFitHeight;

    // Top-left and bottom-right of the image inside its border.
    std::array<std::uint16_t, 4> packed() const {
        return {static_cast<std::uint16_t>(x + 1), static_cast<std::uint16_t>(y + 1),
                static_cast<std::uint16_t>(x + w - 1), static_cast<std::uint16_t>(y + h - 1)};
    }
};

using ImagePositions = boost::unordered_flat_map<std::string, ImagePosition>;

} // namespace vlr
