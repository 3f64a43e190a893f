#pragma once

#include <vlr/util/image.hpp>
#include <vlr/util/immutable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr::style {

// Horizontal or vertical zones (start, end) in image pixels that may be stretched.
using ImageStretches = std::vector<std::pair<float, float>>;

// The box in image pixels that text is fitted into.
class ImageContent {
public:
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

enum class TextFit : std::uint32_t {
    stretchOrShrink = 0,
    stretchOnly = 1,
    proportional = 2,
};

// A named bitmap of the style, immutable once made; copies share it. Construction validates the
// fields and throws util::StyleImageException naming the first problem.
class Image {
public:
    class Impl;

    Image(std::string id, PremultipliedImage image, float pixelRatio, bool sdf = false,
          ImageStretches stretchX = {}, ImageStretches stretchY = {},
          std::optional<ImageContent> content = std::nullopt,
          std::optional<TextFit> textFitWidth = std::nullopt,
          std::optional<TextFit> textFitHeight = std::nullopt);

    std::string getID() const;
    const PremultipliedImage& getImage() const;
    float getPixelRatio() const;
    bool isSdf() const;

    Immutable<Impl> baseImpl;
};

class Image::Impl {
public:
    Impl(std::string id, PremultipliedImage image, float pixelRatio, bool sdf = false,
         ImageStretches stretchX = {}, ImageStretches stretchY = {},
         std::optional<ImageContent> content = std::nullopt,
         std::optional<TextFit> textFitWidth = std::nullopt,
         std::optional<TextFit> textFitHeight = std::nullopt);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const std::string id;
    const PremultipliedImage image;
    const float pixelRatio;
    const bool sdf;
    const ImageStretches stretchX;
    const ImageStretches stretchY;
    const std::optional<ImageContent> content;
    const std::optional<TextFit> textFitWidth;
    const std::optional<TextFit> textFitHeight;
};

} // namespace vlr::style
