/*
 * Takes a dying requestor off its manager, which keeps raw pointers to it; without a manager
 * nothing happens.
 */
#include <vlr/sprite/image_requestor.hpp>

#include <vlr/sprite/image_manager.hpp>

namespace vlr {

ImageRequestor::ImageRequestor(std::shared_ptr<ImageManager> imageManager_)
    : imageManager(std::move(imageManager_)) {}

ImageRequestor::~ImageRequestor() {
    if (imageManager) {
        imageManager->removeRequestor(*this);
    }
}

} // namespace vlr
