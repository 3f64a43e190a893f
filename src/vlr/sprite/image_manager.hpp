#pragma once

#include <vlr/sprite/image_manager_observer.hpp>
#include <vlr/sprite/image_map.hpp>
#include <vlr/sprite/image_request.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace vlr {

class ImageRequestor;

// The render side's store of style images. Answers the image requests of
// tiles, reports ids the style lacks to its observer and answers the tiles
// waiting for them once the observer is done, and counts the bytes of images
// added on such reports so that unused ones can be released. One recursive
// lock guards everything, so the operations may call each other.
class ImageManager {
public:
    // The orchestrator asks for a release once the images added on request
    // hold more bytes than this.
    static constexpr std::uint64_t releaseThresholdBytes = 819200;

    ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;
    ~ImageManager();

    // Null stands for an observer that cannot supply any image.
    void setObserver(ImageManagerObserver* observer);

    // Turning true handles the requests that waited for loading.
    void setLoaded(bool loaded);
    bool isLoaded() const;

    // An id already stored keeps its image.
    void addImage(Immutable<style::Image::Impl> image);
    // Replaces a stored image; answers true when its size changed. An id
    // that is not stored changes nothing.
    bool updateImage(Immutable<style::Image::Impl> image);
    // An id that is not stored changes nothing.
    void removeImage(const std::string& id);

    // Null when absent.
    const style::Image::Impl* getImage(const std::string& id) const;
    Immutable<style::Image::Impl> findImage(const std::string& id) const;
    std::set<std::string> getAvailableImageIDs() const;
    // Per id, how many updates kept the image's size; ids never updated have no entry.
    ImageVersionMap getImageVersions() const;

    // Forgets the requestor's earlier request; answers at once, or parks the
    // request until the missing images are dealt with.
    void requestImages(ImageRequestor& requestor, ImageRequest request);
    void removeRequestor(ImageRequestor& requestor);
    // Answers the parked requests that wait for nothing any more.
    void answerParkedRequests();
    // Names to the observer the images added on request that no tile uses.
    void releaseUnusedImages();

    std::uint64_t getRequestedImageBytes() const;
    bool shouldReleaseUnusedImages() const { return getRequestedImageBytes() > releaseThresholdBytes; }

private:
    void reportMissingThenNotify(ImageRequestor& requestor, const ImageRequest& request);
    void notify(ImageRequestor& requestor, const ImageRequest& request) const;
    void reportMissing(const std::string& id);
    // The observer was done with the id, whether or not it added the image.
    void imageDone(const std::string& id);

    mutable std::recursive_mutex mutex_;
    ImageVersionMap imageVersions_;
    bool loaded_ = false;
    std::map<ImageRequestor*, ImageRequest> waitingForLoad_;
    std::map<ImageRequestor*, ImageRequest> waitingForImages_;
    // Ids once reported missing, with the requestors that used them since.
    std::map<std::string, std::set<ImageRequestor*>> requestedImages_;
    std::uint64_t requestedImageBytes_ = 0;
    ImageMap images_;
    std::set<std::string> availableImageIds_;
    ImageManagerObserver* observer_;
    // Last, so that done callbacks stop reaching the manager first.
    util::WeakPtrFactory<ImageManager> weakFactory_{this};
};

} // namespace vlr
