#pragma once

#include <vlr/sprite/image_map.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace vlr {

class ImageManager;

// Whoever asks the image manager for images: geometry tiles. Answered on the
// render thread with the manager's lock held.
class ImageRequestor {
public:
    explicit ImageRequestor(std::shared_ptr<ImageManager> imageManager);
    ImageRequestor(const ImageRequestor&) = delete;
    ImageRequestor& operator=(const ImageRequestor&) = delete;
    // Leaves the manager before anything of the requestor goes.
    virtual ~ImageRequestor();

    // Ids the manager does not hold are absent from the maps.
    virtual void onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                                   std::uint64_t correlationID) = 0;

protected:
    std::shared_ptr<ImageManager> imageManager;

private:
    friend class ImageManager;
    // Missing ids this requestor waits for; guarded by the manager's lock.
    std::set<std::string> pendingImageIds_;
};

} // namespace vlr
