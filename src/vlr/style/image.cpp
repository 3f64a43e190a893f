/*
 * Builds the shared, read-only state behind a style image and refuses bad input before an object
 * exists. An Image forwards its arguments to one Impl, whose constructor stores them first and
 * then checks size, pixel ratio, stretch zones and content box in that order. The first failed
 * check throws, so no Image ever holds an invalid Impl. The getters only read that state, which
 * copies of the Image have in common.
 */
#include <vlr/style/image.hpp>

#include <vlr/util/exception.hpp>

#include <cmath>

namespace vlr::style {

namespace {

// Zones in increasing order within [0, size]; they may touch and may be empty. Written so that NaN
// fails every comparison and is refused.
bool validStretches(const ImageStretches& stretches, float size) {
    // The end of the previous zone, or 0 before the first. With size 16, (2, 6) and (6, 10) pass,
    // while (2, 6) and (5, 10) fail because 5 lies before 6. An empty list passes.
    float last = 0.0f;
    for (const auto& [start, end] : stretches) {
        if (!(start >= last && end >= start && end <= size)) {
            return false;
        }
        last = end;
    }
    return true;
}

// Edges may lie on the image border and the box may have no area. The left and top bounds also
// keep right and bottom from being negative. A NaN edge fails its comparison and so the whole
// test.
bool validContent(const ImageContent& content, const Size& size) {
    const auto width = static_cast<float>(size.width);
    const auto height = static_cast<float>(size.height);
    return content.left >= 0.0f && content.left <= width && content.top >= 0.0f && content.top <= height &&
           content.right >= content.left && content.right <= width && content.bottom >= content.top &&
           content.bottom <= height;
}

} // namespace

Image::Impl::Impl(std::string id_, PremultipliedImage image_, float pixelRatio_, bool sdf_,
                  ImageStretches stretchX_, ImageStretches stretchY_, std::optional<ImageContent> content_,
                  std::optional<TextFit> textFitWidth_, std::optional<TextFit> textFitHeight_)
    : id(std::move(id_))
    , image(std::move(image_))
    , pixelRatio(pixelRatio_)
    , sdf(sdf_)
    , stretchX(std::move(stretchX_))
    , stretchY(std::move(stretchY_))
    , content(std::move(content_))
    , textFitWidth(textFitWidth_)
    , textFitHeight(textFitHeight_) {
    // The checks read the members, since the parameters have been moved from by now.
    if (!image.valid()) {
        throw util::StyleImageException("dimensions may not be zero");
    }
    // An infinite ratio would scale the image to nothing.
    if (!(pixelRatio > 0.0f) || !std::isfinite(pixelRatio)) {
        throw util::StyleImageException("pixelRatio may not be <= 0");
    }
    if (!validStretches(stretchX, static_cast<float>(image.size.width))) {
        throw util::StyleImageException("stretchX is out of bounds or overlapping");
    }
    if (!validStretches(stretchY, static_cast<float>(image.size.height))) {
        throw util::StyleImageException("stretchY is out of bounds or overlapping");
    }
    // Content is optional: the first operand keeps an absent box from being dereferenced.
    if (content && !validContent(*content, image.size)) {
        throw util::StyleImageException("content area is invalid");
    }
}

Image::Image(std::string id, PremultipliedImage image, float pixelRatio, bool sdf, ImageStretches stretchX,
             ImageStretches stretchY, std::optional<ImageContent> content,
             std::optional<TextFit> textFitWidth, std::optional<TextFit> textFitHeight)
    : baseImpl(std::make_shared<const Impl>(std::move(id), std::move(image), pixelRatio, sdf,
                                            std::move(stretchX), std::move(stretchY), std::move(content),
                                            textFitWidth, textFitHeight)) {}

std::string Image::getID() const {
    return baseImpl->id;
}

// The reference stays valid while some Image sharing this Impl lives.
const PremultipliedImage& Image::getImage() const {
    return baseImpl->image;
}

float Image::getPixelRatio() const {
    return baseImpl->pixelRatio;
}

bool Image::isSdf() const {
    return baseImpl->sdf;
}

} // namespace vlr::style
