/*
 * Keeps style images by id and hands them to requestors, reporting the ids it lacks to an
 * observer. A request made before loading ends is parked if an image is missing; once loaded,
 * missing ids are reported and the request waits in waitingForImages_. The observer's done
 * callback reaches imageDone, which only crosses the id off the pending sets; the answer goes out
 * on the next answerParkedRequests, so that call has to follow. requestedImages_ links reported
 * ids to requestors, for the byte count and the release of unused images. Requestors and the
 * observer are called with the lock held.
 */
#include <vlr/sprite/image_manager.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/sprite/image_requestor.hpp>

#include <utility>
#include <vector>

namespace vlr {

namespace {

// The base observer adds no image and calls done at once. Used in place of null, it keeps
// observer_ pointing at something, so the calls through it need no check.
ImageManagerObserver& nullObserver() {
    static ImageManagerObserver observer;
    return observer;
}

std::uint64_t byteSize(const style::Image::Impl& image) {
    // Four bytes per pixel: 64 by 64 gives 16384. The cast comes first so that the whole product
    // is computed in 64 bits.
    return std::uint64_t(image.image.size.width) * image.image.size.height * 4;
}

} // namespace

ImageManager::ImageManager()
    : observer_(&nullObserver()) {}

ImageManager::~ImageManager() {
    // Done callbacks hold weak pointers; cutting them here, before any member is destroyed, keeps
    // a late one from reaching imageDone on a half-destroyed manager.
    weakFactory_.invalidateWeakPtrs();
}

void ImageManager::setObserver(ImageManagerObserver* observer) {
    std::lock_guard lock(mutex_);
    observer_ = observer ? observer : &nullObserver();
}

void ImageManager::setLoaded(bool loaded) {
    std::lock_guard lock(mutex_);
    if (loaded_ == loaded) {
        return;
    }
    loaded_ = loaded;
    if (!loaded_) {
        return;
    }
    // Taken out first: answering may make a requestor ask again.
    auto waiting = std::exchange(waitingForLoad_, {});
    for (auto& [requestor, request] : waiting) {
        reportMissingThenNotify(*requestor, request);
    }
}

bool ImageManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void ImageManager::addImage(Immutable<style::Image::Impl> image) {
    std::lock_guard lock(mutex_);
    const std::string id = image->id;
    availableImageIds_.insert(id);
    const auto [stored, inserted] = images_.try_emplace(id, std::move(image));
    // Counted once: an id added again keeps the image already counted.
    if (inserted && requestedImages_.contains(id)) {
        requestedImageBytes_ += byteSize(*stored->second);
    }
}

bool ImageManager::updateImage(Immutable<style::Image::Impl> image) {
    std::lock_guard lock(mutex_);
    const auto stored = images_.find(image->id);
    if (stored == images_.end()) {
        return false;
    }
    // old refers into the stored image, which the assignment below may destroy, so the size and
    // byte comparisons come before it.
    const auto& old = *stored->second;
    const bool sizeChanged = old.image.size != image->image.size;
    if (!sizeChanged) {
        // Gives 1 on the first update of the same size, since a new entry begins at zero.
        ++imageVersions_[image->id];
    } else {
        if (requestedImages_.contains(image->id)) {
            // The old bytes were added by addImage, so they come off first: 16 by 16 replaced by
            // 32 by 32 takes 1024 off and puts 4096 on.
            requestedImageBytes_ = requestedImageBytes_ - byteSize(old) + byteSize(*image);
        }
        imageVersions_.erase(image->id);
    }
    stored->second = std::move(image);
    return sizeChanged;
}

void ImageManager::removeImage(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto stored = images_.find(id);
    if (stored == images_.end()) {
        return;
    }
    if (const auto requested = requestedImages_.find(id); requested != requestedImages_.end()) {
        requestedImageBytes_ -= byteSize(*stored->second);
        // With the id dropped here, a later request for it counts as a first report again, and the
        // requestor waits for the observer.
        requestedImages_.erase(requested);
    }
    images_.erase(stored);
    availableImageIds_.erase(id);
    imageVersions_.erase(id);
}

// The pointer outlives the lock but not the image: an update or removal may end it, where
// findImage hands out a reference of its own.
const style::Image::Impl* ImageManager::getImage(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = images_.find(id);
    return found == images_.end() ? nullptr : found->second.get();
}

Immutable<style::Image::Impl> ImageManager::findImage(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = images_.find(id);
    return found == images_.end() ? nullptr : found->second;
}

ImageVersionMap ImageManager::getImageVersions() const {
    std::lock_guard lock(mutex_);
    return imageVersions_;
}

std::set<std::string> ImageManager::getAvailableImageIDs() const {
    std::lock_guard lock(mutex_);
    return availableImageIds_;
}

void ImageManager::requestImages(ImageRequestor& requestor, ImageRequest request) {
    // Also clears the requestor's pending ids, so the new request waits only for its own.
    removeRequestor(requestor);
    std::lock_guard lock(mutex_);
    if (loaded_) {
        reportMissingThenNotify(requestor, request);
        return;
    }
    for (const auto& [id, type] : request.dependencies) {
        if (!images_.contains(id)) {
            // One missing image parks the whole request; setLoaded(true) takes it up again. The
            // move empties the map being looped over, so the return must follow at once.
            waitingForLoad_.emplace(&requestor, std::move(request));
            return;
        }
    }
    notify(requestor, request);
}

void ImageManager::removeRequestor(ImageRequestor& requestor) {
    std::lock_guard lock(mutex_);
    waitingForLoad_.erase(&requestor);
    waitingForImages_.erase(&requestor);
    // Emptied sets stay in the map: an id without requestors is what releaseUnusedImages looks
    // for.
    for (auto& [id, requestors] : requestedImages_) {
        requestors.erase(&requestor);
    }
    // Left behind, an id of the forgotten request would hold up the next one
    // forever: the requestor is no longer listed to hear it is done.
    requestor.pendingImageIds_.clear();
}

void ImageManager::answerParkedRequests() {
    std::lock_guard lock(mutex_);
    // Taken out first: answering may make a requestor ask again.
    std::vector<std::pair<ImageRequestor*, ImageRequest>> ready;
    for (auto it = waitingForImages_.begin(); it != waitingForImages_.end();) {
        if (it->first->pendingImageIds_.empty()) {
            ready.emplace_back(it->first, std::move(it->second));
            it = waitingForImages_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [requestor, request] : ready) {
        notify(*requestor, request);
    }
}

void ImageManager::releaseUnusedImages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> unused;
    for (const auto& [id, requestors] : requestedImages_) {
        if (requestors.empty() && images_.contains(id)) {
            unused.push_back(id);
        }
    }
    if (!unused.empty()) {
        observer_->onRemoveUnusedStyleImages(unused);
    }
}

std::uint64_t ImageManager::getRequestedImageBytes() const {
    std::lock_guard lock(mutex_);
    return requestedImageBytes_;
}

void ImageManager::reportMissingThenNotify(ImageRequestor& requestor, const ImageRequest& request) {
    std::vector<std::string> missing;
    for (const auto& [id, type] : request.dependencies) {
        if (!images_.contains(id)) {
            missing.push_back(id);
        }
    }
    if (missing.empty()) {
        for (const auto& [id, type] : request.dependencies) {
            if (const auto requested = requestedImages_.find(id); requested != requestedImages_.end()) {
                requested->second.insert(&requestor);
            }
        }
        notify(requestor, request);
        return;
    }

    waitingForImages_.try_emplace(&requestor, request);
    for (const auto& id : missing) {
        auto requested = requestedImages_.find(id);
        if (requested == requestedImages_.end()) {
            requestedImages_.emplace(id, std::set<ImageRequestor*>{&requestor});
            // In the set before the report, because imageDone can only cross off ids already
            // there.
            requestor.pendingImageIds_.insert(id);
            reportMissing(id);
        } else if (!requested->second.empty() &&
                   (*requested->second.begin())->pendingImageIds_.contains(id)) {
            // Already reported and still awaited: wait along without asking again.
            requestor.pendingImageIds_.insert(id);
            requested->second.insert(&requestor);
        } else {
            // The observer was done without it: ask again, but do not wait.
            requested->second.insert(&requestor);
            reportMissing(id);
        }
    }
}

// Answers with what is stored now; an id still missing is left out rather than failing the
// request. Versions hold only images updated at the same size.
void ImageManager::notify(ImageRequestor& requestor, const ImageRequest& request) const {
    ImageMap icons;
    ImageMap patterns;
    ImageVersionMap versions;
    icons.reserve(request.dependencies.size());
    patterns.reserve(request.dependencies.size());
    versions.reserve(request.dependencies.size());
    for (const auto& [id, type] : request.dependencies) {
        const auto stored = images_.find(id);
        if (stored == images_.end()) {
            continue;
        }
        (type == ImageType::Icon ? icons : patterns).try_emplace(id, stored->second);
        if (const auto version = imageVersions_.find(id); version != imageVersions_.end()) {
            versions.try_emplace(id, version->second);
        }
    }
    requestor.onImagesAvailable(std::move(icons), std::move(patterns), std::move(versions),
                                request.correlationID);
}

void ImageManager::reportMissing(const std::string& id) {
    // The callback may be called on any thread, and after the manager is
    // gone: its work runs on this thread's scheduler, through a weak reference.
    auto done = Scheduler::getCurrent()->makeScheduledCallback([weak = weakFactory_.makeWeakPtr(), id] {
        const auto guard = weak.lock();
        if (auto* manager = weak.get()) {
            manager->imageDone(id);
        }
    });
    observer_->onStyleImageMissing(id, std::move(done));
}

// Every requestor listed stops waiting, whether or not an image arrived; an id removed meanwhile
// has no entry and is ignored.
void ImageManager::imageDone(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto requested = requestedImages_.find(id);
    if (requested == requestedImages_.end()) {
        return;
    }
    for (ImageRequestor* requestor : requested->second) {
        requestor->pendingImageIds_.erase(id);
    }
}

} // namespace vlr
