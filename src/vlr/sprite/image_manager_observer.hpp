#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vlr {

// Implemented by the render orchestrator, which passes both calls on to the
// renderer's observer.
class ImageManagerObserver {
public:
    virtual ~ImageManagerObserver() = default;

    // A tile needs an image the style lacks. done may be called from any
    // thread once the image was added or cannot be; the base cannot supply
    // any and is done at once.
    virtual void onStyleImageMissing(const std::string& /*id*/, std::function<void()> done) {
        if (done) {
            done();
        }
    }
    // Images added on request that no tile uses any more.
    virtual void onRemoveUnusedStyleImages(const std::vector<std::string>& /*ids*/) {}
};

} // namespace vlr
